# 64-bit ARM, where the compiler would fuse a multiply and an add by default.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BMPTRACE_TRIPLE aarch64-linux-gnu)
set(BMPTRACE_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
