# Output bits depend on IEEE single/double arithmetic in a fixed order, so no
# target may fuse a multiply and an add or reorder floating-point operations.
# These options apply to every target of every build type.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
