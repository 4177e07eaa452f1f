#!/usr/bin/env bash
# Builds the C libraries for the Python package in Release and installs them
# into STAGE_DIR (lib/ and include/), with the run path $ORIGIN that lets
# them find each other beside the extension. Installs the build tools it
# lacks. Usage: scripts/build-python-native.sh BUILD_DIR STAGE_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vyr_need_build_tools
build=$1
stage=$2
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYR_BUILD_TESTS=OFF \
  -DVYR_BUILD_TOOLS=OFF -DVYR_BUILD_BENCH=OFF -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
cmake --install "$build" --prefix "$stage" >/dev/null
