#!/usr/bin/env bash
# VyrSdFile side by side with RDKit and Open Babel on one generated SD file,
# in one run: prints one table of ratios against the targets.
#
#   bench/compare.sh [SIZE_MB] [ROUNDS]     (defaults: 100 MB, 3 rounds)
#
# Installs what it lacks (Google Benchmark, Debian's python3-rdkit and
# openbabel), builds the benchmarks in Release (build-bench/, or
# $VYR_BENCH_BUILD), generates the file into a temporary directory and
# removes it afterwards. Every measurement runs in a process of its own; the
# runs are interleaved round by round and the best of each is kept, since the
# fastest run is the one least disturbed on a shared machine. Peak memory is
# measured on the file and on one of a quarter of its size.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vyr_need_build_tools
vyr_need_packages libbenchmark-dev python3-rdkit openbabel

size_mb=${1:-100}
rounds=${2:-3}
build=${VYR_BENCH_BUILD:-build-bench}
python=/usr/bin/python3  # Debian's, which python3-rdkit is installed for

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYR_BUILD_BENCH=ON \
  -DVYR_BUILD_TESTS=OFF -DVYR_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target bench_sdfile >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/vyr-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== VyrSdFile and the memchr line count, ${size_mb} MB, ${rounds} rounds"
"$build/bench/bench_sdfile" --size_mb="$size_mb" --dir="$work" --reps="$rounds" --tsv="$work/vyr.tsv"
echo "== peak memory on a file of a quarter of the size"
mkdir -p "$work/quarter"
"$build/bench/bench_sdfile" --size_mb=$((size_mb / 4 > 0 ? size_mb / 4 : 1)) --dir="$work/quarter" \
  --reps=1 --ops=count_scan,offsets_and_field_names_scan,read_every_molecule,random_access_1000,write_every_molecule \
  --tsv="$work/quarter.tsv"
rm -f "$work/quarter/bench.sdf"

echo "== RDKit $($python -c 'import rdkit; print(rdkit.__version__)') and $(obabel -V | cut -d' ' -f1-3)"
"$python" - "$work/bench.sdf" "$rounds" "$work/vyr.tsv" "$work/quarter.tsv" <<'PY'
import os, re, subprocess, sys, time

path, rounds, vyr_tsv, quarter_tsv = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
size = os.path.getsize(path)

RDKIT = r'''
import sys, time
from rdkit import Chem, RDLogger
RDLogger.DisableLog("rdApp.*")
path, what = sys.argv[1], sys.argv[2]
start = time.perf_counter()
if what == "count":
    n = len(Chem.SDMolSupplier(path))
else:
    n = 0
    for mol in Chem.SDMolSupplier(path, sanitize=False, removeHs=False):
        if mol is not None:
            n += 1
print(time.perf_counter() - start, n)
'''

