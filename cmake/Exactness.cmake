# Output bits depend on IEEE single/double arithmetic in a fixed order, so no
# target may fuse a multiply and an add or reorder floating-point operations.
# (The compiler never fuses of its own accord then; a fused multiply-add
# written out as one, where it is exactly the literal step, is the code's
# own: trace/smoothing_fused.h.)
# These options apply to every C and C++ target of every build type, native
# or cross (GCC fuses by default on AArch64 at -O2, but not at -O0, so a Debug
# build alone would hide it).
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffp-contract=off;-fno-fast-math>")

# 32-bit x86 (i686 Windows, or a -m32 build) would otherwise compute on the
# x87 unit, whose 80-bit intermediates round floats and doubles differently:
# SSE2 arithmetic gives the same IEEE results as every other target.
# (Emscripten's toolchain names x86 as its processor too, but WebAssembly
# has IEEE single and double arithmetic of its own and no x87 unit.)
if(NOT EMSCRIPTEN AND CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^([iI][3-6]86|[xX]86|x86_64|AMD64|amd64)$")
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-msse2;-mfpmath=sse>")
endif()

# WebAssembly: the portable build, or with -DBMPTRACE_WASM_SIMD=ON the
# compiler's own 128-bit vector forms. Relaxed SIMD, whose results may differ
# between engines, is never enabled.
# Both builds use the float-to-integer conversions that saturate rather than
# trap (the same results for every value in range, without the range checks
# that would guard the trapping ones) and bulk memory copies and fills: every
# engine with SIMD128, and most without, has both.
if(EMSCRIPTEN)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-mnontrapping-fptoint;-mbulk-memory>")
  add_link_options(-mnontrapping-fptoint -mbulk-memory)
  option(BMPTRACE_WASM_SIMD "Compile for WebAssembly SIMD128" OFF)
  if(BMPTRACE_WASM_SIMD)
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-msimd128>")
  endif()
endif()
