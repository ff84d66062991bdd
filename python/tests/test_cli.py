"""python3 -m hopsim: the files against the package's calls, checkpoints, MPI jobs, refusals."""

import importlib.util
import json
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import hopsim


def run(*args, cwd, launcher=()):
    return subprocess.run([*launcher, sys.executable, "-m", "hopsim", *map(str, args)],
                          cwd=cwd, capture_output=True, text=True, timeout=300)


mpirun = shutil.which("mpirun")
needs_mpi = pytest.mark.skipif(
    mpirun is None or importlib.util.find_spec("mpi4py") is None,
    reason="needs Open MPI's mpirun and mpi4py (Debian: openmpi-bin python3-mpi4py)")


def launcher(processes):
    line = [mpirun, "-n", str(processes), "--oversubscribe"]
    if os.geteuid() == 0:
        line.append("--allow-run-as-root")
    return line


def csv_rows(path):
    return np.loadtxt(path, delimiter=",", comments="#", dtype=np.int32, ndmin=2)


@pytest.mark.parametrize("suffix, read", [
    (".npy", np.load),
    (".csv", csv_rows),
    (".json", lambda path: np.array(json.load(open(path))["rows"], dtype=np.int32)),
])
def test_costas_file_holds_the_arrays_of_the_call(tmp_path, suffix, read):
    done = run("costas", 9, "--out", "arrays" + suffix, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    np.testing.assert_array_equal(read(tmp_path / ("arrays" + suffix)), hopsim.costas_arrays(9))
    assert "760 Costas arrays of order 9" in done.stderr


# A link's point of 98 blocks of bits is 7 pieces (runs of 16 blocks), the second point 7 more.
LINK = ("link", "--period", 10, "--users", 4, "--ebn0", "3,inf", "--bits", 100_000,
        "--seed", 2)


@pytest.mark.parametrize("line, suffix", [(("costas", 11), ".npy"), (LINK, ".csv")])
def test_a_stopped_run_resumes_to_the_same_file(tmp_path, line, suffix):
    whole = run(*line, "--out", "whole" + suffix, "--quiet", cwd=tmp_path)
    assert whole.returncode == 0, whole.stderr
    stopped = run(*line, "--out", "part" + suffix, "--checkpoint", "ck", "--max-pieces", 3,
                  cwd=tmp_path)
    assert stopped.returncode == 75, stopped.stderr
    assert "--max-pieces" in stopped.stderr
    assert not (tmp_path / ("part" + suffix)).exists()
    saved = json.loads((tmp_path / "ck").read_text())
    assert 3 <= len(saved["done"]) < saved["pieces"]
    assert oct((tmp_path / "ck").stat().st_mode & 0o777) == "0o600"
    resumed = run(*line, "--out", "part" + suffix, "--checkpoint", "ck", "--quiet",
                  cwd=tmp_path)
    assert resumed.returncode == 0, resumed.stderr
    assert (tmp_path / ("part" + suffix)).read_bytes() == (
        tmp_path / ("whole" + suffix)).read_bytes()
    assert not (tmp_path / "ck").exists()
    assert not [name for name in os.listdir(tmp_path) if ".tmp-" in name]


def test_checkpoints_that_are_not_this_commands(tmp_path):
    (tmp_path / "notes.txt").write_text("not a checkpoint\n")
    refused = run("costas", 8, "--out", "a.npy", "--checkpoint", "notes.txt", cwd=tmp_path)
    assert refused.returncode == 2
    assert "not a checkpoint, left as it is" in refused.stderr
    assert (tmp_path / "notes.txt").read_text() == "not a checkpoint\n"
    # A checkpoint of order 10 does not serve order 9: a line says so and the run starts afresh.
    assert run("costas", 10, "--out", "a.npy", "--checkpoint", "ck", "--max-pieces", 1,
               cwd=tmp_path).returncode == 75
    other = run("costas", 9, "--out", "a.npy", "--checkpoint", "ck", cwd=tmp_path)
    assert other.returncode == 0, other.stderr
    assert "a checkpoint of another command, starting afresh" in other.stderr
    np.testing.assert_array_equal(np.load(tmp_path / "a.npy"), hopsim.costas_arrays(9))


def test_temporaries_of_a_killed_run_are_cleared(tmp_path):
    (tmp_path / ".ck.tmp-abc123").write_text("{}")
    (tmp_path / ".other.tmp-abc123").write_text("{}")
    done = run("costas", 7, "--out", "a.npy", "--checkpoint", "ck", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert not (tmp_path / ".ck.tmp-abc123").exists()
    assert (tmp_path / ".other.tmp-abc123").exists()


@pytest.mark.parametrize("args, message", [
    (("costas", 0, "--out", "a.npy"), "the order n must lie in 1 ... 32, not 0"),
    (("costas", 8, "--out", "a.txt"), "suffix is .npy, .csv or .json"),
    (("costas", 8, "--out", "a.npy", "--threads", 0), "at least 1, not 0"),
    (("costas", 8, "--out", "a.npy", "--checkpoint", "a.npy"), "cannot be the output"),
    (("costas", "eight", "--out", "a.npy"), "not a whole number"),
    (("link", "--ebn0", "x", "--out", "a.csv"), "not a number"),
    (("link", "--ebn0", "4", "--users", 99, "--out", "a.csv"), "holds 16 codes, not 99 users"),
    (("link", "--ebn0", "4", "--chips-per-frame", 8, "--out", "a.csv"), "leaves the frame"),
    (("link", "--ebn0", "4,nan", "--out", "a.csv"), "ebn0_db"),
    (("link", "--ebn0", "4,5", "--bits", 2**62, "--out", "a.csv"), "2 Eb/N0 points make more"),
    (("exact", "--ebn0", "4", "--users", 3, "--receivers", "0,9", "--out", "a.csv"),
     "receivers are users 0 ... 2, not 9"),
    (("exact", "--ebn0", "4", "--receivers", "first", "--out", "a.csv"), "--receivers is"),
    (("exact", "--ebn0", "4", "--tolerance", 0, "--out", "a.csv"), "tolerance must be"),
    (("exact", "--ebn0", "4", "--family", "pn", "--users", 2, "--chips-per-frame", 8,
      "--out", "a.csv"), "leaves the frame"),
    (("design", 4, 8, 4, "--objective", "ber_worst", "--out", "a.npy"), "needs the link's Eb/N0"),
    (("design", 4, 8, 4, "--ebn0", 8, "--out", "a.npy"), "belong to ber_worst and ber_mean"),
    (("design", 4, 8, 4, "--objective", "fastest", "--out", "a.npy"), "invalid choice"),
    (("design", 4, 8, 4, "--start", "none.csv", "--out", "a.npy"), "none.csv"),
    (("design", 4, 8, 4, "--objective", "ber_mean", "--ebn0", 8, "--chips-per-frame", 3,
      "--out", "a.npy"), "leaves the frame"),
])
def test_bad_arguments(tmp_path, args, message):
    done = run(*args, cwd=tmp_path)
    assert done.returncode == 2
    assert message in done.stderr
    assert not (tmp_path / "a.npy").exists() and not (tmp_path / "a.csv").exists()


def test_a_directory_is_not_written_over(tmp_path):
    (tmp_path / "a.npy").mkdir()
    done = run("costas", 6, "--out", "a.npy", cwd=tmp_path)
    assert done.returncode == 2
    assert "not a regular file" in done.stderr


def test_search_file_holds_the_family_of_the_call(tmp_path):
    done = run("search", 8, 8, 4, "--max-cross", 2, "--max-auto", 2, "--seed", 3,
               "--out", "family.csv", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    found = hopsim.search_codes(8, 8, 4, 2, 2, seed=3)
    codes = getattr(found, "codes", found)
    np.testing.assert_array_equal(csv_rows(tmp_path / "family.csv"),
                                  [np.asarray(code.hop_values) for code in codes])


def test_link_file_holds_the_rates_of_the_call(tmp_path):
    done = run("link", "--family", "hcc", "--period", 10, "--users", 3, "--ebn0", "4,inf",
               "--pulses-per-bit", 2, "--bits", 20000, "--seed", 5, "--out", "ber.json",
               cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    saved = json.loads((tmp_path / "ber.json").read_text())
    expected = hopsim.link_ber(hopsim.hcc_family(10)[:3], [4.0, np.inf], pulses_per_bit=2,
                               bits=20000, seed=5)
    assert saved["errors"] == expected.errors.tolist()
    assert saved["seed"] == 5 and saved["pulses_per_bit"] == 2 and saved["users"] == 3
    assert saved["version"] == hopsim.__version__


def csv_settings(path):
    """The settings of a CSV file, its "# name: value" lines."""
    pairs = [line[2:].split(": ", 1) for line in path.read_text().splitlines()
             if line.startswith("# ")]
    return {name: json.loads(value) for name, value in pairs}


def csv_table(path):
    """The settings and the columns (by the header's names) of a table file."""
    rows = [line.split(",") for line in path.read_text().splitlines()
            if not line.startswith("#")]
    columns = {name: [float(row[k]) for row in rows[1:]] for k, name in enumerate(rows[0])}
    return csv_settings(path), columns


@pytest.mark.parametrize("suffix, extra, receivers", [
    (".csv", ("--pulses-per-bit", 2), None),
    (".json", ("--modulation", "pam", "--receivers", "all"), "all"),
    (".csv", ("--receivers", "2,0", "--chips-per-frame", 12), [2, 0]),
])
def test_exact_file_holds_the_rates_of_the_call(tmp_path, suffix, extra, receivers):
    done = run("exact", "--family", "hcc", "--period", 10, "--users", 3, "--ebn0", "4,inf",
               "--synchronous", *extra, "--out", "ber" + suffix, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    path = tmp_path / ("ber" + suffix)
    if suffix == ".json":
        saved = json.loads(path.read_text())
        settings, columns = saved, saved
    else:
        settings, columns = csv_table(path)
    link = dict(pulses_per_bit=2) if receivers is None else (
        dict(modulation="pam") if receivers == "all" else dict(chips_per_frame=12))
    expected = hopsim.link_ber_exact(hopsim.hcc_family(10)[:3], [4.0, np.inf],
                                     synchronous=True, receivers=receivers, **link)
    # A row per point (user 0), or per point and receiver, the receivers within a point: the
    # call's rates and bounds, bit for bit (the pieces' bounds summed in the call's order).
    for name in ("ber", "abs_error", "rel_error"):
        assert columns[name] == np.ravel(np.asarray(getattr(expected, name)).T).tolist(), name
    assert max(columns["rel_error"]) <= 1e-6
    if receivers is not None:
        assert columns["receiver"] == [*expected.receivers.tolist()] * 2
    assert settings["command"] == "exact" and settings["users"] == 3
    assert settings["synchronous"] is True and settings["tolerance"] == 1e-6
    assert settings["receivers"] == receivers


@pytest.mark.parametrize("threads", [1, 16])
def test_an_exact_piece_on_its_share_of_the_threads_is_the_call(tmp_path, threads):
    # The five phases of receiver 2's code are five pieces, on a thread each or on three.
    done = run("exact", "--period", 10, "--users", 4, "--ebn0", 5, "--pulses-per-bit", 2,
               "--receivers", 2, "--tolerance", 1e-4, "--threads", threads, "--out", "ber.csv",
               cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    _, columns = csv_table(tmp_path / "ber.csv")
    expected = hopsim.link_ber_exact(hopsim.hcc_family(10)[:4], [5.0], pulses_per_bit=2,
                                     receivers=[2], tolerance=1e-4, threads=1)
    assert columns["ber"] == np.ravel(expected.ber).tolist()
    assert columns["abs_error"] == np.ravel(expected.abs_error).tolist()


def test_exact_receivers_need_no_pulse_in_every_column_of_user_0(tmp_path):
    (tmp_path / "codes.csv").write_text("0,-1,1,2\n1,2,3,0\n2,0,1,3\n")
    done = run("exact", "--codes", "codes.csv", "--slots", 4, "--receivers", "1,2", "--ebn0",
               "inf", "--synchronous", "--out", "ber.csv", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    _, columns = csv_table(tmp_path / "ber.csv")
    codes = [hopsim.Code([0, -1, 1, 2], 4), hopsim.Code([1, 2, 3, 0], 4),
             hopsim.Code([2, 0, 1, 3], 4)]
    expected = hopsim.link_ber_exact(codes, [np.inf], synchronous=True, receivers=[1, 2])
    assert columns["receiver"] == [1, 2]
    np.testing.assert_allclose(columns["ber"], np.ravel(expected.ber), rtol=1e-10)


def test_a_stopped_exact_run_resumes_to_the_same_file(tmp_path):
    line = ("exact", "--period", 16, "--users", 6, "--ebn0", "0,4,8,12,inf",
            "--pulses-per-bit", 2, "--synchronous", "--receivers", "all")
    assert run(*line, "--out", "whole.csv", cwd=tmp_path).returncode == 0
    stopped = run(*line, "--out", "part.csv", "--checkpoint", "ck", "--max-pieces", 2,
                  cwd=tmp_path)
    assert stopped.returncode == 75, stopped.stderr
    resumed = run(*line, "--out", "part.csv", "--checkpoint", "ck", cwd=tmp_path)
    assert resumed.returncode == 0, resumed.stderr
    assert (tmp_path / "part.csv").read_text() == (tmp_path / "whole.csv").read_text()


# Continuous delays with noise, at a tolerance that the first try's cells miss by a hair and
# the finer try's meet: the five pieces (the phases of user 0's code) run twice.
FINER = ("exact", "--family", "pn", "--users", 2, "--period", 5, "--seed", 1, "--ebn0", 12,
         "--pulses-per-bit", 4, "--tolerance", 2.156e-9)


@pytest.mark.parametrize("max_pieces, processes, finer", [
    # Slices of 3 pieces: the first try ends in the second slice, where the finer one starts.
    (3, None, [False, True, True]),
    # Slices of 5: the first try spends the first slice, the finer one starts from an empty
    # checkpoint.
    (5, None, [True]),
    pytest.param(3, 2, [False, True, True], marks=needs_mpi),
    pytest.param(5, 3, [True], marks=needs_mpi),
])
def test_a_run_of_the_finer_try_in_slices_writes_the_rate_of_the_call(tmp_path, max_pieces,
                                                                      processes, finer):
    started = launcher(processes) if processes else ()
    tries = []
    for _ in range(6):
        done = run(*FINER, "--out", "ber.csv", "--checkpoint", "ck", "--max-pieces", max_pieces,
                   "--threads", 1, cwd=tmp_path, launcher=started)
        if done.returncode != 75:
            break
        tries.append(json.loads((tmp_path / "ck").read_text())["key"]["finer"])
    assert done.returncode == 0, done.stderr
    assert tries == finer
    assert not (tmp_path / "ck").exists()
    _, columns = csv_table(tmp_path / "ber.csv")
    expected = hopsim.link_ber_exact(hopsim.pn_family(2, 5, 5, seed=1), 12.0, pulses_per_bit=4,
                                     tolerance=2.156e-9)
    assert columns["ber"] == expected.ber.tolist()
    assert columns["abs_error"] == expected.abs_error.tolist()


def test_design_file_holds_the_family_of_the_call(tmp_path):
    # Four codes of 3 columns in 3 slots: the optimum is proved, the same family every time.
    done = run("design", 4, 3, 3, "--seed", 1, "--out", "family.json", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    saved = json.loads((tmp_path / "family.json").read_text())
    expected = hopsim.design_codes(4, 3, 3, seed=1)
    assert saved["rows"] == [list(code.hop_values) for code in expected.codes]
    assert (saved["fun"], saved["proved"], saved["status"]) == (2.0, True, 0)
    assert saved["objective"] == "max_cross" and saved["version"] == hopsim.__version__


def test_design_file_of_an_error_rate_holds_its_codes_rate(tmp_path):
    np.savetxt(tmp_path / "start.csv", [code.hop_values for code in
                                        hopsim.pn_family(4, 8, 4, seed=5)],
               fmt="%d", delimiter=",")
    done = run("design", 4, 8, 4, "--objective", "ber_mean", "--ebn0", 6, "--pulses-per-bit",
               2, "--start", "start.csv", "--time-limit", 1, "--threads", 2,
               "--out", "family.csv", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    settings = csv_settings(tmp_path / "family.csv")
    codes = [hopsim.Code(row.tolist(), 4) for row in csv_rows(tmp_path / "family.csv")]
    assert len(codes) == 4 and len({tuple(code.hop_values) for code in codes}) == 4
    rate = hopsim.link_ber_exact(codes, 6.0, pulses_per_bit=2, synchronous=True,
                                 receivers="all").mean[0]
    assert settings["fun"] == pytest.approx(rate, rel=1e-12)
    start = hopsim.link_ber_exact(hopsim.pn_family(4, 8, 4, seed=5), 6.0, pulses_per_bit=2,
                                  synchronous=True, receivers="all").mean[0]
    assert settings["fun"] <= start * (1 + 1e-12)
    assert (settings["objective"], settings["ebn0_db"], settings["synchronous"],
            settings["pulses_per_bit"]) == ("ber_mean", 6.0, True, 2)


@needs_mpi
@pytest.mark.parametrize("processes", [1, 2, 3, 4])
@pytest.mark.parametrize("line, suffix", [(("costas", 10), ".npy"), (LINK, ".csv")])
def test_mpi_job_writes_the_file_of_one_process(tmp_path, processes, line, suffix):
    alone = run(*line, "--out", "alone" + suffix, "--quiet", cwd=tmp_path)
    assert alone.returncode == 0, alone.stderr
    job = run(*line, "--out", "job" + suffix, "--quiet", "--threads", 1, cwd=tmp_path,
              launcher=launcher(processes))
    assert job.returncode == 0, job.stderr
    assert (tmp_path / ("job" + suffix)).read_bytes() == (
        tmp_path / ("alone" + suffix)).read_bytes()


def test_link_file_of_many_pieces_holds_the_rates_of_one_call(tmp_path):
    done = run(*LINK, "--pulses-per-bit", 2, "--synchronous", "--out", "ber.csv", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    settings, columns = csv_table(tmp_path / "ber.csv")
    expected = hopsim.link_ber(hopsim.hcc_family(10)[:4], [3.0, np.inf], pulses_per_bit=2,
                               synchronous=True, bits=100_000, seed=2)
    assert columns["errors"] == expected.errors.tolist() and min(columns["errors"]) > 0
    for name in ("ber", "low", "high", "bits"):
        assert columns[name] == getattr(expected, name).tolist(), name
    assert settings["seed"] == 2 and settings["synchronous"] is True


@needs_mpi
def test_mpi_job_stopped_resumes_on_other_processes(tmp_path):
    alone = run(*LINK, "--out", "alone.csv", cwd=tmp_path)
    assert alone.returncode == 0, alone.stderr
    stopped = run(*LINK, "--out", "job.csv", "--checkpoint", "ck", "--max-pieces", 4,
                  "--threads", 1, cwd=tmp_path, launcher=launcher(3))
    assert stopped.returncode == 75, stopped.stderr
    # The checkpoint holds the errors of the first four runs of 16 blocks of the first point,
    # as link_ber counts them in those blocks.
    saved = json.loads((tmp_path / "ck").read_text())
    assert saved["pieces"] == 14 and saved["key"]["blocks_per_piece"] == 16
    assert sorted(saved["done"]) == ["0", "1", "2", "3"]
    for index, errors in saved["done"].items():
        first = 16 * int(index)
        assert errors == hopsim.link_ber(hopsim.hcc_family(10)[:4], 3.0, bits=100_000, seed=2,
                                         blocks=(first, first + 16)).errors[0]
    resumed = run(*LINK, "--out", "job.csv", "--checkpoint", "ck", "--threads", 1,
                  cwd=tmp_path, launcher=launcher(2))
    assert resumed.returncode == 0, resumed.stderr
    assert (tmp_path / "job.csv").read_text() == (tmp_path / "alone.csv").read_text()


@needs_mpi
@pytest.mark.parametrize("processes", [1, 2, 3, 4])
@pytest.mark.parametrize("line", [
    # 48 pieces: the 8 phases of each of 6 receivers.
    ("exact", "--period", 16, "--users", 6, "--ebn0", "0,8,inf", "--pulses-per-bit", 2,
     "--synchronous", "--receivers", "all"),
    # Continuous delays: the characteristic function, and its finer try.
    ("exact", "--period", 10, "--users", 4, "--ebn0", "2,6", "--pulses-per-bit", 2),
    FINER,
])
def test_mpi_job_writes_the_exact_file_of_one_process(tmp_path, processes, line):
    alone = run(*line, "--quiet", "--out", "alone.csv", cwd=tmp_path)
    assert alone.returncode == 0, alone.stderr
    job = run(*line, "--quiet", "--threads", 1, "--out", "job.csv", cwd=tmp_path,
              launcher=launcher(processes))
    assert job.returncode == 0, job.stderr
    assert (tmp_path / "job.csv").read_text() == (tmp_path / "alone.csv").read_text()
