# The folder a Windows player runs the programs from, as `cmake --install` (or the target
# `deploy`, into <build>/deploy) lays it out: the four programs and the help file side by side,
# with what they load beside them:
#   qfedit.exe qfgrid.exe qfhelp.exe qfsave.exe qfedit.HLP
#   Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Concurrent.dll (Qt's own, as the programs link them)
#   libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll (the compiler's run-time, which Qt's
#     DLLs and the windowed programs share; qfsave.exe carries its own inside)
#   platforms/qwindows.dll styles/qwindowsvistastyle.dll (the plugins Qt looks for there)
#   translations/qtbase_ja.qm (Qt's own texts in Japanese: the open dialog's buttons, a box's
#     はい and いいえ; QLibraryInfo's translations folder of a Qt that lies beside its program)
# Included by the top CMakeLists.txt on Windows, where it stands for the Linux install rules.

set(runtime)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know ${dll}")
  endif()
  list(APPEND runtime ${path})
endforeach()
# Debian's texts (qt6-translations-l10n, the same Qt version): a .qm file is the same on every
# platform.
find_file(QF_QTBASE_JA qtbase_ja.qm PATHS /usr/share/qt6/translations NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)

install(FILES $<TARGET_RUNTIME_DLLS:qfedit> $<TARGET_RUNTIME_DLLS:qfgrid>
              $<TARGET_RUNTIME_DLLS:qfhelp> ${runtime} DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
install(FILES ${QF_QTBASE_JA} DESTINATION translations)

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
