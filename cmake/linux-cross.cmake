# What the Linux cross toolchains share (cmake/i686-linux-gnu.cmake and the like set
# QUARVEL_CROSS_TRIPLET, CMAKE_SYSTEM_PROCESSOR and QUARVEL_CROSS_EMULATOR, then include this):
# Debian's cross compiler for the triplet, the target's headers and libraries only, static
# executables, and what runs them here.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${QUARVEL_CROSS_TRIPLET}-g++)
# GoogleTest, built from its sources for the target, needs the C compiler too.
set(CMAKE_C_COMPILER ${QUARVEL_CROSS_TRIPLET}-gcc)

# Headers and libraries come from the target's tree only; programs run at build time from the
# build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${QUARVEL_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program and the test binary alike: a static executable needs none of the target's
# shared libraries here, so qemu-user runs it without a target root (and binfmt_misc need
# not know the target).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# What runs a target executable here: the tests through CTest and the test discovery, and the
# program under test through the tests (QUARVEL_EMULATOR). None for a target the build
# machine's kernel runs itself.
if(QUARVEL_CROSS_EMULATOR)
  find_program(QUARVEL_CROSS_EMULATOR_PATH NAMES ${QUARVEL_CROSS_EMULATOR})
  if(QUARVEL_CROSS_EMULATOR_PATH)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUARVEL_CROSS_EMULATOR_PATH})
  endif()
endif()
