"""The figures of bench/dask_read.sh: read_sdf on LocalClusters of 1, 2, 4 and 8 worker
processes beside read_frame in a loop over the same files. Usage: dask_read.py DIR ROUNDS
[shipped], DIR holding the files part-*.sdf. Run by the script, from a venv with vyrsdfile
installed. The worker processes import this file anew: all the work is in main().

Dask's nanny starts its workers with MALLOC_TRIM_THRESHOLD_=65536, which turns off glibc's
adaptive mmap threshold: every allocation above 128 KiB is then mapped and unmapped anew,
and a partition's reading takes up to 1.6 times as long, in some worker processes and not
others. The workers here get MALLOC_MMAP_THRESHOLD_ of 32 MiB beside it, as the README
advises, unless "shipped" asks for Dask's settings as they are."""
import glob
import os
import sys
import time

import dask
import distributed

import vyrsdfile
import vyrsdfile.dask

WORKERS = (1, 2, 4, 8)
COMPUTED = "read_sdf(files).compute()"
PERSISTED = "read_sdf(files).persist(), wait"
TARGETED = (COMPUTED, PERSISTED)


def timed(action, *args):
    start = time.perf_counter()
    result = action(*args)
    return time.perf_counter() - start, result


def records_of(result):
    """The records of a reading: its count, or those of a frame persisted on the cluster."""
    if isinstance(result, int):
        return result
    return int(result.map_partitions(len).compute().sum())


def ways_of_reading(paths):
    """What is timed: the loop (as read_frame stands and pinned to one core) and the Dask
    readings (called with the client), each giving the records read or the frame persisted
    in the workers' memory."""
    all_cores = os.sched_getaffinity(0)

    def loop():
        return sum(len(vyrsdfile.read_frame(p)) for p in paths)

    def loop_one_core():
        os.sched_setaffinity(0, {min(all_cores)})
        try:
            return loop()
        finally:
            os.sched_setaffinity(0, all_cores)

    fields = [c for c in vyrsdfile.read_frame(paths[0], max_records=1000).columns
              if c not in ("name", "error")]
    loops = {"read_frame loop, its own threads": loop, "read_frame loop, one core": loop_one_core}
    def persisted(client):
        # The frame read into the workers' memory, nothing gathered to the client.
        frame = client.persist(vyrsdfile.dask.read_sdf(paths))
        distributed.wait(frame)
        return frame

    readings = {
        COMPUTED: lambda client: len(vyrsdfile.dask.read_sdf(paths).compute()),
        PERSISTED: persisted,
        "compute, fields given": lambda client: len(
            vyrsdfile.dask.read_sdf(paths, fields=fields).compute()),
        "the reading alone (fields given, lengths)": lambda client: int(
            vyrsdfile.dask.read_sdf(paths, fields=fields).map_partitions(len).compute().sum()),
    }
    return loops, readings


def main():
    work, rounds = sys.argv[1], int(sys.argv[2])
    shipped = sys.argv[3:] == ["shipped"]
    if not shipped:
        dask.config.set({"distributed.nanny.pre-spawn-environ.MALLOC_MMAP_THRESHOLD_": 32 << 20})
    paths = sorted(glob.glob(os.path.join(work, "part-*.sdf")))
    size = sum(os.path.getsize(p) for p in paths)
    cores = os.cpu_count() or 1
    loops, readings = ways_of_reading(paths)
    clients = {}
    for n in WORKERS:
        # Every HTTP server of the cluster on this machine alone (they listen on all
        # interfaces otherwise, whatever host says).
        cluster = distributed.LocalCluster(n_workers=n, processes=True, threads_per_worker=1,
                                           host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                           worker_dashboard_address="127.0.0.1:0")
        client = distributed.Client(cluster, set_as_default=False)
        client.run(__import__, "vyrsdfile.dask")
        clients[n] = (cluster, client)

    best = {}

    def keep(key, seconds, result):
        records = records_of(result)
        if key not in best or seconds < best[key][0]:
            best[key] = (seconds, records)

    load_before = os.getloadavg()
    for round_ in range(rounds):
        print("round %d of %d" % (round_ + 1, rounds), file=sys.stderr)
        for name, action in loops.items():
            keep(name, *timed(action))
        for n in WORKERS:
            client = clients[n][1]
            with client.as_current(), dask.config.set(scheduler=client.get):
                for name, action in readings.items():
                    keep((name, n), *timed(action, client))
    load_after = os.getloadavg()
    for cluster, client in clients.values():
        client.close()
        cluster.close()

    records = {r for _, r in best.values()}
    if len(records) != 1:
        sys.exit("the readings disagree on the records: %s" % best)
    base = best["read_frame loop, one core"][0]
    print()
    print("%d files, %.0f MB, %d records, every field; best of %d rounds." % (
        len(paths), size / 1e6, records.pop(), rounds))
    print("%d cores; load average (1, 5, 15 min) %.1f %.1f %.1f before, %.1f %.1f %.1f after."
          % ((cores,) + load_before + load_after))
    print("workers: %s" % ("Dask's environment as shipped" if shipped else
                           "MALLOC_MMAP_THRESHOLD_=33554432 beside Dask's MALLOC_TRIM_THRESHOLD_"))
    print("loop/this: t(read_frame loop on one core) / t(this); target for %s and for %s: "
          "0.7 N" % TARGETED)
    print()
    header = "%-58s %8s %7s %9s  %s" % ("", "seconds", "MB/s", "loop/this", "target")
    print(header)
    print("-" * len(header))

    def row(label, seconds, target=""):
        print("%-58s %8.2f %7.0f %9.2f  %s" % (label, seconds, size / 1e6 / seconds,
                                               base / seconds, target))

    def meets(name, n):
        return base / best[(name, n)][0] >= 0.7 * n

    for name in loops:
        row(name, best[name][0])
    for name in readings:
        for n in WORKERS:
            target = ""
            if name in TARGETED:
                judged = "" if cores >= 8 else " (fewer than 8 cores: not judged)"
                target = ">= %.1f: %s%s" % (0.7 * n, "met" if meets(name, n) else "NOT met",
                                            judged if n == 8 else "")
            row("%s, %d worker%s" % (name, n, "s" if n > 1 else ""), best[(name, n)][0], target)
    print()
    for name in TARGETED:
        print("%s: the target %s on every count of workers" % (
            name, "holds" if all(meets(name, n) for n in WORKERS) else "does NOT hold"))


if __name__ == "__main__":
    main()
