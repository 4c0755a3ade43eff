#!/usr/bin/env python3
"""The Python module's speed and memory: kelvor.field and kelvor.declination per point on 1 to N
threads, the peak memory of a call against its output's size, and kelvor.dask on 1 and 2 local
worker processes. The first lines are the points of libkelvor's column benchmarks (32,768 points
at 2012.5 with heights of 0 to 10 km, one thread): compare them with
`kelvor_bench --benchmark_filter=BM_Columns`.

    PYTHONPATH=build/release/python python3 bench/python_bench.py [--points N] [--dask-points M]
"""

import argparse
import subprocess
import sys
import time

import numpy as np


def timed(fn, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


def peak_memory(points, what):
    """Peak RSS growth of one call in a fresh process, MB, and its output's size, MB."""
    code = f"""
import numpy as np, kelvor
def hwm():  # this process's own peak (ru_maxrss would carry the parent's across exec)
    return int(open("/proc/self/status").read().split("VmHWM:")[1].split()[0])
rng = np.random.default_rng(1)
lat = rng.uniform(-89.9, 89.9, {points}); lon = rng.uniform(-180, 180, {points})
kelvor.declination(0.0, 0.0, date=2026.4)  # open the catalogue first
before = hwm()
r = kelvor.{what}(lat, lon, 0.0, 2026.4)
after = hwm()
out = r.nbytes if hasattr(r, "nbytes") else sum(np.asarray(v).nbytes for v in r.values())
print((after - before) / 1024, out / 2**20)
"""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    grow, out = (float(v) for v in done.stdout.split())
    return grow, out


def main():
    import kelvor

    parser = argparse.ArgumentParser()
    parser.add_argument("--points", type=int, default=10_000_000)
    parser.add_argument("--dask-points", type=int, default=0)
    parser.add_argument("--threads", default="1,2,4,8")
    args = parser.parse_args()
    n = args.points
    rng = np.random.default_rng(2026)
    lat, lon = rng.uniform(-89.9, 89.9, n), rng.uniform(-180, 180, n)
    year = 2026.4
    kelvor.declination(0.0, 0.0, date=year)

    # As BM_ColumnsEveryQuantity and BM_ColumnsDeclination compute them.
    m = 32768
    a, b, h = rng.uniform(-89.9, 89.9, m), rng.uniform(-180, 180, m), rng.uniform(0, 10000, m)
    f = timed(lambda: kelvor.field(a, b, h, 2012.5, threads=1), 20) / m * 1e9
    d = timed(lambda: kelvor.declination(a, b, h, 2012.5, threads=1), 20) / m * 1e9
    print(f"{m} points as BM_Columns*: field {f:.0f} ns/pt, declination {d:.0f} ns/pt")

    print(f"{n} points, one date; best of 3")
    print("threads  field ns/pt  declination ns/pt  field/declination")
    for t in (int(v) for v in args.threads.split(",")):
        f = timed(lambda: kelvor.field(lat, lon, 0.0, year, threads=t), 2 if t == 1 else 3) / n * 1e9
        d = timed(lambda: kelvor.declination(lat, lon, 0.0, year, threads=t)) / n * 1e9
        print(f"{t:7d}  {f:11.0f}  {d:17.0f}  {f / d:17.2f}")
    for what in ("field", "declination"):
        grow, out = peak_memory(n, what)
        print(f"memory of {what} on {n} points: peak grows {grow:.0f} MB, output {out:.0f} MB "
              f"({grow / out:.2f} x)")
    if args.dask_points:
        import dask.array as da
        import distributed
        import kelvor.dask

        m = args.dask_points
        for workers in (1, 2):
            with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                          dashboard_address=None) as cluster, \
                    distributed.Client(cluster) as client:
                a = da.random.uniform(-89.9, 89.9, m, chunks=2_000_000)
                b = da.random.uniform(-180, 180, m, chunks=2_000_000)
                d = kelvor.dask.field(a, b, date=year, elements=["declination"])["declination"]
                total = d.sum()
                t = time.perf_counter()
                client.compute(total, sync=True)
                s = time.perf_counter() - t
                print(f"dask, {workers} worker(s), {m} points: {s:.1f} s, {s / m * 1e9:.0f} ns/pt")


if __name__ == "__main__":
    main()
