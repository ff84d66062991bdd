"""Every failure of the library is an exception, and nothing prints unless asked."""

import inspect
import os
import pathlib
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

import hopsim


@pytest.mark.parametrize("call, error, text", [
    (lambda: hopsim.hcc(4, 5), ValueError, "index must lie in 0 ... 4, not 5"),
    (lambda: hopsim.hcc(4, -1), ValueError, "index must lie in 0 ... 4, not -1"),
    (lambda: hopsim.hcc(8, 1), ValueError, "the period 8 has no hyperbolic congruence code: 9"),
    (lambda: hopsim.hcc(-4, 1), ValueError, "period must be at least 1, not -4"),
    (lambda: hopsim.hcc_family(-4), ValueError, "period must be at least 1, not -4"),
    (lambda: hopsim.hccx(2, 6, 1), ValueError, "no full hyperbolic congruence code"),
    (lambda: hopsim.hccx(2, 7, 1), ValueError, "no full hyperbolic congruence code"),
    (lambda: hopsim.hccx(30, 22, 1), ValueError, "multiplicity must lie in 1 ... 22, not 30"),
    (lambda: hopsim.hccx(2, 22, 12), ValueError, "index must lie in 0 ... 11, not 12"),
    (lambda: hopsim.hccsx(2, 22, 23), ValueError, "index must lie in 0 ... 22, not 23"),
    (lambda: hopsim.hccx_family(23, 22), ValueError, "multiplicity must lie in 1 ... 22, not 23"),
    (lambda: hopsim.hccx_family(0, 4), ValueError, "multiplicity must lie in 1 ... 4, not 0"),
    (lambda: hopsim.hccx(0, 4, 1), ValueError, "multiplicity"),
    (lambda: hopsim.pnf(5, 4, seed=1), ValueError, "at least as many slots as columns, not 4"),
    (lambda: hopsim.pnf(5, 4), ValueError, "at least as many slots as columns, not 4"),
    (lambda: hopsim.pn(0, 3, seed=1), ValueError, "period must be at least 1, not 0"),
    (lambda: hopsim.pn_family(-1, 10, 5), ValueError, "count must be at least 0, not -1"),
    (lambda: hopsim.Code([], 3), ValueError, "at least one column"),
    (lambda: hopsim.Code([0, 1], 0), ValueError, "at least one column"),
    (lambda: hopsim.Code([[0, 1]], 2), ValueError, "one-dimensional"),
    (lambda: hopsim.Code([0], 2**29), ValueError, "2^29"),
    (lambda: hopsim.hcc(2**40, 1), OverflowError, "period 1099511627776 is outside the int range"),
    (lambda: hopsim.Code([0], 2**33), OverflowError, "int range"),
    (lambda: hopsim.Code([0], 2**70), OverflowError, "slots 1180591620717411303424 is outside"),
    (lambda: hopsim.hcc(2**64, 1), OverflowError, "64-bit range"),
    (lambda: hopsim.hccx(2**16, 2**16, 1), OverflowError, "int range"),
    (lambda: hopsim.pn(2**31, 5, seed=1), OverflowError, "period 2147483648"),
    (lambda: hopsim.linear_congruence(2**61 - 1, 1), OverflowError, "int range"),
    (lambda: hopsim.linear_congruence(2**31 - 1, 1), ValueError, "2^29"),
    (lambda: hopsim.monocycle(0, -1, 1), ValueError, "samples must be at least 1, not 0"),
    (lambda: hopsim.correlate([], [1.0]), ValueError, "x must hold at least one chip"),
    (lambda: hopsim.signal(np.ones(2**16, np.float32), hopsim.monocycle(2**16, -1, 1)),
     OverflowError, "the samples of a signal is 4294967296, outside the int range"),
    (lambda: hopsim.hit_table([hopsim.hcc(4, 1)], threads=0), ValueError, "threads must be at least 1"),
])
def test_failures_raise_with_their_reason(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert text in str(raised.value)


HCC4 = hopsim.hcc(4, 1)
PAIR = [hopsim.hcc(4, 1), hopsim.hcc(4, 2)]
REALISATIONS = hopsim.channel("802.15.3a", 1, count=2, seed=1)
PULSE = hopsim.GaussianPulse(2, 0.3)

# Every public function with arguments it takes, and, per argument, a value of the wrong type
# (TypeError) and a value of the right type that is refused (ValueError).
CALLS = {
    hopsim.hcc: dict(period=4, index=1),
    hopsim.hcc_family: dict(period=4),
    hopsim.hccx: dict(multiplicity=2, period=4, index=1),
    hopsim.hccx_family: dict(multiplicity=2, period=4),
    hopsim.hccsx: dict(multiplicity=2, period=4, index=1),
    hopsim.hccsx_family: dict(multiplicity=2, period=4),
    hopsim.pn: dict(period=5, slots=4, seed=1),
    hopsim.pnf: dict(period=5, slots=5, seed=1),
    hopsim.pn_family: dict(count=2, period=5, slots=4, seed=1),
    hopsim.pnf_family: dict(count=2, period=5, slots=5, seed=1),
    hopsim.welch_costas: dict(p=7, g=3),
    hopsim.welch_costas_family: dict(p=7),
    hopsim.linear_congruence: dict(p=7, a=1),
    hopsim.quadratic_congruence: dict(p=7, a=1),
    hopsim.cubic_congruence: dict(p=7, a=1),
    hopsim.congruence_family: dict(p=7, degree=2),
    hopsim.hit_matrix: dict(a=HCC4, b=HCC4, periodic=False),
    hopsim.hit_stats: dict(a=HCC4, b=HCC4, periodic=False),
    hopsim.shifts: dict(a=HCC4, b=HCC4, periodic=False),
    hopsim.hit_table: dict(rows=PAIR, columns=PAIR, threads=1, progress=None, periodic=False),
    hopsim.sweep_hops: dict(left=5, right=12, threads=1, progress=None, periodic=False),
    hopsim.sweep_multiplicity: dict(hops=10, max_multiplicity=2, threads=1, progress=None,
                                    periodic=False),
    hopsim.correlate: dict(x=[1.0, 0.0], y=[1.0]),
    hopsim.monocycle: dict(samples=8, start=-1.0, end=1.0),
    hopsim.signal: dict(chips=[1.0, 0.0], pulse=hopsim.monocycle(4, -1, 1)),
    hopsim.set_trace: dict(enabled=False),
    hopsim.link_ber: dict(codes=PAIR, ebn0_db=6.0, bits=100, seed=1, threads=1),
    hopsim.link_ber_exact: dict(codes=PAIR, ebn0_db=6.0, synchronous=True, threads=1),
    hopsim.link_ber_random_codes: dict(users=2, ebn0_db=6.0, chips_per_frame=4, threads=1),
    hopsim.link_ber_gaussian: dict(users=2, ebn0_db=6.0, frame_time=4.0),
    hopsim.costas_arrays: dict(n=4, threads=1, progress=None),
    hopsim.search_codes: dict(period=4, slots=4, count=2, max_cross=2, max_auto=2, seed=1,
                              time_limit=10.0, threads=1, progress=None),
    hopsim.design_codes: dict(count=2, period=3, slots=3, seed=1, time_limit=1.0, threads=1),
    hopsim.is_costas: dict(code=[0, 2, 1]),
    hopsim.channel: dict(model="802.15.4a", cm=1, count=1, seed=1, distance=2.0),
    hopsim.channel_figures: dict(realisations=REALISATIONS, sample_time=0.0),
    hopsim.channel_stats: dict(realisations=REALISATIONS, sample_time=0.0),
    hopsim.pulse_correlation: dict(p=PULSE, q=PULSE, s=[0.0, 0.1]),
    hopsim.fcc_indoor_mask: dict(f=[1.0, 5.0]),
}

BAD_ARGUMENTS = [
    (hopsim.hcc, "period", 4.0, TypeError), (hopsim.hcc, "period", -4, ValueError),
    (hopsim.hcc, "index", 1.5, TypeError), (hopsim.hcc, "index", 9, ValueError),
    (hopsim.hcc_family, "period", "4", TypeError), (hopsim.hcc_family, "period", 0, ValueError),
    (hopsim.hccx, "multiplicity", 2.0, TypeError), (hopsim.hccx, "multiplicity", 0, ValueError),
    (hopsim.hccx, "period", True, TypeError), (hopsim.hccx, "period", 0, ValueError),
    (hopsim.hccx, "index", 1.5, TypeError), (hopsim.hccx, "index", 3, ValueError),
    (hopsim.hccx_family, "multiplicity", 1.5, TypeError),
    (hopsim.hccx_family, "multiplicity", 5, ValueError),
    (hopsim.hccx_family, "period", 4.0, TypeError), (hopsim.hccx_family, "period", -1, ValueError),
    (hopsim.hccsx, "multiplicity", None, TypeError), (hopsim.hccsx, "multiplicity", 9, ValueError),
    (hopsim.hccsx, "period", 4.0, TypeError), (hopsim.hccsx, "period", 0, ValueError),
    (hopsim.hccsx, "index", 1.5, TypeError), (hopsim.hccsx, "index", 5, ValueError),
    (hopsim.hccsx_family, "multiplicity", 1.5, TypeError),
    (hopsim.hccsx_family, "multiplicity", 0, ValueError),
    (hopsim.hccsx_family, "period", "4", TypeError),
    (hopsim.hccsx_family, "period", 0, ValueError),
    (hopsim.pn, "period", 5.0, TypeError), (hopsim.pn, "period", 0, ValueError),
    (hopsim.pn, "slots", "4", TypeError), (hopsim.pn, "slots", 0, ValueError),
    (hopsim.pn, "seed", 1.5, TypeError), (hopsim.pn, "seed", -1, ValueError),
    (hopsim.pnf, "period", True, TypeError), (hopsim.pnf, "period", 0, ValueError),
    (hopsim.pnf, "slots", 5.0, TypeError), (hopsim.pnf, "slots", 4, ValueError),
    (hopsim.pnf, "seed", "1", TypeError), (hopsim.pnf, "seed", 2**64, ValueError),
    (hopsim.pn_family, "count", 2.0, TypeError), (hopsim.pn_family, "count", -1, ValueError),
    (hopsim.pn_family, "period", 5.0, TypeError), (hopsim.pn_family, "period", 0, ValueError),
    (hopsim.pn_family, "slots", None, TypeError), (hopsim.pn_family, "slots", 0, ValueError),
    (hopsim.pn_family, "seed", True, TypeError), (hopsim.pn_family, "seed", -2, ValueError),
    (hopsim.pnf_family, "count", "2", TypeError), (hopsim.pnf_family, "count", -1, ValueError),
    (hopsim.pnf_family, "period", 5.5, TypeError), (hopsim.pnf_family, "period", 0, ValueError),
    (hopsim.pnf_family, "slots", 5.0, TypeError), (hopsim.pnf_family, "slots", 4, ValueError),
    (hopsim.pnf_family, "seed", 1.0, TypeError), (hopsim.pnf_family, "seed", -1, ValueError),
    (hopsim.welch_costas, "p", 7.0, TypeError), (hopsim.welch_costas, "p", 8, ValueError),
    (hopsim.welch_costas, "g", 3.0, TypeError), (hopsim.welch_costas, "g", 2, ValueError),
    (hopsim.welch_costas_family, "p", 7.0, TypeError),
    (hopsim.welch_costas_family, "p", 9, ValueError),
    (hopsim.linear_congruence, "p", 7.0, TypeError),
    (hopsim.linear_congruence, "p", 8, ValueError),
    (hopsim.linear_congruence, "a", 1.0, TypeError),
    (hopsim.linear_congruence, "a", 7, ValueError),
    (hopsim.quadratic_congruence, "p", "7", TypeError),
    (hopsim.quadratic_congruence, "p", 9, ValueError),
    (hopsim.quadratic_congruence, "a", True, TypeError),
    (hopsim.quadratic_congruence, "a", 0, ValueError),
    (hopsim.cubic_congruence, "p", 7.0, TypeError), (hopsim.cubic_congruence, "p", 1, ValueError),
    (hopsim.cubic_congruence, "a", 1.5, TypeError), (hopsim.cubic_congruence, "a", -1, ValueError),
    (hopsim.congruence_family, "p", 7.0, TypeError),
    (hopsim.congruence_family, "p", 10, ValueError),
    (hopsim.congruence_family, "degree", 2.0, TypeError),
    (hopsim.congruence_family, "degree", 4, ValueError),
    (hopsim.hit_matrix, "a", [0, 1], TypeError), (hopsim.hit_matrix, "b", 4, TypeError),
    (hopsim.hit_matrix, "periodic", 1, TypeError),
    (hopsim.hit_stats, "a", "code", TypeError), (hopsim.hit_stats, "b", None, TypeError),
    (hopsim.hit_stats, "periodic", "yes", TypeError),
    (hopsim.shifts, "a", [0], TypeError), (hopsim.shifts, "b", 1, TypeError),
    (hopsim.shifts, "periodic", 1, TypeError),
    (hopsim.hit_table, "rows", 5, TypeError), (hopsim.hit_table, "rows", [1], TypeError),
    (hopsim.hit_table, "columns", [HCC4, "x"], TypeError),
    (hopsim.hit_table, "threads", 1.5, TypeError), (hopsim.hit_table, "threads", 0, ValueError),
    (hopsim.hit_table, "progress", 1, TypeError), (hopsim.hit_table, "periodic", 1, TypeError),
    # A sweep of no swept value is empty, not refused.
    (hopsim.sweep_hops, "left", 5.0, TypeError), (hopsim.sweep_hops, "right", "12", TypeError),
    (hopsim.sweep_hops, "threads", 1.5, TypeError), (hopsim.sweep_hops, "threads", 0, ValueError),
    (hopsim.sweep_hops, "progress", 1, TypeError), (hopsim.sweep_hops, "periodic", 0, TypeError),
    (hopsim.sweep_multiplicity, "hops", 10.0, TypeError),
    (hopsim.sweep_multiplicity, "max_multiplicity", 2.0, TypeError),
    (hopsim.sweep_multiplicity, "threads", "2", TypeError),
    (hopsim.sweep_multiplicity, "threads", -1, ValueError),
    (hopsim.sweep_multiplicity, "progress", "yes", TypeError),
    (hopsim.sweep_multiplicity, "periodic", None, TypeError),
    (hopsim.correlate, "x", ["a"], TypeError), (hopsim.correlate, "x", [], ValueError),
    (hopsim.correlate, "y", "b", TypeError), (hopsim.correlate, "y", [], ValueError),
    (hopsim.monocycle, "samples", 8.0, TypeError), (hopsim.monocycle, "samples", 0, ValueError),
    (hopsim.monocycle, "start", "a", TypeError), (hopsim.monocycle, "end", None, TypeError),
    (hopsim.signal, "chips", ["a"], TypeError), (hopsim.signal, "pulse", 4, TypeError),
    (hopsim.set_trace, "enabled", 1, TypeError),
    (hopsim.link_ber, "codes", 5, TypeError), (hopsim.link_ber, "codes", [], ValueError),
    (hopsim.link_ber, "ebn0_db", "6", TypeError),
    (hopsim.link_ber, "ebn0_db", float("nan"), ValueError),
    (hopsim.link_ber, "modulation", 1, TypeError), (hopsim.link_ber, "modulation", "fsk", ValueError),
    (hopsim.link_ber, "pulses_per_bit", 1.0, TypeError),
    (hopsim.link_ber, "pulses_per_bit", 0, ValueError),
    (hopsim.link_ber, "chip_time", "1", TypeError), (hopsim.link_ber, "chip_time", 0.0, ValueError),
    (hopsim.link_ber, "chips_per_frame", 4.0, TypeError),
    (hopsim.link_ber, "chips_per_frame", 2, ValueError),
    (hopsim.link_ber, "ppm_shift", None, TypeError),
    (hopsim.link_ber, "ppm_shift", -0.1, ValueError),
    (hopsim.link_ber, "bits", 1.5, TypeError), (hopsim.link_ber, "bits", 0, ValueError),
    (hopsim.link_ber, "synchronous", 1, TypeError),
    (hopsim.link_ber, "receivers", [0.5], TypeError), (hopsim.link_ber, "receivers", 2, ValueError),
    (hopsim.link_ber, "powers_db", ["a", "b"], TypeError),
    (hopsim.link_ber, "powers_db", [0.0], ValueError),
    (hopsim.link_ber, "seed", 1.5, TypeError), (hopsim.link_ber, "seed", -1, ValueError),
    (hopsim.link_ber, "threads", 1.5, TypeError), (hopsim.link_ber, "threads", 0, ValueError),
    (hopsim.link_ber, "progress", 1, TypeError),
    (hopsim.link_ber, "channel", 5, TypeError),
    (hopsim.link_ber, "channel", ("802.15.4a", 9), ValueError),
    (hopsim.link_ber, "rake", ("first", 1.5), TypeError),
    (hopsim.link_ber, "rake", ("first", 0), ValueError),
    (hopsim.link_ber, "combining", "egc", ValueError),
    (hopsim.link_ber, "jitter_rms", "0", TypeError),
    (hopsim.link_ber, "jitter_rms", -1.0, ValueError),
    (hopsim.link_ber, "blocks", 1.5, TypeError), (hopsim.link_ber, "blocks", (5, 2), ValueError),
    (hopsim.link_ber_exact, "codes", 5, TypeError), (hopsim.link_ber_exact, "codes", [], ValueError),
    (hopsim.link_ber_exact, "ebn0_db", "6", TypeError),
    (hopsim.link_ber_exact, "ebn0_db", -np.inf, ValueError),
    (hopsim.link_ber_exact, "modulation", None, TypeError),
    (hopsim.link_ber_exact, "modulation", "ook", ValueError),
    (hopsim.link_ber_exact, "pulses_per_bit", "1", TypeError),
    (hopsim.link_ber_exact, "pulses_per_bit", 0, ValueError),
    (hopsim.link_ber_exact, "chip_time", "1", TypeError),
    (hopsim.link_ber_exact, "chip_time", -1.0, ValueError),
    (hopsim.link_ber_exact, "chips_per_frame", 4.5, TypeError),
    (hopsim.link_ber_exact, "chips_per_frame", 0, ValueError),
    (hopsim.link_ber_exact, "ppm_shift", "0.1", TypeError),
    (hopsim.link_ber_exact, "ppm_shift", 0.0, ValueError),
    (hopsim.link_ber_exact, "synchronous", "yes", TypeError),
    (hopsim.link_ber_exact, "receivers", [True], TypeError),
    (hopsim.link_ber_exact, "receivers", [0, 0], ValueError),
    (hopsim.link_ber_exact, "powers_db", ["a", "b"], TypeError),
    (hopsim.link_ber_exact, "powers_db", [0.0, np.inf], ValueError),
    (hopsim.link_ber_exact, "tolerance", "1e-6", TypeError),
    (hopsim.link_ber_exact, "tolerance", 0.0, ValueError),
    (hopsim.link_ber_exact, "threads", 2.0, TypeError),
    (hopsim.link_ber_exact, "threads", 0, ValueError),
    (hopsim.link_ber_exact, "progress", 1, TypeError),
    (hopsim.link_ber_exact, "channel", 5, TypeError),
    (hopsim.link_ber_exact, "rake", ("first", 1.5), TypeError),
    (hopsim.link_ber_exact, "combining", "egc", ValueError),
    (hopsim.link_ber_exact, "realisations", 4, ValueError),
    (hopsim.link_ber_exact, "seed", 3, ValueError),
    (hopsim.link_ber_random_codes, "users", 2.0, TypeError),
    (hopsim.link_ber_random_codes, "users", 0, ValueError),
    (hopsim.link_ber_random_codes, "ebn0_db", "6", TypeError),
    (hopsim.link_ber_random_codes, "ebn0_db", float("nan"), ValueError),
    (hopsim.link_ber_random_codes, "modulation", 2, TypeError),
    (hopsim.link_ber_random_codes, "modulation", "fsk", ValueError),
    (hopsim.link_ber_random_codes, "pulses_per_bit", 1.5, TypeError),
    (hopsim.link_ber_random_codes, "pulses_per_bit", 0, ValueError),
    (hopsim.link_ber_random_codes, "chip_time", "1", TypeError),
    (hopsim.link_ber_random_codes, "chip_time", 0.0, ValueError),
    (hopsim.link_ber_random_codes, "chips_per_frame", 4.0, TypeError),
    (hopsim.link_ber_random_codes, "chips_per_frame", 0, ValueError),
    (hopsim.link_ber_random_codes, "ppm_shift", "0.1", TypeError),
    (hopsim.link_ber_random_codes, "ppm_shift", 0.0, ValueError),
    (hopsim.link_ber_random_codes, "synchronous", 1, TypeError),
    (hopsim.link_ber_random_codes, "tolerance", None, TypeError),
    (hopsim.link_ber_random_codes, "tolerance", 1e-20, ValueError),
    (hopsim.link_ber_random_codes, "threads", 1.5, TypeError),
    (hopsim.link_ber_random_codes, "threads", 0, ValueError),
    (hopsim.link_ber_random_codes, "progress", 2, TypeError),
    (hopsim.link_ber_gaussian, "users", 2.0, TypeError),
    (hopsim.link_ber_gaussian, "users", 0, ValueError),
    (hopsim.link_ber_gaussian, "ebn0_db", "6", TypeError),
    (hopsim.link_ber_gaussian, "ebn0_db", float("nan"), ValueError),
    (hopsim.link_ber_gaussian, "modulation", 1, TypeError),
    (hopsim.link_ber_gaussian, "modulation", "x", ValueError),
    (hopsim.link_ber_gaussian, "pulses_per_bit", 1.5, TypeError),
    (hopsim.link_ber_gaussian, "pulses_per_bit", 0, ValueError),
    (hopsim.link_ber_gaussian, "frame_time", "4", TypeError),
    (hopsim.link_ber_gaussian, "frame_time", 0.0, ValueError),
    (hopsim.link_ber_gaussian, "ppm_shift", "0.1", TypeError),
    (hopsim.link_ber_gaussian, "ppm_shift", 5.0, ValueError),
    (hopsim.costas_arrays, "n", 4.0, TypeError), (hopsim.costas_arrays, "n", 0, ValueError),
    (hopsim.costas_arrays, "threads", 1.5, TypeError),
    (hopsim.costas_arrays, "threads", 0, ValueError),
    (hopsim.costas_arrays, "progress", 1, TypeError),
    (hopsim.search_codes, "period", 4.0, TypeError), (hopsim.search_codes, "period", 0, ValueError),
    (hopsim.search_codes, "slots", True, TypeError), (hopsim.search_codes, "slots", 0, ValueError),
    (hopsim.search_codes, "count", "2", TypeError), (hopsim.search_codes, "count", 0, ValueError),
    (hopsim.search_codes, "max_cross", 2.0, TypeError),
    (hopsim.search_codes, "max_cross", -1, ValueError),
    (hopsim.search_codes, "max_auto", 2.0, TypeError),
    (hopsim.search_codes, "max_auto", -1, ValueError),
    (hopsim.search_codes, "seed", 1.0, TypeError), (hopsim.search_codes, "seed", -1, ValueError),
    (hopsim.search_codes, "time_limit", "5", TypeError),
    (hopsim.search_codes, "time_limit", -1.0, ValueError),
    (hopsim.search_codes, "threads", 1.5, TypeError),
    (hopsim.search_codes, "threads", 0, ValueError),
    (hopsim.search_codes, "progress", 1, TypeError),
    (hopsim.design_codes, "count", 2.0, TypeError), (hopsim.design_codes, "count", 0, ValueError),
    (hopsim.design_codes, "period", "3", TypeError),
    (hopsim.design_codes, "period", 0, ValueError),
    (hopsim.design_codes, "slots", 3.0, TypeError), (hopsim.design_codes, "slots", 0, ValueError),
    (hopsim.design_codes, "objective", "fastest", ValueError),
    (hopsim.design_codes, "periodic", 1, TypeError),
    (hopsim.design_codes, "max_auto", 1.5, TypeError),
    (hopsim.design_codes, "max_auto", -1, ValueError),
    (hopsim.design_codes, "seed", 1.5, TypeError), (hopsim.design_codes, "seed", -1, ValueError),
    (hopsim.design_codes, "time_limit", "1", TypeError),
    (hopsim.design_codes, "time_limit", -1.0, ValueError),
    (hopsim.design_codes, "threads", 1.5, TypeError),
    (hopsim.design_codes, "threads", 0, ValueError),
    (hopsim.design_codes, "progress", 1, TypeError),
    (hopsim.design_codes, "ebn0_db", 6.0, ValueError),
    (hopsim.design_codes, "link", {"bits": 3}, ValueError),
    (hopsim.design_codes, "start", [[0, 0, 0]], ValueError),
    (hopsim.is_costas, "code", ["a"], TypeError),
    (hopsim.channel, "model", 1, TypeError), (hopsim.channel, "model", "802.15.9", ValueError),
    (hopsim.channel, "cm", 1.0, TypeError), (hopsim.channel, "cm", 0, ValueError),
    (hopsim.channel, "count", 1.0, TypeError), (hopsim.channel, "count", 0, ValueError),
    (hopsim.channel, "seed", 1.5, TypeError), (hopsim.channel, "seed", -1, ValueError),
    (hopsim.channel, "distance", "2", TypeError), (hopsim.channel, "distance", -2.0, ValueError),
    (hopsim.channel_figures, "realisations", [5], TypeError),
    (hopsim.channel_figures, "realisations", [], ValueError),
    (hopsim.channel_figures, "sample_time", "0", TypeError),
    (hopsim.channel_figures, "sample_time", -1.0, ValueError),
    (hopsim.channel_stats, "realisations", [5], TypeError),
    (hopsim.channel_stats, "realisations", [], ValueError),
    (hopsim.channel_stats, "sample_time", "0", TypeError),
    (hopsim.channel_stats, "sample_time", -1.0, ValueError),
    (hopsim.pulse_correlation, "p", 0.3, TypeError), (hopsim.pulse_correlation, "q", "x", TypeError),
    (hopsim.pulse_correlation, "s", ["a"], TypeError),
    (hopsim.fcc_indoor_mask, "f", ["a"], TypeError),
]


@pytest.mark.parametrize("function, argument, value, error", BAD_ARGUMENTS,
                         ids=lambda x: getattr(x, "__name__", None) if callable(x) else None)
def test_every_bad_argument_is_the_one_convention_and_named(function, argument, value, error):
    """A value of the wrong type is a TypeError, a refused value a ValueError, and the message
    names the argument, whichever function takes it."""
    with pytest.raises(Exception) as raised:
        function(**dict(CALLS[function], **{argument: value}))
    assert type(raised.value) is error, raised.value
    assert re.search(rf"\b{re.escape(argument)}\b", str(raised.value), re.IGNORECASE), \
        raised.value


def test_the_table_holds_every_argument_of_every_public_function():
    public = {getattr(hopsim, name) for name in hopsim.__all__
              if inspect.isfunction(getattr(hopsim, name))
              or inspect.isbuiltin(getattr(hopsim, name))}
    named = {(function, argument) for function, argument, _, _ in BAD_ARGUMENTS}
    missing = {(function.__name__, argument) for function in public
               for argument in inspect.signature(function).parameters
               if (function, argument) not in named}
    assert not missing


def test_nothing_prints_unless_trace_is_asked_for(capfd):
    code = hopsim.hcc(10, 3)
    hopsim.hit_table(hopsim.hcc_family(10), threads=2)
    hopsim.hit_matrix(code, code)
    hopsim.sweep_multiplicity(10, 2)
    hopsim.sweep_hops(5, 12)
    hopsim.pn(5, 4, seed=1), hopsim.pnf(4, 4), hopsim.hccsx(2, 4, 1), hopsim.hccx_family(2, 4)
    with pytest.raises(ValueError):
        hopsim.hccx(1, 6, 1)  # whose explanation the console prints
    assert capfd.readouterr() == ("", "")
    hopsim.set_trace(True)
    try:
        hopsim.hccx(1, 4, 1)
    finally:
        hopsim.set_trace(False)
    assert "HopCode(4, 4)\nHyperExtHopCode(1, 4, 1)\n" in capfd.readouterr().out


def test_a_failure_leaves_the_library_usable():
    with pytest.raises(ValueError):
        hopsim.pnf(5, 4, seed=np.random.default_rng(1))
    # The seeded draws were handed back: the next unseeded codes come from the C library again.
    assert hopsim.pnf(4, 4).period == 4
    assert hopsim.hit_stats(hopsim.hcc(4, 1), hopsim.hcc(4, 1)).maximum == 4


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer reserves more address space than the limit")
def test_exhausted_memory_is_a_memory_error_and_codes_of_many_slots_are_exact():
    # In a process of its own, held to 1 GiB.  Two pulses in 2^28 - 1 slots are counted
    # pulse pair by pulse pair, on the calling thread and on the table's threads alike; their
    # 6 GiB hit matrix, a code whose hop values alone need 4 GiB, and the hyperbolic family of
    # 2^31 - 1, are exhausted memory.
    script = """
import resource
import hopsim
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
a = hopsim.Code([0, 1], 2**28 - 1)
print(tuple(hopsim.hit_stats(a, a)))
print(hopsim.hit_table([a, a], threads=2).maximum.tolist())
for call in (lambda: hopsim.hit_matrix(a, a), lambda: hopsim.hcc(2**30 + 2, 1),
             lambda: hopsim.hcc_family(2**31 - 2)):
    try:
        call()
        print("computed")
    except MemoryError:
        print("MemoryError")
print(hopsim.hit_stats(hopsim.hcc(4, 1), hopsim.hcc(4, 1)).maximum)
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         env=one_blas_thread())
    assert (run.returncode, run.stdout.splitlines()) == (
        0, [str((2, 1, 4 / 3)), "[[2, 2], [2, 2]]", "MemoryError", "MemoryError", "MemoryError",
            "4"]), run.stderr


def one_blas_thread():
    """numpy's OpenBLAS reserves address space for a thread per core at import: held to one,
    the limits below leave the same room on any machine."""
    return dict(os.environ, OPENBLAS_NUM_THREADS="1")


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer reserves more address space than the limit")
def test_a_thread_that_cannot_start_is_a_memory_error():
    # No room left for a thread's stack: the table's thread cannot start.
    script = """
import resource
import hopsim
codes = hopsim.hcc_family(112)
with open("/proc/self/statm") as statm:
    size = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (size + (2 << 20), resource.RLIM_INFINITY))
try:
    hopsim.hit_table(codes, threads=2)
    print("computed")
except MemoryError as error:
    print("MemoryError", "thread" in str(error))
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         env=one_blas_thread())
    assert (run.returncode, run.stdout.split()) == (0, ["MemoryError", "True"]), run.stderr


@pytest.mark.parametrize("core, words", [
    # A build of the program alone lays out the package without its core.
    (None, "build the CMake target hopsim_python"),
    # A core built for another interpreter.
    ("_core.cpython-39-x86_64-linux-gnu.so", "was built for another Python"),
])
def test_a_package_without_its_core_says_what_to_build(tmp_path, core, words):
    package = pathlib.Path(hopsim.__file__).parent
    copy = tmp_path / "hopsim"
    copy.mkdir()
    for path in package.glob("*.py"):
        shutil.copy(path, copy / path.name)
    if core is not None:
        (copy / core).write_bytes(b"")
    run = subprocess.run([sys.executable, "-c", "import hopsim"], capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=str(tmp_path)), cwd=tmp_path)
    last = run.stderr.strip().splitlines()[-1]
    assert run.returncode == 1 and last.startswith("ImportError: ") and words in last, run.stderr
    assert "circular import" not in run.stderr
