"""The exact rate of a link against a direct enumeration of every chip delay and data bit, a
numerical integral over a continuous delay, and the simulation; its proved bound holds the truth."""

import importlib.util
import math

import numpy as np
import pytest

import hopsim
from conftest import ctrl_c_once_computing
from enumerated_link import EP, Enumerated, autocorrelation, q


@pytest.mark.parametrize("users, period, ns, modulation, powers, ebn0", [
    (2, 7, 2, "ppm", None, 7.0),
    (2, 10, 4, "ppm", None, 4.0),
    (2, 7, 2, "pam", [0.0, 3.0], 6.0),
    (2, 5, 3, "pam", [0.0, -2.0], 12.0),
    (2, 7, 2, "ppm", None, np.inf),
    (3, 7, 2, "ppm", [0.0, -2.0, 1.0], 9.0),
    (3, 5, 3, "pam", None, 12.0),
    (3, 7, 1, "pam", None, np.inf),
])
def test_chip_synchronous_rates_are_the_enumeration(users, period, ns, modulation, powers, ebn0):
    codes = hopsim.pn_family(users, period, 4, seed=3)
    truth = Enumerated([c.hop_values for c in codes], 4, ns, modulation,
                       powers_db=powers).ber(ebn0)
    exact = hopsim.link_ber_exact(codes, ebn0, pulses_per_bit=ns, chips_per_frame=4,
                                  modulation=modulation, synchronous=True, powers_db=powers,
                                  threads=2)
    assert exact.rel_error[0] <= 1e-6
    assert abs(exact.ber[0] - truth) <= exact.abs_error[0] + 1e-12 * truth, (exact.ber, truth)


@pytest.mark.parametrize("modulation", ["ppm", "pam"])
def test_two_asynchronous_users_are_the_integral_over_the_delay(modulation):
    """Two users, Ns = 1: the interferer's output is the response to its pulses near the
    template, integrated over its delay by a fine midpoint rule written here."""
    own, other = [0, 2, 1], [1, 0, 2]
    nc, ebn0 = 3, 5.0
    tf, delta = float(nc), 0.156
    big_b = math.pi / 0.28769999742507935 ** 2
    scale = 0.5 * math.sqrt(math.pi / big_b)

    def r(s):
        x = big_b * s * s
        return scale * (x * x - 3 * x + 0.75) * np.exp(-x)

    reach = math.sqrt(52 / big_b)
    pam = modulation == "pam"
    if pam:  # no shift: a one's pulse is negated
        delta = 0.0
        c = lambda s: np.where((s >= -reach) & (s <= reach), r(s), 0.0)
        energy = EP
    else:
        c = lambda s: np.where((s >= -reach) & (s <= delta + reach), r(s) - r(s - delta), 0.0)
        energy = 2 * (EP - autocorrelation(delta))
    sigma = math.sqrt(0.5 * EP / 10 ** (ebn0 / 10) * energy)
    mp = c(np.array(0.0))
    tail = lambda x: 0.5 * np.fromiter(map(math.erfc, (x / math.sqrt(2)).tolist()), float)
    steps = 3 * 60_000
    d = (np.arange(steps) + 0.5) * 3 * tf / steps
    total = 0.0
    for phase in range(3):
        template = own[phase]
        for bits in range(32):  # the data bits of the interferer's frames -4 ... 0
            y = np.zeros(steps)
            for m in range(-4, 1):
                bit = (bits >> (m + 4)) & 1
                sign = 1 - 2 * bit if pam else 1
                y += sign * c(d + m * tf + other[m % 3] + delta * bit - template)
            total += np.mean(tail((mp + y) / sigma) + tail((mp - y) / sigma)) / 32
    truth = total / (3 * 2)
    exact = hopsim.link_ber_exact([hopsim.Code(own, nc), hopsim.Code(other, nc)], ebn0,
                                  modulation=modulation, tolerance=1e-5, threads=2)
    assert exact.rel_error[0] <= 1e-5
    assert abs(exact.ber[0] - truth) <= exact.abs_error[0] + 1e-6 * truth, (exact.ber, truth)


