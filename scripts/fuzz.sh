#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for a bounded time; fails on any
# crash, leak, timeout or broken invariant.
#
# Usage: scripts/fuzz.sh [BUILD_DIR]
# Environment:
#   VYR_FUZZ_SECONDS  seconds per target (default 60)
#   VYR_FUZZ_TARGETS  targets to run (default: all)
#   VYR_FUZZ_FORK     parallel fuzzing processes per target (default 0: one
#                     process that stops at the first crash)
#   VYR_FUZZ_KEEP_GOING=1  with VYR_FUZZ_FORK, go on after a crash and collect
#                     every crashing input under BUILD_DIR/artifacts
#   VYR_FUZZ_MAX_LEN  the longest input in bytes (default 16384)
# The corpus grows in BUILD_DIR/corpus/<target>, seeded from fuzz/corpus and
# fuzz/regressions; the committed corpus is never written. fuzz_differential
# takes the inputs of fuzz_sdfile and starts from its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vyr_need_build_tools
# GoogleTest too: the fuzz targets are configured with the test suite.
vyr_need_packages clang-14 libclang-rt-14-dev libgtest-dev

build=${1:-build-fuzz}
seconds=${VYR_FUZZ_SECONDS:-60}
targets=${VYR_FUZZ_TARGETS:-"fuzz_sdfile fuzz_fields fuzz_differential"}
fork=${VYR_FUZZ_FORK:-0}
max_len=${VYR_FUZZ_MAX_LEN:-16384}

cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_WERROR=ON -DVYR_FUZZ=ON \
  -DVYR_SANITIZER=fuzzer-no-link,address,undefined >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target $targets

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/artifacts"
status=0
for target in $targets; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  seeds=fuzz/corpus/$target
  [ "$target" = fuzz_differential ] && seeds=fuzz/corpus/fuzz_sdfile
  options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len="$max_len"
           -print_final_stats=1 -dict=fuzz/sdfile.dict
           -artifact_prefix="$build/artifacts/$target-")
  if [ "$fork" -gt 0 ]; then
    options+=(-fork="$fork")
    [ "${VYR_FUZZ_KEEP_GOING:-0}" = 1 ] && options+=(-ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  fi
  echo "== fuzzing $target for ${seconds}s"
  log="$build/$target.log"
  rm -f "$build/artifacts/$target-"*
  run_status=0
  "$build/fuzz/$target" "${options[@]}" "$corpus" "$seeds" \
    "fuzz/regressions/$target" >"$log" 2>&1 || run_status=$?
  # With -ignore_crashes the fuzzer ends well after a crash; what it found
  # is still a failure.
  found=$(find "$build/artifacts" -name "$target-*" -type f | wc -l)
  if [ "$run_status" -ne 0 ] || [ "$found" -gt 0 ]; then
    echo "$target FAILED; crashing inputs: $found under $build/artifacts/" >&2
    grep -E 'invariant broken|ERROR: |runtime error|SUMMARY' "$log" | sort | uniq -c >&2 || true
    [ "$fork" -gt 0 ] || tail -n 60 "$log" >&2
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$log" || true
  grep -E '^#[0-9]+: cov' "$log" | tail -n 1 || true
  echo "corpus: $(find "$corpus" -type f | wc -l) inputs"
done
exit $status
