# Output bits depend on IEEE single/double arithmetic in a fixed order, so no
# target may fuse a multiply and an add or reorder floating-point operations.
# These options apply to every C and C++ target of every build type, native
# or cross (GCC fuses by default on AArch64 at -O2, but not at -O0, so a Debug
# build alone would hide it).
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffp-contract=off;-fno-fast-math>")
