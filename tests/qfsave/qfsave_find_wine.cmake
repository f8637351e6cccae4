# qfsave.exe find under Wine, on Windows' own places: a Steam whose folder the registry names
# (SteamPath, written as Steam writes it, with '/'), whose libraryfolders.vdf names a second
# library (its backslashes doubled) that holds a game with a save, and a save that Windows turned
# aside into the VirtualStore's copy of Program Files (x86). Both are listed, one a line, the
# shallow one first, with nothing on stderr; the key and the files go again at the end.
#   cmake -DWINE64=... -DQFSAVE=qfsave.exe -DSCRATCH=dir -P qfsave_find_wine.cmake
function(wine out)
  execute_process(COMMAND ${WINE64} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wine ${ARGN}: exit ${rc}\n${text}${err}")
  endif()
  string(REPLACE "\r" "" text "${text}")
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(steam_key "HKCU\\Software\\Valve\\Steam")
file(REMOVE_RECURSE ${SCRATCH})
set(library "${SCRATCH}/ライブラリ 2")
file(MAKE_DIRECTORY ${SCRATCH}/Steam/steamapps "${library}/steamapps/common/ゲーム")
file(WRITE "${library}/steamapps/common/ゲーム/User1.qf" "qf")
string(REPLACE "/" "\\" library_windows "Z:${library}")
string(REPLACE "\\" "\\\\" library_vdf "${library_windows}")
file(WRITE ${SCRATCH}/Steam/steamapps/libraryfolders.vdf
     "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"${library_vdf}\"\n\t}\n}\n")

wine(local cmd /c echo %LOCALAPPDATA%)
wine(local_unix winepath -u "${local}")
# What this test makes of the VirtualStore goes again: all of it where there was none.
set(store_made "${local_unix}/VirtualStore/Program Files (x86)/Maker")
if(NOT EXISTS "${local_unix}/VirtualStore")
  set(store_made "${local_unix}/VirtualStore")
endif()
set(store_game "${local_unix}/VirtualStore/Program Files (x86)/Maker/Game")
file(MAKE_DIRECTORY "${store_game}")
file(WRITE "${store_game}/USER2.QF" "qf")

wine(ignored reg add ${steam_key} /v SteamPath /t REG_SZ /d "Z:${SCRATCH}/Steam" /f)
execute_process(COMMAND ${WINE64} ${QFSAVE} find RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
execute_process(COMMAND ${WINE64} reg delete ${steam_key} /f OUTPUT_QUIET ERROR_QUIET)
file(REMOVE_RECURSE "${store_made}" ${SCRATCH})

string(REPLACE "\r\n" "\n" out "${out}")
set(expected "${library_windows}\\steamapps\\common\\ゲーム\\User1.qf\n"
             "${local}\\VirtualStore\\Program Files (x86)\\Maker\\Game\\USER2.QF\n")
string(CONCAT expected ${expected})
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected OR NOT err STREQUAL "")
  message(FATAL_ERROR "qfsave find: exit ${rc}\n${out}${err}\nnot exit 0 and\n${expected}")
endif()
