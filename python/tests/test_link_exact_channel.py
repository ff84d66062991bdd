"""The exact rate through fixed channels: a tap of gain 1 is the AWGN exact rate, whole-chip
delays against a direct enumeration through the taps, continuous ones against the simulated
link, the average over a model's realisations, the settings kept and the arguments refused."""

import math

import numpy as np
import pytest

import hopsim
from enumerated_link import Enumerated

CODES = hopsim.pn_family(3, 7, 4, seed=3)


def realisation(delays, gains, model="", cm=0):
    return hopsim.ChannelRealisation(np.array(delays, dtype=float), np.array(gains), model, cm)


def unit(gains):
    gains = np.asarray(gains, dtype=float)
    return (gains / math.sqrt(np.sum(gains ** 2))).tolist()


# A channel of its own for each user: paths that overlap the pulse, one past the next chip, and
# one of the receiver's past its next frame (its own bits interfere).
TAPS = [([0.0, 0.2, 4.6], unit([0.8, -0.5, 0.4])), ([0.0, 2.3], unit([0.6, 0.8])),
        ([0.0, 0.4, 1.1], unit([0.7, 0.5, -0.5]))]
CHANNEL = [realisation(d, g) for d, g in TAPS]


@pytest.mark.parametrize("synchronous", [True, False])
@pytest.mark.parametrize("modulation", ["ppm", "pam"])
def test_a_tap_of_gain_one_is_the_awgn_exact_rate(synchronous, modulation):
    common = dict(modulation=modulation, pulses_per_bit=2, chips_per_frame=4,
                  synchronous=synchronous, powers_db=[0.0, 2.0, -1.0], receivers="all",
                  tolerance=1e-6 if synchronous else 1e-4, threads=2)
    awgn = hopsim.link_ber_exact(CODES, [3.0, 7.0], **common)
    through = hopsim.link_ber_exact(CODES, [3.0, 7.0], channel=realisation([0.0], [1.0]),
                                    rake=("strongest", 3), **common)
    assert np.all(np.abs(through.ber - awgn.ber) <= through.abs_error + awgn.abs_error)
    assert "channel" not in awgn.settings and through.settings["rake"] == ["strongest", 3]


@pytest.mark.parametrize("modulation, rake, fingers, powers, ebn0", [
    ("ppm", "all", None, None, 4.0),
    ("ppm", ("strongest", 1), [0], [0.0, 3.0, -2.0], 8.0),
    ("pam", ("first", 2), [0, 1], None, 6.0),
    ("pam", "all", None, [0.0, -3.0, 1.0], 10.0),
])
def test_whole_chip_delays_through_the_taps_are_the_enumeration(modulation, rake, fingers,
                                                                 powers, ebn0):
    truth = Enumerated([c.hop_values for c in CODES], 4, 2, modulation, powers_db=powers,
                       channels=TAPS, fingers=fingers).ber(ebn0)
    exact = hopsim.link_ber_exact(CODES, ebn0, modulation=modulation, pulses_per_bit=2,
                                  chips_per_frame=4, synchronous=True, powers_db=powers,
                                  channel=CHANNEL, rake=rake, tolerance=1e-5, threads=2)
    assert exact.rel_error[0] <= 1e-5
    assert abs(exact.ber[0] - truth) <= exact.abs_error[0] + 1e-12 * truth, (exact.ber, truth)


@pytest.mark.parametrize("modulation, rake", [("ppm", "all"), ("pam", ("strongest", 2))])
def test_continuous_delays_through_the_taps_are_the_simulation(modulation, rake):
    common = dict(modulation=modulation, pulses_per_bit=2, chips_per_frame=4, channel=CHANNEL,
                  rake=rake)
    exact = hopsim.link_ber_exact(CODES, [3.0, 8.0], tolerance=1e-3, threads=2, **common)
    bits = 400_000
    simulated = hopsim.link_ber(CODES, [3.0, 8.0], bits=bits, seed=11, **common)
    assert np.all(exact.rel_error <= 1e-3)
    expected = exact.ber * bits
    assert np.all(np.abs(simulated.errors - expected) <= 5 * np.sqrt(expected) + 1), \
        (simulated.ber, exact.ber)


