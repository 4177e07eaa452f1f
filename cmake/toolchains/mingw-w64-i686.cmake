# Cross build of the 32-bit Windows DLLs with mingw-w64 (Debian:
# g++-mingw-w64-i686, mingw-w64-tools); the tests run under wine.
# cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(VYR_MINGW_TRIPLET i686-w64-mingw32)
# The posix threading model: its libstdc++ has std::thread and friends, which
# GoogleTest needs.
set(CMAKE_C_COMPILER ${VYR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VYR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VYR_MINGW_TRIPLET}-windres)
# The compilers' names end in -posix, from which CMake does not derive the
# binutils prefix: name the tools (the export test reads the DLL with objdump).
foreach(tool IN ITEMS AR RANLIB NM OBJDUMP OBJCOPY STRIP)
  string(TOLOWER ${tool} name)
  find_program(CMAKE_${tool} ${VYR_MINGW_TRIPLET}-${name})
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${VYR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables and try_run go through wine.
find_program(VYR_WINE wine)
if(VYR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VYR_WINE})
endif()
