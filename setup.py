"""Builds the package's compiled core with the project's CMake build.

The version is the one of the project's CMakeLists.txt.  CMake lays the
package out in its build folder (the Python files, the core and _version.py)
under build-pip/; the build step copies that folder into the wheel.  CMAKE_BUILD_PARALLEL_LEVEL
sets the build's jobs (4 when unset).

Before it builds, it names what the build lacks for this interpreter (setuptools 61, the
wheel package, pybind11, CMake, Python's C headers) rather than let a tool fail on it
further down.
"""

import importlib.util
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

import setuptools
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
INTERPRETER = f"Python {sys.version.split()[0]} ({sys.executable})"
# Where the requirements come from: pip's build isolation (PyPI), or Debian's python3.
HOW = ("Install what is missing into this environment (pip install, where PyPI is reachable; "
       "pip install . without --no-build-isolation fetches the build requirements itself), or "
       "build with Debian's /usr/bin/python3 (apt-get install python3-venv python3-setuptools "
       "python3-wheel python3-numpy pybind11-dev cmake g++), from a venv made with "
       "/usr/bin/python3 -m venv --system-site-packages.")
# The commands of a build: pip's metadata step runs dist_info, its build_wheel bdist_wheel
# (both need the wheel package where setuptools has no bdist_wheel of its own).
WHEEL_COMMANDS = {"dist_info", "bdist_wheel", "editable_wheel"}
BUILDING = WHEEL_COMMANDS | {"build", "build_ext", "install", "develop"}


def refuse(missing: list) -> None:
    sys.exit(f"error: building hopsim needs {', '.join(missing[:-1])}"
             f"{' and ' if len(missing) > 1 else ''}{missing[-1]}, which {INTERPRETER} lacks. "
             f"{HOW}")


def pybind11_dir():
    """The CMake folder of the pybind11 Python package, or None to let CMake look for the
    system's (Debian's pybind11-dev)."""
    if importlib.util.find_spec("pybind11") is None:
        return None
    import pybind11

    return pybind11.get_cmake_dir()


def check_build_requirements() -> None:
    """Names every build requirement missing for this interpreter at once."""
    missing = []
    # Older ones ignore pyproject.toml's [project] table (the package would be named UNKNOWN).
    setuptools_version = tuple(int(part) for part in re.findall(r"\d+", setuptools.__version__)[:2])
    if setuptools_version < (61, 0):
        missing.append(f"setuptools 61 or later, not {setuptools.__version__} "
                       "(Debian: python3-setuptools)")
    bdist_wheel = importlib.util.find_spec("setuptools.command.bdist_wheel") is not None
    if (WHEEL_COMMANDS & set(sys.argv[1:]) and not bdist_wheel and
            importlib.util.find_spec("wheel") is None):
        missing.append("the Python package 'wheel' (Debian: python3-wheel)")
    if shutil.which("cmake") is None:
        missing.append("CMake on the PATH (Debian: cmake)")
    headers = pathlib.Path(sysconfig.get_paths()["include"]) / "Python.h"
    if not headers.is_file():
        missing.append(f"Python's C headers ({headers}; Debian: python3-dev)")
    if missing:
        refuse(missing)


def project_version() -> str:
    found = re.search(r"project\(hopsim\s+VERSION\s+([0-9.]+)",
                      (ROOT / "CMakeLists.txt").read_text())
    if found is None:
        raise RuntimeError("CMakeLists.txt names no version of hopsim")
    return found.group(1)


class CMakeBuild(build_ext):
    """Configures and builds the target hopsim_python, then copies the package."""

    def build_extension(self, ext: Extension) -> None:
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        found = pybind11_dir()
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DHOPSIM_TESTS=OFF", "-DHOPSIM_BENCHMARKS=OFF", "-DHOPSIM_MPI=OFF",
                        f"-DPython_EXECUTABLE={sys.executable}"] +
                       ([f"-Dpybind11_DIR={found}"] if found else []), check=True)
        # Without pybind11 the configuration leaves the package out, and says so.
        cache = (build / "CMakeCache.txt").read_text()
        if re.search(r"^pybind11_DIR:PATH=.*NOTFOUND", cache, re.MULTILINE):
            refuse(["pybind11, as the Python package 'pybind11' or the system's CMake package "
                    "(Debian: pybind11-dev)"])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run(["cmake", "--build", str(build), "--target", "hopsim_python", "-j", jobs],
                       check=True)
        built = build / "python" / "hopsim"
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).parent
        target.mkdir(parents=True, exist_ok=True)
        for item in built.iterdir():
            shutil.copy2(item, target / item.name)


if BUILDING & set(sys.argv[1:]):
    check_build_requirements()
setup(
    version=project_version(),
    packages=["hopsim"],
    package_dir={"hopsim": "python/hopsim"},
    package_data={"hopsim": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("hopsim._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Beside, not inside, a developer's CMake build folder build/.
    options={"build": {"build_base": "build-pip"}},
    zip_safe=False,
)
