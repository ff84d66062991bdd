"""The stubs of the compiled core name everything it has, as the package hands it out."""

import ast
import pathlib

import pytest

import hopsim
from hopsim import _core

STUBS = ast.parse((pathlib.Path(hopsim.__file__).parent / "_core.pyi").read_text())


def names(body):
    found = set()
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            found.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            found.add(node.target.id)
    return found


def stub_class(name):
    return next(node for node in STUBS.body if isinstance(node, ast.ClassDef) and node.name == name)


def public(names):
    return {name for name in names if not name.startswith("__")}


def test_the_stubs_name_every_function_and_class_of_the_core():
    assert public(dir(_core)) == names(STUBS.body)


# The package's Code and the compiled class it is made over are one class to the stubs.
@pytest.mark.parametrize("cls", [hopsim.Code, _core.Code, hopsim.Monocycle])
def test_the_stubs_name_every_member(cls):
    members = public(name for name in vars(cls) if not name.startswith("_pybind11"))
    assert members <= names(stub_class(cls.__name__).body)
