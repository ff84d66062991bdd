"""The multi-user link against the exact single-user BER, an independent quadrature of the
Gaussian approximation and an independent numpy model of the same link."""

import json
import math
import os
import pickle
import re
import signal
import subprocess
import sys
import threading

import numpy as np
import pytest

import hopsim
from conftest import ctrl_c_once_computing
from numpy_link import Link


def q(x):
    return 0.5 * math.erfc(x / math.sqrt(2))


def within_spread(errors, bits, p, z=4.0):
    """errors out of bits is a binomial count of rate p within z standard deviations."""
    return abs(errors - bits * p) <= z * math.sqrt(bits * p * (1 - p))


def _w(t):
    x = np.pi * (t / 0.2877) ** 2
    return (1 - 4 * x) * np.exp(-2 * x)


def normalised_autocorrelation(shift, step=1e-4):
    """R(δ) = ∫ w(x) w(x − δ) dx / Ep by a Riemann sum of the waveform."""
    t = np.arange(-2, 2, step)
    return np.sum(_w(t) * _w(t - shift)) / np.sum(_w(t) ** 2)


@pytest.mark.parametrize("modulation", ["ppm", "pam"])
def test_one_user_in_noise_has_the_exact_ber(modulation):
    points = [0.0, 3.0, 6.0, 8.0]
    bits = 200_000
    result = hopsim.link_ber([hopsim.hcc(10, 3)], points, modulation=modulation,
                             pulses_per_bit=2, bits=bits, seed=11, threads=4)
    r = normalised_autocorrelation(0.156)
    for ebn0, errors in zip(points, result.errors):
        snr1 = 10 ** (ebn0 / 10) * ((1 - r) if modulation == "ppm" else 2)
        assert within_spread(int(errors), bits, q(math.sqrt(snr1))), (ebn0, errors)
    assert np.all(result.low <= result.ber) and np.all(result.ber <= result.high)
    assert np.all(result.bits == bits)


@pytest.mark.parametrize("modulation, users, ebn0, ns, tf, shift", [
    ("ppm", 1, 6.0, 1, 8.0, 0.156),
    ("ppm", 10, 12.0, 4, 8.0, 0.156),
    ("ppm", 30, np.inf, 2, 20.0, 0.1),
    ("pam", 5, 3.0, 3, 16.0, 0.156),
    ("pam", 20, np.inf, 1, 50.0, 0.156),
])
def test_the_approximation_is_the_formula_integrated_numerically(modulation, users, ebn0, ns,
                                                                 tf, shift):
    link = Link([[0]], [1], modulation=modulation, ppm_shift=shift)
    step = link.lags[1] - link.lags[0]
    r = normalised_autocorrelation(shift)
    mp = link.c(0.0)
    sigma2 = np.sum(link.response ** 2) * step / tf
    ebn0_linear = 10 ** (ebn0 / 10)
    snr1 = ebn0_linear * (1 - r) if modulation == "ppm" else 2 * ebn0_linear
    snr = 1 / (1 / snr1 + sigma2 * (users - 1) / (ns * mp * mp)) if users > 1 or ebn0 < np.inf \
        else np.inf
    expected = q(math.sqrt(snr))
    got = hopsim.link_ber_gaussian(users, ebn0, modulation=modulation, pulses_per_bit=ns,
                                   frame_time=tf, ppm_shift=shift)
    assert got == pytest.approx(expected, rel=1e-6)


def test_the_approximation_broadcasts_users_against_ebn0():
    got = hopsim.link_ber_gaussian(np.array([[1], [4]]), [5.0, 10.0], frame_time=8.0)
    assert got.shape == (2, 2)
    assert got[0, 0] > got[0, 1] and got[1, 0] > got[0, 0]
    assert isinstance(hopsim.link_ber_gaussian(3, 5.0, frame_time=8.0), float)


