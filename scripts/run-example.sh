#!/usr/bin/env bash
# Builds the library and the vyrsd host and shows the bundled example as a table.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vyr_need_build_tools
cmake -S . -B build-example -G Ninja -DVYR_BUILD_TESTS=OFF -DVYR_BUILD_TOOLS=ON >/dev/null
cmake --build build-example -j "$(nproc)"
build-example/tools/vyrsd/vyrsd table examples/example.sdf
