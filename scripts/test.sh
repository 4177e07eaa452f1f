#!/usr/bin/env bash
# Builds the whole test suite and runs it. Usage: scripts/test.sh [BUILD_DIR] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vyr_need_packages libgtest-dev
vyr_need_packages locales && { locale -a | grep -qix 'de_DE\.utf-\?8' || localedef -i de_DE -f UTF-8 de_DE.UTF-8 || true; }  # a decimal-comma locale for test_locale
build=${1:-build}
shift || true
scripts/build-and-run-tests.sh "$build" "$@"
# The Python package, in a venv of its own beside the build (VYR_PYTHON_TESTS=0 leaves it out).
if [ "${VYR_PYTHON_TESTS:-1}" != 0 ]; then
  scripts/test-python.sh "$build/python"
fi
