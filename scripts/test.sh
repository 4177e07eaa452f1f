#!/usr/bin/env bash
# Builds the whole test suite and runs it. Usage: scripts/test.sh [BUILD_DIR] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vyr_need_packages libgtest-dev
build=${1:-build}
shift || true
exec scripts/build-and-run-tests.sh "$build" "$@"
