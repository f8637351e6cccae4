# rtl's history folders refuse a folder of another user under Wine: a folder given to the Unix
# user nobody, which Wine shows with another owner than the test's, in a folder of the test's.
#   cmake -DWINE64=... -DTEST=test_files_win32.exe -DSCRATCH=dir -P folder_owner_wine.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/theirs)
execute_process(COMMAND chown 65534:65534 ${SCRATCH}/theirs RESULT_VARIABLE given ERROR_QUIET)
if(NOT given EQUAL 0)
  file(REMOVE_RECURSE ${SCRATCH})
  message("no other user here: only root can give a folder to nobody")
  return()
endif()
string(REPLACE "/" "\\" others "Z:${SCRATCH}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env QF_OTHERS_FOLDER=${others}
                        ${WINE64} ${TEST} --gtest_filter=WinFolders.*
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE_RECURSE ${SCRATCH})
if(NOT rc EQUAL 0 OR NOT out MATCHES "\\[  PASSED  \\] 1 test" OR out MATCHES "SKIPPED")
  message(FATAL_ERROR "the folder of another user:\n${out}")
endif()
