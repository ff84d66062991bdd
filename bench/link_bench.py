#!/usr/bin/env python3
"""The link simulation's speed against a vectorised numpy model of the same link (a benchmark,
never a test).

  10^6 bits of 30 users on pseudo-random codes of 8 slots, Ns = 4, Nc = 8, Tc = 1 ns, PPM, no
  noise: hopsim.link_ber on every core (and on one) against the numpy model of
  python/tests/numpy_link.py.  Target: at least 50x faster on all cores, and the numpy model's
  BER within the binomial spread of the library's.

  PYTHONPATH=build/python /usr/bin/python3 bench/link_bench.py [--bits N] [--threads N]
"""

import argparse
import math
import os
import pathlib
import subprocess
import sys
import time

import numpy as np

import hopsim

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "python" / "tests"))
from numpy_link import Link  # noqa: E402


def best_of(runs, call):
    times, result = [], None
    for _ in range(runs):
        start = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - start)
    return min(times), result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bits", type=int, default=10**6)
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    arguments = parser.parse_args()
    bits = arguments.bits
    codes = hopsim.pn_family(30, 8, 8, seed=2026)
    settings = dict(pulses_per_bit=4, chips_per_frame=8, chip_time=1.0)
    print("load:", subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())

    all_cores, simulated = best_of(3, lambda: hopsim.link_ber(
        codes, np.inf, bits=bits, seed=1, threads=arguments.threads, **settings))
    one_core, alone = best_of(1, lambda: hopsim.link_ber(codes, np.inf, bits=bits, seed=1,
                                                         threads=1, **settings))
    model = Link([c.hop_values for c in codes], [c.slots for c in codes], **settings)
    numpy_time, modelled = best_of(1, lambda: model.errors(np.inf, bits,
                                                           np.random.default_rng(1)))

    p1, p2 = simulated.errors[0] / bits, modelled / bits
    spread = math.sqrt(p1 * (1 - p1) / bits + p2 * (1 - p2) / bits)
    print(f"hopsim.link_ber, {arguments.threads} threads: {all_cores:8.3f} s   BER {p1:.5f} "
          f"[{simulated.low[0]:.5f}, {simulated.high[0]:.5f}]")
    print(f"hopsim.link_ber, 1 thread:   {one_core:8.3f} s   errors {alone.errors[0]} "
          f"({'the same' if alone.errors[0] == simulated.errors[0] else 'NOT the same'} as on "
          f"{arguments.threads} threads: {simulated.errors[0]})")
    print(f"numpy model:                 {numpy_time:8.3f} s   BER {p2:.5f}")
    ratio = numpy_time / all_cores
    print(f"ratio numpy / all cores: {ratio:.0f}x (target 50x: "
          f"{'met' if ratio >= 50 else 'NOT met'}); numpy / one core: "
          f"{numpy_time / one_core:.1f}x")
    print(f"BER difference {abs(p1 - p2):.5f} = {abs(p1 - p2) / spread:.2f} binomial standard "
          f"deviations ({'within' if abs(p1 - p2) <= 3 * spread else 'OUTSIDE'} the spread)")
    print("load:", subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())


if __name__ == "__main__":
    main()
