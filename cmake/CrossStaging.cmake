# What the cross build takes from the Linux machine's packages, without glibc's /usr/include:
# the header-only CLI11 (libcli11-dev) and nlohmann-json (nlohmann-json3-dev), each folder copied
# into build-windows/staging/include with a package config of its own there, and GoogleTest
# built from Debian's source (googletest) with the cross compiler inside the build tree.
set(QF_STAGING ${CMAKE_BINARY_DIR}/staging)
set(QF_HOST_INCLUDE /usr/include CACHE PATH "Where the host's header-only libraries lie")

# name: package, folder below include/, target, header with the major version, its macro.
foreach(entry "CLI11;CLI;CLI11::CLI11;CLI/Version.hpp;CLI11_VERSION_MAJOR"
              "nlohmann_json;nlohmann;nlohmann_json::nlohmann_json;nlohmann/detail/abi_macros.hpp;NLOHMANN_JSON_VERSION_MAJOR")
  list(GET entry 0 package)
  list(GET entry 1 folder)
  list(GET entry 2 target)
  list(GET entry 3 header)
  list(GET entry 4 macro)
  if(NOT EXISTS ${QF_HOST_INCLUDE}/${header})
    message(FATAL_ERROR "${QF_HOST_INCLUDE}/${header} is missing: scripts/setup installs it")
  endif()
  file(COPY ${QF_HOST_INCLUDE}/${folder} DESTINATION ${QF_STAGING}/include)
  file(STRINGS ${QF_HOST_INCLUDE}/${header} line REGEX "#define ${macro} ")
  string(REGEX MATCH "${macro} +([0-9]+)" line "${line}")
  set(config ${QF_STAGING}/lib/cmake/${package})
  file(WRITE ${config}/${package}Config.cmake
       "if(NOT TARGET ${target})\n"
       "  add_library(${target} INTERFACE IMPORTED)\n"
       "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${QF_STAGING}/include)\n"
       "endif()\n")
  file(WRITE ${config}/${package}ConfigVersion.cmake
       "set(PACKAGE_VERSION ${CMAKE_MATCH_1})\n"
       "set(PACKAGE_VERSION_COMPATIBLE FALSE)\n"
       "if(PACKAGE_FIND_VERSION_MAJOR EQUAL ${CMAKE_MATCH_1})\n"
       "  set(PACKAGE_VERSION_COMPATIBLE TRUE)\n"
       "endif()\n")
endforeach()

if(BUILD_TESTING)
  set(QF_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "Debian's GoogleTest source")
  if(NOT EXISTS ${QF_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "${QF_GOOGLETEST_SOURCE} is missing: scripts/setup installs googletest")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QF_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
