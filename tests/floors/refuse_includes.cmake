# cmake -DSOURCE_DIR=<source> -DBINARY_DIR=<build> -DGENERATOR=<generator> -DCXX=<compiler>
#       -P refuse_includes.cmake
# Copies the sources below $TMPDIR (every build folder left out), builds savefile there as it
# is, then with an include of editors/ in one of its files, spelled as the sources spell it and
# with "../": each build fails and names the floor rule, the second even when run again.
if(NOT IS_DIRECTORY "$ENV{TMPDIR}")
  message(FATAL_ERROR "TMPDIR names no folder: the test's own one is given by CTest")
endif()
set(scratch $ENV{TMPDIR}/floors)
file(REMOVE_RECURSE ${scratch})
set(copy ${scratch}/source)
set(build ${scratch}/build)
file(MAKE_DIRECTORY ${copy})
file(GLOB entries LIST_DIRECTORIES true ${SOURCE_DIR}/*)
foreach(entry IN LISTS entries)
  get_filename_component(name ${entry} NAME)
  if(name STREQUAL ".git" OR entry STREQUAL BINARY_DIR OR EXISTS ${entry}/CMakeCache.txt)
    continue()
  endif()
  file(COPY ${entry} DESTINATION ${copy})
endforeach()

# No tests (nor the fuzzers' build) and no optimisation: the floors are the same.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${copy} -B ${build} -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF
                RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "configuring the copy failed:\n${output}")
endif()

function(build_savefile out_code out_output)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target savefile -j 4
                  RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_code} ${code} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

build_savefile(code output)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the copy as it is did not build savefile:\n${output}")
endif()

file(GLOB planted ${copy}/savefile/*.cpp)
list(GET planted 0 planted)
file(READ ${planted} original)
foreach(case "editors/recordform.h|includes editors/recordform\\.h of editors"
             "../app/qfmain.h|includes app/qfmain\\.h \\(as [^)]*/\\.\\./app/qfmain\\.h\\) of app")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 header)
  list(GET case 1 expected)
  set(expected "${expected}, which does not stand[ \n]+below savefile: a floor's code includes")
  file(WRITE ${planted} "#include \"${header}\"\n${original}")
  foreach(run first again)
    build_savefile(code output)
    string(REGEX REPLACE "\n  " " " joined "${output}")
    if(code EQUAL 0 OR NOT joined MATCHES "${expected}")
      message(FATAL_ERROR "savefile with #include \"${header}\" (${run} build): exit code "
                          "${code}, no floor rule in:\n${output}")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${scratch})
