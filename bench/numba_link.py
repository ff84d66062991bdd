#!/usr/bin/env python3
"""The link simulation's speed against a numba-compiled loop of the same link (a benchmark,
never a test).

  The README's link benchmark: 10^6 bits of 30 users on pseudo-random codes of 8 slots, Ns = 4,
  Nc = 8, Tc = 1 ns, PPM, no noise.  hopsim.link_ber against the loop a researcher writes with
  numba today: `prange` over the bits, the pulse's correlation tabulated (the sampled monocycle
  correlated with the sampled template, as python/tests/numpy_link.py does, read back by linear
  interpolation, its ends zeros so that no branch asks whether a pulse is within reach), and for
  every bit, template and user the one or two frames whose pulse can reach the template, their
  columns and data bits counted on from the first such frame's.  Compiled with
  error_model="numpy" and fastmath.  Both on one thread and on all cores.
  Target: link_ber at least 1.5 times the loop's speed on each.  The loop's BER must lie within
  the binomial spread of link_ber's.

  The model is link_ber's (its docstring): an interferer's delay is uniform over the period of
  its whole signal, lcm(p_k, Ns) frames, and a part of a frame; its data bits are random, one per
  Ns of its frames counted from its delay.

  Needs numba (Debian: python3-numba, which the tests do not need).

  PYTHONPATH=build/python /usr/bin/python3 bench/numba_link.py [--bits N] [--threads N]
"""

import argparse
import math
import os
import pathlib
import subprocess
import sys
import time

import numba
import numpy as np

import hopsim

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "python" / "tests"))
from numpy_link import Link  # noqa: E402


@numba.njit(inline="always")
def correlation(s, lowest, per_step, table):
    """c(s) by linear interpolation in the table of c at lowest + k / per_step; 0 outside it,
    without a branch: the table ends in zeros and the place is clamped to it."""
    at = min(max((s - lowest) * per_step, 0.0), table.size - 1.5)
    i = int(at)
    t = at - i
    return table[i] * (1.0 - t) + table[i + 1] * t


@numba.njit(parallel=True, error_model="numpy", fastmath=True)
def link_errors(hops, periods, wholes, reaches, ns, tc, nc, delta, pam, synchronous,
                noise_sigma, bits, seed, lowest, highest, per_step, table):
    """The errors of user 0 among `bits` bits: hops[k] is user k's code repeated past its
    period (below 0 for a column without a pulse), reaches[k] how far past its frame's start
    its latest pulse can lie, wholes[k] the frames of its whole signal, lcm(p_k, Ns).  For
    each template only the one or two frames of each user whose pulse can reach it are
    visited."""
    users = periods.size
    tf = nc * tc
    per_ns = 1.0 / tf
    blocks = (bits + 1023) // 1024
    errors = np.zeros(blocks, dtype=np.int64)
    # The data bit of the d-th frame after a bit's frame 0: d // Ns, tabulated.
    quotient = np.arange(64 * ns) // ns
    for block in numba.prange(blocks):
        np.random.seed(seed + block)
        templates = np.empty(ns)
        count = 0
        for i in range(block * 1024, min(bits, block * 1024 + 1024)):
            phase = (i * ns) % periods[0]
            for f in range(ns):
                templates[f] = f * tf + hops[0, (phase + f) % periods[0]] * tc
            tested = 1 if np.random.random() < 0.5 else 0
            total = 0.0
            for k in range(users):
                p = periods[k]
                if k == 0:  # the receiver's own signal: no delay, its bit 0 the bit under test
                    frames, offset, start = 0, 0.0, phase
                else:
                    frames = int(np.random.random() * wholes[k])
                    if synchronous:
                        offset = int(np.random.random() * nc) * tc
                    else:
                        offset = np.random.random() * tf
                    start = 0
                # The first frame that can reach the bit's templates, its column and its place
                # in its data bit: the frames after it count on from there without a division.
                first = math.floor((templates[0] + lowest - offset - reaches[k]) * per_ns)
                m_first = first - frames
                q_first = m_first // ns
                in_first = m_first - q_first * ns
                column_first = (start + m_first) % p
                # The data bits from that frame's on, 52 of them in one draw (far more than a
                # bit's templates reach).
                word = np.int64(np.random.random() * 4503599627370496.0)
                if k == 0:
                    word = (word & ~(np.int64(1) << -q_first)) | (np.int64(tested) << -q_first)
                for f in range(ns):
                    # The frames whose pulse can reach template f.
                    n0 = math.floor((templates[f] + lowest - offset - reaches[k]) * per_ns)
                    n1 = math.floor((templates[f] + highest - offset) * per_ns)
                    for n in range(n0, n1 + 1):
                        d = n - first
                        hop = hops[k, column_first + d]
                        if hop < 0:
                            continue
                        bit = (word >> quotient[in_first + d]) & 1
                        t = offset + n * tf + hop * tc + (0.0 if pam else delta * bit)
                        s = t - templates[f]
                        out = correlation(s, lowest, per_step, table)
                        total += -out if (pam and bit == 1) else out
            if noise_sigma > 0.0:
                total += noise_sigma * np.random.standard_normal()
            decided = 1 if total < 0.0 else 0
            count += decided != tested
        errors[block] = count
    return errors.sum()


