#!/usr/bin/env bash
# vyrsdfile.read_frame of every field of a generated SD file beside RDKit's
# PandasTools.LoadSDF(path, molColName=None, removeHs=False), in one run: the
# best of ROUNDS times of each (every run in a process of its own) and the peak
# memory (ru_maxrss of that process) of read_frame against the frame's size
# plus twice the file's.
#
#   bench/python_frame.sh [SIZE_MB] [ROUNDS]     (defaults: 100 MB, 3 rounds)
#
# Builds the generator (build-bench/, or $VYR_BENCH_BUILD), installs the
# package into a venv there, generates the file into a temporary directory
# and removes it afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vyr_need_build_tools
vyr_need_packages python3-venv python3-dev python3-cffi python3-numpy python3-pandas \
  python3-setuptools python3-pip python3-rdkit
size_mb=${1:-100}
rounds=${2:-3}
build=${VYR_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYR_BUILD_BENCH=ON \
  -DVYR_BUILD_TESTS=OFF -DVYR_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target vyr_generate_sdf_tool >/dev/null
venv="$PWD/$build/python-venv"
[ -x "$venv/bin/python" ] || /usr/bin/python3 -m venv --system-site-packages "$venv"
VYR_PYTHON_NATIVE_BUILD="$PWD/$build/python-native" \
  "$venv/bin/pip" install --quiet --no-build-isolation --no-index --force-reinstall --no-deps .
work=$(mktemp -d "${TMPDIR:-/tmp}/vyr-python-frame.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/vyr_generate_sdf" "$work/bench.sdf" "$size_mb" >/dev/null
cd "$work"
"$venv/bin/python" - "$work/bench.sdf" "$rounds" <<'PY'
import json, os, subprocess, sys

path, rounds = sys.argv[1], int(sys.argv[2])
RUN = r'''
import json, resource, sys, time
import pandas
path, which = sys.argv[1], sys.argv[2]
# The modules are imported before the clock starts: the reading alone is timed.
if which == "vyrsdfile":
    import vyrsdfile
    start = time.perf_counter()
    frame = vyrsdfile.read_frame(path)
else:
    from rdkit import RDLogger
    from rdkit.Chem import PandasTools
    RDLogger.DisableLog("rdApp.*")
    start = time.perf_counter()
    frame = PandasTools.LoadSDF(path, molColName=None, removeHs=False)
seconds = time.perf_counter() - start
print(json.dumps({"seconds": seconds, "rows": len(frame), "columns": frame.shape[1],
                  "frame_bytes": int(frame.memory_usage(deep=True).sum()),
                  "peak_bytes": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024}))
'''

def run(which):
    out = subprocess.run([sys.executable, "-c", RUN, path, which], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)

best = {}
for _ in range(rounds):
    for which in ("vyrsdfile", "rdkit"):
        result = run(which)
        if which not in best or result["seconds"] < best[which]["seconds"]:
            best[which] = result
size = os.path.getsize(path)
ours, theirs = best["vyrsdfile"], best["rdkit"]
print(f"file: {size / 1e6:.1f} MB, {ours['rows']} records; best of {rounds}")
for which, r in best.items():
    print(f"{which:10} {r['seconds']:7.2f} s  {size / 1e6 / r['seconds']:7.1f} MB/s  "
          f"{r['rows']} rows x {r['columns']} columns  peak {r['peak_bytes'] / 1e6:.0f} MB")
ratio = theirs["seconds"] / ours["seconds"]
print(f"read_frame beside LoadSDF: {ratio:.1f}x (target >= 20x)")
limit = ours["frame_bytes"] + 2 * size
print(f"read_frame peak memory {ours['peak_bytes'] / 1e6:.0f} MB against frame "
      f"{ours['frame_bytes'] / 1e6:.0f} MB + 2 x file {size / 1e6:.0f} MB = {limit / 1e6:.0f} MB: "
      f"{'within' if ours['peak_bytes'] <= limit else 'OVER'}")
PY
