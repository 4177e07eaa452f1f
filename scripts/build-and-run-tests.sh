#!/usr/bin/env bash
# Configures, builds and runs the test suite of one build directory; the
# caller has installed the GoogleTest (and, for Linux targets, the zlib) of
# its target.
# Usage: scripts/build-and-run-tests.sh BUILD_DIR [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vyr_need_build_tools
build=$1
shift
cmake -S . -B "$build" -G Ninja -DVYR_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
