# Lays out QF_LAYOUT_OUT, the folder of built Windows programs (its *.exe), to run: each file of
# QF_LAYOUT_FILES copied into its folder, then every DLL that the programs and those files import,
# import by import, from Qt's folder or the compiler's run-time. A DLL that neither holds is
# Windows's own (KERNEL32.dll, USER32.dll, ...) and stays out, as does a DLL of Qt's that no
# program imports. The settings are those of WindowsLayout.cmake; run by cmake -P, or included by
# an install.
foreach(setting QF_LAYOUT_OUT QF_LAYOUT_FILES QF_LAYOUT_QT_BIN QF_LAYOUT_CXX QF_LAYOUT_OBJDUMP)
  if(NOT ${setting})
    message(FATAL_ERROR "LayOutWindows.cmake: ${setting} is not set")
  endif()
endforeach()

file(GLOB pending "${QF_LAYOUT_OUT}/*.exe")
if(NOT pending)
  message(FATAL_ERROR "LayOutWindows.cmake: no program in ${QF_LAYOUT_OUT}")
endif()

string(REPLACE "|" ";" files "${QF_LAYOUT_FILES}")
foreach(entry IN LISTS files)
  string(FIND "${entry}" ":" colon)
  string(SUBSTRING "${entry}" 0 ${colon} folder)
  math(EXPR start "${colon} + 1")
  string(SUBSTRING "${entry}" ${start} -1 path)
  file(INSTALL "${path}" DESTINATION "${QF_LAYOUT_OUT}/${folder}")
  get_filename_component(name "${path}" NAME)
  if(name MATCHES "\\.dll$")
    list(APPEND pending "${QF_LAYOUT_OUT}/${folder}/${name}")
  endif()
endforeach()

# Windows finds a DLL whatever the case of its name; each is looked for once.
set(seen)
while(pending)
  list(POP_FRONT pending binary)
  execute_process(COMMAND "${QF_LAYOUT_OBJDUMP}" -p "${binary}" OUTPUT_VARIABLE dump
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
  foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(TOLOWER "${dll}" key)
    list(FIND seen "${key}" found)
    if(NOT found EQUAL -1)
      continue()
    endif()
    list(APPEND seen "${key}")
    set(source "${QF_LAYOUT_QT_BIN}/${dll}")
    if(NOT EXISTS "${source}")
      # The compiler names a file of its own by its path, anything else by the name alone.
      execute_process(COMMAND "${QF_LAYOUT_CXX}" -print-file-name=${dll} OUTPUT_VARIABLE source
                      OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      if(NOT IS_ABSOLUTE "${source}" OR NOT EXISTS "${source}")
        continue()
      endif()
    endif()
    file(INSTALL "${source}" DESTINATION "${QF_LAYOUT_OUT}")
    list(APPEND pending "${QF_LAYOUT_OUT}/${dll}")
  endforeach()
endwhile()
