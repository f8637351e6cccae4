# The program's floors, lowest first. A library or program of one floor links only what
# stands on a floor below it (or in its own folder), so the folders' includes can point only
# down: a call into a floor above would leave the lower library's own tests and tools without
# its symbols. Configuring stops at the first link that points up or sideways.
set(QF_FLOORS
  "platform/rtl|platform/helplink|platform/qtkit"
  "savefile|platform/vcl"
  "sharedforms"
  "editors"
  "app"
  "tools"
)

# The floor of a source folder and the folder of the floor table it lies in, or -1.
function(qf_floor_of dir out_floor out_folder)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  set(index 0)
  foreach(floor IN LISTS QF_FLOORS)
    string(REPLACE "|" ";" folders "${floor}")
    foreach(folder IN LISTS folders)
      if(rel STREQUAL folder OR rel MATCHES "^${folder}/")
        set(${out_floor} ${index} PARENT_SCOPE)
        set(${out_folder} ${folder} PARENT_SCOPE)
        return()
      endif()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out_floor} -1 PARENT_SCOPE)
  set(${out_folder} "" PARENT_SCOPE)
endfunction()

function(qf_check_floors_in dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  qf_floor_of(${dir} floor folder)
  if(floor GREATER_EQUAL 0)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(direct ${target} LINK_LIBRARIES)
      get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
      foreach(dep IN LISTS direct interface)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
        if(NOT TARGET "${dep}")
          continue()
        endif()
        get_target_property(imported ${dep} IMPORTED)
        if(imported)
          continue()
        endif()
        get_target_property(dep_dir ${dep} SOURCE_DIR)
        qf_floor_of(${dep_dir} dep_floor dep_folder)
        if(dep_floor LESS 0)
          continue()
        endif()
        if(NOT (dep_floor LESS floor OR dep_folder STREQUAL folder))
          message(FATAL_ERROR "${target} (${folder}) links ${dep} (${dep_folder}), which does not "
                              "stand below it; see the floors in cmake/floors.cmake")
        endif()
      endforeach()
    endforeach()
  endif()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qf_check_floors_in(${sub})
  endforeach()
endfunction()

qf_check_floors_in(${CMAKE_SOURCE_DIR})
