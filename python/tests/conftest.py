"""The independent oracle of the package's tests: hits counted as a histogram of all pulse
pairs, with nothing of the library in it."""

import os
import signal
import threading
import time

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


def threads_now():
    """The ids of this process's threads."""
    return set(os.listdir("/proc/self/task"))


def call_threads_now():
    """The ids of the threads the package starts for a call of its own (named "hopsim call"),
    not those of the library's pool, which start when the pool sees fit and stay."""
    named = set()
    for tid in threads_now():
        try:
            with open(f"/proc/self/task/{tid}/comm") as comm:
                if comm.read().strip() == "hopsim call":
                    named.add(tid)
        except OSError:
            pass  # a thread that ended meanwhile
    return named


class NewThreads:
    """While it is entered, a thread of its own looks at this process's threads for one the
    process did not have before: the package's own thread of a call, which lives only while
    the call computes (it joins it before it returns).  `seen` tells whether one was seen,
    `most` the most threads at once; `then` (if any) is called once, on the first one seen.

    A look that sees one is a point the package's call reports by itself, however fast or
    loaded the machine: seen there, the call was computing, with the GIL released."""

    def __init__(self, then=None):
        self.then = then
        self.seen = False
        self.most = 0
        self._over = False
        self._looker = None

    def _look(self, ready):
        before = call_threads_now()
        self.most = len(threads_now())
        ready.set()
        while not self._over:
            self.most = max(self.most, len(threads_now()))
            now = call_threads_now()
            if not self.seen and not now <= before:
                self.seen = True
                if self.then is not None:
                    self.then()
                    return
            # A look takes microseconds; between two, the cores are the call's.
            time.sleep(0.001)

    def __enter__(self):
        ready = threading.Event()
        self._looker = threading.Thread(target=self._look, args=(ready,), daemon=True)
        self._looker.start()
        ready.wait()
        return self

    def __exit__(self, *exception):
        self._over = True
        self._looker.join()
        return False


def ctrl_c():
    """What a Ctrl-C at the terminal does to this process."""
    os.kill(os.getpid(), signal.SIGINT)


def ctrl_c_once_computing():
    """Ctrl-C the moment the package's call is seen computing (a NewThreads)."""
    return NewThreads(then=ctrl_c)
