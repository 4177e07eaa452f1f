#!/usr/bin/env bash
# Builds the library and the test suite for 32-bit Linux (-m32) and runs every
# test. Usage: scripts/test-linux32.sh [BUILD_DIR] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vyr_need_i386
vyr_need_packages g++-multilib libgtest-dev:i386 zlib1g-dev:i386
build=${1:-build-linux32}
shift || true
scripts/build-and-run-tests.sh "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/linux-i686.cmake" "$@"
