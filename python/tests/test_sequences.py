"""Chip sequences, the correlator, the monocycle and the sampled signal."""

import numpy as np
import pytest

import hopsim


@pytest.mark.parametrize("x, y", [
    ([1, 2], [1, 0, 1]),
    ([1, 0, 1], [1, 2]),
    ([3], [-2]),
    ("codes", None),
    ("sparse", None),
])
@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.int64])
def test_correlate_is_numpys_full_correlation(x, y, dtype):
    rng = np.random.default_rng(6)
    if x == "codes":
        x, y = hopsim.hcc(10, 3).chips(), np.tile(hopsim.hcc(10, 7).chips(), 3)
    elif x == "sparse":
        # Small integers and zeros: every product and sum is exact in float32.
        x = rng.integers(-8, 9, size=300) * (rng.random(300) < 0.2)
        y = rng.integers(-8, 9, size=170) * (rng.random(170) < 0.5)
    x, y = np.asarray(x, dtype=dtype), np.asarray(y, dtype=dtype)
    result = hopsim.correlate(x, y)
    assert result.dtype == (np.float32 if dtype == np.float32 else np.float64)
    expected = np.correlate(x.astype(np.float64), y.astype(np.float64), mode="full")
    np.testing.assert_array_equal(result, expected)


def test_float32_rounds_after_every_addition_and_float64_is_kept():
    # 2^24 + 1 is no float32: the sum 2^24 + 1 + 1 rounds after each term.
    x = np.array([2.0**24, 1.0, 1.0], dtype=np.float32)
    y = np.ones(3, dtype=np.float32)
    assert hopsim.correlate(x, y)[2] == np.float32(2.0**24)
    assert hopsim.correlate(x.astype(np.float64), y)[2] == 2.0**24 + 2
    tiny = np.array([1e-300, 1.0])
    assert hopsim.correlate(tiny, [1.0, 0.0]).tolist() == [0.0, 1e-300, 1.0]


def gaussian_monocycle(x):
    a = np.pi * (x / 0.2877) ** 2
    return (1 - 4 * a) * np.exp(-2 * a)


def test_the_monocycle_is_sampled_at_the_slice_midpoints():
    pulse = hopsim.monocycle(4, -1, 1)
    assert len(pulse) == 4 and pulse.samples.dtype == np.float32
    assert not pulse.samples.flags.writeable
    midpoints = np.array([-0.75, -0.25, 0.25, 0.75])
    np.testing.assert_allclose(pulse.samples, gaussian_monocycle(midpoints), rtol=1e-5, atol=1e-7)
    assert pulse.samples[0] == pulse.samples[3] and pulse.samples[1] == pulse.samples[2]
    assert np.asarray(hopsim.monocycle(1, -1, 1)).tolist() == [1.0]


def test_the_signal_puts_a_scaled_pulse_on_every_chip():
    pulse = hopsim.monocycle(3, -0.375, 0.375)
    chips = np.array([0, 1, 0, 2, -1], dtype=np.float32)
    signal = hopsim.signal(chips, pulse)
    assert signal.dtype == np.float32
    np.testing.assert_array_equal(signal, np.kron(chips, pulse.samples))
    code = hopsim.hcc(4, 1)
    assert hopsim.signal(code.chips(), pulse).shape == (16 * 3,)
