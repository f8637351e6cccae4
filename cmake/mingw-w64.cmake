# The Windows cross build with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix): 64-bit, the posix
# thread model, since the programs use std::thread and std::mutex. scripts/build-windows passes it.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQF_QT_FREE_ONLY=ON
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QF_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QF_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QF_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QF_MINGW_TRIPLET}-windres)

# Headers and libraries only from the cross root and the build's own staging folder (the
# header-only libraries' folders copied there), never glibc's /usr/include; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QF_MINGW_TRIPLET} ${CMAKE_BINARY_DIR}/staging)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ and thread run-time linked in, so that an .exe runs with no MinGW DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs and qfsave.exe run under Wine; Debian's wine64 keeps the loader out of PATH.
find_program(QF_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(QF_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QF_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QF_WINE64})
endif()