@pytest.mark.parametrize("codes, settings, ebn0", [
    (lambda: hopsim.hcc_family(10)[:5], dict(pulses_per_bit=2), np.inf),
    (lambda: hopsim.hcc_family(10)[:4], dict(modulation="pam"), 5.0),
    (lambda: hopsim.hcc_family(10)[:5], dict(pulses_per_bit=3, synchronous=True), np.inf),
    (lambda: hopsim.pn_family(3, 7, 6, seed=2), dict(chips_per_frame=9, chip_time=0.5), 4.0),
    # Frames short against the pulse's reach: a template sees a few frames, or many.
    (lambda: hopsim.pn_family(4, 7, 8, seed=3), dict(pulses_per_bit=2, chip_time=0.25), 3.0),
    (lambda: hopsim.pn_family(3, 7, 6, seed=4), dict(modulation="pam", chip_time=0.08), 6.0),
    # Interferers with columns that send nothing.
    (lambda: [hopsim.hcc(10, 1), hopsim.Code([0, -1, 3, -1, 5, 2, -1, 7, 1, -1], 10),
              hopsim.Code([-1, 4, -1, 9, -1, 6, 2], 10), hopsim.hcc(10, 4)],
     dict(pulses_per_bit=2, synchronous=True), np.inf),
])
def test_the_simulation_agrees_with_an_independent_numpy_model(codes, settings, ebn0):
    users = codes()
    bits = 60_000
    simulated = hopsim.link_ber(users, ebn0, bits=bits, seed=5, threads=4, **settings)
    model = Link([c.hop_values for c in users], [c.slots for c in users], **settings)
    modelled = model.errors(ebn0, bits, np.random.default_rng(9))
    p1, p2 = simulated.errors[0] / bits, modelled / bits
    spread = math.sqrt(p1 * (1 - p1) / bits + p2 * (1 - p2) / bits)
    assert modelled > 0 and abs(p1 - p2) <= 4 * spread + 1 / bits, (p1, p2)


def test_a_seed_gives_the_same_errors_on_1_and_8_threads():
    users = hopsim.hcc_family(16)[:12]
    run = lambda threads: hopsim.link_ber(users, [6.0, np.inf], pulses_per_bit=3, bits=30_000,
                                          seed=2026, threads=threads)
    one, eight = run(1), run(8)
    assert np.array_equal(one.errors, eight.errors)
    assert one.errors.min() > 0


@pytest.mark.parametrize("settings", [
    dict(receivers="all", powers_db=[0.0, 3.0, -2.0], synchronous=True),
    dict(modulation="pam", channel=("802.15.4a", 1)),
])
def test_runs_of_blocks_add_up_to_the_whole_run(settings):
    users = hopsim.hcc_family(10)[:3]
    bits = 7 * hopsim.link.BITS_PER_BLOCK + 100
    run = lambda **more: hopsim.link_ber(users, [4.0, np.inf], pulses_per_bit=2, bits=bits,
                                         seed=11, **settings, **more)
    whole = run()
    parts = [run(blocks=range(0, 2), threads=1), run(blocks=(2, 7), threads=3),
             run(blocks=[7, 8], threads=1)]
    assert np.array_equal(sum(part.errors for part in parts), whole.errors)
    assert np.array_equal(sum(part.bits for part in parts), whole.bits)
    assert whole.errors[..., 0].min() > 0
    assert parts[2].bits.flat[0] == 100 and parts[1].settings["blocks"] == [2, 7]
    assert "blocks" not in whole.settings


def test_a_raising_progress_stops_the_simulation():
    def fail(done, total):
        raise RuntimeError("enough")

    # Far too many bits to finish: the call returns only because it stops.
    with pytest.raises(RuntimeError, match="enough"):
        hopsim.link_ber(hopsim.hcc_family(10), 5.0, bits=10**12, threads=2, progress=fail)


def test_ctrl_c_stops_the_simulation():
    # Far too many bits to finish: Ctrl-C once the simulation is seen computing.
    with pytest.raises(KeyboardInterrupt):
        with ctrl_c_once_computing() as watch:
            hopsim.link_ber(hopsim.hcc_family(10), 5.0, bits=10**12, threads=2)
    assert watch.seen
    assert hopsim.link_ber([hopsim.hcc(4, 1)], np.inf, bits=10).errors[0] == 0


hcc4 = hopsim.hcc(4, 1)


