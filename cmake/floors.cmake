# The program's floors, lowest first. A library or program of one floor uses only what stands
# on a floor below it (or in its own folder): a call or an include into a floor above would
# leave the lower library's own tests and tools without its symbols or its headers. Folders
# on one floor, split by "|", stand side by side and use neither each other.
set(QF_FLOORS
  "platform/utf16"
  "platform/rtl|platform/helplink|platform/qtkit"
  "savefile|platform/vcl"
  "sharedforms"
  "editors"
  "app"
)
# Folders that stand beside the floors above the one they stand on: each is "folder:floor",
# the floor named by one of its folders. The tools are programs of their own on savefile/ and
# platform/ (tools/README.md), and no floor of the editor uses a tool, so a tool sees the
# floors up to that of platform/vcl and no floor sees a tool.
set(QF_BESIDE
  "tools:platform/vcl"
)

# Two checks follow, once every target is known.
#
# Links: configuring stops at the first link that points up or sideways.
#
# Includes: each floor's targets see, as their include folder, a folder of the build tree
# (floors/<folder>-<key>) that holds one link for their own folder and one for each folder that
# stands below, named as the sources spell them (rtl/, savefile/, vcl/...). The compiler finds
# no other floor's header by the include path. A quoted include is looked for beside the
# including file first, so a "../" path gets around any include path: the compiler runs
# through cmake/floorcheck.cmake, which reads the headers the compiler wrote into the
# dependency file and fails the object when one lies in a folder of the source tree that is
# not linked in the floor's folder (with GCC and Clang, whose dependency files it reads). A
# target of a floor names no include folder of its own outside its folder. Tests, benchmarks and fuzzers stand outside the floors: they see the
# floors of the libraries they link, through those libraries' include folders.

# The floor of a source folder and the folder of the floor table it lies in, or -1; a folder
# beside the floors has the floor above the one it stands on and is marked in out_beside.
function(qf_floor_of dir out_floor out_folder out_beside)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  set(${out_beside} FALSE PARENT_SCOPE)
  foreach(entry IN LISTS QF_BESIDE)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 folder)
    list(GET entry 1 stands_on)
    if(rel STREQUAL folder OR rel MATCHES "^${folder}/")
      qf_floor_of(${CMAKE_SOURCE_DIR}/${stands_on} floor ignored ignored)
      math(EXPR floor "${floor} + 1")
      set(${out_floor} ${floor} PARENT_SCOPE)
      set(${out_folder} ${folder} PARENT_SCOPE)
      set(${out_beside} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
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

# Every folder of the table, the floors' and those beside them.
function(qf_floor_folders out)
  set(all)
  foreach(floor IN LISTS QF_FLOORS)
    string(REPLACE "|" ";" folders "${floor}")
    list(APPEND all ${folders})
  endforeach()
  foreach(entry IN LISTS QF_BESIDE)
    string(REGEX REPLACE ":.*" "" folder "${entry}")
    list(APPEND all ${folder})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# Whether code in folder (of floor) may use what lies in dep_folder.
function(qf_floor_sees floor folder dep_folder out)
  qf_floor_of(${CMAKE_SOURCE_DIR}/${dep_folder} dep_floor ignored dep_beside)
  if(dep_folder STREQUAL folder OR (dep_floor LESS floor AND NOT dep_beside))
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The include folder of each folder of the table, made fresh at each configure. It is named by
# what the folder sees and by the check, so that a change of either compiles its objects again.
set(QF_FLOOR_INCLUDES ${CMAKE_BINARY_DIR}/floors)
file(REMOVE_RECURSE ${QF_FLOOR_INCLUDES})
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/floorcheck.cmake)
file(MD5 ${CMAKE_CURRENT_LIST_DIR}/floorcheck.cmake checker)
qf_floor_folders(QF_FLOOR_FOLDERS)
file(WRITE ${QF_FLOOR_INCLUDES}/table.cmake "set(QF_FLOOR_FOLDERS \"${QF_FLOOR_FOLDERS}\")\n")
foreach(folder IN LISTS QF_FLOOR_FOLDERS)
  qf_floor_of(${CMAKE_SOURCE_DIR}/${folder} floor ignored ignored)
  set(seen_folders)
  foreach(seen IN LISTS QF_FLOOR_FOLDERS)
    qf_floor_sees(${floor} ${folder} ${seen} sees)
    if(sees)
      list(APPEND seen_folders ${seen})
    endif()
  endforeach()
  string(REPLACE "/" "-" name ${folder})
  string(MD5 key "${seen_folders};${checker}")
  string(SUBSTRING ${key} 0 8 key)
  set(include_dir ${QF_FLOOR_INCLUDES}/${name}-${key})
  set(QF_FLOOR_INCLUDE_${name} ${include_dir})
  file(MAKE_DIRECTORY ${include_dir})
  foreach(seen IN LISTS seen_folders)
    get_filename_component(spelling ${seen} NAME)
    if(EXISTS ${include_dir}/${spelling})
      message(FATAL_ERROR "${seen} and another folder seen from ${folder} are both spelled "
                          "${spelling}/ in includes; see the floors in cmake/floors.cmake")
    endif()
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${seen} ${include_dir}/${spelling} SYMBOLIC)
  endforeach()
