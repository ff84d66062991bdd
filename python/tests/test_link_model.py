"""The link's model: the interferers' delays over the period of their whole signal, against a
direct enumeration; the receivers and the powers of one call against the calls they stand for."""

import math

import numpy as np
import pytest

import hopsim
from enumerated_link import Enumerated


def within_spread(result, p, z=4.0):
    """The simulated count is a binomial count of rate p within z standard deviations."""
    bits = int(result.bits[0])
    return abs(int(result.errors[0]) - bits * p) <= z * math.sqrt(bits * p * (1 - p))


# Where Ns does not divide the interferer's period, a delay over that period alone gives another
# rate (0.02960 and 0.01378 here): the simulation must find the stationary one.
@pytest.mark.parametrize("period, ns, seed", [(7, 2, 3), (10, 4, 1)])
def test_the_simulation_draws_the_delay_over_the_period_of_the_whole_signal(period, ns, seed):
    codes = hopsim.pn_family(2, period, 4, seed=seed)
    exact = Enumerated([c.hop_values for c in codes], 4, ns).ber(7.0)
    result = hopsim.link_ber(codes, 7.0, pulses_per_bit=ns, chips_per_frame=4,
                             synchronous=True, bits=1_000_000, seed=7)
    assert within_spread(result, exact), (exact, result.ber)


def test_receivers_and_powers_are_the_calls_with_the_codes_reordered():
    codes = hopsim.hcc_family(10)[:4]
    powers = [0.0, 3.0, -2.0, 1.0]
    settings = dict(pulses_per_bit=3, bits=30_000, seed=11, threads=2)
    points = [4.0, np.inf]
    every = hopsim.link_ber(codes, points, receivers="all", powers_db=powers, **settings)
    assert every.ber.shape == every.errors.shape == every.low.shape == (4, 2)
    assert list(every.receivers) == [0, 1, 2, 3]
    for r in range(4):
        order = [r] + [k for k in range(4) if k != r]
        alone = hopsim.link_ber([codes[k] for k in order], points,
                                powers_db=[powers[k] for k in order], **settings)
        assert alone.ber.shape == (2,) and list(alone.receivers) == [0]
        assert np.array_equal(every.errors[r], alone.errors), r
    assert np.allclose(every.mean, every.ber.mean(axis=0))
    assert np.array_equal(every.worst, every.ber.max(axis=0))
    some = hopsim.link_ber(codes, points, receivers=[2, 0], powers_db=powers, **settings)
    assert np.array_equal(some.errors, every.errors[[2, 0]])
    one = hopsim.link_ber(codes, points, receivers=3, powers_db=powers, **settings)
    assert one.errors.shape == (1, 2) and np.array_equal(one.errors[0], every.errors[3])
    # Only the differences of the powers count.
    shifted = hopsim.link_ber(codes, points, receivers="all",
                              powers_db=[p + 7.5 for p in powers], **settings)
    assert np.array_equal(shifted.errors, every.errors)


@pytest.mark.parametrize("modulation", ["ppm", "pam"])
def test_a_strong_interferer_hurts_and_a_faint_one_vanishes(modulation):
    codes = hopsim.pn_family(2, 7, 4, seed=3)
    enumerated = lambda powers: Enumerated([c.hop_values for c in codes], 4, 2, modulation,
                                           powers_db=powers).ber(6.0)
    for powers in ([0.0, 6.0], [0.0, -300.0]):
        result = hopsim.link_ber(codes, 6.0, modulation=modulation, pulses_per_bit=2,
                                 synchronous=True, powers_db=powers, bits=400_000, seed=5)
        assert within_spread(result, enumerated(powers)), powers
    # At -300 dB the interferer is gone: the single-user rate Q(sqrt(SNR1)).
    single = Enumerated([codes[0].hop_values], 4, 2, modulation).ber(6.0)
    assert enumerated([0.0, -300.0]) == pytest.approx(single, rel=1e-12)
    assert enumerated([0.0, 6.0]) > 2 * enumerated([0.0, 0.0]) > 2 * single


hcc4 = hopsim.hcc(4, 1)


@pytest.mark.parametrize("call, text", [
    (lambda: hopsim.link_ber([hcc4, hcc4], 5.0, receivers=2), "receivers are users 0 ... 1"),
    (lambda: hopsim.link_ber([hcc4, hcc4], 5.0, receivers=[0, 0]), "list user 0 twice"),
    (lambda: hopsim.link_ber([hcc4, hcc4], 5.0, receivers=[]), "at least one"),
    (lambda: hopsim.link_ber([hcc4, hcc4], 5.0, receivers="each"), "all"),
    (lambda: hopsim.link_ber([hcc4, hopsim.Code([0, -1, 1, 2], 4)], 5.0, receivers="all"),
     "pulse in every column"),
    (lambda: hopsim.link_ber([hcc4, hcc4], 5.0, powers_db=[0.0]), "one power"),
    (lambda: hopsim.link_ber([hcc4, hcc4], 5.0, powers_db=[0.0, np.nan]), "finite"),
])
def test_bad_receivers_and_powers_are_refused(call, text):
    with pytest.raises(ValueError, match=text):
        call()