# Each argument as the package takes arguments: the wrong kind a TypeError (a float or a bool for
# a count, a string for a number, anything but True or False for a switch), an integer past the
# library's range an OverflowError, a value outside its range a ValueError; each names it.
@pytest.mark.parametrize("codes, arguments, error, text", [
    ([], {}, ValueError, "at least one code"),
    ([hcc4], dict(bits=0), ValueError, "bits"),
    ([hcc4], dict(bits=2**63), OverflowError, "bits 9223372036854775808 is outside the 64-bit"),
    ([hcc4], dict(bits=1.0), TypeError, "bits must be an integer, not float"),
    ([hcc4], dict(bits=True), TypeError, "bits must be an integer, not bool"),
    # The bits of all points as progress counts them leave 64 bits.
    ([hcc4], dict(ebn0_db=[5.0, 6.0], bits=2**62), ValueError, "2 Eb/N0 points make more"),
    ([hcc4], dict(ppm_shift=1.0), ValueError, "past its frame"),
    ([hcc4], dict(ppm_shift=0.0), ValueError, "ppm_shift"),
    ([hcc4], dict(ppm_shift="0.1"), TypeError, "ppm_shift must be a number, not str"),
    ([hcc4], dict(chips_per_frame=3), ValueError, "leaves the frame"),
    ([hcc4], dict(chips_per_frame=2**31), OverflowError, "chips_per_frame 2147483648 is outside"),
    ([hcc4], dict(chips_per_frame=8.0), TypeError, "chips_per_frame must be an integer"),
    ([hopsim.Code([0, -1, 1], 2)], {}, ValueError, "pulse in every column"),
    ([hcc4], dict(pulses_per_bit=0), ValueError, "pulses_per_bit"),
    ([hcc4], dict(pulses_per_bit=2**31), OverflowError, "pulses_per_bit 2147483648 is outside"),
    ([hcc4], dict(pulses_per_bit=1.0), TypeError, "pulses_per_bit must be an integer, not float"),
    ([hcc4], dict(chip_time=0.0), ValueError, "chip_time"),
    ([hcc4], dict(chip_time=float("nan")), ValueError, "chip_time"),
    ([hcc4], dict(chip_time="1"), TypeError, "chip_time must be a number, not str"),
    ([hcc4], dict(chip_time=True), TypeError, "chip_time must be a number, not bool"),
    # Times a double cannot resolve to a fraction of the pulse.
    ([hcc4], dict(chip_time=1e14), ValueError, "chip_time 1e+14 ns is too long"),
    ([hcc4], dict(pulses_per_bit=2**24, chip_time=4e3), ValueError, "pulses_per_bit 16777216"),
    ([hcc4], dict(modulation="ook"), ValueError, "modulation"),
    ([hcc4], dict(modulation=1), TypeError, "modulation must be a str, not int"),
    ([hcc4], dict(seed=-1), ValueError, "seed"),
    ([hcc4], dict(seed=2**64), ValueError, "seed"),
    ([hcc4], dict(seed=1.0), TypeError, "seed must be an integer, not float"),
    ([hcc4], dict(threads=0), ValueError, "threads"),
    ([hcc4], dict(threads=2.0), TypeError, "threads must be an integer"),
    ([hcc4], dict(synchronous="no"), TypeError, "synchronous must be True or False, not str"),
    ([hcc4], dict(synchronous=1), TypeError, "synchronous must be True or False, not int"),
    ([hcc4], dict(progress=1), TypeError, "progress must be a callable"),
    ([hcc4], dict(progress="yes"), TypeError, "progress must be a callable"),
    ([hcc4], dict(ebn0_db=float("nan")), ValueError, "ebn0_db"),
    ([hcc4], dict(ebn0_db=-np.inf), ValueError, "ebn0_db"),
    ([hcc4], dict(ebn0_db="6"), TypeError, "ebn0_db must be numbers"),
    ([hcc4], dict(ebn0_db=[5.0, "6"]), TypeError, "ebn0_db must be numbers"),
    ([hcc4], dict(ebn0_db=True), TypeError, "ebn0_db must be numbers"),
    ([hcc4], dict(blocks=(0, 2)), ValueError, "up to 2 (excluded) are no run of the 1 blocks"),
    ([hcc4], dict(blocks=range(1, 1)), ValueError, "are no run of the 1 blocks of 1000 bits"),
    ([hcc4], dict(blocks=(-1, 1)), ValueError, "the first block must be at least 0, not -1"),
    ([hcc4], dict(blocks=range(0, 1, 2)), ValueError, "range of step 1"),
    ([hcc4], dict(blocks=3), TypeError, "blocks is a range or a pair (first, end)"),
    ([hcc4], dict(blocks=(0, 1.0)), TypeError, "the end of the blocks must be an integer"),
])
def test_link_ber_refuses_bad_arguments(codes, arguments, error, text):
    arguments = dict(dict(ebn0_db=5.0, bits=1000), **arguments)
    with pytest.raises(error, match=re.escape(text)):
        hopsim.link_ber(codes, **arguments)


