# cmake -DCONFIG=<CPackConfig.cmake> -DSCRATCH=<folder> -P package_check.cmake: builds the Debian
# package as the README says, and checks that it holds what a player and a packager look for,
# and that lintian (where installed) finds no error in it.
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND cpack -G DEB -B ${SCRATCH} --config ${CONFIG}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB deb ${SCRATCH}/*.deb)
if(NOT result EQUAL 0 OR NOT deb)
  message(FATAL_ERROR "cpack failed (${result}): ${out}")
endif()
execute_process(COMMAND dpkg-deb -c ${deb} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c ${deb} failed")
endif()
set(wanted
  ./usr/bin/qfedit ./usr/bin/qfsave ./usr/bin/qfgrid ./usr/lib/qfedit/qfedit ./usr/lib/qfedit/qfhelp
  ./usr/lib/qfedit/qfgrid ./usr/share/applications/qfgrid.desktop ./usr/share/man/ja/man1/qfgrid.1.gz
  ./usr/lib/qfedit/qfsave ./usr/lib/qfedit/qfedit.HLP ./usr/share/applications/qfedit.desktop
  ./usr/share/man/man1/qfedit.1.gz ./usr/share/man/man1/qfsave.1.gz
  ./usr/share/man/ja/man1/qfedit.1.gz ./usr/share/man/ja/man1/qfsave.1.gz
  ./usr/share/doc/qfedit/copyright ./usr/share/doc/qfedit/changelog.Debian.gz
  ./usr/share/icons/hicolor/scalable/apps/qfedit.svg)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND wanted ./usr/share/icons/hicolor/${size}x${size}/apps/qfedit.png)
endforeach()
foreach(path IN LISTS wanted)
  string(FIND "${listing}" " ${path}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "the package lacks ${path}")
  endif()
endforeach()
# The completion it installs works only where bash-completion loads it.
execute_process(COMMAND dpkg-deb -f ${deb} Recommends OUTPUT_VARIABLE recommends)
if(NOT recommends MATCHES "(^|, )bash-completion(,|\n|$)")
  message(SEND_ERROR "the package does not recommend bash-completion: ${recommends}")
endif()
find_program(LINTIAN lintian)
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} ${deb} OUTPUT_VARIABLE report ERROR_QUIET)
  if(report MATCHES "(^|\n)E: ")
    message(FATAL_ERROR "lintian finds errors:\n${report}")
  endif()
  message(STATUS "lintian:\n${report}")
endif()
