#!/usr/bin/env bash
# vyrsdfile.dask.read_sdf on a LocalCluster of 1, 2, 4 and 8 worker processes beside
# vyrsdfile.read_frame in a loop over the same files, in one run: a set of generated files of
# at least 1 GB in all (FILES files of MB_EACH MB, defaults 8 and 128), every field read.
#
#   bench/dask_read.sh [ROUNDS] [shipped]   (default 3 rounds; FILES and MB_EACH from the
#                                            environment)
#
# The loop runs twice: as read_frame stands (a whole file on one thread per core, up to
# eight) and in a process pinned to one core, the reading of one worker process, against
# which t(loop) / t(N workers) is judged (target: at least 0.7 N). Two Dask figures are
# judged, each the call as a whole with the first pass of the library's scan on the workers
# (the union of the field names): read_sdf(files).compute(), the partitions read and
# gathered into one frame on the client, and read_sdf(files).persist() with
# distributed.wait, the frame read into the workers' memory, nothing gathered. Also compute
# with fields given (no first pass) and the reading alone (the partitions' lengths
# computed, nothing transferred). The workers get MALLOC_MMAP_THRESHOLD_ (32 MiB) as
# the README advises, unless "shipped" leaves Dask's environment as it is (dask_read.py says
# why). Best of ROUNDS, the configurations in turn. Installs what it lacks, builds the
# generator (build-bench/, or $VYR_BENCH_BUILD) and the package into a venv beside it,
# generates the files into a temporary directory and removes it afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/deps.sh
vyr_need_build_tools
vyr_need_packages libbenchmark-dev python3-venv python3-dev python3-cffi python3-numpy \
  python3-pandas python3-setuptools python3-pip python3-dask python3-distributed
rounds=${1:-3}
shipped=${2:-}
files=${FILES:-8}
mb_each=${MB_EACH:-128}
build=${VYR_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYR_BUILD_BENCH=ON \
  -DVYR_BUILD_TESTS=OFF -DVYR_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target vyr_generate_sdf_tool >/dev/null
build=$(cd "$build" && pwd)
venv="$build/dask-venv"
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
VYR_PYTHON_NATIVE_BUILD="$build/dask-native" \
  "$venv/bin/pip" install --quiet --no-build-isolation --no-index .

work=$(mktemp -d "${TMPDIR:-/tmp}/vyr-dask-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
for k in $(seq "$files"); do
  "$build/bench/vyr_generate_sdf" "$work/part-$k.sdf" "$mb_each" "$k" >/dev/null
done

# From the work directory, so that the sources under python/ are not imported.
cd "$work"
"$venv/bin/python" "$root/bench/dask_read.py" "$work" "$rounds" ${shipped:+"$shipped"}
