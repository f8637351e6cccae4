# qfsave.exe on the save road under Wine, in a folder named in Japanese: a dump is the save's,
# a set changes exactly its value and leaves the .BAK and the first version of the history (whose
# folder a message names with backslashes), and two sets started at once both land (one waits on
# the other's lock), and a save moved with its folder takes its history along.
# Run on the host, which has a POSIX shell.
#   cmake -DWINE64=... -DQFGEN=qfgen.exe -DQFSAVE=qfsave.exe -DSCRATCH=dir -P qfsave_wine.cmake
set(folder ${SCRATCH}/セーブ)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${folder})
# Wine gives a Unix path's folder as Z:\ and the rest with backslashes.
string(REPLACE "/" "\\" save "Z:${folder}/User1.qf")

function(qfsave expected)
  execute_process(COMMAND ${WINE64} ${QFSAVE} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL expected)
    message(FATAL_ERROR "qfsave ${ARGN}: exit ${rc}, not ${expected}\n${out}${err}")
  endif()
  string(REPLACE "\r\n" "\n" out "${out}")
  set(out "${out}" PARENT_SCOPE)
endfunction()

# qfgen reads its argument in the ANSI code page: it writes beside, and the save is moved in.
execute_process(COMMAND ${WINE64} ${QFGEN} "Z:${SCRATCH}/made.qf" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qfgen failed: ${rc}")
endif()
file(RENAME ${SCRATCH}/made.qf ${folder}/User1.qf)
file(COPY_FILE ${folder}/User1.qf ${SCRATCH}/original.qf)

qfsave(0 dump ${save} --format csv)
set(before "${out}")
if(NOT before MATCHES "\n5,ABC,")
  message(FATAL_ERROR "the dump holds no record 5 ABC:\n${before}")
endif()

qfsave(0 set ${save} countries 5 金銭=50)
qfsave(0 dump ${save} --format csv)
# Money is the fifth column: index, name, Scale, Defence, Money.
string(REGEX REPLACE "\n5,([^,]*),([^,]*),([^,]*),[^,\n]*," "\n5,\\1,\\2,\\3,50," expected "${before}")
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "set changed more or less than record 5's Money:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH}/original.qf ${folder}/User1.BAK
                RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "User1.BAK is not the save as it was before the set")
endif()
qfsave(0 history ${save})
if(NOT out MATCHES "（最初の版）")
  message(FATAL_ERROR "the history holds no first version:\n${out}")
endif()
# A message names the history's folder as Windows spells a path, with backslashes alone.
file(COPY_FILE ${SCRATCH}/original.qf ${folder}/User2.qf)
string(REPLACE "/" "\\" other "Z:${folder}/User2.qf")
execute_process(COMMAND ${WINE64} ${QFSAVE} history ${other} RESULT_VARIABLE rc ERROR_VARIABLE err)
string(REGEX MATCH "履歴の場所: ([^）]*)）" place "${err}")
if(NOT rc EQUAL 3 OR NOT CMAKE_MATCH_1 MATCHES "^[A-Z]:\\\\[^/]*\\\\qfedit\\\\history$")
  message(FATAL_ERROR "qfsave history of a save without one: exit ${rc}, the history's folder "
                      "not spelt the Windows way:\n${err}")
endif()

# Two at once, from the shell, each writing to a file of its own (not to a pipe into the other).
set(both [=["$1" "$2" set "$3" countries 1 金銭=11 > "$4/one.out" 2>&1 &
"$1" "$2" set "$3" countries 2 金銭=22 > "$4/two.out" 2>&1
second=$?
wait $!
echo "$?;$second"]=])
execute_process(COMMAND sh -c "${both}" sh ${WINE64} ${QFSAVE} ${save} ${SCRATCH} OUTPUT_VARIABLE codes
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT codes STREQUAL "0;0")
  file(READ ${SCRATCH}/one.out one)
  file(READ ${SCRATCH}/two.out two)
  message(FATAL_ERROR "two sets at once ended ${codes}\n${one}${two}")
endif()
qfsave(0 dump ${save} --format csv)
if(NOT out MATCHES "\n1,[^,]*,[^,]*,[^,]*,11," OR NOT out MATCHES "\n2,[^,]*,[^,]*,[^,]*,22,"
   OR NOT out MATCHES "\n5,[^,]*,[^,]*,[^,]*,50,")
  message(FATAL_ERROR "a set of the two at once was lost:\n${out}")
endif()
qfsave(0 history ${save})
string(REGEX MATCHALL "\n[0-9]+  " versions "\n${out}")
list(LENGTH versions count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "the history holds ${count} versions, not 3:\n${out}")
endif()
# A save moved away with its folder: the history kept under its old path, whose folder is gone
# too, moves to the new one.
file(RENAME ${folder} ${folder}2)
string(REPLACE "/" "\\" moved "Z:${folder}2/User3.qf")
file(RENAME ${folder}2/User1.qf ${folder}2/User3.qf)
execute_process(COMMAND ${WINE64} ${QFSAVE} history ${moved} --from-path ${save}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "の履歴 3 版を .*User3.qf の履歴に移しました。")
  message(FATAL_ERROR "the moved save's history was not found under its old path: exit ${rc}\n"
                      "${out}${err}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
