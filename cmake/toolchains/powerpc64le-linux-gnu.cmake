# 64-bit POWER, little-endian (ppc64le), whose compiler would fuse a multiply
# and an add by default.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(BMPTRACE_TRIPLE powerpc64le-linux-gnu)
set(BMPTRACE_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
