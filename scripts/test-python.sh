#!/usr/bin/env bash
# Installs the Python package into a fresh venv (Debian's python3 with its own numpy,
# pandas and cffi) and runs its tests there. Usage: scripts/test-python.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vyr_need_build_tools
vyr_need_packages python3-venv python3-dev python3-cffi python3-numpy python3-pandas \
  python3-pytest python3-setuptools python3-pip python3-rdkit
vyr_need_packages python3-dask python3-distributed  # vyrsdfile.dask and its tests
build=${1:-build-python-tests}
mkdir -p "$build"
venv="$(cd "$build" && pwd)/venv"
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
# The package's native build goes into the test build directory too.
VYR_PYTHON_NATIVE_BUILD="$(cd "$build" && pwd)/native" \
  "$venv/bin/pip" install --quiet --no-build-isolation --no-index .
# From the build directory, so that the sources under python/ are not imported.
cd "$build"
"$venv/bin/python" -m pytest -q -p no:cacheprovider "$OLDPWD/python/tests"
