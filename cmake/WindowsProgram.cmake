# qf_windows_program(target): what a windowed program is on Windows, nothing elsewhere. It runs in
# the GUI subsystem, so that no console window opens beside it when a player starts it, and it
# carries the program's icon (Explorer's, the Start menu's and the taskbar's, and the icon of a
# window that sets none): the PNGs of resources/images/icons packed as they are into an .ico
# (cmake/make-ico.py) and compiled in as the resource IDI_ICON1, the name Qt's windows take their
# class's icon from. Included by the top CMakeLists.txt before the programs.
if(NOT WIN32)
  function(qf_windows_program target)
  endfunction()
  return()
endif()

enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(QF_WINDOWS_ICON_DIR ${CMAKE_BINARY_DIR}/windows-icon)
set(QF_WINDOWS_ICON ${QF_WINDOWS_ICON_DIR}/qfedit.ico)
set(pngs)
foreach(size 16 24 32 48 64 256)
  list(APPEND pngs ${PROJECT_SOURCE_DIR}/resources/images/icons/qfedit-${size}.png)
endforeach()
add_custom_command(OUTPUT ${QF_WINDOWS_ICON}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/make-ico.py ${QF_WINDOWS_ICON} ${pngs}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/make-ico.py ${pngs}
  COMMENT "Packing the program's icon for Windows")
add_custom_target(windows_icon DEPENDS ${QF_WINDOWS_ICON})
file(WRITE ${QF_WINDOWS_ICON_DIR}/qfedit.rc "IDI_ICON1 ICON \"${QF_WINDOWS_ICON}\"\n")
set_source_files_properties(${QF_WINDOWS_ICON_DIR}/qfedit.rc PROPERTIES
  OBJECT_DEPENDS ${QF_WINDOWS_ICON})

function(qf_windows_program target)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  target_sources(${target} PRIVATE ${QF_WINDOWS_ICON_DIR}/qfedit.rc)
  add_dependencies(${target} windows_icon)
endfunction()