@pytest.mark.parametrize("modulation, synchronous, ns, tolerance, powers", [
    ("ppm", True, 2, 1e-6, None), ("pam", True, 3, 1e-6, None), ("ppm", False, 2, 1e-6, None),
    ("pam", False, 1, 1e-6, None), ("pam", False, 2, 1e-6, [0.0, 3.0, -2.0]),
    ("ppm", False, 3, 1e-6, [0.0, -1.0, 4.0]),
])
def test_the_simulation_sees_the_exact_rate(modulation, synchronous, ns, tolerance, powers):
    codes = hopsim.hcc_family(10)[:3]
    points = [3.0, 6.0]
    exact = hopsim.link_ber_exact(codes, points, modulation=modulation, pulses_per_bit=ns,
                                  synchronous=synchronous, tolerance=tolerance, threads=2,
                                  powers_db=powers)
    simulated = hopsim.link_ber(codes, points, modulation=modulation, pulses_per_bit=ns,
                                synchronous=synchronous, bits=400_000, seed=4, threads=4,
                                powers_db=powers)
    for e in range(2):
        # Four standard errors of the simulated count around the proved interval.
        lo, hi = exact.ber[e] - exact.abs_error[e], exact.ber[e] + exact.abs_error[e]
        spread = 4 * math.sqrt(hi * (1 - hi) / simulated.bits[e])
        assert lo - spread <= simulated.ber[e] <= hi + spread, (exact.ber, simulated.ber)


@pytest.mark.parametrize("compute", [
    lambda threads: hopsim.link_ber_exact(hopsim.hcc_family(10)[:3], [3.0, np.inf],
                                          pulses_per_bit=2, synchronous=True, receivers="all",
                                          threads=threads),
    lambda threads: hopsim.link_ber_exact(hopsim.hcc_family(10)[:2], [6.0], tolerance=1e-3,
                                          threads=threads),
    lambda threads: hopsim.link_ber_random_codes(3, [3.0, 8.0], pulses_per_bit=3,
                                                 chips_per_frame=6, threads=threads),
])
def test_the_rates_are_the_same_bits_on_any_number_of_threads(compute):
    alone = compute(1)
    for threads in (2, 7):
        shared = compute(threads)
        assert np.array_equal(shared.ber, alone.ber) and np.array_equal(shared.abs_error,
                                                                        alone.abs_error)


def test_receivers_give_rows_with_their_mean_and_worst():
    codes = hopsim.hcc_family(10)[:3]
    every = hopsim.link_ber_exact(codes, [4.0, 8.0], pulses_per_bit=2, synchronous=True,
                                  receivers="all", powers_db=[0.0, 2.0, -1.0])
    assert every.ber.shape == (3, 2) and list(every.receivers) == [0, 1, 2]
    alone = hopsim.link_ber_exact([codes[2], codes[0], codes[1]], [4.0, 8.0], pulses_per_bit=2,
                                  synchronous=True, powers_db=[-1.0, 0.0, 2.0])
    assert np.allclose(every.ber[2], alone.ber, rtol=1e-9)
    assert every.ber[1, 0] < every.ber[0, 0] < every.ber[2, 0]  # the stronger suffer less
    assert np.array_equal(every.worst, every.ber.max(axis=0))
    assert every.settings["synchronous"] and every.settings["pulses_per_bit"] == 2


