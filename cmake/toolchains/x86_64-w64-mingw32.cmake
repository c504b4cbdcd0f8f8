# 64-bit Windows: bmptrace.dll.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(BMPTRACE_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-cross.cmake)
