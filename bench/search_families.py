#!/usr/bin/env python3
"""The largest families the code search reaches, beside the algebraic families (a benchmark).

For every period p (slots = p, at most `--bound` cross hits and auto hits off the zero shift),
the count grows from 2 until search_codes finds no family within `--time` seconds; the last
count found is the size reached.  Where the hyperbolic congruence family exists (p + 1 a prime
leaving remainder 2 when divided by 3) its size and largest hits are printed beside it.

  PYTHONPATH=build/python /usr/bin/python3 bench/search_families.py [--time 10] [--threads 4]
"""

import argparse
import os
import time

import numpy as np

import hopsim


def hcc_figures(period):
    """The size of the hyperbolic congruence family and its largest cross and off-peak auto hits."""
    try:
        family = hopsim.hcc_family(period)
    except ValueError:
        return None
    table = hopsim.hit_table(family)
    cross = table.maximum.copy()
    np.fill_diagonal(cross, 0)
    return len(family), int(cross.max()), int(np.diag(table.submaximum).max())


def largest_family(period, bound, seconds, threads):
    reached, spent = 1, 0.0
    for count in range(2, 4 * period):
        start = time.perf_counter()
        try:
            hopsim.search_codes(period, period, count, bound, bound, seed=count,
                                time_limit=seconds, threads=threads)
        except (TimeoutError, ValueError):
            spent += time.perf_counter() - start
            break
        spent += time.perf_counter() - start
        reached = count
    return reached, spent


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--periods", default="8,9,10,11,12,13,14,15,16")
    parser.add_argument("--bound", type=int, default=2)
    parser.add_argument("--time", type=float, default=10.0)
    parser.add_argument("--threads", type=int, default=4)
    args = parser.parse_args()
    print(f"load: {os.getloadavg()}")
    print("period  searched (s)        hyperbolic congruence family")
    for period in (int(p) for p in args.periods.split(",")):
        reached, spent = largest_family(period, args.bound, args.time, args.threads)
        hcc = hcc_figures(period)
        algebraic = "none" if hcc is None else f"{hcc[0]} codes, cross {hcc[1]}, auto {hcc[2]}"
        print(f"{period:6d}  {reached:3d} ({spent:6.1f} s)  {algebraic}", flush=True)
    print(f"load: {os.getloadavg()}")


if __name__ == "__main__":
    main()
