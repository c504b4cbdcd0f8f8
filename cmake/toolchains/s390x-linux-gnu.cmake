# IBM Z (s390x): 64-bit and big-endian, the one target whose byte order
# differs from the file format's; every reader and writer of file bytes is
# checked here. Its compiler, too, would fuse a multiply and an add by
# default.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(BMPTRACE_TRIPLE s390x-linux-gnu)
set(BMPTRACE_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
