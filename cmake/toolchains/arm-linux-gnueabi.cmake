# 32-bit ARM, soft-float ABI: every floating-point operation is a library
# routine, as on devices without a floating-point unit.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(BMPTRACE_TRIPLE arm-linux-gnueabi)
set(BMPTRACE_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
