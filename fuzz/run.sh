#!/usr/bin/env bash
# Builds both fuzz targets with clang and runs each for SECONDS seconds (60 by
# default) on a working copy of the bundled pictures, both at once. Any crash,
# leak, sanitizer report, timeout or out-of-memory fails the run; the input that
# caused it is left in build-fuzz/artifacts/.
#
#   fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBMPTRACE_BUILD_FUZZ=ON -DBMPTRACE_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j 4 --target reader_fuzzer trace_fuzzer

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:quarantine_size_mb=64
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build-fuzz/artifacts
targets=(reader trace)
pids=()
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  # The fuzzer adds what it finds to the first folder; the seeds stay untouched.
  build-fuzz/fuzz/${target}_fuzzer "$corpus" tests/data/bmpsuite tests/data/photos fuzz/regressions \
    -dict=fuzz/bmp.dict -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=256 \
    -max_len=16384 -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/$target- \
    >build-fuzz/$target.log 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log=build-fuzz/$target.log
  if wait "${pids[$i]}"; then
    executions=$(awk '/^stat::number_of_executed_units/ {print $2}' "$log")
    echo "$target: $executions executions in $seconds s, no fault"
  else
    status=1
    echo "$target: FAULT, see $log and build-fuzz/artifacts/"
    tail -n 60 "$log"
  fi
done
exit $status
