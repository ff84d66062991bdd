"""Codes: construction, the views of a code, and the classic constructions."""

import pickle
import re
import subprocess
import sys
import threading

import numpy as np
import pytest

import hopsim
from conftest import oracle_matrix


@pytest.mark.parametrize("code, hops", [
    (hopsim.hcc(4, 1), [0, 2, 1, 3]),
    (hopsim.hcc(4, 2), [1, 0, 3, 2]),
    (hopsim.hcc(10, 3), [2, 6, 0, 8, 4, 5, 1, 9, 3, 7]),
    (hopsim.hcc(4, 0), [-1, -1, -1, -1]),
    # Block k of an extended code is the hyperbolic code of parameter a + k * (p // m).
    (hopsim.hccx(2, 4, 1), [0, 2, 1, 3] + [2, 3, 0, 1]),
])
def test_family_codes_have_their_hop_values(code, hops):
    assert code.hop_values.tolist() == hops


def test_shift_extended_blocks_rotate_and_rise():
    base = hopsim.hcc(10, 3).hop_values
    code = hopsim.hccsx(3, 10, 3)
    blocks = code.hop_values.reshape(3, 10)
    for q in range(3):
        assert blocks[q].tolist() == [(base[(r + q) % 10] + (q > 0)) % 10 for r in range(10)]


def test_a_code_keeps_its_hop_values_and_labels():
    code = hopsim.Code(np.array([3, -1, 2, 0], dtype=np.int16), slots=4)
    assert code.hop_values.tolist() == [3, -1, 2, 0]
    assert (code.period, code.slots, code.family, code.index) == (4, 4, hopsim.Family.NONE, 0)


@pytest.mark.parametrize("hops, slots, error, text", [
    ([1, 2, 3, 10], 10, ValueError, "the hop value 10 of column 3 lies outside -1 ... 9"),
    ([0, -2], 3, ValueError, "the hop value -2 of column 1"),
    ([0, 2**40], 3, ValueError, "the hop value 1099511627776 of column 1"),
    (np.array([2**64 - 1], dtype=np.uint64), 3, ValueError, "column 0"),
    ([0.7, 2.9], 10, TypeError, "hop values must be integers, not float64"),
    (np.array([0, 1], dtype=np.float32), 10, TypeError, "float32"),
    ([True, False], 10, TypeError, "bool"),
    (["1", "2"], 10, TypeError, "<U1"),
    ("12", 10, TypeError, "hop values must be a sequence of integers, not str"),
    (5, 10, TypeError, "hop values must be a sequence of integers, not int"),
    ([0, "1"], 10, TypeError, "<U21"),
    ([0, None], 10, TypeError, "a hop value must be an integer, not NoneType"),
    ([0, 2**70], 10, OverflowError, "a hop value 1180591620717411303424 is outside the 64-bit"),
    ([0, 1], 2.0, TypeError, "slots must be an integer, not float 2.0"),
    ([0, 1], True, TypeError, "slots must be an integer, not bool True"),
    ([0, 1], "2", TypeError, "slots must be an integer, not str '2'"),
])
def test_codes_take_integers_inside_their_slots_only(hops, slots, error, text):
    with pytest.raises(error, match=re.escape(text)):
        hopsim.Code(hops, slots)


@pytest.mark.parametrize("build, text", [
    (lambda: hopsim.hcc(4.0, 1), "period must be an integer, not float 4.0"),
    (lambda: hopsim.hcc(4, True), "index must be an integer, not bool True"),
    (lambda: hopsim.hccx("2", 4, 1), "multiplicity must be an integer, not str '2'"),
    (lambda: hopsim.hccsx(2, 4, 1.0), "index must be an integer"),
    (lambda: hopsim.pn(10.0, 4), "period must be an integer"),
    (lambda: hopsim.pnf(4, 4.5, seed=1), "slots must be an integer"),
    (lambda: hopsim.pn_family(2.0, 4, 4), "count must be an integer"),
    (lambda: hopsim.hccx_family(2, 4.0), "period must be an integer"),
    (lambda: hopsim.linear_congruence(5.0, 1), "p must be an integer"),
    (lambda: hopsim.welch_costas(7, True), "g must be an integer"),
    (lambda: hopsim.hit_table([hopsim.hcc(4, 1)], threads=1.5), "threads must be an integer"),
    (lambda: hopsim.hit_table([hopsim.hcc(4, 1)], threads=True), "threads must be an integer"),
])
def test_family_builders_take_integers_only(build, text):
    with pytest.raises(TypeError, match=re.escape(text)):
        build()


def test_a_code_from_its_grid_and_its_numpy_views():
    code = hopsim.Code([2, -1, 0, 1], 3)
    assert hopsim.Code.from_grid(code.grid()) == code
    assert hopsim.Code.from_grid(code.grid().astype(bool)) == code
    assert len(code) == 4
    columns, slots = code.pulses
    assert columns.tolist() == [0, 2, 3] and slots.tolist() == [2, 0, 1]
    assert np.asarray(code).tolist() == [2, -1, 0, 1] and np.asarray(code).dtype == np.int32
    assert np.asarray(code, dtype=np.int64).dtype == np.int64


