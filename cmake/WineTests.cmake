# The cross build's tests run under wine64 (the toolchain's CMAKE_CROSSCOMPILING_EMULATOR), all
# in one Wine prefix: wine_prefix makes it inside its own home below build-windows/test-homes,
# every test labelled wine requires it, and wine_end ends the prefix's wineserver with
# `wineserver -k` once they are done, so that no Wine process outlives the run. No X display
# (one that needs it starts an Xvfb of its own), and Mono's and Gecko's installers, which would
# ask on one, are switched off.
if(NOT QF_WINE64 OR NOT QF_WINESERVER)
  message(FATAL_ERROR "wine64 and wineserver are missing: scripts/setup --windows installs wine64")
endif()
set(QF_WINE_PREFIX ${QF_TEST_HOMES}/wine_prefix/prefix)
set(QF_WINE_ENVIRONMENT WINEPREFIX=${QF_WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)

function(qf_wine_environment test)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${QF_WINE_ENVIRONMENT})
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION DISPLAY=unset: WAYLAND_DISPLAY=unset:)
  set_property(TEST ${test} APPEND PROPERTY LABELS wine)
endfunction()

function(qf_run_under_wine test)
  qf_wine_environment(${test})
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED qf_wine_prefix)
endfunction()

add_test(NAME wine_prefix
         COMMAND ${CMAKE_COMMAND} -DWINE64=${QF_WINE64} -DWINESERVER=${QF_WINESERVER} -DMODE=make
                 -P ${PROJECT_SOURCE_DIR}/cmake/WinePrefix.cmake)
qf_wine_environment(wine_prefix)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP qf_wine_prefix)
add_test(NAME wine_end
         COMMAND ${CMAKE_COMMAND} -DWINE64=${QF_WINE64} -DWINESERVER=${QF_WINESERVER} -DMODE=end
                 -P ${PROJECT_SOURCE_DIR}/cmake/WinePrefix.cmake)
qf_wine_environment(wine_end)
set_tests_properties(wine_end PROPERTIES FIXTURES_CLEANUP qf_wine_prefix)
