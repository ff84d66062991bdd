"""Hit matrices and hit figures against the pulse-pair histogram."""

import os
import subprocess
import sys

import numpy as np
import pytest

import hopsim
from conftest import oracle_figures, oracle_matrix


def random_code(rng, period, slots, empty=0.0):
    """Any code: values inside the slots, and with probability `empty` no pulse (-1)."""
    hops = rng.integers(0, slots, size=period)
    hops[rng.random(period) < empty] = -1
    return hopsim.Code(hops, slots)


def aperiodic_pairs(rng):
    yield "hcc", hopsim.hcc(10, 3), hopsim.hcc(10, 7)
    yield "hcc self", hopsim.hcc(28, 5), hopsim.hcc(28, 5)
    yield "pn", hopsim.pn(17, 6, rng), hopsim.pn(17, 6, rng)
    yield "pnf", hopsim.pnf(9, 14, rng), hopsim.pnf(9, 14, rng)
    yield "hccx", hopsim.hccx(3, 10, 2), hopsim.hccx(3, 10, 1)
    yield "hccsx", hopsim.hccsx(2, 16, 4), hopsim.hccsx(2, 16, 9)
    yield "families mixed", hopsim.hcc(16, 2), hopsim.pn(30, 4, rng)
    yield "welch-costas", hopsim.welch_costas(13, 2), hopsim.welch_costas(13, 6)
    yield "empty columns", random_code(rng, 40, 9, 0.4), random_code(rng, 25, 9, 0.6)
    yield "no pulse at all", hopsim.hcc(4, 0), hopsim.hcc(10, 1)
    yield "one slot", random_code(rng, 30, 1), random_code(rng, 12, 1, 0.3)
    yield "one column", random_code(rng, 1, 5), random_code(rng, 20, 8)
    yield "one column each", hopsim.Code([0], 1), hopsim.Code([0], 1)
    yield "unequal sizes", random_code(rng, 5, 5), random_code(rng, 7, 3)
    yield "tall and flat", random_code(rng, 3, 400), random_code(rng, 300, 2)
    yield "long", random_code(rng, 700, 60, 0.1), random_code(rng, 500, 90, 0.1)


def periodic_pairs(rng):
    yield "hcc", hopsim.hcc(10, 3), hopsim.hcc(10, 7)
    yield "hcc self", hopsim.hcc(28, 5), hopsim.hcc(28, 5)
    yield "hccx and pn", hopsim.hccx(3, 10, 2), hopsim.pn(30, 10, rng)
    yield "empty columns", random_code(rng, 40, 9, 0.4), random_code(rng, 40, 5, 0.6)
    yield "no pulse at all", hopsim.hcc(10, 0), hopsim.hcc(10, 1)
    yield "one column each", random_code(rng, 1, 3), random_code(rng, 1, 4)
    yield "one slot", random_code(rng, 30, 1, 0.3), random_code(rng, 30, 1)
    yield "tall", random_code(rng, 6, 400), random_code(rng, 6, 300)
    yield "long", random_code(rng, 700, 60, 0.1), random_code(rng, 700, 90, 0.1)


def pairs(rng):
    """Every pair aperiodic, then the pairs of one period with periodic hits."""
    yield from ((name, a, b, False) for name, a, b in aperiodic_pairs(rng))
    yield from ((f"periodic {name}", a, b, True) for name, a, b in periodic_pairs(rng))


CASES = list(pairs(np.random.default_rng(11)))


@pytest.mark.parametrize("name, a, b, periodic", CASES, ids=[case[0] for case in CASES])
def test_hit_matrix_and_figures_equal_the_histogram(name, a, b, periodic):
    expected = oracle_matrix(a.hop_values, a.slots, b.hop_values, b.slots, periodic)
    matrix = hopsim.hit_matrix(a, b, periodic=periodic)
    assert matrix.dtype == np.int32
    width = a.period if periodic else a.period + b.period - 1
    assert matrix.shape == (a.slots + b.slots - 1, width)
    np.testing.assert_array_equal(matrix, expected)
    stats = hopsim.hit_stats(a, b, periodic=periodic)
    assert tuple(stats) == oracle_figures(expected)
    assert type(stats.maximum) is int and type(stats.mean) is float
    table = hopsim.hit_table([a, b], [b, a], periodic=periodic)
    assert (table.maximum[0, 0], table.submaximum[0, 0], table.mean[0, 0]) == tuple(stats)
    vertical, horizontal = hopsim.shifts(a, b, periodic=periodic)
    assert (len(vertical), len(horizontal)) == matrix.shape


