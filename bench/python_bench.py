#!/usr/bin/env python3
"""The Python package's speed beside its baselines, in one run (a benchmark, never a test).

  hit_table of the hyperbolic congruence family of period 112 and 490 against operation 4 of
  the program on the same family and thread count (target: within 1.2x of its time);
  hit_matrix of two codes of period 490 against a numpy histogram (histogram2d) of their pulse
  pairs (target: at least 100x faster), and beside it the fastest numpy count (bincount);
  the per-call time of hit_stats on codes of one pulse (target: at most 2 microseconds).

  PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py \
      [--program build/hopsim] [--threads N]
"""

import argparse
import os
import pathlib
import subprocess
import tempfile
import time
import timeit

import numpy as np

import hopsim


def best_of(runs, work):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


def operation4(program, period, threads):
    """One run of operation 4 on the hyperbolic congruence family, output discarded."""
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([program], input=f"4\n1\n{period}\n", text=True, cwd=folder,
                       check=True, stdout=subprocess.DEVNULL,
                       env={**os.environ, "OMP_NUM_THREADS": str(threads)})


def pulse_pair_shifts(a, b):
    """The vertical and horizontal shift of every pulse pair, as matrix indices."""
    columns_a = np.nonzero(a.hop_values >= 0)[0]
    columns_b = np.nonzero(b.hop_values >= 0)[0]
    vertical = a.hop_values[columns_a][:, None] - b.hop_values[columns_b][None, :] + b.slots - 1
    horizontal = columns_a[:, None] - columns_b[None, :] + b.period - 1
    return vertical.ravel(), horizontal.ravel()


def histogram(a, b):
    """The baseline: a numpy histogram of the pulse pairs over the shifts."""
    vertical, horizontal = pulse_pair_shifts(a, b)
    counts, _, _ = np.histogram2d(vertical, horizontal,
                                  bins=(np.arange(a.slots + b.slots) - 0.5,
                                        np.arange(a.period + b.period) - 0.5))
    return counts


def bincount(a, b):
    """The fastest numpy count we know: one bincount of the flat cell indices."""
    vertical, horizontal = pulse_pair_shifts(a, b)
    width = a.period + b.period - 1
    counts = np.bincount(vertical * width + horizontal, minlength=(a.slots + b.slots - 1) * width)
    return counts.reshape(a.slots + b.slots - 1, width)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default="build/hopsim")
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    program = str(pathlib.Path(options.program).resolve())
    print(f"load before: {os.getloadavg()[0]:.2f}, threads: {options.threads}")

    for period in (112, 490):
        table = best_of(options.runs, lambda: hopsim.hit_table(hopsim.hcc_family(period),
                                                               threads=options.threads))
        console = best_of(options.runs, lambda: operation4(program, period, options.threads))
        ratio = table / console
        print(f"hit_table of hcc_family({period}): {table:.3f} s, operation 4: {console:.3f} s, "
              f"ratio {ratio:.2f} (target <= 1.2: {'met' if ratio <= 1.2 else 'missed'})")

    a, b = hopsim.hcc(490, 3), hopsim.hcc(490, 100)
    assert (hopsim.hit_matrix(a, b) == histogram(a, b)).all()
    assert (hopsim.hit_matrix(a, b) == bincount(a, b)).all()
    matrix = best_of(options.runs * 10, lambda: hopsim.hit_matrix(a, b))
    numpy = best_of(options.runs, lambda: histogram(a, b))
    fastest = best_of(options.runs, lambda: bincount(a, b))
    speedup = numpy / matrix
    verdict = "met" if speedup >= 100 else "missed"
    print(f"hit_matrix of two period-490 codes: {matrix * 1e3:.2f} ms, numpy histogram2d "
          f"{numpy * 1e3:.1f} ms, {speedup:.0f}x (target >= 100: {verdict}); "
          f"numpy bincount {fastest * 1e3:.2f} ms, {fastest / matrix:.1f}x")

    tiny_a, tiny_b = hopsim.Code([0], 1), hopsim.Code([0], 1)
    calls = 200_000
    per_call = min(timeit.repeat(lambda: hopsim.hit_stats(tiny_a, tiny_b), number=calls,
                                 repeat=5)) / calls
    print(f"hit_stats per call on codes of one pulse: {per_call * 1e6:.2f} us "
          f"(target <= 2: {'met' if per_call <= 2e-6 else 'missed'})")
    print(f"load after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
