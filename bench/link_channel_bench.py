#!/usr/bin/env python3
"""The link in a multipath channel against a vectorised numpy model of the same link (a
benchmark, never a test).

  10^6 bits of 10 users on pseudo-random codes of 16 slots in 802.15.3a CM1, a 5-finger SRake,
  Ns = 2, Tc = 1 ns, PPM, Eb/N0 = 10 dB: hopsim.link_ber on every core against the numpy model
  of bench/numpy_channel_link.py, which is timed on --model-bits bits and scaled per bit (it
  takes hours on 10^6).  Target: at least 50x faster on all cores.  The two draw other
  realisations, so their BERs agree only over many; the agreement is shown on fixed
  realisations (one per user), where both see the same channels.

  PYTHONPATH=build/python /usr/bin/python3 bench/link_channel_bench.py [--bits N] [--model-bits N]
"""

import argparse
import math
import os
import subprocess
import time

import numpy as np

import hopsim
from numpy_channel_link import ChannelLink


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bits", type=int, default=10**6)
    parser.add_argument("--model-bits", type=int, default=8 * 1024)
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    arguments = parser.parse_args()
    codes = hopsim.pn_family(10, 16, 16, seed=2026)
    settings = dict(pulses_per_bit=2, chip_time=1.0)
    print("load:", subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
    start = time.perf_counter()
    simulated = hopsim.link_ber(codes, 10.0, bits=arguments.bits, seed=1,
                                threads=arguments.threads, channel=("802.15.3a", 1),
                                rake=("strongest", 5), **settings)
    ours = time.perf_counter() - start
    model = ChannelLink([c.hop_values for c in codes], [c.slots for c in codes], "802.15.3a", 1,
                        5, **settings)
    start = time.perf_counter()
    modelled = model.errors(10.0, arguments.model_bits, np.random.default_rng(1))
    numpy_time = (time.perf_counter() - start) * arguments.bits / arguments.model_bits
    p1, p2 = simulated.errors[0] / arguments.bits, modelled / arguments.model_bits
    print(f"hopsim.link_ber, {arguments.threads} threads: {ours:8.2f} s for {arguments.bits} bits"
          f"   BER {p1:.5f}")
    print(f"numpy model: {numpy_time:10.1f} s for {arguments.bits} bits (timed on "
          f"{arguments.model_bits})   BER {p2:.5f} (other realisations)")
    ratio = numpy_time / ours
    print(f"ratio numpy / all cores: {ratio:.0f}x (target 50x: "
          f"{'met' if ratio >= 50 else 'NOT met'})")

    # The same fixed realisations in both.
    realisations = hopsim.channel("802.15.3a", 1, count=len(codes), seed=77)
    fixed = []
    for r in realisations:
        g = np.real(r.gains)
        d, g = r.delays[g != 0], g[g != 0]
        fixed.append((d, g / np.sqrt(np.sum(g * g))))
    model.taps = lambda seed: fixed
    modelled = model.errors(10.0, arguments.model_bits, np.random.default_rng(2))
    fixed_run = hopsim.link_ber(codes, 10.0, bits=arguments.bits, seed=1, channel=realisations,
                                rake=("strongest", 5), **settings)
    p1, p2 = fixed_run.errors[0] / arguments.bits, modelled / arguments.model_bits
    spread = math.sqrt(p1 * (1 - p1) / arguments.bits + p2 * (1 - p2) / arguments.model_bits)
    print(f"fixed realisations: hopsim BER {p1:.5f}, numpy BER {p2:.5f}: "
          f"{abs(p1 - p2) / spread:.2f} binomial standard deviations apart")
    print("load:", subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())


if __name__ == "__main__":
    main()
