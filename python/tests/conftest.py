"""The independent oracle of the package's tests: hits counted as a histogram of all pulse
pairs, with nothing of the library in it."""

import numpy as np
import pytest


def pulses(hops, slots):
    """The (column, slot) of every pulse: the hop values inside the slots."""
    hops = np.asarray(hops, dtype=np.int64)
    columns = np.nonzero((hops >= 0) & (hops < slots))[0]
    return columns, hops[columns]


def oracle_matrix(hops_a, slots_a, hops_b, slots_b, periodic=False):
    """Every pulse pair (a at (r, c), b at (r', c')) is one hit at the shift (r - r', c - c').

    Periodic (both codes of one period np), the time shift is taken modulo np: the pair meets
    at column (c - c') mod np, b moved that many frames later and wrapped around; the slot
    shift r - r' never wraps."""
    columns_a, rows_a = pulses(hops_a, slots_a)
    columns_b, rows_b = pulses(hops_b, slots_b)
    period = len(hops_a)
    if periodic:
        assert len(hops_b) == period
    width = period if periodic else period + len(hops_b) - 1
    matrix = np.zeros((slots_a + slots_b - 1, width), dtype=np.int64)
    vertical = (rows_a[:, None] - rows_b[None, :]).ravel() + slots_b - 1
    horizontal = (columns_a[:, None] - columns_b[None, :]).ravel()
    horizontal = horizontal % period if periodic else horizontal + len(hops_b) - 1
    np.add.at(matrix, (vertical, horizontal), 1)
    return matrix


def oracle_figures(matrix):
    """Maximum, the largest count strictly below it (0 if none), mean of the non-zero counts."""
    values = np.asarray(matrix).ravel()
    maximum = int(values.max())
    below = values[values < maximum]
    submaximum = int(below.max()) if below.size else 0
    nonzero = np.count_nonzero(values)
    mean = int(values.sum()) / nonzero if nonzero else 0.0
    return maximum, submaximum, mean


@pytest.fixture
def rng():
    return np.random.default_rng(20261231)