@pytest.mark.parametrize("arguments, error, text", [
    (dict(users=0), ValueError, "users must be at least 1"),
    (dict(users=2.5), TypeError, "users must be integers, not float64"),
    (dict(users=True), TypeError, "users must be integers, not bool"),
    (dict(users=[2, "3"]), TypeError, "users must be integers"),
    (dict(users=2**31), OverflowError, "users 2147483648 is outside the int range"),
    (dict(users=[2, 2**70]), OverflowError, "users 1180591620717411303424 is outside"),
    (dict(pulses_per_bit=0), ValueError, "pulses_per_bit"),
    (dict(pulses_per_bit=2**31), OverflowError, "pulses_per_bit 2147483648 is outside"),
    (dict(pulses_per_bit=1.0), TypeError, "pulses_per_bit must be an integer, not float"),
    (dict(frame_time=0.0), ValueError, "frame_time"),
    (dict(frame_time="8"), TypeError, "frame_time must be a number, not str"),
    (dict(ppm_shift=8.0), ValueError, "ppm_shift"),
    (dict(ppm_shift=None), TypeError, "ppm_shift must be a number"),
    (dict(ebn0_db="6"), TypeError, "ebn0_db must be numbers"),
    (dict(modulation="ook"), ValueError, "modulation"),
    (dict(modulation=None), TypeError, "modulation"),
])
def test_link_ber_gaussian_refuses_bad_arguments(arguments, error, text):
    arguments = dict(dict(users=2, ebn0_db=5.0, frame_time=8.0), **arguments)
    with pytest.raises(error, match=re.escape(text)):
        hopsim.link_ber_gaussian(**arguments)


