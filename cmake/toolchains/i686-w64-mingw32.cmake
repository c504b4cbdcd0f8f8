# 32-bit Windows (i686): bmptrace32.dll, the DLL that 32-bit host programs
# load. Its arithmetic is SSE2's, never the x87 unit's 80-bit intermediates:
# cmake/Exactness.cmake adds -msse2 -mfpmath=sse for every 32-bit x86 target.
# The tests run under 32-bit Wine (Debian's wine32:i386).
set(CMAKE_SYSTEM_PROCESSOR X86)
set(BMPTRACE_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-cross.cmake)
