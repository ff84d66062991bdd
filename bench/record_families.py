#!/usr/bin/env python3
"""The record families: for every shape (period, slots) and hit bound, the largest family the
search finds, beside the largest family of classic constructions and the counting bound.

    PYTHONPATH=build/python python3 bench/record_families.py [--time SECONDS] [--threads N]
        [--out data/families] [SHAPE ...]

A shape is PERIODxSLOTS (all of 8x8 ... 32x32, 16x8 and 31x8 by default).  For each shape and
each bound h in 1, 2 (at most h cross hits of any pair and h auto hits of any code off the
zero shift), the search asks for one code more than it holds, given SECONDS each time, until
one times out or is proved out of reach; the largest family is written to
OUT/p{period}s{slots}h{h}.csv (a code of hop values per line; no file when not even one code was
found) and a row of the table is printed: shape, h, algebraic size, found size, bound (the counting
bound, or the largest count the search did not prove out of reach where it proved one, marked
"proved"), seconds of the one search that found the largest family (asked for that many codes),
seconds of the whole climb.
"""

import argparse
import os
import sys
import time

import hopsim
from hopsim import _core


def counting_bound(period, slots, hits):
    """Any hits + 1 pulses of consecutive columns of one code have a shape (their hop
    differences) that no other window of the family shares: two equal shapes are hits + 1
    hits at one shift.  Each code holds period - hits windows.  And where two codes' period
    pulse pairs of the zero frame shift cannot spread over their 2 slots - 1 cells with at
    most hits in each, no two codes meet the bound at all: one code at most."""
    k = hits + 1
    if period < k:
        return None
    if -(-period // (2 * slots - 1)) > hits:
        return min(1, shape_bound(period, slots, hits))
    return shape_bound(period, slots, hits)


def shape_bound(period, slots, hits):
    k = hits + 1
    shapes = 0

    def count(depth, low, high, at):
        nonlocal shapes
        if depth == k - 1:
            shapes += 1
            return
        for d in range(-(slots - 1), slots):
            v = at + d
            lo, hi = min(low, v), max(high, v)
            if hi - lo <= slots - 1:
                count(depth + 1, lo, hi, v)

    count(0, 0, 0, 0)
    return shapes // (period - k + 1)


def known_size(period, slots, hits, threads):
    """The largest family of the classic constructions within the bounds that the search
    starts from (its greedy pick), asked for more codes than any construction gives."""
    _outcome, _codes, _reason, exhaustive, _steps, known, _cross = _core.search_codes(
        period, slots, 4 * period, hits, hits, 1, 2.0, threads, None)
    return None if exhaustive else known


def climb(period, slots, hits, seconds, threads):
    """The largest family, the seconds of the search that found it, and of the whole climb, and
    the smallest count the search proved out of reach (None where the climb timed out)."""
    start = time.monotonic()
    best = []
    found_in = 0.0
    proved = None
    count = max(2, (known_size(period, slots, hits, threads) or 1) + 1)
    # The constructions' family itself, then one code more each time.
    try:
        asked = time.monotonic()
        best = hopsim.search_codes(period, slots, count - 1, hits, hits, seed=1,
                                   time_limit=seconds, threads=threads)
        found_in = time.monotonic() - asked
    except (TimeoutError, ValueError) as error:
        best = error.result.codes
        if error.result.proved:
            proved = count - 1
        count = len(best) + 1
    while proved is None or count < proved:
        try:
            asked = time.monotonic()
            best = hopsim.search_codes(period, slots, count, hits, hits, seed=1,
                                       time_limit=seconds, threads=threads)
            found_in = time.monotonic() - asked
            count += 1
        except (TimeoutError, ValueError) as error:
            if error.result.proved:
                proved = count
            break
    return best, found_in, time.monotonic() - start, proved


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--time", type=float, default=20.0)
    parser.add_argument("--threads", type=int, default=None)
    parser.add_argument("--out", default="data/families")
    parser.add_argument("shapes", nargs="*")
    args = parser.parse_args()
    shapes = ([tuple(int(x) for x in s.split("x")) for s in args.shapes] or
              [(n, n) for n in range(8, 33)] + [(16, 8), (31, 8)])
    os.makedirs(args.out, exist_ok=True)
    print("period slots hits algebraic found bound seconds climb", flush=True)
    for period, slots in shapes:
        for hits in (1, 2):
            family, found_in, seconds, proved = climb(period, slots, hits, args.time,
                                                      args.threads)
            if family:
                with open(os.path.join(args.out, f"p{period}s{slots}h{hits}.csv"), "w") as out:
                    for code in family:
                        out.write(",".join(str(v) for v in code.hop_values) + "\n")
            bound = counting_bound(period, slots, hits)
            if proved is not None and proved - 1 <= bound:
                bound = f"{proved - 1}(proved)"
            print(period, slots, hits, known_size(period, slots, hits, args.threads),
                  len(family), bound, f"{found_in:.1f}", f"{seconds:.1f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
