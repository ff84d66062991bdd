"""The pair table: figures, threads, the released GIL, progress and Ctrl-C, sweeps, memory."""

import os
import re

import numpy as np
import pytest

import hopsim
from conftest import (NewThreads, ctrl_c_once_computing, oracle_figures, oracle_matrix,
                      threads_now)


@pytest.fixture(scope="module")
def mixed():
    rng = np.random.default_rng(2)
    rows = hopsim.hcc_family(10) + [hopsim.pn(14, 4, rng), hopsim.Code([-1, 3, 0], 5)]
    columns = hopsim.hccx_family(2, 10) + [hopsim.pnf(6, 9, rng), hopsim.hcc(10, 3)]
    return rows, columns


def test_the_table_holds_the_figures_of_every_pair(mixed):
    rows, columns = mixed
    table = hopsim.hit_table(rows, columns, threads=3)
    assert [a.dtype for a in table] == [np.int32, np.int32, np.float64]
    assert all(a.shape == (len(rows), len(columns)) for a in table)
    for i, a in enumerate(rows):
        for j, b in enumerate(columns):
            figures = oracle_figures(oracle_matrix(a.hop_values, a.slots, b.hop_values, b.slots))
            assert (table.maximum[i, j], table.submaximum[i, j], table.mean[i, j]) == figures


def test_the_auto_table_is_the_table_of_a_list_against_itself(mixed):
    rows, _ = mixed
    auto = hopsim.hit_table(rows)
    for a, b in zip(auto, hopsim.hit_table(rows, list(rows))):
        np.testing.assert_array_equal(a, b)
    stats = [[hopsim.hit_stats(a, b) for b in rows] for a in rows]
    np.testing.assert_array_equal(auto.mean, [[s.mean for s in line] for line in stats])


@pytest.mark.parametrize("periodic", [False, True])
def test_swapped_and_mirrored_pairs_hold_their_own_figures(periodic):
    # The engine computes one pair of each class of swapped and mirrored pairs: a list with
    # every code's reversal and a repeated code holds all three kinds.
    rng = np.random.default_rng(3)
    codes = [hopsim.pn(12, 5, rng), hopsim.Code([0, -1, 3, 3, 1, -1, 2, 0, 4, 4, 1, 2], 5)]
    codes += [hopsim.Code(code.hop_values[::-1], 5) for code in codes] + [codes[0]]
    table = hopsim.hit_table(codes, threads=2, periodic=periodic)
    for i, a in enumerate(codes):
        for j, b in enumerate(codes):
            expected = oracle_figures(oracle_matrix(a.hop_values, a.slots, b.hop_values, b.slots,
                                                    periodic))
            assert (table.maximum[i, j], table.submaximum[i, j], table.mean[i, j]) == expected


def test_one_thread_and_many_give_identical_tables():
    codes = hopsim.hcc_family(28) + hopsim.pnf_family(5, 28, 28, seed=9)
    one = hopsim.hit_table(codes, threads=1)
    many = hopsim.hit_table(codes, threads=8)
    for a, b in zip(one, many):
        assert a.tobytes() == b.tobytes()


def test_empty_lists_give_empty_tables():
    table = hopsim.hit_table([], [hopsim.hcc(4, 1)])
    assert table.maximum.shape == (0, 1)


def long_table():
    return hopsim.hcc_family(490)


def test_another_thread_runs_while_a_table_computes():
    # The table holds the GIL only between waits: another thread runs Python while the
    # table's threads compute (they live only inside the call).
    with NewThreads() as watch:
        hopsim.hit_table(hopsim.hcc_family(226), threads=2)
    assert watch.seen


def test_the_progress_bar_scales_its_counts_and_rate(capsys):
    pytest.importorskip("tqdm")
    hopsim.hit_table(hopsim.hcc_family(112), threads=2, progress=True)
    bar = capsys.readouterr().err
    # 12 544 pairs read 12.5k, and their rate (millions a second) at most three digits before
    # its point and a prefix: "183.59Mpair/s", not "183585168.18pair/s".
    assert "12.5k/12.5k" in bar, bar
    assert re.search(r"[ ,]\d{1,3}(\.\d+)?[kMG]?pair/s", bar), bar


@pytest.mark.parametrize("progress", [1, 0, 1.0, "yes"])
def test_progress_is_a_callable_or_a_bool(progress):
    with pytest.raises(TypeError, match="progress must be a callable"):
        hopsim.hit_table(hopsim.hcc_family(4), progress=progress)


def test_progress_reaches_every_pair():
    seen = []
    codes = hopsim.hcc_family(112)
    hopsim.hit_table(codes, threads=2, progress=lambda done, total: seen.append((done, total)))
    assert seen and seen[-1] == (112 * 112, 112 * 112)
    assert [done for done, _ in seen] == sorted(done for done, _ in seen)