def test_times_near_the_longest_bit_keep_their_precision():
    # A bit of 2 frames of 10 chips of 2e9 ns spans 8e10 ns of the 2^37 ns (1.4e11) a run
    # takes: one user in noise still errs at the exact rate, as with chips of 1 ns.
    points = [4.0, 6.0]
    bits = 100_000
    r = normalised_autocorrelation(0.156)
    for chip_time in (1.0, 2e9):
        result = hopsim.link_ber([hopsim.hcc(10, 3)], points, pulses_per_bit=2,
                                 chip_time=chip_time, bits=bits, seed=11, threads=2)
        for ebn0, errors in zip(points, result.errors):
            p = q(math.sqrt(10 ** (ebn0 / 10) * (1 - r)))
            assert within_spread(int(errors), bits, p), (chip_time, ebn0, errors)


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer reserves more address space than the limit")
def test_a_bit_of_more_pulses_than_memory_holds_is_refused_before_it_runs():
    # Under an 8 GiB address space: 2^30 pulses per bit need 8 GiB of templates on one thread.
    script = """
import resource
import hopsim
resource.setrlimit(resource.RLIMIT_AS, (8 << 30, 8 << 30))
try:
    hopsim.link_ber([hopsim.hcc(4, 1)], 5.0, pulses_per_bit=2**30, bits=10, threads=1)
    print("computed")
except MemoryError as error:
    print("MemoryError", "1073741824 pulses per bit" in str(error))
print(hopsim.link_ber([hopsim.hcc(4, 1)], float("inf"), bits=10).errors[0])
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         env=dict(os.environ, OPENBLAS_NUM_THREADS="1"))
    assert (run.returncode, run.stdout.split()) == (0, ["MemoryError", "True", "0"]), run.stderr


def test_progress_counts_the_bits_of_every_point():
    seen = []
    hopsim.link_ber([hcc4], [5.0, 6.0, 7.0], bits=3000, seed=1, threads=2,
                    progress=lambda done, total: seen.append((done, total)))
    assert seen[-1] == (9000, 9000) and {total for _, total in seen} == {9000}


def test_plot_ber_draws_intervals_triangles_and_the_approximation():
    import matplotlib

    matplotlib.use("Agg")
    import hopsim.plot

    result = hopsim.link_ber([hopsim.hcc(10, 1), hopsim.hcc(10, 3)], [0.0, 4.0, np.inf],
                             bits=2000, seed=3)
    assert result.errors[-1] == 0 and result.errors[0] > 0
    line = hopsim.link_ber_gaussian(2, [0.0, 4.0, 8.0], frame_time=10.0)
    ax = hopsim.plot.ber(result.__class__(*(f[:2] for f in result)), approximation=line[:2])
    ax = hopsim.plot.ber(result, ax, users=[1, 2, 3], approximation=([1, 2, 3], line),
                         label="two users")
    bars = ax.containers[-1]
    assert np.allclose(bars[0].get_ydata(), result.ber[:2])
    assert ax.get_yscale() == "log"
    triangle, approximation = ax.lines[-2], ax.lines[-1]
    assert np.allclose(triangle.get_ydata(), result.high[-1:])
    assert np.allclose(approximation.get_ydata(), line)
    with pytest.raises(ValueError, match="numbers of users"):
        hopsim.plot.ber(result, users=[1, 2])


@pytest.fixture(scope="module")
def recorded():
    codes = [hopsim.hcc(10, 1), hopsim.Code(hopsim.hcc(10, 3).hop_values, 12)]
    return codes, hopsim.link_ber(codes, [2.0, np.inf], pulses_per_bit=2, bits=3000,
                                  synchronous=True, threads=2)


def test_a_result_keeps_the_settings_that_repeat_it(recorded):
    codes, result = recorded
    settings = result.settings
    assert settings["codes"] == ["HCC 1", "code 1"]
    assert (settings["modulation"], settings["pulses_per_bit"], settings["chip_time"],
            settings["chips_per_frame"], settings["synchronous"], settings["bits"]) == \
        ("ppm", 2, 1.0, 12, True, 3000)
    assert settings["version"] == hopsim.__version__ and settings["made_by"] == "link_ber"
    # The seed drawn for seed=None is the one used: it gives the same errors again.
    again = hopsim.link_ber(codes, result.ebn0_db, **{k: settings[k] for k in (
        "modulation", "pulses_per_bit", "chip_time", "chips_per_frame", "ppm_shift",
        "synchronous", "bits", "seed")})
    np.testing.assert_array_equal(again.errors, result.errors)
    with pytest.raises(TypeError):
        result.settings["bits"] = 1
    # Still the tuple it was: unpacked, rebuilt field by field, replaced, pickled.
    ebn0_db, ber, errors, bits, low, high, receivers, mean, worst = result
    assert result._replace(ber=ber * 2).settings == settings
    assert pickle.loads(pickle.dumps(result)).settings == settings
    assert hopsim.LinkBER(*result).settings == {}


def test_to_pandas_gives_one_row_per_point(recorded):
    pytest.importorskip("pandas")
    _, result = recorded
    frame = result.to_pandas()
    assert list(frame.columns) == ["ebn0_db", "receiver", "ber", "errors", "bits", "low", "high"]
    np.testing.assert_array_equal(frame["errors"], result.errors)
    assert frame["receiver"].tolist() == [0, 0]
    np.testing.assert_array_equal(frame["ebn0_db"], [2.0, np.inf])
    assert frame.attrs["settings"] == dict(result.settings)


@pytest.mark.parametrize("suffix", [".csv", ".json"])
def test_a_saved_result_says_how_it_was_made_and_reads_back(recorded, tmp_path, suffix):
    _, result = recorded
    path = tmp_path / f"ber{suffix}"
    result.save(path)
    text = path.read_text()
    if suffix == ".csv":
        head = [line for line in text.splitlines() if line.startswith("#")]
        assert f"# seed: {result.settings['seed']}" in head and '# modulation: "ppm"' in head
        assert text.splitlines()[len(head)] == "ebn0_db,receiver,ber,errors,bits,low,high"
    else:  # strict JSON: no bare Infinity
        document = json.loads(text, parse_constant=lambda name: pytest.fail(name))
        assert document["settings"]["codes"] == ["HCC 1", "code 1"]
        assert document["points"]["ebn0_db"] == [2.0, "inf"]
    back = hopsim.LinkBER.load(path)
    assert back.settings == result.settings
    for name in result._fields:
        np.testing.assert_array_equal(getattr(back, name), getattr(result, name))
        assert getattr(back, name).dtype == getattr(result, name).dtype, name
    with pytest.raises(ValueError, match="csv or .json"):
        result.save(tmp_path / "ber.txt")


@pytest.mark.parametrize("suffix", [".csv", ".json"])
def test_a_result_of_several_receivers_gives_a_row_per_point_and_receiver(tmp_path, suffix):
    pytest.importorskip("pandas")
    codes = hopsim.hcc_family(10)[:4]
    result = hopsim.link_ber(codes, [3.0, np.inf], receivers=[2, 0, 3], bits=2000, seed=4,
                             threads=2)
    assert result.settings["receivers"] == [2, 0, 3]
    frame = result.to_pandas()
    assert list(frame.columns) == ["ebn0_db", "receiver", "ber", "errors", "bits", "low", "high"]
    assert frame["receiver"].tolist() == [2, 0, 3] * 2
    assert frame["ebn0_db"].tolist() == [3.0] * 3 + [np.inf] * 3
    np.testing.assert_array_equal(frame["errors"], result.errors.T.ravel())
    result.save(tmp_path / f"rates{suffix}")
    back = hopsim.LinkBER.load(tmp_path / f"rates{suffix}")
    for name in result._fields:
        np.testing.assert_array_equal(getattr(back, name), getattr(result, name))
        assert getattr(back, name).shape == getattr(result, name).shape, name
