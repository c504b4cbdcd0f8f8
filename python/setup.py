"""Builds the bmptrace Python package with its library.

The metadata is in pyproject.toml; this file adds the version, read from the
library's public header, and a build step that always compiles the library
afresh from the C++ sources with CMake, in a new folder of its own, and puts
it into the package: whatever library the system or LD_LIBRARY_PATH offers,
the wheel carries the one built from its own sources. A C++17 compiler and
CMake 3.20 or later are needed; CMAKE_BUILD_PARALLEL_LEVEL sets the number of
build jobs, BMPTRACE_CMAKE_ARGS adds arguments to CMake's configure step
(a compiler, a toolchain file).

The sources are those of the repository around this folder, or, in the
source distribution, the copy under native/ that it carries. The wheel is
tagged py3-none-PLATFORM: the module is plain Python that loads the library
through ctypes, so it fits every Python 3 of that platform.
"""
import atexit
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py
from setuptools.command.sdist import sdist
from wheel.bdist_wheel import bdist_wheel

HERE = Path(__file__).resolve().parent
# What the library's build needs, relative to the repository (CMake's whole
# tree with the tests and the benchmark switched off).
NATIVE_FILES = ["CMakeLists.txt", "LICENSE", "cmake", "include", "src", "cli", "docs/bmptrace.1.in"]
NATIVE = HERE / "native"
SOURCE = NATIVE if (NATIVE / "CMakeLists.txt").is_file() else HERE.parent

if sys.platform == "win32":
    LIBRARY_NAME = "bmptrace32.dll" if struct.calcsize("P") == 4 else "bmptrace.dll"
elif sys.platform == "darwin":
    LIBRARY_NAME = "libbmptrace.1.dylib"
else:
    LIBRARY_NAME = "libbmptrace.so.1"

# Every build works in a new folder, removed at the end, so that nothing of
# an earlier build (python/build/) reaches a later wheel.
WORK = Path(tempfile.mkdtemp(prefix="bmptrace-build-"))
atexit.register(shutil.rmtree, WORK, True)


def version():
    """The version, from the public header, where it lives."""
    header = (SOURCE / "include" / "bmptrace.h").read_text()
    return re.search(r'^#define BMPTRACE_VERSION_STRING "([0-9.]+)"$', header, re.M).group(1)


def build_library(folder):
    """Builds the shared library with CMake in `folder` and returns its path."""
    if shutil.which("cmake") is None:
        raise SystemExit("bmptrace: building the library needs CMake and a C++17 compiler")
    subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(folder), "-DCMAKE_BUILD_TYPE=Release",
                    "-DBMPTRACE_BUILD_TESTS=OFF", "-DBMPTRACE_INSTALL_PYTHON=OFF",
                    *shlex.split(os.environ.get("BMPTRACE_CMAKE_ARGS", ""))], check=True)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
    subprocess.run(["cmake", "--build", str(folder), "--config", "Release", "--target", "bmptrace",
                    "--parallel", jobs], check=True)
    built = sorted(folder.rglob(LIBRARY_NAME))
    if not built:
        raise SystemExit(f"bmptrace: the CMake build made no {LIBRARY_NAME} in {folder}")
    return built[0]


class BuildWithLibrary(build_py):
    """The package's modules, and beside them the library, built afresh."""

    def run(self):
        super().run()
        package = Path(self.build_lib) / "bmptrace"
        for stale in package.glob("*bmptrace*.so*"):
            stale.unlink()
        library = build_library(WORK / "library")
        print(f"bmptrace: copying {library} to {package / LIBRARY_NAME}")
        shutil.copyfile(library, package / LIBRARY_NAME)  # the file itself, not a link


class SourceWithNative(sdist):
    """A source distribution that carries the C++ sources its build needs."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        for name in NATIVE_FILES:
            source, target = SOURCE / name, Path(base_dir) / "native" / name
            target.parent.mkdir(parents=True, exist_ok=True)
            if source.is_dir():
                shutil.copytree(source, target, ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))
            else:
                shutil.copyfile(source, target)


class PlatformWheel(bdist_wheel):
    """A wheel for this platform (it holds the library) and any Python 3."""

    def get_tag(self):
        _, _, platform = super().get_tag()
        return "py3", "none", platform


class LibraryDistribution(Distribution):
    """The package holds a shared library: a platform wheel."""

    def has_ext_modules(self):
        return True


setup(
    version=version(),
    cmdclass={"build_py": BuildWithLibrary, "sdist": SourceWithNative, "bdist_wheel": PlatformWheel},
    distclass=LibraryDistribution,
    options={"build": {"build_base": str(WORK / "build")}, "egg_info": {"egg_base": str(WORK)}},
)