@pytest.mark.parametrize("suffix", [".csv", ".json"])
def test_exact_results_carry_their_settings_into_frames_and_files(tmp_path, suffix):
    codes = hopsim.hcc_family(10)[:2]
    given = hopsim.link_ber_exact(codes, [4.0, np.inf], synchronous=True, receivers="all",
                                  tolerance=1e-7)
    random = hopsim.link_ber_random_codes(2, [4.0, np.inf], chips_per_frame=4)
    assert dict(given.settings) == dict(
        made_by="link_ber_exact", version=hopsim.__version__, codes=["HCC 1", "HCC 2"],
        modulation="ppm", pulses_per_bit=1, chip_time=1.0, chips_per_frame=10, ppm_shift=0.156,
        synchronous=True, receivers=[0, 1], powers_db=None, tolerance=1e-7)
    assert random.settings["made_by"] == "link_ber_random_codes"
    assert random.settings["users"] == 2 and random.settings["chips_per_frame"] == 4
    assert "codes" not in random.settings
    for result in (given, random):
        path = tmp_path / f"{result.settings['made_by']}{suffix}"
        result.save(path)
        back = hopsim.LinkBERExact.load(path)
        assert dict(back.settings) == dict(result.settings)
        for name in result._fields:
            np.testing.assert_array_equal(getattr(back, name), getattr(result, name))
    if importlib.util.find_spec("pandas"):
        frame = given.to_pandas()
        assert list(frame.columns) == ["ebn0_db", "receiver", "ber", "abs_error", "rel_error"]
        assert frame["receiver"].tolist() == [0, 1, 0, 1]
        np.testing.assert_array_equal(frame["abs_error"], given.abs_error.T.ravel())


# Far too long a computation to finish (minutes): the calls return only because they stop.
long_link = dict(codes=hopsim.pn_family(30, 31, 8, seed=1), ebn0_db=[3.0], pulses_per_bit=4,
                 receivers="all", tolerance=1e-9, threads=2)


def test_a_raising_progress_stops_the_computation():
    def fail(done, total):
        raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        hopsim.link_ber_exact(progress=fail, **long_link)


def test_ctrl_c_stops_the_computation():
    with pytest.raises(KeyboardInterrupt):
        with ctrl_c_once_computing() as watch:
            hopsim.link_ber_exact(**long_link)
    assert watch.seen


hcc4 = hopsim.hcc(4, 1)


@pytest.mark.parametrize("call, text", [
    (lambda: hopsim.link_ber_exact([], 5.0), "at least one code"),
    (lambda: hopsim.link_ber_exact([hcc4], 5.0, ppm_shift=1.0), "past its frame"),
    (lambda: hopsim.link_ber_exact([hcc4], 5.0, chips_per_frame=3), "leaves the frame"),
    (lambda: hopsim.link_ber_exact([hopsim.Code([0, -1, 1], 2)], 5.0), "pulse in every column"),
    (lambda: hopsim.link_ber_exact([hcc4], 5.0, pulses_per_bit=0), "pulses_per_bit"),
    (lambda: hopsim.link_ber_exact([hcc4], 5.0, modulation="ook"), "modulation"),
    (lambda: hopsim.link_ber_exact([hcc4], float("nan")), "ebn0_db"),
    (lambda: hopsim.link_ber_exact([hcc4, hcc4], 5.0, receivers=[0, 0]), "list user 0 twice"),
    (lambda: hopsim.link_ber_exact([hcc4], 5.0, tolerance=0.0), "tolerance"),
    (lambda: hopsim.link_ber_exact(hopsim.hcc_family(10)[:3], 5.0, tolerance=1e-14),
     "proved relative error"),
])
def test_bad_arguments_are_refused(call, text):
    with pytest.raises(ValueError, match=text):
        call()


