#!/usr/bin/env bash
# Builds the library and the vyrsd host and runs it on the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vyr_need_build_tools
cmake -S . -B build-example -G Ninja -DVYR_BUILD_TESTS=OFF >/dev/null
cmake --build build-example -j "$(nproc)"
if [ -x build-example/tools/vyrsd/vyrsd ]; then
  build-example/tools/vyrsd/vyrsd table examples/example.sdf
else
  ls -l build-example/src/VyrFile/libVyrSdFile.so*
fi
