"""The link in a multipath channel: a one-tap channel is the AWGN link, a Rake on two paths
against its closed form, jitter, the settings kept and the arguments refused."""

import math

import numpy as np
import pytest

import hopsim

CODES = hopsim.hcc_family(10)[:3]


def one_tap():
    return hopsim.ChannelRealisation(np.array([0.0]), np.array([1.0]), "", 0)


@pytest.mark.parametrize("modulation", ["ppm", "pam"])
def test_a_tap_of_gain_one_is_the_awgn_link(modulation):
    common = dict(modulation=modulation, pulses_per_bit=2, bits=10_000, seed=8,
                  powers_db=[0.0, 3.0, -2.0], receivers="all")
    awgn = hopsim.link_ber(CODES, [2.0, 6.0], **common)
    through = hopsim.link_ber(CODES, [2.0, 6.0], channel=one_tap(), rake=("strongest", 2),
                              jitter_rms=0.0, **common)
    assert awgn.errors.min() > 0
    np.testing.assert_array_equal(through.errors, awgn.errors)
    # One realisation per user is as good as one for all.
    each = hopsim.link_ber(CODES, [2.0, 6.0], channel=[one_tap()] * 3, **common)
    np.testing.assert_array_equal(each.errors, awgn.errors)


def closed_form(gains, delays, fingers, ebn0_db):
    # One user, frames far longer than the channel, PAM: the statistic of a bit is normal with
    # mean sum_j sum_f g_j g_f c(d_j - d_f) and variance N0/2 sum_f sum_f' g_f g_f' Rw(d_f - d_f'),
    # c = Rw for PAM: BER = Q(mean / deviation).
    pulse = hopsim.GaussianPulse.monocycle()

    def rw(s):
        return float(hopsim.pulse_correlation(pulse, pulse, s))

    mean = sum(gains[j] * gains[f] * rw(delays[j] - delays[f])
               for j in range(len(gains)) for f in fingers)
    variance = sum(gains[f] * gains[g] * rw(delays[f] - delays[g])
                   for f in fingers for g in fingers)
    half_n0 = 0.5 * rw(0.0) / 10 ** (ebn0_db / 10)
    return 0.5 * math.erfc(mean / math.sqrt(2 * half_n0 * variance))


@pytest.mark.parametrize("rake, fingers", [("all", [0, 1]), (("strongest", 1), [1]),
                                           (("first", 1), [0]), (("first", 9), [0, 1])])
def test_a_rake_on_two_paths_meets_its_closed_form(rake, fingers):
    # Complex gains: the pulse sees Re(g) = 0.6, -0.8 (unit energy already); the paths' pulses
    # overlap 0.15 ns apart.
    delays, gains = [0.0, 0.15], [0.6, -0.8]
    realisation = hopsim.ChannelRealisation(np.array(delays), np.array([0.6 + 0.2j, -0.8 - 0.4j]),
                                            "802.15.4a", 1)
    code = hopsim.Code([0], slots=16)
    bits = 300_000
    result = hopsim.link_ber([code], 4.0, modulation="pam", channel=realisation, rake=rake,
                             bits=bits, seed=2)
    expected = closed_form(gains, delays, fingers, 4.0)
    assert expected > 1e-3
    assert abs(result.errors[0] - expected * bits) <= 5 * math.sqrt(expected * bits) + 1


def test_drawn_channels_and_jitter():
    common = dict(pulses_per_bit=2, bits=8192, seed=4)
    cm1 = hopsim.link_ber(CODES, 8.0, channel=("802.15.3a", 1), rake=("strongest", 5), **common)
    again = hopsim.link_ber(CODES, 8.0, channel=("802.15.3a", 1), rake=("strongest", 5),
                            threads=1, **common)
    assert cm1.errors[0] == again.errors[0]
    assert cm1.settings["channel"] == {"model": "802.15.3a", "cm": 1, "drawn": "per block"}
    assert cm1.settings["rake"] == ["strongest", 5] and "jitter_rms" not in cm1.settings
    # More fingers collect more of the energy.
    one = hopsim.link_ber(CODES, 8.0, channel=("802.15.3a", 1), rake=("first", 1), **common)
    assert one.errors[0] > cm1.errors[0]
    jittered = hopsim.link_ber(CODES, 8.0, channel=("802.15.3a", 1), rake=("strongest", 5),
                               jitter_rms=0.2, **common)
    assert jittered.errors[0] > cm1.errors[0] and jittered.settings["jitter_rms"] == 0.2
    four_a = hopsim.link_ber(CODES, 8.0, channel=("802.15.4a", 3), rake=("first", 3), **common)
    assert 0 < four_a.errors[0] < four_a.bits[0] / 2
    assert "channel" not in hopsim.link_ber(CODES, 8.0, **common).settings


@pytest.mark.parametrize("arguments, error, text", [
    (dict(channel=("802.15.5", 1)), ValueError, "channel model is"),
    (dict(channel=("802.15.3a", 5)), ValueError, "1 ... 4, not 5"),
    (dict(channel=("802.15.4a", 0)), ValueError, "models are 1 ... 8, not 0"),
    (dict(channel=3.0), TypeError, "channel must be"),
    (dict(channel=[one_tap()] * 2), ValueError, "3 users, 2 realisations"),
    (dict(channel=hopsim.ChannelRealisation(np.array([0.0, 1.0]), np.array([1.0]), "", 0)),
     ValueError, "one gain per delay"),
    (dict(channel=hopsim.ChannelRealisation(np.array([0.0]), np.array([1j]), "", 0)),
     ValueError, "energy in the real parts"),
    (dict(rake=("strongest", 0)), ValueError, "at least one finger, not 0"),
    (dict(rake=("first", -1)), ValueError, "at least one finger"),
    (dict(rake=("first", 2.5)), TypeError, "must be an integer"),
    (dict(rake="strongest"), ValueError, "rake is"),
    (dict(rake=("best", 3)), ValueError, "rake is"),
    (dict(combining="egc"), ValueError, "combining"),
    (dict(jitter_rms=-0.1), ValueError, "jitter_rms"),
    (dict(jitter_rms="0.1"), TypeError, "jitter_rms"),
])
def test_bad_channel_arguments_are_refused(arguments, error, text):
    with pytest.raises(error, match=text):
        hopsim.link_ber(CODES, 5.0, bits=10, seed=1, **{"channel": ("802.15.3a", 1), **arguments})
