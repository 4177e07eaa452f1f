#!/usr/bin/env bash
# VyrSdFile side by side with RDKit, the plain C reader and the memchr line
# count on one generated SD file, and reading on 2, 4 and 8 threads beside one,
# in one run: prints one table of ratios against the targets.
#
#   bench/compare.sh [--no-callgrind] [SIZE_MB] [ROUNDS]   (defaults: 100 MB, 5 rounds)
#
# Installs what it lacks (Google Benchmark, Debian's python3-rdkit and
# openbabel, valgrind), builds the benchmarks in Release (build-bench/, or
# $VYR_BENCH_BUILD), generates the file into a temporary directory and
# removes it afterwards. Every measurement runs in a process of its own; a
# round runs each of them once, VyrSdFile's and the other programs' in turn,
# and the best of each over the rounds is kept, since the fastest run is the
# one least disturbed on a shared machine (RDKit's times swing by half from
# run to run). Peak memory is measured on the file and on one of a quarter of
# its size. Instructions per MB come from callgrind on a smaller file
# generated alike ($VYR_BENCH_CALLGRIND_MB, default 5), counting the timed
# part only; --no-callgrind or VYR_BENCH_CALLGRIND=0 leaves them out.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vyr_need_build_tools
vyr_need_packages libbenchmark-dev python3-rdkit openbabel valgrind

callgrind=${VYR_BENCH_CALLGRIND:-1}
positional=()
for arg in "$@"; do
  case $arg in
    --no-callgrind) callgrind=0 ;;
    *) positional+=("$arg") ;;
  esac
done
size_mb=${positional[0]:-100}
rounds=${positional[1]:-5}
callgrind_mb=${VYR_BENCH_CALLGRIND_MB:-5}
build=${VYR_BENCH_BUILD:-build-bench}
python=/usr/bin/python3  # Debian's, which python3-rdkit is installed for

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYR_BUILD_BENCH=ON \
  -DVYR_BUILD_TESTS=OFF -DVYR_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target bench_sdfile vyr_generate_sdf_tool >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/vyr-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== RDKit $($python -c 'import rdkit; print(rdkit.__version__)'), $(obabel -V | cut -d' ' -f1-3)"
"$python" - "$build/bench" "$work" "$size_mb" "$rounds" "$callgrind" "$callgrind_mb" <<'PY'
import os, re, subprocess, sys, tempfile

bench, work, size_mb, rounds, callgrind, callgrind_mb = sys.argv[1:7]
rounds, callgrind = int(rounds), callgrind != "0"
bench_sdfile = os.path.join(bench, "bench_sdfile")
path = os.path.join(work, "bench.sdf")

def generate(target, megabytes):
    out = subprocess.run([os.path.join(bench, "vyr_generate_sdf"), target, str(megabytes)],
                         check=True, capture_output=True, text=True).stdout
    return re.search(r"^fields: (.*)$", out, re.M).group(1)

RDKIT = r'''
import sys, time
from rdkit import Chem, RDLogger
RDLogger.DisableLog("rdApp.*")
path, what = sys.argv[1], sys.argv[2]
start = time.perf_counter()
read = failed = unwritten = 0
if what == "count":
    read = len(Chem.SDMolSupplier(path))
else:
    writer = None
    if what == "read_write":
        writer = Chem.SDWriter(sys.argv[3])
        writer.SetKekulize(False)
    for mol in Chem.ForwardSDMolSupplier(path, sanitize=False, removeHs=False):
        if mol is None:
            failed += 1
            continue
        read += 1
        if writer is not None:
            try:
                writer.write(mol)
            except RuntimeError:
                unwritten += 1
    if writer is not None:
        writer.close()
print(time.perf_counter() - start, read, failed, unwritten)
'''

def run(argv):
    """Runs one measurement: (seconds, [counts...], peak kB). The RDKit runs
    time themselves; Open Babel is timed around its process."""
    with tempfile.TemporaryFile(mode="w+") as err:
        start = os.times().elapsed
        child = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=err, text=True)
        out = child.stdout.read()
        child.stdout.close()
        _, status, usage = os.wait4(child.pid, 0)
        seconds = os.times().elapsed - start
        err.seek(0)
        if status != 0:
            sys.exit("%s failed: %s" % (" ".join(argv[:3]), err.read().strip()[-500:]))
        if argv[0] == "obabel":
            m = re.search(r"(\d+) molecules? converted", err.read())
            return seconds, [int(m.group(1)) if m else 0, 0, 0], usage.ru_maxrss
    fields = out.split()
    return float(fields[0]), [int(f) for f in fields[1:]], usage.ru_maxrss

