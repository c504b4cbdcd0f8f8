#!/bin/sh
# The shipped library and the tool hold none of the test hooks, nor the code
# kept for the tests: only the tests' build of the library's inside
# (bmptrace_core_testing) has them. Each file's symbol table, which
# `cmake --install` leaves in place, is read with the target's nm (ELF and
# PE files alike); a file without one would pass unseen, so each must show
# ActiveCpuForm, which every build has.
# Usage: check_no_test_hooks.sh NM FILE...
set -eu
nm=$1
shift
hooks='FailAllocationsAfter|SetMemoryCeiling|PeakHeldBytes|FailFileCall|FileCallsMade|UseCpuForm|ComputeGradientsFast|SuppressNonMaximaFast|ApplyHysteresisFast'
status=0
for file in "$@"; do
  symbols=$("$nm" "$file" 2>/dev/null || true)
  if ! printf '%s\n' "$symbols" | grep -q ActiveCpuForm; then
    echo "$file: no symbol table to read" >&2
    status=1
    continue
  fi
  found=$(printf '%s\n' "$symbols" | grep -E -o "$hooks" | sort -u | tr '\n' ' ')
  if [ -n "$found" ]; then
    echo "$file holds test hooks: $found" >&2
    status=1
  else
    echo "$file holds no test hook"
  fi
done
exit $status
