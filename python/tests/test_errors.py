"""Every failure of the library is an exception, and nothing prints unless asked."""

import os
import subprocess
import sys

import numpy as np
import pytest

import hopsim


@pytest.mark.parametrize("call, error, text", [
    (lambda: hopsim.hcc(4, 5), ValueError, "(parameter>=0)&&(parameter<=period_and_hops)"),
    (lambda: hopsim.hcc(4, -1), ValueError, "(parameter>=0)&&(parameter<=period_and_hops)"),
    (lambda: hopsim.hcc(6, 1), ValueError, "no full hyperbolic congruence code"),
    (lambda: hopsim.hccx(2, 7, 1), ValueError, "no full hyperbolic congruence code"),
    (lambda: hopsim.pnf(5, 4, seed=1), ValueError, "hops>=period"),
    (lambda: hopsim.pnf(5, 4), ValueError, "hops>=period"),
    (lambda: hopsim.hccx(0, 4, 1), ValueError, "multiplicity"),
    (lambda: hopsim.pn(0, 3, seed=1), ValueError, "period"),
    (lambda: hopsim.Code([], 3), ValueError, "at least one column"),
    (lambda: hopsim.Code([0, 1], 0), ValueError, "at least one column"),
    (lambda: hopsim.Code([[0, 1]], 2), ValueError, "one-dimensional"),
    (lambda: hopsim.Code([0], 2**29), ValueError, "2^29"),
    (lambda: hopsim.hcc(2**40, 1), OverflowError, "int range"),
    (lambda: hopsim.Code([0], 2**33), OverflowError, "int range"),
    (lambda: hopsim.hccx(2**20, 2**12, 1), OverflowError, "int range"),
    (lambda: hopsim.monocycle(0, -1, 1), ValueError, "sample"),
    (lambda: hopsim.correlate([], [1.0]), ValueError, "chip"),
])
def test_failures_raise_with_their_reason(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert text in str(raised.value)


def test_nothing_prints_unless_trace_is_asked_for(capfd):
    code = hopsim.hcc(10, 3)
    hopsim.hit_table(hopsim.hcc_family(10), threads=2)
    hopsim.hit_matrix(code, code)
    hopsim.sweep_multiplicity(10, 2)
    with pytest.raises(ValueError):
        hopsim.hcc(6, 1)  # whose explanation the console prints
    assert capfd.readouterr() == ("", "")
    hopsim.set_trace(True)
    try:
        hopsim.hcc(4, 1)
    finally:
        hopsim.set_trace(False)
    assert "HopCode(4, 4)\nHyperHopCode(4, 1)\n" in capfd.readouterr().out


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
    # 6 GiB hit matrix, and a code whose hop values alone need 4 GiB, are exhausted memory.
    script = """
import resource
import hopsim
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
a = hopsim.Code([0, 1], 2**28 - 1)
print(tuple(hopsim.hit_stats(a, a)))
print(hopsim.hit_table([a, a], threads=2).maximum.tolist())
for call in (lambda: hopsim.hit_matrix(a, a), lambda: hopsim.hcc(2**30, 1)):
    try:
        call()
        print("computed")
    except MemoryError:
        print("MemoryError")
print(hopsim.hit_stats(hopsim.hcc(4, 1), hopsim.hcc(4, 1)).maximum)
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert (run.returncode, run.stdout.splitlines()) == (
        0, [str((2, 1, 4 / 3)), "[[2, 2], [2, 2]]", "MemoryError", "MemoryError", "4"]), run.stderr