def simulated_random_codes(users, ebn0, ns, nc, bits, rng, modulation="ppm", delta=0.156,
                           synchronous=True):
    """Errors of a numpy Monte Carlo of random codes: every hop of every user's frame drawn
    afresh, chip-synchronous (or continuous) delays, random data bits (Tc = 1 ns, Tf = Nc ns)."""
    pam = modulation == "pam"
    d = 0.0 if pam else delta
    c = lambda s: np.where((s >= min(0, d) - 1.2) & (s <= max(0, d) + 1.2),
                           autocorrelation_array(s) - (0 if pam else autocorrelation_array(s - d)),
                           0.0)
    frames = np.arange(-ns - 3, ns + 3)  # of each user, from its frame 0
    own = slice(ns + 3, 2 * ns + 3)  # the receiver's frames 0 ... Ns - 1
    bit_index = np.floor_divide(frames, ns)
    bit_index -= bit_index[0]
    own_hops = rng.integers(0, nc, (bits, frames.size))
    templates = (frames[own] * nc)[None, :] + own_hops[:, own]
    bit = rng.integers(0, 2, bits)

    def output(start, hops, data):
        t = start[:, None] + frames[None, :] * nc + hops + d * data
        out = c(t[:, :, None] - templates[:, None, :]).sum(axis=2)
        return (out * (1 - 2 * data) if pam else out).sum(axis=1)

    own_data = rng.integers(0, 2, (bits, bit_index[-1] + 1))[:, bit_index]
    own_data[:, frames // ns == 0] = bit[:, None]
    total = output(np.zeros(bits), own_hops, own_data)
    for _ in range(users - 1):
        # Frame 0 (a bit's first) a uniform number of chips (or time) into the receiver's bit.
        start = (rng.integers(0, ns * nc, bits).astype(float) if synchronous
                 else rng.uniform(0.0, ns * nc, bits))
        hops = rng.integers(0, nc, (bits, frames.size))
        data = rng.integers(0, 2, (bits, bit_index[-1] + 1))[:, bit_index]
        total += output(start, hops, data)
    ep = 0.375 * 0.28769999742507935
    n = (templates[:, :, None] - templates[:, None, :]).astype(float)
    v = autocorrelation_array(n) if pam else (2 * autocorrelation_array(n) -
                                              autocorrelation_array(n - d) -
                                              autocorrelation_array(n + d))
    sigma = np.sqrt(0.5 * ns * ep / 10 ** (ebn0 / 10) * v.sum(axis=(1, 2)))
    total += sigma * rng.standard_normal(bits)
    return int(np.count_nonzero((total < -1e-6 * ep).astype(int) != bit))


def autocorrelation_array(s):
    big_b = math.pi / 0.28769999742507935 ** 2
    x = big_b * s * s
    return 0.5 * math.sqrt(math.pi / big_b) * (x * x - 3 * x + 0.75) * np.exp(-x)


@pytest.mark.parametrize("users, ns, nc, modulation, ebn0, synchronous", [
    (3, 2, 4, "ppm", 6.0, True), (4, 1, 3, "pam", 8.0, True), (2, 3, 4, "ppm", 10.0, True),
    (3, 2, 4, "ppm", 6.0, False), (4, 1, 3, "pam", 8.0, False), (2, 2, 4, "ppm", 8.0, False),
])
def test_random_codes_are_their_simulation(users, ns, nc, modulation, ebn0, synchronous):
    exact = hopsim.link_ber_random_codes(users, ebn0, pulses_per_bit=ns, chips_per_frame=nc,
                                         modulation=modulation, synchronous=synchronous,
                                         threads=2)
    assert exact.rel_error[0] <= 1e-6
    bits = 400_000
    errors = simulated_random_codes(users, ebn0, ns, nc, bits, np.random.default_rng(8),
                                    modulation, synchronous=synchronous)
    p = exact.ber[0]
    assert abs(errors - bits * p) <= 4 * math.sqrt(bits * p * (1 - p)), (errors / bits, p)


def test_random_codes_refuse_what_they_do_not_compute():
    with pytest.raises(ValueError, match="chip-synchronous"):
        hopsim.link_ber_random_codes(2, [5.0, np.inf], chips_per_frame=4, synchronous=False)
    with pytest.raises(ValueError, match="users"):
        hopsim.link_ber_random_codes(0, 5.0, chips_per_frame=4)
    with pytest.raises(ValueError, match="too many"):
        hopsim.link_ber_random_codes(2, 5.0, chips_per_frame=16, pulses_per_bit=6)