@pytest.mark.parametrize("threads", [1, 4])
def test_a_large_hit_matrix_equals_the_direct_enumeration_on_one_thread_and_many(threads):
    # Codes of a thousand columns and more; beyond four million pulse pairs the matrix is cut
    # into pieces for several threads.  In a process of its own, whose OpenMP setting is
    # `threads`; codes with empty columns, aperiodic and periodic.
    script = """
import numpy as np
import hopsim
from conftest import oracle_matrix
rng = np.random.default_rng(5)
def code(period, slots, empty):
    hops = rng.integers(0, slots, size=period)
    hops[rng.random(period) < empty] = -1
    return hopsim.Code(hops, slots)
pairs = [(hopsim.hcc(1018, 3), hopsim.hcc(1018, 400), False),
         (code(2600, 40, 0.1), code(2000, 30, 0.0), False),
         (code(2300, 50, 0.0), code(2300, 20, 0.05), True)]
for a, b, periodic in pairs:
    expected = oracle_matrix(a.hop_values, a.slots, b.hop_values, b.slots, periodic)
    print(np.array_equal(hopsim.hit_matrix(a, b, periodic=periodic), expected))
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         cwd=os.path.dirname(__file__),
                         env=dict(os.environ, OMP_NUM_THREADS=str(threads),
                                  PYTHONPATH=os.pathsep.join(sys.path)))
    assert (run.returncode, run.stdout.split()) == (0, ["True"] * 3), run.stderr


def test_shift_axes_and_the_zero_shift():
    a = hopsim.Code([0, 2, -1], 3)
    b = hopsim.Code([1, 1], 2)
    vertical, horizontal = hopsim.shifts(a, b)
    matrix = hopsim.hit_matrix(a, b)
    assert vertical.tolist() == [-1, 0, 1, 2] and horizontal.tolist() == [-1, 0, 1, 2]
    assert matrix.shape == (len(vertical), len(horizontal))
    # b moved h frames later and v slots higher: its pulse (1, 0) lands on a's (2, 1)
    # at h = 1, v = 1; the zero shift is at [b.slots - 1, b.period - 1] and has no hit.
    assert matrix[list(vertical).index(1), list(horizontal).index(1)] == 1
    assert matrix[b.slots - 1, b.period - 1] == 0


def test_an_auto_hit_matrix_peaks_at_the_pulses_in_the_centre():
    code = hopsim.hcc(22, 9)
    matrix = hopsim.hit_matrix(code, code)
    assert matrix[21, 21] == 22 == hopsim.hit_stats(code, code).maximum
    np.testing.assert_array_equal(matrix, matrix[::-1, ::-1])


def test_periodic_shifts_wrap_the_time_and_not_the_slots():
    a = hopsim.Code([0, -1, 2], 3)
    b = hopsim.Code([-1, -1, 1], 2)
    matrix = hopsim.hit_matrix(a, b, periodic=True)
    # b's pulse (column 2, slot 1) moved one frame later wraps to column 0, where a's pulse
    # sits one slot lower: time shift 1, slot shift -1 (row 0).  Moved two frames it lands on
    # column 1, which a leaves empty; at shift 0 it meets a's slot 2 one slot higher.
    assert matrix.tolist() == [[0, 1, 0], [0, 0, 0], [1, 0, 0], [0, 0, 0]]


@pytest.mark.parametrize("call", [
    lambda a, b: hopsim.hit_matrix(a, b, periodic=True),
    lambda a, b: hopsim.hit_stats(a, b, periodic=True),
    lambda a, b: hopsim.hit_table([a], [b], periodic=True),
    lambda a, b: hopsim.shifts(a, b, periodic=True),
])
def test_periodic_hits_of_two_periods_are_refused(call):
    with pytest.raises(ValueError, match="one period, not 4 and 10"):
        call(hopsim.hcc(4, 1), hopsim.hcc(10, 1))


@pytest.mark.parametrize("p", [7, 13, 19, 31, 37, 43, 61])
def test_hyperbolic_families_of_primes_3m_plus_1_are_full_with_two_hits_at_most(p):
    family = hopsim.hcc_family(p - 1)
    assert [code.index for code in family] == list(range(1, p))
    for code in family:
        assert sorted(code.hop_values.tolist()) == list(range(p - 1))
    table = hopsim.hit_table(family)
    off_zero = table.maximum.copy()
    np.fill_diagonal(off_zero, table.submaximum.diagonal())
    assert off_zero.max() <= 2
    assert (table.maximum.diagonal() == p - 1).all()
