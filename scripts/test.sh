#!/usr/bin/env bash
# Builds the whole test suite and runs it. Usage: scripts/test.sh [BUILD_DIR] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vyr_need_build_tools
vyr_need_packages googletest libgtest-dev libbenchmark-dev
build=${1:-build}
shift || true
cmake -S . -B "$build" -G Ninja -DVYR_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
