# Every test runs with a home, XDG folders and a temporary folder of its own below
# build/test-homes/<test>, made fresh before the run, so that no test reads or writes the
# developer's own settings (Qt's QtProject.conf included), version history or runtime folder,
# and parallel tests never share a store. Included at the top before any add_test; the top
# level ends with qf_make_test_homes(), which adds the test that makes the folders (every other
# test requires it) and checks every test's environment once all are known.
set(QF_TEST_HOMES ${CMAKE_BINARY_DIR}/test-homes)
# Beside this file, for the projects of their own that include it too (tests/e2e/wine).
set(QF_MAKE_TEST_HOMES ${CMAKE_CURRENT_LIST_DIR}/MakeTestHomes.cmake)
# The variables the folders are given in, and where each points below the test's home.
set(QF_HOME_VARIABLES HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
                      XDG_RUNTIME_DIR TMPDIR)
set(QF_HOME_FOLDERS   .    config          data          cache          state
                      runtime         tmp)
# Checked as well wherever a test sets it: below its own home, or below the home of the test that
# sets up a fixture it requires or cleans up (the Windows build's tests share one Wine prefix).
set(QF_HOME_OPTIONAL_VARIABLES WINEPREFIX)

# Before CMake 3.28 a test's properties can only be set in the folder that added it, and at the
# folder's end (a set_tests_properties(... ENVIRONMENT) after add_test replaces the list). So
# add_test itself asks for qf_give_own_homes() at the end of its folder: a test added with
# add_test, qf_add_test or a module's function gets its home with nothing more to do. The
# arguments are passed on one by one, as bracket arguments, since ${ARGV} would split one that
# holds a semicolon (a shell command).
function(add_test)
  set(arguments)
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE ${last})
    string(APPEND arguments " [==[${ARGV${i}}]==]")
  endforeach()
  cmake_language(EVAL CODE "_add_test(${arguments})")
  get_property(asked DIRECTORY PROPERTY QF_HOMES_ASKED)
  if(NOT asked)
    set_property(DIRECTORY PROPERTY QF_HOMES_ASKED ON)
    cmake_language(DEFER CALL qf_give_own_homes)
  endif()
endfunction()

# Gives a test each variable it does not set itself, and records its environment for the check.
function(qf_own_home test)
  set(home ${QF_TEST_HOMES}/${test})
  get_property(environment TEST ${test} PROPERTY ENVIRONMENT)
  foreach(variable sub IN ZIP_LISTS QF_HOME_VARIABLES QF_HOME_FOLDERS)
    if(NOT environment MATCHES "(^|;)${variable}=")
      cmake_path(APPEND home ${sub} OUTPUT_VARIABLE folder)
      cmake_path(NORMAL_PATH folder)
      string(REGEX REPLACE "/$" "" folder ${folder})
      list(APPEND environment ${variable}=${folder})
    endif()
  endforeach()
  set_property(TEST ${test} PROPERTY ENVIRONMENT ${environment})
  get_property(setup TEST ${test} PROPERTY FIXTURES_SETUP)
  if(NOT qf_test_homes IN_LIST setup)
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED qf_test_homes)
  endif()
  get_property(modification TEST ${test} PROPERTY ENVIRONMENT_MODIFICATION)
  set_property(GLOBAL PROPERTY QF_TEST_ENVIRONMENT_${test} "${environment}")
  get_property(required TEST ${test} PROPERTY FIXTURES_REQUIRED)
  get_property(cleanup TEST ${test} PROPERTY FIXTURES_CLEANUP)
  set_property(GLOBAL PROPERTY QF_TEST_FIXTURES_${test} "${required};${cleanup}")
  foreach(fixture IN LISTS setup)
    set_property(GLOBAL PROPERTY QF_FIXTURE_HOME_${fixture} ${QF_TEST_HOMES}/${test})
  endforeach()
  set_property(GLOBAL PROPERTY QF_TEST_MODIFICATION_${test} "${modification}")
endfunction()

function(qf_give_own_homes)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    qf_own_home(${test})
  endforeach()
endfunction()

