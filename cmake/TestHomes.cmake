# Every test runs with a home and XDG folders of its own below build/test-homes/<test>, made
# fresh before the run, so that no test reads or writes the developer's own settings (Qt's
# QtProject.conf included) or their runtime folder, and parallel tests never share a store.
# The top level ends with qf_make_test_homes(), the test that makes the folders, which every
# other test requires.
set(QF_TEST_HOMES ${CMAKE_BINARY_DIR}/test-homes)

# Test properties can only be set in the folder that added the test (before CMake 3.28), so
# qf_add_test gives each of its tests a home, and each folder that adds tests with add_test
# ends with qf_give_own_homes().
function(qf_own_home test)
  get_property(environment TEST ${test} PROPERTY ENVIRONMENT)
  if(environment MATCHES "(^|;)HOME=")
    return()
  endif()
  set(home ${QF_TEST_HOMES}/${test})
  # APPEND keeps what a test sets itself (QT_QPA_PLATFORM=offscreen).
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
               HOME=${home} XDG_CONFIG_HOME=${home}/config XDG_DATA_HOME=${home}/data
               XDG_CACHE_HOME=${home}/cache XDG_STATE_HOME=${home}/state
               XDG_RUNTIME_DIR=${home}/runtime)
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED qf_test_homes)
endfunction()

function(qf_give_own_homes)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    qf_own_home(${test})
  endforeach()
endfunction()

function(qf_collect_tests dir out)
  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qf_collect_tests(${sub} more)
    list(APPEND tests ${more})
  endforeach()
  set(${out} ${tests} PARENT_SCOPE)
endfunction()

function(qf_make_test_homes)
  qf_collect_tests(${PROJECT_SOURCE_DIR} tests)
  add_test(NAME test_homes
           COMMAND ${CMAKE_COMMAND} -DROOT=${QF_TEST_HOMES} "-DTESTS=${tests}"
                   -P ${PROJECT_SOURCE_DIR}/cmake/MakeTestHomes.cmake)
  set_tests_properties(test_homes PROPERTIES FIXTURES_SETUP qf_test_homes)
endfunction()