def run(argv, timed_inside):
    """Seconds (measured by the child, or around it), molecules, peak kB."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out, err = child.communicate()
    seconds = time.perf_counter() - start
    if child.returncode != 0:
        sys.exit("%s failed: %s" % (argv[0], err.strip()[-500:]))
    if timed_inside:
        seconds, molecules = out.split()
        return float(seconds), int(molecules)
    m = re.search(r"(\d+) molecules? converted", err)
    return seconds, int(m.group(1)) if m else 0

def peak_kb(argv):
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    return usage.ru_maxrss

tools = {
    "rdkit_count": [sys.executable, "-c", RDKIT, path, "count"],
    "rdkit_read": [sys.executable, "-c", RDKIT, path, "read"],
    "obabel_read": ["obabel", "-isdf", path, "-onul"],
}
best = {}
for _ in range(rounds):
    for name, argv in tools.items():
        seconds, molecules = run(argv, name.startswith("rdkit"))
        if name not in best or seconds < best[name][0]:
            best[name] = (seconds, molecules)
peaks = {name: peak_kb(argv) for name, argv in tools.items()}

def load(tsv):
    rows = {}
    with open(tsv) as f:
        next(f)
        for line in f:
            op, seconds, nbytes, molecules, peak, idle = line.split("\t")
            rows[op] = dict(seconds=float(seconds), bytes=int(nbytes), molecules=int(molecules),
                            peak=int(peak), idle=int(idle))
    return rows

vyr, quarter = load(vyr_tsv), load(quarter_tsv)
molecules = vyr["count_scan"]["molecules"]

def mbs(row):
    return row["bytes"] / 1e6 / row["seconds"]

def mols(row):
    return row["molecules"] / row["seconds"]

print()
print("File: %.0f MB, %d molecules. Best of %d interleaved rounds, each run a process of its own."
      % (size / 1e6, molecules, rounds))
print()
header = "%-32s %9s %11s   %-36s %9s %11s %8s  %-8s %s" % (
    "VyrSdFile", "MB/s", "molecules/s", "beside", "MB/s", "molecules/s", "ratio", "target", "met")
print(header)
print("-" * len(header))

def line(op, label, other, other_mbs, other_mols, target=None, higher=True):
    row = vyr[op]
    ratio = mbs(row) / other_mbs
    met = "" if target is None else ("yes" if ratio >= target else "NO")
    shown = "%.2fx" % ratio
    print("%-32s %9.0f %11.0f   %-36s %9.0f %11.0f %8s  %-8s %s" % (
        label, mbs(row), mols(row), other, other_mbs, other_mols, shown,
        "" if target is None else ">= %gx" % target, met))

floor = vyr["memchr_line_count"]
rd_count, rd_read, ob = best["rdkit_count"], best["rdkit_read"], best["obabel_read"]
for name, (seconds, n) in best.items():
    if n != molecules:
        print("note: %s saw %d molecules, VyrSdFile %d" % (name, n, molecules))
line("offsets_and_field_names_scan", "offsets + field-name scan", "fread + memchr line count",
     mbs(floor), mols(floor), 0.5)
line("count_scan", "count scan", "fread + memchr line count", mbs(floor), mols(floor))
line("count_scan", "count scan", "RDKit len(SDMolSupplier)", size / 1e6 / rd_count[0],
     rd_count[1] / rd_count[0], 2.5)
line("read_every_molecule", "read every molecule", "RDKit SDMolSupplier, unsanitised",
     size / 1e6 / rd_read[0], rd_read[1] / rd_read[0], 20)
line("read_every_molecule", "read every molecule", "Open Babel obabel -onul",
     size / 1e6 / ob[0], ob[1] / ob[0])
line("random_access_1000", "random access, 1000 molecules", "read every molecule (VyrSdFile)",
     mbs(vyr["read_every_molecule"]), mols(vyr["read_every_molecule"]))
line("write_every_molecule", "write every molecule", "read every molecule (VyrSdFile)",
     mbs(vyr["read_every_molecule"]), mols(vyr["read_every_molecule"]))

print()
print("Peak memory (resident high-water mark, kB above an idle process of the same program),")
print("on this file and on one of a quarter of its size; the offset table is 4 bytes a molecule,")
print("its room doubling from 1000 entries.")
header = "%-32s %12s %12s %14s %14s  %s" % ("", "file", "quarter", "file - table", "quarter - table", "flat")
print(header)
print("-" * len(header))

def table_kb(n, holds_table):
    if not holds_table:
        return 0
    room = 1000
    while room <= n:
        room *= 2
    return room * 4 / 1024

holds = {"count_scan": True, "offsets_and_field_names_scan": True, "random_access_1000": True}
for op in ["count_scan", "offsets_and_field_names_scan", "read_every_molecule",
           "random_access_1000", "write_every_molecule"]:
    full, small = vyr[op], quarter[op]
    a = full["peak"] - full["idle"] - table_kb(full["molecules"] if op != "random_access_1000"
                                                 else molecules, holds.get(op, False))
    b = small["peak"] - small["idle"] - table_kb(quarter["count_scan"]["molecules"], holds.get(op, False))
    flat = "yes" if a <= b * 1.1 + 256 else "NO"
    print("%-32s %12d %12d %14.0f %14.0f  %s" % (op, full["peak"] - full["idle"],
                                                 small["peak"] - small["idle"], a, b, flat))
print()
print("Peak memory of the others on the file (kB, whole process): RDKit len() %d, "
      "RDKit unsanitised read %d, Open Babel %d" % (peaks["rdkit_count"], peaks["rdkit_read"],
                                                  peaks["obabel_read"]))
PY