def test_a_long_channel_with_noise_is_the_simulation():
    # 802.15.3a CM2 rooms some 110 ns long carry far more than 16 of a user's data bits of
    # 8 ns near the bit: the noisy points merge their atoms, within the bound they prove.
    common = dict(pulses_per_bit=2, chips_per_frame=4, synchronous=True, rake=("strongest", 5),
                  channel=hopsim.channel("802.15.3a", 2, count=3, seed=7))
    exact = hopsim.link_ber_exact(CODES, [4.0, 8.0], tolerance=1e-3, threads=2, **common)
    simulated = hopsim.link_ber(CODES, [4.0, 8.0], bits=200_000, seed=11, **common)
    assert np.all(exact.rel_error <= 1e-3)
    assert np.all((simulated.low <= exact.ber) & (exact.ber <= simulated.high)), \
        (simulated.ber, exact.ber)
    with pytest.raises(ValueError, match="at no noise needs .* within 16 of its data bits"):
        hopsim.link_ber_exact(CODES, [8.0, math.inf], **common)


def test_the_average_over_a_model_is_that_of_its_realisations():
    codes = hopsim.hcc_family(10)[:2]
    common = dict(pulses_per_bit=2, synchronous=True, rake=("strongest", 3), tolerance=1e-5)
    average = hopsim.link_ber_exact(codes, [6.0, 10.0], channel=("802.15.3a", 1),
                                    realisations=3, seed=5, **common)
    drawn = hopsim.channel("802.15.3a", 1, count=6, seed=5)
    each = np.array([hopsim.link_ber_exact(codes, [6.0, 10.0], channel=drawn[2 * i:2 * i + 2],
                                           **common).ber for i in range(3)])
    np.testing.assert_allclose(average.ber, each.mean(axis=0), rtol=1e-12)
    np.testing.assert_allclose(average.std_error, each.std(axis=0, ddof=1) / math.sqrt(3),
                               rtol=1e-9)
    assert np.all(average.low <= average.ber) and np.all(average.ber <= average.high)
    assert average.settings["channel"] == {"model": "802.15.3a", "cm": 1, "realisations": 3,
                                           "seed": 5}
    fixed = hopsim.link_ber_exact(codes, 6.0, channel=drawn[:2], **common)
    assert fixed.settings["channel"] == {"fixed": 2, "models": ["802.15.3a"], "cms": [1]}


def test_the_average_keeps_its_settings_in_its_files(tmp_path):
    average = hopsim.link_ber_exact(hopsim.hcc_family(10)[:2], [6.0, 9.0], pulses_per_bit=2,
                                    synchronous=True, channel=("802.15.4a", 1), rake=("first", 2),
                                    realisations=2, seed=3, tolerance=1e-4)
    for name in ("average.csv", "average.json"):
        average.save(tmp_path / name)
        back = hopsim.LinkBERExactAverage.load(tmp_path / name)
        np.testing.assert_array_equal(back.ber, average.ber)
        np.testing.assert_array_equal(back.std_error, average.std_error)
        assert back.settings == average.settings


@pytest.mark.parametrize("arguments, error, text", [
    (dict(channel=("802.15.3a", 5)), ValueError, "CM1 to CM4, not CM5"),
    (dict(channel=("802.15.3a", 1), realisations=1), ValueError, "at least 2"),
    (dict(channel=CHANNEL, realisations=4), ValueError, "realisations and seed"),
    (dict(seed=3), ValueError, "realisations and seed"),
    (dict(channel=CHANNEL[:2]), ValueError, "3 users, 2 realisations"),
    (dict(channel=realisation([0.0], [1j])), ValueError, "energy in the real parts"),
    (dict(channel=CHANNEL, rake=("strongest", 0)), ValueError, "at least one finger"),
    (dict(channel=CHANNEL, combining="egc"), ValueError, "combining"),
    (dict(channel=CHANNEL, tolerance=1e-14), ValueError, "proved relative error"),
    # Paths 40 frames long carry some 80 of an interferer's data bits near the bit: without
    # noise no merge may stand for them.
    (dict(channel=realisation([0.0, 160.0], [1.0, 1.0]), pulses_per_bit=1, ebn0=math.inf),
     ValueError, "at no noise needs .* within 16 of its data bits, not 80"),
])
def test_bad_channel_arguments_are_refused(arguments, error, text):
    arguments = dict(arguments)
    ebn0 = arguments.pop("ebn0", 5.0)
    with pytest.raises(error, match=text):
        hopsim.link_ber_exact(CODES, ebn0, **{"chips_per_frame": 4, "synchronous": True,
                                              **arguments})