# A long table and a long sweep (seconds on two threads), each as a callable(progress).
LONG_RUNS = {
    "table": lambda progress: hopsim.hit_table(long_table(), threads=2, progress=progress),
    "sweep": lambda progress: hopsim.sweep_hops(400, 491, threads=2, progress=progress),
}


@pytest.mark.parametrize("run", LONG_RUNS.values(), ids=LONG_RUNS.keys())
def test_a_failing_progress_callback_stops_the_run(run):
    calls = []

    def fail(done, total):
        calls.append(done)
        raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        run(fail)
    assert len(calls) == 1


@pytest.mark.parametrize("run", LONG_RUNS.values(), ids=LONG_RUNS.keys())
def test_ctrl_c_stops_a_long_run(run):
    with pytest.raises(KeyboardInterrupt):
        with ctrl_c_once_computing() as watch:
            run(None)
    assert watch.seen
    # The module still works after the interrupted run.
    assert hopsim.hit_table(long_table()[:2], threads=2).maximum[0, 0] == 490


@pytest.mark.parametrize("compute", [hopsim.hit_stats, hopsim.hit_matrix,
                                     lambda a, b: hopsim.hit_stats(a, b, periodic=True),
                                     lambda a, b: hopsim.hit_table([a], [b])])
def test_ctrl_c_stops_a_long_pair(compute):
    # 2^36 pulse pairs: many seconds on every core of any machine, Ctrl-C as soon as the
    # pair is seen computing.
    rng = np.random.default_rng(8)
    a, b = hopsim.pn(2**18, 8, rng), hopsim.pn(2**18, 8, rng)
    with pytest.raises(KeyboardInterrupt):
        with ctrl_c_once_computing() as watch:
            compute(a, b)
    assert watch.seen


@pytest.mark.parametrize("threads, error", [(0, ValueError), (-1, ValueError),
                                            (-10**30, ValueError), (1.5, TypeError),
                                            (True, TypeError), ("2", TypeError)])
def test_threads_must_be_a_positive_whole_number(threads, error):
    with pytest.raises(error):
        hopsim.hit_table([hopsim.hcc(4, 1)], threads=threads)


def test_more_threads_than_cores_are_all_cores():
    # Counted all along each table, by a thread of the test's own: the binding's thread
    # and the engine's beside the threads there were before.
    for asked in (10**6, 10**30):
        with NewThreads() as watch:
            before = len(threads_now())
            hopsim.hit_table(hopsim.hcc_family(346), threads=asked)
        assert watch.seen
        assert watch.most <= before + len(os.sched_getaffinity(0)) + 1


def test_rows_must_be_codes():
    with pytest.raises(TypeError):
        hopsim.hit_table([hopsim.hcc(4, 1), [0, 1]])


@pytest.mark.parametrize("periodic", [False, True])
def test_sweeps_average_every_ordered_pair(periodic):
    sweep = hopsim.sweep_hops(1, 20, periodic=periodic)
    assert sweep.primes.tolist() == [5, 11, 17] and sweep.hops.tolist() == [4, 10, 16]
    for k, p in enumerate(sweep.primes):
        table = hopsim.hit_table(hopsim.hcc_family(int(p) - 1), periodic=periodic)
        assert sweep.maximum[k] == table.maximum.mean()
        assert sweep.submaximum[k] == table.submaximum.mean()
        assert sweep.mean[k] == pytest.approx(table.mean.mean(), rel=1e-12)
    multiplicity = hopsim.sweep_multiplicity(10, 8, periodic=periodic)
    for k, m in enumerate(multiplicity.multiplicity):
        table = hopsim.hit_table(hopsim.hccx_family(int(m), 10), periodic=periodic)
        assert multiplicity.maximum[k] == table.maximum.mean()
    assert multiplicity.multiplicity.tolist() == [1, 2, 3, 4, 5]
    assert multiplicity.codes.tolist() == [10, 5, 3, 2, 2]
    assert multiplicity.period.tolist() == [10, 20, 30, 40, 50]
    assert hopsim.sweep_hops(479, 479).primes.size == 0


def test_a_sweep_reports_progress_over_all_its_pairs():
    seen = []
    hopsim.sweep_hops(1, 20, progress=lambda done, total: seen.append((done, total)))
    assert seen[-1] == (16 + 100 + 256, 16 + 100 + 256)


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_repeated_calls_do_not_grow_memory():
    rng = np.random.default_rng(4)
    a, b = hopsim.pn(300, 300, rng), hopsim.pn(300, 300, rng)
    family = hopsim.hcc_family(28)

    def work():
        hopsim.hit_matrix(a, b)  # 599 x 599 counts: 1.4 MB each time
        hopsim.hit_stats(a, b)
        hopsim.hit_table(family, threads=2)
        hopsim.pn(500, 50, rng).chips()
        hopsim.correlate(a.chips()[:3000], b.chips()[:3000])

    for _ in range(20):
        work()
    before = resident_bytes()
    for _ in range(200):
        work()
    assert resident_bytes() - before < 32 * 2**20
