"""Builds the package's compiled core with the project's CMake build.

The version is the one of the project's CMakeLists.txt.  CMake lays the
package out in its build folder (the Python files, the core and _version.py)
under build-pip/; the build step copies that folder into the wheel.  CMAKE_BUILD_PARALLEL_LEVEL
sets the build's jobs (4 when unset).
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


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
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DHOPSIM_TESTS=OFF", "-DHOPSIM_BENCHMARKS=OFF", "-DHOPSIM_MPI=OFF",
                        f"-DPython_EXECUTABLE={sys.executable}"], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run(["cmake", "--build", str(build), "--target", "hopsim_python", "-j", jobs],
                       check=True)
        built = build / "python" / "hopsim"
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).parent
        target.mkdir(parents=True, exist_ok=True)
        for item in built.iterdir():
            shutil.copy2(item, target / item.name)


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
