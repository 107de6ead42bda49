# 64-bit ARM Linux, with Debian's g++-aarch64-linux-gnu, run here under qemu-user:
#   cmake --workflow --preset aarch64
#   (or: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ...)
set(QUARVEL_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUARVEL_CROSS_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
