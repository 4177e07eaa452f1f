#!/usr/bin/env bash
# vyrsd through the block library on files the library cannot read itself:
# count and table on a 3 GB file (the generated 100 MB file 30 times over) and
# on a .gz of the 100 MB file, in the same run as the library's own count scan
# (sdfile_count_mols, bench_sdfile's count_scan) on a file under 2 GiB (21
# times over),
# `grep -c '^\$'` and `zcat > /dev/null`. Best of ROUNDS (3) of each; prints
# the figures and the ratios against the targets; vyrsd on one thread (-j 1)
# and on one per core.
# Usage: bench/blocks.sh [ROUNDS]   (needs about 5.5 GB free in $TMPDIR)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
vyr_need_build_tools
vyr_need_packages libbenchmark-dev gzip python3
rounds=${1:-3}
build=${VYR_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYR_BUILD_BENCH=ON \
  -DVYR_BUILD_TESTS=OFF -DVYR_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" --target vyrsd bench_sdfile vyr_generate_sdf_tool >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/vyr-blocks-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
copies=30
under=21  # 2100 MB, below the 2147 MB of 2 GiB
if [ "$free_kb" -lt $(((copies + under) * 100 * 1000 + 300000)) ]; then
  copies=$(((free_kb - 300000) / 100000 - under))
  echo "only $((free_kb / 1000)) MB free in $work: the large file is $copies copies" >&2
fi
"$build/bench/vyr_generate_sdf" "$work/100.sdf" 100 >/dev/null
for _ in $(seq "$copies"); do cat "$work/100.sdf"; done >"$work/large.sdf"
for _ in $(seq "$under"); do cat "$work/100.sdf"; done >"$work/under-2GiB.sdf"
gzip -c "$work/100.sdf" >"$work/100.sdf.gz"

python3 - "$build" "$work" "$rounds" "$(nproc)" <<'EOF'
import os, subprocess, sys, time
build, work, rounds, cores = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
vyrsd = os.path.join(build, "tools/vyrsd/vyrsd")
large = os.path.join(work, "large.sdf")
plain = os.path.join(work, "100.sdf")
under = os.path.join(work, "under-2GiB.sdf")
gz = os.path.join(work, "100.sdf.gz")
mb = lambda path: os.path.getsize(path) / 1e6

# Output to a file: GNU grep stops at the first match when it writes to
# /dev/null.
def run(command):
    with open(os.path.join(work, "out"), "wb") as out:
        start = time.perf_counter()
        subprocess.run(command, stdout=out, check=False)
        return time.perf_counter() - start

def library_count():
    tsv = os.path.join(work, "count.tsv")
    subprocess.run([os.path.join(build, "bench/bench_sdfile"), "--file=" + under,
                    "--ops=count_scan", "--reps=1", "--tsv=" + tsv],
                   stdout=subprocess.DEVNULL, check=True)
    with open(tsv) as rows:
        for row in rows:
            cells = row.rstrip("\n").split("\t")
            if cells[0] == "count_scan":
                return float(cells[1])
    raise SystemExit("no count_scan row")

one = ["-j", "1"]
cases = [
    ("library count scan, under 2 GiB", under, library_count),
    ("vyrsd count -j 1, large", large, lambda: run([vyrsd, "count", "-q", *one, large])),
    (f"vyrsd count -j {cores}, large", large, lambda: run([vyrsd, "count", "-q", large])),
    ("vyrsd table -j 1, large", large, lambda: run([vyrsd, "table", "-q", *one, large])),
    (f"vyrsd table -j {cores}, large", large, lambda: run([vyrsd, "table", "-q", large])),
    ("grep -c '^\\$', large", large, lambda: run(["grep", "-c", "^\\$", large])),
    ("zcat > /dev/null, 100 MB", plain, lambda: run(["zcat", gz])),
    ("vyrsd count -j 1, .gz", plain, lambda: run([vyrsd, "count", "-q", *one, gz])),
    (f"vyrsd count -j {cores}, .gz", plain, lambda: run([vyrsd, "count", "-q", gz])),
    ("vyrsd table -j 1, .gz", plain, lambda: run([vyrsd, "table", "-q", *one, gz])),
    (f"vyrsd table -j {cores}, .gz", plain, lambda: run([vyrsd, "table", "-q", gz])),
]
best = {}
for _ in range(rounds):
    for name, path, timed in cases:
        seconds = timed()
        best[name] = min(best.get(name, seconds), seconds)
print(f"{'operation':36} {'seconds':>9} {'MB/s':>9}   (best of {rounds}; {cores} cores;"
      f" large = {mb(large):.0f} MB)")
for name, path, _ in cases:
    print(f"{name:36} {best[name]:9.3f} {mb(path) / best[name]:9.1f}")
per_mb = lambda name, path: best[name] / mb(path)
library = per_mb("library count scan, under 2 GiB", under)
print()
print("target                                             ratio   holds")
def target(text, ratio, limit):
    print(f"{text:50} {ratio:5.2f}   {'yes' if ratio <= limit else 'NO'} (<= {limit})")
target("count -j 1, large, s/MB / library count, s/MB",
       per_mb("vyrsd count -j 1, large", large) / library, 1.1)
target(f"count -j {cores}, large / count -j 1",
       best[f"vyrsd count -j {cores}, large"] / best["vyrsd count -j 1, large"], 1.0)
target("count -j 1, .gz / zcat", best["vyrsd count -j 1, .gz"] / best["zcat > /dev/null, 100 MB"],
       1.3)
EOF
