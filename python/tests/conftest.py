"""The independent oracle of the package's tests: hits counted as a histogram of all pulse
pairs, with nothing of the library in it."""

import numpy as np
import pytest


def pulses(hops, slots):
    """The (column, slot) of every pulse: the hop values inside the slots."""
    hops = np.asarray(hops, dtype=np.int64)
    columns = np.nonzero((hops >= 0) & (hops < slots))[0]
    return columns, hops[columns]


def oracle_matrix(hops_a, slots_a, hops_b, slots_b):
    """Every pulse pair (a at (r, c), b at (r', c')) is one hit at the shift (r - r', c - c')."""
    columns_a, rows_a = pulses(hops_a, slots_a)
    columns_b, rows_b = pulses(hops_b, slots_b)
    matrix = np.zeros((slots_a + slots_b - 1, len(hops_a) + len(hops_b) - 1), dtype=np.int64)
    vertical = (rows_a[:, None] - rows_b[None, :]).ravel() + slots_b - 1
    horizontal = (columns_a[:, None] - columns_b[None, :]).ravel() + len(hops_b) - 1
    np.add.at(matrix, (vertical, horizontal), 1)
    return matrix


def oracle_periodic_matrix(hops_a, slots_a, hops_b, slots_b):
    """The same pulse pairs with the time shift taken modulo the common period np: a pulse of
    a in column c and one of b in column c' meet at time shift (c - c') mod np, column 0 ... np - 1
    (b moved that many frames later, wrapping around), and at the slot shift r - r' as above."""
    period = len(hops_a)
    assert len(hops_b) == period
    columns_a, rows_a = pulses(hops_a, slots_a)
    columns_b, rows_b = pulses(hops_b, slots_b)
    matrix = np.zeros((slots_a + slots_b - 1, period), dtype=np.int64)
    vertical = (rows_a[:, None] - rows_b[None, :]).ravel() + slots_b - 1
    horizontal = (columns_a[:, None] - columns_b[None, :]).ravel() % period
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
