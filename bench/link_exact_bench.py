#!/usr/bin/env python3
"""The exact rate's speed (a benchmark, never a test).

  30 users on codes of period 31 (8 slots), Ns = 4, Nc = 8, PPM, five Eb/N0 points from 0 dB to
  no noise, tolerance 1e-6 relative, chip-synchronous and asynchronous: the time of
  hopsim.link_ber_exact on every core, the rates and their proved errors, and beside each rate
  the bits the simulation would need for the same relative accuracy (a 95 % interval of half
  width tolerance * rate: 1.96^2 (1 - p) / (p tolerance^2) bits) and the time they would take at
  the simulation's speed measured here.  The asynchronous rate is asked for at the four noisy
  points (the characteristic function's way) to 1e-6, and without noise apart, at a
  tolerance of 1 (its bound stays loose there).

  PYTHONPATH=build/python /usr/bin/python3 bench/link_exact_bench.py [--threads N]
"""

import argparse
import os
import subprocess
import time

import numpy as np

import hopsim


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    parser.add_argument("--users", type=int, default=30)
    arguments = parser.parse_args()
    codes = hopsim.pn_family(arguments.users, 31, 8, seed=2026)
    settings = dict(pulses_per_bit=4, chips_per_frame=8, chip_time=1.0)
    points = [0.0, 4.0, 8.0, 12.0, np.inf]
    print("load:", subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
    bits = 200_000
    start = time.perf_counter()
    hopsim.link_ber(codes, 8.0, bits=bits, seed=1, threads=arguments.threads, **settings)
    per_bit = (time.perf_counter() - start) / bits
    print(f"link_ber: {per_bit * 1e6:.3f} µs a bit on {arguments.threads} threads")
    for synchronous, asked, tolerances in ((True, points, (1e-6,)),
                                           (False, points[:-1], (1e-6,)),
                                           (False, points[-1:], (1.0,))):
        for tolerance in tolerances:
            start = time.perf_counter()
            try:
                exact = hopsim.link_ber_exact(codes, asked, synchronous=synchronous,
                                              tolerance=tolerance, threads=arguments.threads,
                                              **settings)
            except ValueError as refused:
                print(f"synchronous={synchronous} tolerance {tolerance:g}: refused after "
                      f"{time.perf_counter() - start:.2f} s: {refused}")
                continue
            took = time.perf_counter() - start
            print(f"synchronous={synchronous} tolerance {tolerance:g}: {took:.3f} s")
            for e, p, rel in zip(asked, exact.ber, exact.rel_error):
                need = 1.959963984540054 ** 2 * (1 - p) / (p * tolerance ** 2) if p > 0 else 0
                print(f"  Eb/N0 {e:5} dB: BER {p:.6e} (proved relative error {rel:.1e}); "
                      f"simulation: {need:.2e} bits, {need * per_bit:.2e} s")
            break


if __name__ == "__main__":
    main()
