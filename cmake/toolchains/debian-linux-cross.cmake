# Shared part of the Linux cross toolchains: Debian's cross compiler for
# BMPTRACE_TRIPLE, its sysroot for finding libraries, and qemu-user to run the
# tests on the build machine. Nothing here sets the arithmetic's flags: the
# project's own options (cmake/Exactness.cmake) apply to every target of every build
# type, and new sources or per-file flags need no change here.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${BMPTRACE_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BMPTRACE_TRIPLE}-g++)

set(BMPTRACE_SYSROOT /usr/${BMPTRACE_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${BMPTRACE_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${BMPTRACE_QEMU} -L ${BMPTRACE_SYSROOT})

# GCC notes on 32-bit ARM that an ABI detail changed in GCC 7.1; everything
# here is built with one compiler, so the notes say nothing.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "arm")
  set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
endif()