def load_tsv(tsv):
    with open(tsv) as f:
        names = next(f).rstrip("\n").split("\t")
        rows = {}
        for line in f:
            values = dict(zip(names, line.rstrip("\n").split("\t")))
            op = values.pop("operation")
            rows[op] = {k: v if k == "checksum" else float(v) for k, v in values.items()}
        return rows

fields = generate(path, size_mb)
size = os.path.getsize(path)
rdkit_out = os.path.join(work, "rdkit-written.sdf")
others = {
    "rdkit_read": [sys.executable, "-c", RDKIT, path, "read"],
    "rdkit_read_write": [sys.executable, "-c", RDKIT, path, "read_write", rdkit_out],
    "rdkit_count": [sys.executable, "-c", RDKIT, path, "count"],
    "obabel_read": ["obabel", "-isdf", path, "-onul"],
}
vyr, best, peaks = {}, {}, {}
load_before = os.getloadavg()[0]
for round_ in range(rounds):
    print("round %d of %d" % (round_ + 1, rounds), file=sys.stderr)
    tsv = os.path.join(work, "round.tsv")
    subprocess.run([bench_sdfile, "--file=" + path, "--names=" + fields, "--dir=" + work,
                    "--reps=1", "--tsv=" + tsv], check=True, stdout=subprocess.DEVNULL)
    for op, row in load_tsv(tsv).items():
        peak = max(row["peak_kb"], vyr[op]["peak_kb"]) if op in vyr else row["peak_kb"]
        if op not in vyr or row["seconds"] < vyr[op]["seconds"]:
            vyr[op] = row
        vyr[op]["peak_kb"] = peak
    for name, argv in others.items():
        seconds, counts, peak = run(argv)
        if name not in best or seconds < best[name][0]:
            best[name] = (seconds, counts)
        peaks[name] = max(peaks.get(name, 0), peak)
    if os.path.exists(rdkit_out):
        os.remove(rdkit_out)

quarter_dir = os.path.join(work, "quarter")
os.mkdir(quarter_dir)
memory_ops = ["count_scan", "offsets_and_field_names_scan", "read_every_molecule",
              "read_and_write_every_molecule", "random_access_1000", "write_every_molecule"]
