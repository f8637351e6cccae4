# cmake -DWINE64=<loader> -DWINESERVER=<server> -DMODE=make|end [-DSETUP=<script>]
#       -P WinePrefix.cmake, with WINEPREFIX set: make creates the prefix, runs SETUP in it when
# given, and waits until its wineserver has finished; end stops that wineserver and every Wine
# process of the prefix, and waits until they are gone.
if(MODE STREQUAL "make")
  file(REMOVE_RECURSE $ENV{WINEPREFIX})
  execute_process(COMMAND ${WINE64} wineboot --init RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "wineboot --init failed (${result}) for $ENV{WINEPREFIX}")
  endif()
  if(SETUP)
    execute_process(COMMAND ${SETUP} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${SETUP} failed (${result}) for $ENV{WINEPREFIX}")
    endif()
  endif()
  execute_process(COMMAND ${WINESERVER} -w)
  if(NOT EXISTS $ENV{WINEPREFIX}/drive_c/windows/system32)
    message(FATAL_ERROR "wineboot made no drive_c in $ENV{WINEPREFIX}")
  endif()
elseif(MODE STREQUAL "end")
  # -k exits with 1 when no server of the prefix runs any more: nothing is left either way.
  execute_process(COMMAND ${WINESERVER} -k)
  execute_process(COMMAND ${WINESERVER} -w)
else()
  message(FATAL_ERROR "MODE must be make or end")
endif()