function(qf_collect_tests dir out)
  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  # Tests that CTest itself adds when it runs (gtest_discover_tests) would escape both the homes
  # and the check.
  get_property(discovered DIRECTORY ${dir} PROPERTY TEST_INCLUDE_FILES)
  if(discovered)
    message(FATAL_ERROR "${dir} adds tests only when CTest runs (${discovered}), where no test "
                        "gets a home: add them with add_test or qf_add_test (cmake/TestHomes.cmake)")
  endif()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qf_collect_tests(${sub} more)
    list(APPEND tests ${more})
  endforeach()
  set(${out} ${tests} PARENT_SCOPE)
endfunction()

# Configuring stops at the first test whose home or XDG folders are missing or lie outside
# build/test-homes/<test>, as recorded at the end of its folder.
function(qf_check_test_homes)
  qf_collect_tests(${PROJECT_SOURCE_DIR} tests)
  string(CONCAT advice "Each test gets them from add_test (cmake/TestHomes.cmake): set none of "
                       "them in its ENVIRONMENT, or only to a folder below its own home.")
  foreach(test IN LISTS tests)
    set(home ${QF_TEST_HOMES}/${test})
    get_property(homed GLOBAL PROPERTY QF_TEST_ENVIRONMENT_${test} SET)
    if(NOT homed)
      message(FATAL_ERROR "test ${test} was given no home below ${home}: its folder added no "
                          "test with add_test, the one that gives them. ${advice}")
    endif()
    get_property(modification GLOBAL PROPERTY QF_TEST_MODIFICATION_${test})
    foreach(variable IN LISTS QF_HOME_VARIABLES QF_HOME_OPTIONAL_VARIABLES)
      if(modification MATCHES "(^|;)${variable}=")
        message(FATAL_ERROR "test ${test} changes ${variable} in its ENVIRONMENT_MODIFICATION. ${advice}")
      endif()
    endforeach()
    get_property(environment GLOBAL PROPERTY QF_TEST_ENVIRONMENT_${test})
    set(seen)
    foreach(entry IN LISTS environment)
      if(NOT entry MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$")
        continue()
      endif()
      set(variable ${CMAKE_MATCH_1})
      set(value ${CMAKE_MATCH_2})
      if(NOT variable IN_LIST QF_HOME_VARIABLES AND NOT variable IN_LIST QF_HOME_OPTIONAL_VARIABLES)
        continue()
      endif()
      list(APPEND seen ${variable})
      set(homes ${home})
      if(variable IN_LIST QF_HOME_OPTIONAL_VARIABLES)
        get_property(required GLOBAL PROPERTY QF_TEST_FIXTURES_${test})
        foreach(fixture IN LISTS required)
          get_property(shared GLOBAL PROPERTY QF_FIXTURE_HOME_${fixture})
          list(APPEND homes ${shared})
        endforeach()
      endif()
      set(inside FALSE)
      foreach(allowed IN LISTS homes)
        if(IS_ABSOLUTE "${value}" AND NOT inside)
          cmake_path(IS_PREFIX allowed "${value}" NORMALIZE inside)
        endif()
      endforeach()
      if(NOT inside)
        message(FATAL_ERROR "test ${test} runs with ${variable}=${value}, which does not lie "
                            "below its home ${home}. ${advice}")
      endif()
    endforeach()
    foreach(variable IN LISTS QF_HOME_VARIABLES)
      if(NOT variable IN_LIST seen)
        message(FATAL_ERROR "test ${test} runs without ${variable}. ${advice}")
      endif()
    endforeach()
  endforeach()
endfunction()

function(qf_make_test_homes)
  qf_collect_tests(${PROJECT_SOURCE_DIR} tests)
  add_test(NAME test_homes
           COMMAND ${CMAKE_COMMAND} -DROOT=${QF_TEST_HOMES} "-DTESTS=${tests};test_homes"
                   "-DFOLDERS=${QF_HOME_FOLDERS}" -P ${QF_MAKE_TEST_HOMES})
  set_tests_properties(test_homes PROPERTIES FIXTURES_SETUP qf_test_homes)
  # After the top level's own qf_give_own_homes(), which add_test above asked for.
  cmake_language(DEFER CALL qf_check_test_homes)
endfunction()