subprocess.run([bench_sdfile, "--size_mb=%d" % max(1, int(size_mb) // 4), "--dir=" + quarter_dir,
                "--reps=1", "--ops=" + ",".join(memory_ops),
                "--tsv=" + os.path.join(work, "quarter.tsv")], check=True, stdout=subprocess.DEVNULL)
quarter = load_tsv(os.path.join(work, "quarter.tsv"))
os.remove(os.path.join(quarter_dir, "bench.sdf"))

counted = {}
if callgrind:
    print("callgrind on %s MB" % callgrind_mb, file=sys.stderr)
    cg_dir = os.path.join(work, "callgrind")
    os.mkdir(cg_dir)
    subprocess.run([bench_sdfile, "--size_mb=" + callgrind_mb, "--dir=" + cg_dir, "--callgrind",
                    "--ops=memchr_line_count,sfgets_line_loop,plain_c_reader,count_scan,"
                    "offsets_and_field_names_scan,"
                    "read_every_molecule,read_and_write_every_molecule",
                    "--tsv=" + os.path.join(work, "callgrind.tsv")], check=True,
                   stdout=subprocess.DEVNULL)
    counted = load_tsv(os.path.join(work, "callgrind.tsv"))
    os.remove(os.path.join(cg_dir, "bench.sdf"))

molecules = int(vyr["count_scan"]["molecules"])

def mbs(row):
    return row["bytes"] / 1e6 / row["seconds"]

def other_mbs(name):
    return size / 1e6 / best[name][0]

def per_mb(op):
    if op not in counted:
        return ""
    return "%.1f M" % (counted[op]["instructions"] / (counted[op]["bytes"] / 1e6) / 1e6)

print()
print("File: %.0f MB, %d molecules. Best of %d rounds, each run a process of its own."
      % (size / 1e6, molecules, rounds))
print()
header = "%-30s %7s %9s   %-44s %7s %9s %7s  %-8s %s" % (
    "VyrSdFile", "MB/s", "instr/MB", "beside", "MB/s", "instr/MB", "ratio", "target", "met")
print(header)
print("-" * len(header))

def line(op, label, other, other_rate, other_op=None, target=None):
    ratio = mbs(vyr[op]) / other_rate
    met = "" if target is None else ("yes" if ratio >= target else "NO")
    print("%-30s %7.0f %9s   %-44s %7.0f %9s %7s  %-8s %s" % (
        label, mbs(vyr[op]), per_mb(op), other, other_rate, per_mb(other_op) if other_op else "",
        "%.2fx" % ratio, "" if target is None else ">= %g" % target, met))

line("read_every_molecule", "read every molecule",
     "RDKit ForwardSDMolSupplier, unsanitised", other_mbs("rdkit_read"), target=12)
line("read_every_molecule", "read every molecule", "plain C reader, its file load included",
     mbs(vyr["plain_c_reader"]), "plain_c_reader", 0.7)
line("read_and_write_every_molecule", "read and write every molecule",
     "RDKit the same, SDWriter without kekulising", other_mbs("rdkit_read_write"), target=15)
line("count_scan", "count (sdfile_count_mols)", "RDKit len(SDMolSupplier)",
     other_mbs("rdkit_count"), target=2.5)
line("offsets_and_field_names_scan", "offsets + field-name scan", "fread + memchr line count",
     mbs(vyr["memchr_line_count"]), "memchr_line_count", 0.75)
print("-" * len(header))
line("count_scan", "count (sdfile_count_mols)", "fread + memchr line count",
     mbs(vyr["memchr_line_count"]), "memchr_line_count")
# The floor of the scans through the stream library: one sfgets per line.
line("sfgets_line_loop", "sfgets line loop", "fread + memchr line count",
     mbs(vyr["memchr_line_count"]), "memchr_line_count")
line("count_scan", "count (sdfile_count_mols)", "sfgets line loop",
     mbs(vyr["sfgets_line_loop"]), "sfgets_line_loop")
line("offsets_and_field_names_scan", "offsets + field-name scan", "sfgets line loop",
     mbs(vyr["sfgets_line_loop"]), "sfgets_line_loop")
line("read_every_molecule", "read every molecule", "Open Babel obabel -onul", other_mbs("obabel_read"))
line("random_access_1000", "random access, 1000 molecules", "read every molecule (VyrSdFile)",
     mbs(vyr["read_every_molecule"]), "read_every_molecule")
line("write_every_molecule", "write every molecule", "read every molecule (VyrSdFile)",
     mbs(vyr["read_every_molecule"]), "read_every_molecule")
print("-" * len(header))
# The target holds where 8 cores are free for the 8 readers.
cores = os.cpu_count() or 1
for n in (2, 4, 8):
    line("read_every_molecule_%d_threads" % n, "read every molecule, %d threads" % n,
         "the same on 1 thread", mbs(vyr["read_every_molecule_1_thread"]),
         target=5 if n == 8 and cores >= 8 else None)
print()
print("Threads: %d cores; load average %.1f before the rounds, %.1f after (other work on the"
      % (cores, load_before, os.getloadavg()[0]))
print("machine takes cores from the readers; the 8-thread target is judged with 8 cores or more).")
if counted:
    print("instr/MB: instructions of the timed part per MB of the file, from callgrind on a %s MB file"
          % callgrind_mb)
    print("generated alike (repeatable; user space only, so the kernel's copy of the file is not in it).")
else:
    print("instr/MB: not counted (--no-callgrind).")

rd_read, rd_write, rd_count = best["rdkit_read"][1], best["rdkit_read_write"][1], best["rdkit_count"][1]
print("RDKit read %d molecules (%d not parsed); SDWriter could not write %d of them, skipped."
      % (rd_read[0], rd_read[1], rd_write[2]))
for name, counts in (("RDKit len()", rd_count), ("Open Babel", best["obabel_read"][1])):
    if counts[0] != molecules:
        print("note: %s saw %d molecules, VyrSdFile %d" % (name, counts[0], molecules))
for op in ["plain_c_reader", "read_every_molecule", "read_and_write_every_molecule"]:
    row = vyr[op]
    print("%s: %d molecules read, %d records passed over%s" % (
        op, row["molecules"], row["failures"],
        ", checksum " + row["checksum"] if op == "plain_c_reader" else ""))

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
for op in memory_ops:
    full, small = vyr[op], quarter[op]
    a = full["peak_kb"] - full["idle_kb"] - table_kb(molecules, holds.get(op, False))
    b = small["peak_kb"] - small["idle_kb"] - table_kb(quarter["count_scan"]["molecules"],
                                                       holds.get(op, False))
    flat = "yes" if a <= b * 1.1 + 256 else "NO"
    print("%-32s %12d %12d %14.0f %14.0f  %s" % (op, full["peak_kb"] - full["idle_kb"],
                                                 small["peak_kb"] - small["idle_kb"], a, b, flat))
print()
print("Peak memory of the others on the file (kB, whole process): RDKit len() %d, RDKit read %d, "
      "RDKit read and write %d, Open Babel %d; the plain C reader holds the file (%d above idle)"
      % (peaks["rdkit_count"], peaks["rdkit_read"], peaks["rdkit_read_write"],
         peaks["obabel_read"], vyr["plain_c_reader"]["peak_kb"] - vyr["plain_c_reader"]["idle_kb"]))
PY
