# The folder a Windows player runs the programs from, as `cmake --install` (or the target
# `deploy`, into <build>/deploy) lays it out: the four programs and the help file side by side,
# with what they load beside them:
#   qfedit.exe qfgrid.exe qfhelp.exe qfsave.exe qfedit.HLP
#   Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll (Qt's own, those the programs import)
#   libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll (the compiler's run-time, which Qt's
#     DLLs and the windowed programs share; qfsave.exe carries its own inside)
#   platforms/qwindows.dll styles/qwindowsvistastyle.dll (the plugins Qt looks for there)
#   translations/qtbase_ja.qm (Qt's own texts in Japanese)
# The DLLs are those the programs and the plugins import, followed import by import
# (WindowsLayout.cmake): one that nothing imports is not shipped, even where a program links
# its library for headers alone (Qt6Concurrent.dll, whose QtConcurrent::run is all inline).
# Included by the top CMakeLists.txt on Windows, where it stands for the Linux install rules.

include(${CMAKE_CURRENT_LIST_DIR}/WindowsLayout.cmake)
qf_windows_layout_settings(settings)
set(code)
foreach(setting IN LISTS settings)
  string(REGEX REPLACE "^([A-Z_]+)=(.*)$" "set(\\1 \"\\2\")\n" line "${setting}")
  string(APPEND code "${line}")
endforeach()
install(CODE "${code}set(QF_LAYOUT_OUT \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/LayOutWindows.cmake)

# The folder laid out afresh, stripped, so that nothing of an earlier layout stays in it.
set(QF_DEPLOY_DIR ${CMAKE_BINARY_DIR}/deploy)
add_custom_target(deploy
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QF_DEPLOY_DIR}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${QF_DEPLOY_DIR} --strip
  DEPENDS qfedit qfgrid qfhelp qfsave
  COMMENT "Laying out the programs to run on Windows in ${QF_DEPLOY_DIR}"
  VERBATIM)

# The compiler's and Qt's DLLs come with their symbols; a stripped install (as deploy's) strips
# them too, which takes the folder from 61 MB to 27 MB. Run after the files above are in place.
install(CODE "set(QF_STRIP \"${CMAKE_STRIP}\")")
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB_RECURSE dlls "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/*.dll")
    foreach(dll IN LISTS dlls)
      execute_process(COMMAND "${QF_STRIP}" --strip-unneeded "${dll}" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "${QF_STRIP} could not strip ${dll}")
      endif()
    endforeach()
  endif()
]])
