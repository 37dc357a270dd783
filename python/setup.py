"""Builds the quorvel package with the project's CMake.

The extension and the library it calls, libquorvel, are built from the
source tree this folder belongs to (only those two targets) and installed
side by side into the package; the extension finds the library through its
$ORIGIN RUNPATH. So the package must be built from a checkout:

    python3 -m venv --system-site-packages venv
    venv/bin/pip install --no-build-isolation ./python

CMake, a C++17 compiler, pybind11 and numpy's headers must be installed.
setuptools works outside the checkout, which it never writes into (so a
read-only checkout builds): under $QUORVEL_PYTHON_BUILD_BASE when that is
set, else in a temporary folder removed when the build ends.
"""

import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
PROJECT = HERE.parent


def project_version():
    text = (PROJECT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*Quorvel\s+VERSION\s+([0-9.]+)", text)
    if match is None:
        raise RuntimeError(f"no project version in {PROJECT / 'CMakeLists.txt'}")
    return match.group(1)


class CMakeBuild(build_ext):
    """Builds the extension target with CMake instead of compiling sources."""

    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        package = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        configure = [
            "cmake", "-S", str(PROJECT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DQUORVEL_BUILD_PYTHON=ON",
            "-DQUORVEL_BUILD_TESTS=OFF",
            "-DQUORVEL_BUILD_BENCH=OFF",
            "-DQUORVEL_BUILD_TOOLS=OFF",
            "-DQUORVEL_BUILD_GSTREAMER=OFF",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        build_command = ["cmake", "--build", str(build), "--target", "quorvel_python"]
        if self.parallel:
            build_command += ["--parallel", str(self.parallel)]
        subprocess.run(build_command, check=True)
        # The component installs into quorvel/ under the prefix.
        subprocess.run(
            ["cmake", "--install", str(build), "--component", "python",
             "--prefix", str(package.parent)],
            check=True,
        )


def build_base():
    given = os.environ.get("QUORVEL_PYTHON_BUILD_BASE")
    if given:
        os.makedirs(given, exist_ok=True)
        return given
    made = tempfile.mkdtemp(prefix="quorvel-build-")
    atexit.register(shutil.rmtree, made, ignore_errors=True)
    return made


BUILD_BASE = build_base()

setup(
    version=project_version(),
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
    ext_modules=[Extension("quorvel._quorvel", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
