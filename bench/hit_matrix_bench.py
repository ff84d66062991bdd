"""hit_matrix and hit_stats of two hyperbolic congruence codes beside numpy's bincount of their
pulse pairs, on one thread and on many (a benchmark, never a test).

Each thread count runs in a process of its own (OMP_NUM_THREADS), so the two columns are
measured side by side on the same build; the target at period 490 is hit_matrix at least 3x
faster than bincount on many threads, and no call slower on one thread than before.

  PYTHONPATH=build/python /usr/bin/python3 bench/hit_matrix_bench.py [--threads N] [--runs R]
"""

import argparse
import json
import os
import subprocess
import sys
import time

PERIODS = (28, 112, 490, 1018, 2998)


def best_of(runs, work):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def measure(runs):
    """The best times (seconds) of this process, one row per period."""
    import numpy as np

    import hopsim

    rows = []
    for period in PERIODS:
        a, b = hopsim.hcc(period, 3), hopsim.hcc(period, period // 5 + 1)
        columns_a = np.nonzero(a.hop_values >= 0)[0]
        columns_b = np.nonzero(b.hop_values >= 0)[0]

        def bincount():
            vertical = (a.hop_values[columns_a][:, None] - b.hop_values[columns_b][None, :]
                        + b.slots - 1)
            horizontal = columns_a[:, None] - columns_b[None, :] + b.period - 1
            width = a.period + b.period - 1
            counts = np.bincount((vertical * width + horizontal).ravel(),
                                 minlength=(a.slots + b.slots - 1) * width)
            return counts.reshape(a.slots + b.slots - 1, width)

        assert (hopsim.hit_matrix(a, b) == bincount()).all()
        repeat = max(3, runs * 2000 // period)
        rows.append({"period": period,
                     "matrix": best_of(repeat, lambda: hopsim.hit_matrix(a, b)),
                     "stats": best_of(repeat, lambda: hopsim.hit_stats(a, b)),
                     "bincount": best_of(max(3, repeat // 4), bincount)})
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.child:
        print(json.dumps(measure(options.runs)))
        return
    results = {}
    for threads in (1, options.threads):
        child = subprocess.run([sys.executable, __file__, "--child", "--runs", str(options.runs)],
                               env={**os.environ, "OMP_NUM_THREADS": str(threads)}, check=True,
                               capture_output=True, text=True)
        results[threads] = json.loads(child.stdout)
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    print(f"{'period':>6} {'threads':>7} {'hit_matrix ms':>14} {'hit_stats ms':>13} "
          f"{'bincount ms':>12} {'bincount/matrix':>16}")
    for threads, rows in results.items():
        for row in rows:
            print(f"{row['period']:>6} {threads:>7} {row['matrix'] * 1e3:>14.3f} "
                  f"{row['stats'] * 1e3:>13.3f} {row['bincount'] * 1e3:>12.3f} "
                  f"{row['bincount'] / row['matrix']:>16.2f}")


if __name__ == "__main__":
    main()
