# Cross-compiles quarvel.exe for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64):
#   cmake --preset mingw   (or: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ...)
# The executable is linked statically, so it runs on a bare Windows (or wine) with no mingw
# DLLs beside it: it needs only KERNEL32.dll and msvcrt.dll, which every Windows has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUARVEL_MINGW_TRIPLET x86_64-w64-mingw32)
# The compiler's win32 flavour, Debian's default, has no std::thread before GCC 13: quarvel-json
# needs the posix one (QUARVEL_MINGW_POSIX, the mingw-json preset). quarvel.exe stays as it is.
if(QUARVEL_MINGW_POSIX)
  set(CMAKE_CXX_COMPILER ${QUARVEL_MINGW_TRIPLET}-g++-posix)
else()
  set(CMAKE_CXX_COMPILER ${QUARVEL_MINGW_TRIPLET}-g++)
endif()
set(CMAKE_RC_COMPILER ${QUARVEL_MINGW_TRIPLET}-windres)

# Headers and libraries come from the target's tree only; programs run at build time from the
# build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${QUARVEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libstdc++, libgcc and winpthread go into the executable instead of DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# What runs a built program here (try_run, and anyone who asks CMake for it).
find_program(QUARVEL_WINE NAMES wine)
if(QUARVEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUARVEL_WINE})
endif()