@pytest.mark.parametrize("grid, error, text", [
    ([[1, 0], [1, 0]], ValueError, "column 0 of the grid holds more than one pulse"),
    ([[2, 0]], ValueError, "a grid holds 0 and 1, not 2 (slot 0, column 0)"),
    ([1, 0], ValueError, "two dimensions"),
    ([[0.0, 1.0]], TypeError, "float64"),
])
def test_a_grid_is_refused_unless_0_1_with_one_pulse_a_column(grid, error, text):
    with pytest.raises(error, match=re.escape(text)):
        hopsim.Code.from_grid(grid)


def test_views_have_their_documented_shapes_and_types():
    code = hopsim.Code([1, -1, 0], slots=2)
    assert code.hop_values.dtype == np.int32 and not code.hop_values.flags.writeable
    with pytest.raises(ValueError):
        code.hop_values[0] = 0
    grid = code.grid()
    assert grid.dtype == np.uint8 and grid.shape == (2, 3)
    assert grid.tolist() == [[0, 0, 1], [1, 0, 0]]  # row 0 is slot 0
    chips = code.chips()
    assert chips.dtype == np.float32
    assert chips.tolist() == [0, 1, 0, 0, 1, 0]  # frame c holds `slots` chips


def test_equality_hash_and_repr():
    a = hopsim.hcc(4, 1)
    same = hopsim.Code(a.hop_values, 4)
    assert a == same and hash(a) == hash(same)
    assert a != hopsim.hcc(4, 2) and a != hopsim.Code(a.hop_values, 5)
    assert repr(a) == "Code([0, 2, 1, 3], slots=4, family=HCC, index=1)"
    assert eval(repr(same), {"Code": hopsim.Code}) == same


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_every_pickle_protocol_keeps_the_code_and_its_labels(protocol):
    for code in (hopsim.hccx(2, 10, 3), hopsim.hcc(4, 0), hopsim.Code([2, -1], 3)):
        copy = pickle.loads(pickle.dumps(code, protocol=protocol))
        assert copy == code and (copy.family, copy.index) == (code.family, code.index)


class Forged:
    """Pickles as a code whose state holds anything."""

    def __init__(self, state):
        self.state = state

    def __reduce__(self):
        return hopsim._restore_code, self.state


@pytest.mark.parametrize("state, error", [
    ((None, 5, 0, 0), TypeError),
    (("abc", 5, 0, 0), TypeError),
    (((0, 1), 5, 99, 0), ValueError),
    (((0, 9), 5, 0, 0), ValueError),
    (((0, 1), None, 0, 0), TypeError),
    (((0, 1), 5, 0, 2**80), OverflowError),
])
def test_a_bad_pickled_state_raises(state, error):
    data = pickle.dumps(Forged(state))
    with pytest.raises(error):
        pickle.loads(data)


def test_codes_are_immutable():
    code = hopsim.hcc(4, 1)
    with pytest.raises(AttributeError):
        code.period = 5
    with pytest.raises(AttributeError):
        code.extra = 1


@pytest.mark.parametrize("build", [hopsim.pn, hopsim.pnf])
def test_pseudo_random_codes_repeat_with_a_seed(build):
    assert build(20, 30, seed=7) == build(20, 30, seed=7)
    assert build(20, 30, seed=7) != build(20, 30, seed=8)
    generator = np.random.default_rng(5)
    first, second = build(20, 30, generator), build(20, 30, generator)
    again = np.random.default_rng(5)
    assert (first, second) == (build(20, 30, again), build(20, 30, again))
    assert first != second


def test_pseudo_random_draws_follow_the_scaled_rule(monkeypatch):
    # The draws a seed gives are the generator values r, each slot floor(slots * r / 2^31).
    values = np.random.default_rng(3).integers(0, 2**31, size=50, dtype=np.int64)
    assert hopsim.pn(50, 7, seed=3).hop_values.tolist() == (7 * values >> 31).tolist()
    full = hopsim.pnf(12, 12, seed=4).hop_values
    assert sorted(full.tolist()) == list(range(12))


def test_two_threads_drawing_seeded_codes_get_the_codes_of_each_alone():
    # Each seeded code draws from its own values: a thread drawing unseeded codes (the C
    # library's generator) and another drawing seeded ones at once change nothing.
    def seeded(start):
        return [hopsim.pnf(300, 400, seed=start + k).hop_values.tolist() for k in range(40)]

    alone = [seeded(0), seeded(100)]
    barrier = threading.Barrier(3)
    results = [None, None]

    def run(slot, start):
        barrier.wait()
        results[slot] = seeded(start)

    def unseeded():
        barrier.wait()
        for _ in range(40):
            hopsim.pn_family(3, 300, 50)

    threads = [threading.Thread(target=run, args=(0, 0)), threading.Thread(target=run, args=(1, 100)),
               threading.Thread(target=unseeded)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == alone


@pytest.mark.parametrize("draw", [
    lambda seed: hopsim.pn(64, 64, seed=seed).hop_values.tolist(),
    lambda seed: [code.hop_values.tolist() for code in hopsim.pnf_family(2, 32, 64, seed=seed)],
    lambda seed: hopsim.channel("802.15.3a", 1, seed=seed)[0].delays.tolist(),
], ids=["pn", "pnf_family", "channel"])
def test_a_seed_repeats_the_draws_and_none_draws_afresh(draw):
    assert draw(2**64 - 1) == draw(2**64 - 1)
    assert draw(None) != draw(None)


def test_an_unseeded_code_differs_from_process_to_process():
    # Fresh entropy, not an unseeded generator that starts every process alike.
    script = "import hopsim; print(hopsim.pn(64, 64).hop_values.tolist())"
    runs = [subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                           check=True).stdout for _ in range(2)]
    assert runs[0] != runs[1]


