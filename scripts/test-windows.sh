#!/usr/bin/env bash
# Cross-compiles the 32-bit Windows DLLs and the test suite with mingw-w64 and
# runs every test under wine. Usage: scripts/test-windows.sh [BUILD_DIR] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vyr_need_i386
vyr_need_packages googletest g++-mingw-w64-i686 mingw-w64-tools wine wine32:i386
build=${1:-build-win}
shift || true

# A wine prefix of the build's own, made once and kept; one wineserver for the
# whole run, started before ctest and stopped whatever happens. Their output
# goes to a file: a wineserver holding ctest's pipes open would hang it.
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all
export WINEARCH=win32
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
log="$PWD/$build/wine.log"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineserver -p >"$log" 2>&1 </dev/null
wine wineboot -i >>"$log" 2>&1 </dev/null

# The vyrsd host and the block library are POSIX programs (fopencookie, pread):
# the Windows build is the DLLs and their tests.
scripts/build-and-run-tests.sh "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-i686.cmake" \
  -DVYR_BUILD_TOOLS=OFF "$@"
