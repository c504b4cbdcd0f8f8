#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS seconds (60 by
# default) with WORKERS processes per target (1 by default), on the seeds in
# fuzz/seeds, the bundled test pictures and the kept regressions; the targets
# run at the same time, or only those named. Any crash, leak, sanitizer report,
# timeout or out-of-memory fails the run; the input that caused it is left in
# build-fuzz/artifacts/. The corpus each target grows is kept in
# build-fuzz/corpus/TARGET and is the starting point of the next run.
#
#   fuzz/run.sh [SECONDS [WORKERS [TARGET...]]]      TARGET: reader, trace, diff
#
# At the end each target reports its executions, their rate and the coverage
# of its corpus (libFuzzer's edge and feature counts).
#
# With FUZZ_SANITIZE=off the targets are built without the sanitizers, into
# build-fuzz-plain/ (its own corpora and artifacts): the differential target,
# whose checks are its own comparisons, then runs several times faster, as
# its long runs do (fuzz/RESULTS.md).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build-fuzz
sanitize=ON
if [ "${FUZZ_SANITIZE:-on}" = off ]; then
  build=build-fuzz-plain
  sanitize=OFF
fi
seconds=${1:-60}
workers=${2:-1}
shift $(($# < 2 ? $# : 2))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(reader trace diff)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBMPTRACE_BUILD_FUZZ=ON -DBMPTRACE_FUZZ_SANITIZE=$sanitize -DBMPTRACE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target "${targets[@]/%/_fuzzer}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:quarantine_size_mb=64
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/artifacts"
pids=()
for target in "${targets[@]}"; do
  corpus=$root/$build/corpus/$target
  logs=$root/$build/logs/$target
  mkdir -p "$corpus"
  rm -rf "$logs" && mkdir -p "$logs"
  parallel=()
  # Several workers share the corpus folder; each writes its log (fuzz-N.log)
  # into the current folder.
  [ "$workers" -gt 1 ] && parallel=(-jobs="$workers" -workers="$workers")
  # The fuzzer adds what it finds to the first folder; the seeds stay untouched.
  (cd "$logs" && exec "$root/$build/fuzz/${target}_fuzzer" "$corpus" "$root/fuzz/seeds" \
    "$root/tests/data/bmpsuite" "$root/fuzz/regressions" "${parallel[@]}" \
    -dict="$root/fuzz/bmp.dict" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=256 \
    -max_len=16384 -print_final_stats=1 -artifact_prefix="$root/$build/artifacts/$target-" \
    >"$logs/main.log" 2>&1) &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  logs=$build/logs/$target
  if wait "${pids[$i]}"; then
    # Several workers: each one's log, which the main log repeats at the end.
    counted=("$logs"/main.log)
    [ "$workers" -gt 1 ] && counted=("$logs"/fuzz-*.log)
    executions=$(cat "${counted[@]}" | awk '/^stat::number_of_executed_units/ {n += $2} END {print n + 0}')
    # The coverage of the whole corpus, as one process loads it.
    coverage=$($build/fuzz/${target}_fuzzer -runs=0 $build/corpus/$target 2>&1 |
      sed -n 's/.*INITED \(cov: [0-9]* ft: [0-9]*\).*/\1/p' | tail -n 1)
    echo "$target: $executions executions in $seconds s on $workers workers" \
      "($((executions / seconds)) a second), $coverage, no fault"
  else
    status=1
    echo "$target: FAULT, see $logs/ and $build/artifacts/"
    tail -n 60 "$logs"/*.log
  fi
done
exit $status
