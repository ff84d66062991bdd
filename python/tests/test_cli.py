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


def test_a_stopped_run_resumes_to_the_same_file(tmp_path):
    whole = run("costas", 11, "--out", "whole.npy", "--quiet", cwd=tmp_path)
    assert whole.returncode == 0, whole.stderr
    stopped = run("costas", 11, "--out", "part.npy", "--checkpoint", "ck", "--max-pieces", 3,
                  cwd=tmp_path)
    assert stopped.returncode == 75, stopped.stderr
    assert "--max-pieces" in stopped.stderr
    assert not (tmp_path / "part.npy").exists()
    saved = json.loads((tmp_path / "ck").read_text())
    assert 3 <= len(saved["done"]) < saved["pieces"]
    assert oct((tmp_path / "ck").stat().st_mode & 0o777) == "0o600"
    resumed = run("costas", 11, "--out", "part.npy", "--checkpoint", "ck", "--quiet",
                  cwd=tmp_path)
    assert resumed.returncode == 0, resumed.stderr
    assert (tmp_path / "part.npy").read_bytes() == (tmp_path / "whole.npy").read_bytes()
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
    (("costas", 0, "--out", "a.npy"), "the order lies in 1 ... 32, not 0"),
    (("costas", 8, "--out", "a.txt"), "suffix is .npy, .csv or .json"),
    (("costas", 8, "--out", "a.npy", "--threads", 0), "at least 1, not 0"),
    (("costas", 8, "--out", "a.npy", "--checkpoint", "a.npy"), "cannot be the output"),
    (("costas", "eight", "--out", "a.npy"), "not a whole number"),
    (("link", "--ebn0", "x", "--out", "a.csv"), "not a number"),
    (("link", "--ebn0", "4", "--users", 99, "--out", "a.csv"), "holds 16 codes, not 99 users"),
])
def test_bad_arguments(tmp_path, args, message):
    done = run(*args, cwd=tmp_path)
    assert done.returncode == 2
    assert message in done.stderr
    assert not (tmp_path / "a.npy").exists()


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


mpirun = shutil.which("mpirun")
needs_mpi = pytest.mark.skipif(
    mpirun is None or importlib.util.find_spec("mpi4py") is None,
    reason="needs Open MPI's mpirun and mpi4py (Debian: openmpi-bin python3-mpi4py)")


def launcher(processes):
    line = [mpirun, "-n", str(processes), "--oversubscribe"]
    if os.geteuid() == 0:
        line.append("--allow-run-as-root")
    return line


@needs_mpi
@pytest.mark.parametrize("processes", [1, 2, 3, 4])
def test_mpi_job_writes_the_file_of_one_process(tmp_path, processes):
    alone = run("costas", 10, "--out", "alone.npy", "--quiet", cwd=tmp_path)
    assert alone.returncode == 0, alone.stderr
    job = run("costas", 10, "--out", "job.npy", "--quiet", "--threads", 1, cwd=tmp_path,
              launcher=launcher(processes))
    assert job.returncode == 0, job.stderr
    assert (tmp_path / "job.npy").read_bytes() == (tmp_path / "alone.npy").read_bytes()


@needs_mpi
def test_mpi_job_stopped_resumes_on_other_processes(tmp_path):
    alone = run("link", "--period", 10, "--users", 4, "--ebn0", "0,3,6,inf", "--bits", 5000,
                "--seed", 2, "--out", "alone.csv", cwd=tmp_path)
    assert alone.returncode == 0, alone.stderr
    stopped = run("link", "--period", 10, "--users", 4, "--ebn0", "0,3,6,inf", "--bits", 5000,
                  "--seed", 2, "--out", "job.csv", "--checkpoint", "ck", "--max-pieces", 1,
                  "--threads", 1, cwd=tmp_path, launcher=launcher(3))
    assert stopped.returncode == 75, stopped.stderr
    resumed = run("link", "--period", 10, "--users", 4, "--ebn0", "0,3,6,inf", "--bits", 5000,
                  "--seed", 2, "--out", "job.csv", "--checkpoint", "ck", "--threads", 1,
                  cwd=tmp_path, launcher=launcher(2))
    assert resumed.returncode == 0, resumed.stderr
    assert (tmp_path / "job.csv").read_text() == (tmp_path / "alone.csv").read_text()
