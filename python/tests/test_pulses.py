"""The Gaussian pulses: closed-form correlations against integration, the mask, the picture."""

import numpy as np
import pytest

import hopsim
import hopsim.plot
from hopsim import GaussianPulse


def integrated(p, q, s):
    """∫ p(t) q(t - s) dt by the trapezoidal rule on a grid of τ / 2000."""
    reach = 6 * max(p.tau, q.tau) + abs(s)
    t = np.arange(-reach, reach, min(p.tau, q.tau) / 2000)
    y = p(t) * q(t - s)
    return float(np.sum((y[1:] + y[:-1]) / 2 * np.diff(t)))


@pytest.mark.parametrize("m, tau_m, n, tau_n, s", [
    (1, 0.2, 1, 0.2, 0.03), (2, 0.2877, 2, 0.2877, 0.156), (1, 0.2, 4, 0.3, -0.05),
    (5, 0.185, 2, 0.2877, 0.1), (7, 0.25, 3, 0.1, 0.2), (15, 0.4, 15, 0.4, 0.02)])
def test_closed_form_correlations_match_numerical_integration(m, tau_m, n, tau_n, s):
    p, q = GaussianPulse(m, tau_m), GaussianPulse(n, tau_n)
    assert hopsim.pulse_correlation(p, q, s) == pytest.approx(integrated(p, q, s), abs=1e-9)
    offsets = np.array([[0.0, s], [-s, 2 * s]])
    assert hopsim.pulse_correlation(p, q, offsets).shape == (2, 2)


def test_the_monocycle_is_the_programs_pulse():
    w = GaussianPulse.monocycle()
    pulse = hopsim.monocycle(9, -0.4, 0.4)
    t = -0.4 + 0.8 / 9 * (np.arange(9) + 0.5)
    np.testing.assert_allclose(w(t), pulse.samples, atol=2e-7)
    assert w.energy == pytest.approx(3 * 0.2877 / 8, rel=1e-7)
    assert (w.order, w(0.0)) == (2, 1.0)


def test_the_fcc_pulse_keeps_under_the_mask_and_the_monocycle_does_not():
    fcc, w = GaussianPulse.fcc(), GaussianPulse.monocycle()
    f = np.linspace(0.01, 20, 4000)
    assert fcc.meets_fcc_indoor_mask()
    assert np.all(fcc.masked_spectrum_dbm(f) <= hopsim.fcc_indoor_mask(f) + 1e-9)
    assert 3.1 < fcc.peak_frequency < 10.6
    assert not w.meets_fcc_indoor_mask()
    assert np.any(w.masked_spectrum_dbm(f) > hopsim.fcc_indoor_mask(f))


@pytest.mark.parametrize("order, tau, error", [
    (-1, 0.2, ValueError), (41, 0.2, ValueError), (2, 0.0, ValueError), (2, -1.0, ValueError),
    (2.0, 0.2, TypeError)])
def test_bad_pulses_are_refused(order, tau, error):
    with pytest.raises(error):
        GaussianPulse(order, tau)


def test_the_spectrum_picture_draws_each_pulse_and_the_mask():
    ax = hopsim.plot.pulse_spectrum([GaussianPulse.fcc(), GaussianPulse(3, 0.1)])
    labels = [text.get_text() for text in ax.get_legend().get_texts()]
    assert labels[0].endswith("meets the mask") and labels[1].endswith("exceeds the mask")
    assert labels[2] == "FCC indoor mask"