def test_families_hold_the_console_sizes():
    assert [c.index for c in hopsim.hcc_family(10)] == list(range(1, 11))
    assert [c.index for c in hopsim.hccx_family(3, 10)] == [1, 2, 3]
    assert all(c.period == 30 for c in hopsim.hccsx_family(3, 10))
    codes = hopsim.pn_family(4, 9, 5, seed=1)
    assert len(codes) == 4 and len(set(codes)) == 4


def off_centre_maximum(code):
    matrix = oracle_matrix(code.hop_values, code.slots, code.hop_values, code.slots)
    matrix[code.slots - 1, code.period - 1] = 0
    return matrix.max()


@pytest.mark.parametrize("p", [5, 7, 11, 13])
def test_welch_costas_arrays_are_costas_arrays(p):
    family = hopsim.welch_costas_family(p)
    assert [code.index for code in family] == [g for g in range(2, p)
                                              if len({pow(g, i, p) for i in range(p - 1)}) == p - 1]
    for code in family:
        assert sorted(code.hop_values.tolist()) == list(range(p - 1))
        assert off_centre_maximum(code) == 1


def test_welch_costas_hops_are_powers_of_the_root():
    assert hopsim.welch_costas(5, 2).hop_values.tolist() == [0, 1, 3, 2]
    assert hopsim.welch_costas(7, 3).hop_values.tolist() == [0, 2, 1, 5, 3, 4]


@pytest.mark.parametrize("degree, build, sidelobe", [
    (1, hopsim.linear_congruence, None),
    (2, hopsim.quadratic_congruence, 1),
    (3, hopsim.cubic_congruence, 2),
])
@pytest.mark.parametrize("p", [5, 11, 13])
def test_congruence_codes(degree, build, sidelobe, p):
    for a in range(1, p):
        code = build(p, a)
        assert code.hop_values.tolist() == [a * k**degree % p for k in range(p)]
        # Shifting by h frames changes a*k^n by a polynomial of degree n - 1 in k, so at most
        # n - 1 columns agree on a vertical shift (a line: all of them).
        if sidelobe is None:
            # The line of a = 1 meets itself on p - 1 columns one frame and one slot on.
            assert a != 1 or off_centre_maximum(code) == p - 1
        else:
            assert off_centre_maximum(code) <= sidelobe
    assert hopsim.congruence_family(p, degree) == [build(p, a) for a in range(1, p)]


@pytest.mark.parametrize("call", [
    lambda: hopsim.welch_costas(6, 5), lambda: hopsim.welch_costas(7, 2),
    lambda: hopsim.linear_congruence(9, 2), lambda: hopsim.quadratic_congruence(7, 7),
    lambda: hopsim.congruence_family(7, 4),
])
def test_classic_constructions_refuse_what_they_do_not_define(call):
    with pytest.raises(ValueError):
        call()


@pytest.mark.parametrize("module", ["hopsim", "hopsim.codes", "hopsim.constructions",
                                    "hopsim.hits", "hopsim.sequences", "hopsim.sweeps"])
def test_the_docstring_examples_run(module):
    import doctest
    import importlib

    result = doctest.testmod(importlib.import_module(module),
                             extraglobs={"hopsim": hopsim, "np": np})
    assert result.attempted > 0 and result.failed == 0


def test_the_codes_the_core_hands_out_are_the_package_codes_and_free_their_code(capfd):
    # Traced, every code built says so and so does every code freed: the objects handed out
    # own their codes, each freed once with its object.
    hopsim.set_trace(True)
    try:
        codes = (hopsim.hcc_family(4) + hopsim.hccx_family(2, 4) + [hopsim.welch_costas(7, 3)]
                 + [hopsim.Code.from_grid(np.eye(3, dtype=int))])
        held = capfd.readouterr().out
        assert all(type(code) is hopsim.Code for code in codes)
        assert [code.label for code in codes[:5]] == ["HCC 1", "HCC 2", "HCC 3", "HCC 4", "HCCX 1"]
        del codes
        freed = capfd.readouterr().out
    finally:
        hopsim.set_trace(False)
    lines = held.splitlines()
    built = sum(line.startswith("HopCode(") for line in lines) - lines.count("~HopCode()")
    assert built == 4 + 2 + 1 + 1 and freed.splitlines() == ["~HopCode()"] * built
