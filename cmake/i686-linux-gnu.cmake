# 32-bit x86 Linux, with Debian's g++-i686-linux-gnu:
#   cmake --workflow --preset i686
#   (or: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake ...)
# The x86-64 kernel runs its executables itself, as the real 32-bit system calls that a
# 32-bit system makes: qemu-user would widen them, and hide what 32-bit file offsets do.
set(QUARVEL_CROSS_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUARVEL_CROSS_EMULATOR "")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
