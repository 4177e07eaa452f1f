#!/usr/bin/env bash
# Runs the native test suite once under valgrind's memcheck: any memory error,
# and any definite or indirect leak, fails the test it happens in.
# Usage: scripts/valgrind.sh [BUILD_DIR] [extra cmake args...]
# The large-file tests (label "large") are left out: under valgrind they would
# take hours, and they run natively and with the sanitizers already. So are
# the export check and the installed-package test, which run cmake rather than
# code of the project.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vyr_need_build_tools
vyr_need_packages libgtest-dev valgrind
build=${1:-build-valgrind}
shift || true
cmake -S . -B "$build" -G Ninja -DVYR_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
# GoogleTest prints a test parameter that has no printer of its own byte by
# byte, padding included: bytes that nobody set, read by the framework alone.
suppressions="$build/valgrind.supp"
for kind in Cond Value4 Value8; do
  printf '{\n  gtest-prints-parameter-padding-%s\n  Memcheck:%s\n  ...\n  fun:*PrintBytesInObjectTo*\n}\n' \
    "$kind" "$kind"
done >"$suppressions"
options="--error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect"
options+=" --suppressions=$PWD/$suppressions"
options+=" --errors-for-leak-kinds=definite,indirect --track-origins=yes --num-callers=30"
echo "== test suite under valgrind memcheck"
ctest --test-dir "$build" -T memcheck --output-on-failure -j "$(nproc)" --timeout 1800 \
  --overwrite MemoryCheckCommand="$(command -v valgrind)" \
  --overwrite MemoryCheckCommandOptions="$options" \
  -LE large -E '^(exported_symbols|installed_package)$'
