"""The UWB channel models: their figures against the reports, seeds, arguments, the picture."""

import numpy as np
import pytest

import hopsim
import hopsim.plot

# IEEE P802.15-02/490r1-SG3a, Table 2, model characteristics of 100 realisations sampled at
# 0.167 ns: mean excess delay, RMS delay (printed in whole ns), NP10dB, NP(85%).
PUBLISHED_3A = {1: (5.0, 5, 12.5, 20.8), 2: (9.9, 8, 15.3, 33.9), 3: (15.9, 15, 24.9, 64.7),
                4: (30.1, 25, 41.2, 123.3)}
PRINTED = (0.1, 1.0, 0.1, 0.1)


@pytest.mark.parametrize("cm", sorted(PUBLISHED_3A))
def test_3a_figures_match_the_reports_model_characteristics(cm):
    # The report's figures are means of 100 realisations: 500 here are held to them within three
    # standard errors of the difference of the two means, plus half the printed precision.
    count = 500
    realisations = hopsim.channel("802.15.3a", cm, count=count, seed=15)
    figures = hopsim.channel_figures(realisations, sample_time=0.167)
    stats = hopsim.channel_stats(realisations, sample_time=0.167)
    ours = (stats.mean_excess_delay, stats.rms_delay, stats.paths_10db, stats.paths_85)
    for k, (values, mine, theirs) in enumerate(zip(figures[:4], ours, PUBLISHED_3A[cm])):
        error = np.std(values, ddof=1) * np.sqrt(1 / count + 1 / 100)
        assert abs(mine - theirs) <= 3 * error + PRINTED[k] / 2, (figures._fields[k], mine, theirs)
    assert abs(stats.energy_mean_db) < 0.6 and abs(stats.energy_std_db - 3.0) < 0.4
    assert stats.count == count


def test_stats_of_the_taps_as_drawn():
    taps = hopsim.ChannelRealisation(np.array([0.0, 10.0]), np.array([1.0, -0.5]), "802.15.3a", 1)
    stats = hopsim.channel_stats(taps)
    assert stats.mean_excess_delay == pytest.approx(2.0)
    assert stats.rms_delay == pytest.approx(4.0)
    assert (stats.paths_10db, stats.paths_85, stats.count) == (2, 2, 1)
    assert stats.energy_mean_db == pytest.approx(10 * np.log10(1.25))


@pytest.mark.parametrize("model, cm", [("802.15.3a", 4), ("802.15.4a", 1), ("802.15.4a", 8)])
def test_a_seed_gives_the_same_realisations_whatever_their_count(model, cm):
    few = hopsim.channel(model, cm, count=2, seed=99)
    many = hopsim.channel(model, cm, count=4, seed=99)
    for a, b in zip(few, many):
        np.testing.assert_array_equal(a.delays, b.delays)
        np.testing.assert_array_equal(a.gains, b.gains)
    other = hopsim.channel(model, cm, count=1, seed=100)[0]
    assert not np.array_equal(other.gains[:5], few[0].gains[:5])
    # No seed: fresh entropy every call.
    first, second = (hopsim.channel(model, cm)[0] for _ in range(2))
    assert not np.array_equal(first.gains[:5], second.gains[:5])


def test_realisations_are_taps_from_the_first_arrival():
    for model, models in (("802.15.3a", 4), ("802.15.4a", 8)):
        for cm in range(1, models + 1):
            r = hopsim.channel(model, cm, seed=cm)[0]
            assert r.delays[0] == 0 and np.all(np.diff(r.delays) >= 0)
            assert r.delays.dtype == np.float64 and r.delays.shape == r.gains.shape
            assert r.gains.dtype == (np.float64 if model == "802.15.3a" else np.complex128)
            assert (r.model, r.cm) == (model, cm)
            # Multipath energy 1 before the shadowing: a few sigma_S (6 dB at most) around 0 dB.
            assert abs(10 * np.log10(np.sum(np.abs(r.gains) ** 2))) < 30


def test_path_loss_attenuates_an_802_15_4a_realisation():
    near = hopsim.channel("802.15.4a", 2, seed=3)[0]
    far = hopsim.channel("802.15.4a", 2, seed=3, distance=4.0)[0]
    # CM2: PL0 = 48.7 dB, n = 4.58.
    np.testing.assert_allclose(far.gains, near.gains * 10 ** (-(48.7 + 45.8 * np.log10(4)) / 20))


@pytest.mark.parametrize("call, error, words", [
    (lambda: hopsim.channel("802.15.3b", 1), ValueError, "802.15.3a"),
    (lambda: hopsim.channel(3, 1), TypeError, "str"),
    (lambda: hopsim.channel("802.15.3a", 0), ValueError, "CM1 to CM4"),
    (lambda: hopsim.channel("802.15.3a", 5), ValueError, "CM1 to CM4"),
    (lambda: hopsim.channel("802.15.4a", 9), ValueError, "CM1 to CM8"),
    (lambda: hopsim.channel("802.15.4a", 1.0), TypeError, "cm"),
    (lambda: hopsim.channel("802.15.4a", 1, count=0), ValueError, "at least one"),
    (lambda: hopsim.channel("802.15.4a", 1, count=-3), ValueError, "at least one"),
    (lambda: hopsim.channel("802.15.4a", 1, seed=-1), ValueError, "seed"),
    (lambda: hopsim.channel("802.15.4a", 1, distance=-1.0), ValueError, "distance"),
    (lambda: hopsim.channel("802.15.3a", 1, distance=2), ValueError, "no path loss"),
    (lambda: hopsim.channel_stats([]), ValueError, "no channel realisations"),
    (lambda: hopsim.channel_stats([1.0]), TypeError, "ChannelRealisation"),
    (lambda: hopsim.channel_stats(hopsim.channel("802.15.3a", 1, seed=1), sample_time=-1),
     ValueError, "sample_time"),
])
def test_bad_arguments(call, error, words):
    with pytest.raises(error, match=words):
        call()


@pytest.mark.parametrize("model, cm", [("802.15.3a", 2), ("802.15.4a", 4)])
def test_the_power_delay_profile_draws_every_tap(model, cm):
    r = hopsim.channel(model, cm, seed=4)[0]
    ax = hopsim.plot.channel(r, sample_time=0.167)
    stems = sum(len(c.get_segments()) for c in ax.collections)
    assert stems == r.delays.size
    assert "CM" in ax.get_title()
