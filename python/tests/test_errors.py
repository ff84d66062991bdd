"""Every failure of the library is an exception, and nothing prints unless asked."""

import os
import pathlib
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
    (lambda: hopsim.monocycle(0, -1, 1), ValueError, "at least one sample, not 0"),
    (lambda: hopsim.correlate([], [1.0]), ValueError, "x must hold at least one chip"),
    (lambda: hopsim.signal(np.ones(2**16, np.float32), hopsim.monocycle(2**16, -1, 1)),
     OverflowError, "the samples of a signal is 4294967296, outside the int range"),
    (lambda: hopsim.hit_table([hopsim.hcc(4, 1)], threads=0), ValueError, "threads must be at least 1"),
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
    # 6 GiB hit matrix, and a code whose hop values alone need 4 GiB, are exhausted memory.
    script = """
import resource
import hopsim
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
a = hopsim.Code([0, 1], 2**28 - 1)
print(tuple(hopsim.hit_stats(a, a)))
print(hopsim.hit_table([a, a], threads=2).maximum.tolist())
for call in (lambda: hopsim.hit_matrix(a, a), lambda: hopsim.hcc(2**30 + 2, 1)):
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
        0, [str((2, 1, 4 / 3)), "[[2, 2], [2, 2]]", "MemoryError", "MemoryError", "4"]), run.stderr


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
