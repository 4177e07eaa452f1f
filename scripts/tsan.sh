#!/usr/bin/env bash
# Builds the library and the tests that run it on many threads with
# ThreadSanitizer (GCC, -DVYR_SANITIZER=thread) and runs them: any data race
# fails the test it happens in.
# Usage: scripts/tsan.sh [BUILD_DIR] [extra cmake args...]
# Environment: VYR_TSAN_TESTS  the test programs to build and run (default:
# test_threads host_threads_test test_blocks_threads test_blocks_table); TSAN_OPTIONS as
# ThreadSanitizer reads it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vyr_need_build_tools
vyr_need_packages libgtest-dev libtsan2
build=${1:-build-tsan}
shift || true
tests=${VYR_TSAN_TESTS:-test_threads host_threads_test test_blocks_threads test_blocks_table}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_WERROR=ON \
  -DVYR_SANITIZER=thread -DVYR_BUILD_TOOLS=OFF "$@" >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target $tests
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# GCC 12's ThreadSanitizer puts its shadow memory at fixed addresses, which a
# kernel that randomises more address bits (vm.mmap_rnd_bits above 28) may have
# given away: the tests run without address randomisation where setarch can
# turn it off.
launcher=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  launcher=(setarch "$(uname -m)" -R)
fi
"${launcher[@]}" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 \
  -R "^(${tests// /|})\$"
