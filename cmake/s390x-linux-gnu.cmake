# 64-bit IBM Z Linux, big-endian, with Debian's g++-s390x-linux-gnu, run here under qemu-user:
#   cmake --workflow --preset s390x
#   (or: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake ...)
set(QUARVEL_CROSS_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QUARVEL_CROSS_EMULATOR qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
