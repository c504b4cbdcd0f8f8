# Shared part of the Windows cross toolchains: Debian's MinGW-w64 for
# BMPTRACE_TRIPLE, the posix thread flavour (whose C++ library has std::mutex,
# which GoogleTest needs). Programs and the DLL link the compiler's runtime
# statically, so they need no DLL beside the system's. The tests run under
# Wine through wine-run.sh beside this file. As for Linux, the arithmetic's
# flags are the project's own (cmake/Exactness.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${BMPTRACE_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BMPTRACE_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BMPTRACE_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BMPTRACE_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
