# cmake -DIN=<file> -DOUT=<file.gz> -P Gzip.cmake: gzip -9n, as Debian asks of manual pages and
# changelogs (no name or time in the header, so the same input gives the same bytes).
get_filename_component(folder ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND gzip -9n -c ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip ${IN} failed: ${result}")
endif()
