# 64-bit RISC-V (RV64GC), whose compiler would fuse a multiply and an add by
# default.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(BMPTRACE_TRIPLE riscv64-linux-gnu)
set(BMPTRACE_QEMU qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
