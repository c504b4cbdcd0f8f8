# 32-bit ARMv7, hard-float ABI with VFP.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(BMPTRACE_TRIPLE arm-linux-gnueabihf)
set(BMPTRACE_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
