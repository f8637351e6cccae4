# QF_QT_FREE_ONLY: the floors below Qt (platform/rtl, savefile), qfsave on them and their tests,
# nothing that needs Qt; the Windows cross build (cmake/mingw-w64.cmake, scripts/build-windows)
# is made this way. Included by the top level after rtl and savefile.
add_subdirectory(tools/qfsave)
# The help link is plain C++ too; its Windows side is tested here under Wine.
if(WIN32)
  add_subdirectory(platform/helplink)
endif()

if(BUILD_TESTING)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest REQUIRED)
  endif()
  add_subdirectory(tests)
  qf_make_test_homes()
endif()

include(cmake/floors.cmake)