class NumbaLink:
    """The link of `codes` (the receiver's first) as the numba loop walks it."""

    def __init__(self, codes, modulation="ppm", pulses_per_bit=1, chip_time=1.0,
                 chips_per_frame=None, ppm_shift=0.156, synchronous=False):
        periods = np.array([c.period for c in codes], dtype=np.int64)
        # Each code repeated past its period, so that a column counted on from one found by a
        # remainder needs no second one.
        self.hops = np.full((len(codes), periods.max() + 64 * pulses_per_bit), -1,
                            dtype=np.int64)
        for k, code in enumerate(codes):
            self.hops[k] = np.resize(code.hop_values, self.hops.shape[1])
        self.periods = periods
        self.wholes = np.array([p * pulses_per_bit // math.gcd(int(p), pulses_per_bit)
                                for p in periods], dtype=np.int64)
        self.model = Link([c.hop_values for c in codes], [c.slots for c in codes],
                          modulation=modulation, pulses_per_bit=pulses_per_bit,
                          chip_time=chip_time, chips_per_frame=chips_per_frame,
                          ppm_shift=ppm_shift, synchronous=synchronous)
        m = self.model
        self.reaches = np.array([max(0, int(c.max())) * m.tc + m.delta for c in m.codes])
        support = (m.lags >= m.lowest) & (m.lags <= m.highest)
        self.table = np.concatenate([[0.0], m.response[support], [0.0, 0.0]])
        self.lowest = float(m.lags[support][0]) - (m.lags[1] - m.lags[0])
        self.highest = float(m.lags[support][-1])
        self.step = float(m.lags[1] - m.lags[0])

    def errors(self, ebn0_db, bits, seed):
        m = self.model
        sigma = 0.0
        if np.isfinite(ebn0_db):
            n0 = m.ns * m.energy / 10 ** (ebn0_db / 10)
            sigma = math.sqrt(m.ns * n0 / 2 * m.template_energy)
        return int(link_errors(self.hops, self.periods, self.wholes, self.reaches, m.ns, m.tc, m.nc, m.delta,
                               m.pam, m.synchronous, sigma, bits, seed, self.lowest,
                               self.highest, 1.0 / self.step, self.table))


def best_of(runs, call):
    times, result = [], None
    for _ in range(runs):
        start = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - start)
    return min(times), result


def load():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bits", type=int, default=10**6)
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    parser.add_argument("--runs", type=int, default=3)
    arguments = parser.parse_args()
    bits, threads, runs = arguments.bits, arguments.threads, arguments.runs
    codes = hopsim.pn_family(30, 8, 8, seed=2026)
    settings = dict(pulses_per_bit=4, chips_per_frame=8, chip_time=1.0)
    peer = NumbaLink(codes, **settings)
    numba.set_num_threads(1)
    peer.errors(np.inf, 2048, 1)  # compiles the loop
    print("load:", load())
    rows = []
    for count in (1, threads):
        numba.set_num_threads(count)
        peer_time, peer_errors = best_of(runs, lambda: peer.errors(np.inf, bits, 1))
        ours_time, ours = best_of(runs, lambda: hopsim.link_ber(codes, np.inf, bits=bits, seed=1,
                                                               threads=count, **settings))
        rows.append((count, peer_time, peer_errors, ours_time, int(ours.errors[0])))
    print(f"best of {runs} runs, {bits} bits, 30 users, Ns = 4, Nc = 8, no noise")
    for count, peer_time, peer_errors, ours_time, errors in rows:
        ratio = peer_time / ours_time
        p1, p2 = errors / bits, peer_errors / bits
        spread = math.sqrt(p1 * (1 - p1) / bits + p2 * (1 - p2) / bits)
        print(f"{count:2d} thread(s): numba {peer_time:7.3f} s ({peer_time / bits * 1e6:.3f} us a "
              f"bit), link_ber {ours_time:7.3f} s ({ours_time / bits * 1e6:.3f} us a bit): "
              f"{ratio:.2f}x (target 1.5x: {'met' if ratio >= 1.5 else 'NOT met'}); BER "
              f"{p1:.5f} against {p2:.5f}, {abs(p1 - p2) / spread:.2f} standard deviations")
    print("load:", load())


if __name__ == "__main__":
    main()
