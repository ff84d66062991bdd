"""The package's figures equal the console program's own files for the same codes."""

import os
import re
import subprocess

import numpy as np
import pytest

import hopsim

PROGRAM = os.environ.get("HOPSIM_PROGRAM")
pytestmark = pytest.mark.skipif(not PROGRAM, reason="HOPSIM_PROGRAM names no program")


def run(tmp_path, replies, script):
    """Runs the program on its replies in tmp_path and returns the blocks of its script."""
    subprocess.run([PROGRAM], input="".join(f"{r}\n" for r in replies), text=True,
                   cwd=tmp_path, stdout=subprocess.DEVNULL, check=True)
    text = (tmp_path / script).read_text()
    blocks = {}
    for name, body in re.findall(r"^(\w+) = \[(.*?)\];", text, flags=re.S | re.M):
        rows = [line.replace(",", " ").split() for line in body.strip().splitlines()]
        blocks[name] = np.array([[float(v) for v in row] for row in rows if row])
    return blocks


def printed(values):
    """The values as the program writes them: six significant digits."""
    return np.array([[float(f"{v:g}") for v in row] for row in np.atleast_2d(values)])


@pytest.mark.parametrize("replies, code", [
    ((1, 1, 10, 3), lambda: hopsim.hcc(10, 3)),
    ((1, 4, 10, 2, 3), lambda: hopsim.hccx(2, 10, 3)),
])
def test_hit_matrix_equals_the_programs_matrix(tmp_path, replies, code):
    blocks = run(tmp_path, replies, "test.m")
    np.testing.assert_array_equal(hopsim.hit_matrix(code(), code()), blocks["Z"])


@pytest.mark.parametrize("replies, family", [
    ((4, 1, 22), lambda: hopsim.hcc_family(22)),
    ((4, 4, 10, 2), lambda: hopsim.hccx_family(2, 10)),
])
def test_the_table_equals_the_programs_family_statistics(tmp_path, replies, family):
    blocks = run(tmp_path, replies, "hstat.m")
    table = hopsim.hit_table(family())
    np.testing.assert_array_equal(table.maximum, blocks["M"])
    np.testing.assert_array_equal(table.submaximum, blocks["SM"])
    np.testing.assert_array_equal(printed(table.mean), blocks["AV"])


def test_the_sweeps_equal_the_programs_sweeps(tmp_path):
    hops = run(tmp_path, (6, 1, 30), "nh_stat.m")
    sweep = hopsim.sweep_hops(1, 30)
    np.testing.assert_array_equal(sweep.primes, hops["NH"][0])
    for name, values in (("M", sweep.maximum), ("SM", sweep.submaximum), ("AV", sweep.mean)):
        np.testing.assert_array_equal(printed(values), hops[name])
    multiplicity = run(tmp_path, (7, 10, 4), "np_ext_stat.m")
    sweep = hopsim.sweep_multiplicity(10, 4)
    np.testing.assert_array_equal(sweep.codes, multiplicity["POP"][0])
    for name, values in (("M", sweep.maximum), ("SM", sweep.submaximum), ("AV", sweep.mean)):
        np.testing.assert_array_equal(printed(values), multiplicity[name])