endforeach()

# Whether path lies in folder or is it.
function(qf_path_in path folder out)
  string(FIND "${path}/" "${folder}/" at)
  if(at EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Gives a floor's target its include folder and its checked compiler; refuses an include folder
# of the target's own in the source tree outside its folder (the source root, platform/ or a
# folder of another floor would open floors it may not see).
function(qf_floor_includes target folder)
  string(REPLACE "/" "-" name ${folder})
  set(include_dir ${QF_FLOOR_INCLUDE_${name}})
  get_target_property(type ${target} TYPE)
  set(properties INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    list(APPEND properties INCLUDE_DIRECTORIES)
  endif()
  foreach(property IN LISTS properties)
    get_target_property(dirs ${target} ${property})
    foreach(dir IN LISTS dirs)
      # platform/rtl/.. is platform/, not a folder of platform/rtl.
      cmake_path(NORMAL_PATH dir)
      string(REGEX REPLACE "/$" "" dir "${dir}")
      qf_path_in("${dir}" ${CMAKE_SOURCE_DIR} in_source)
      qf_path_in("${dir}" ${CMAKE_BINARY_DIR} in_binary)
      qf_path_in("${dir}" ${CMAKE_SOURCE_DIR}/${folder} in_own)
      if(in_source AND NOT in_binary AND NOT in_own)
        message(FATAL_ERROR "${target} (${folder}) names the include folder ${dir}, outside its "
                            "folder: its floor's include folder ${include_dir} holds what it may "
                            "see; see the floors in cmake/floors.cmake")
      endif()
    endforeach()
    set_property(TARGET ${target} APPEND PROPERTY ${property} ${include_dir})
  endforeach()
  if(type STREQUAL "INTERFACE_LIBRARY" OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
  if(NOT launcher)
    set(launcher)
  endif()
  set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
    ${CMAKE_COMMAND} -DQF_FLOOR_FOLDER=${folder} -DQF_FLOOR_INCLUDE=${include_dir}
    -DQF_SOURCE_DIR=${CMAKE_SOURCE_DIR} -DQF_BINARY_DIR=${CMAKE_BINARY_DIR}
    -P ${CMAKE_CURRENT_LIST_DIR}/floorcheck.cmake -- ${launcher})
endfunction()

function(qf_check_floors_in dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  qf_floor_of(${dir} floor folder beside)
  if(floor GREATER_EQUAL 0)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "UTILITY")
        continue()
      endif()
      qf_floor_includes(${target} ${folder})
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
        qf_floor_of(${dep_dir} dep_floor dep_folder ignored)
        if(dep_floor LESS 0)
          continue()
        endif()
        qf_floor_sees(${floor} ${folder} ${dep_folder} sees)
        if(NOT sees)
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
