"""Builds the bmptrace Python package with its library.

The build step puts the shared library into the package: the file named by
BMPTRACE_LIBRARY when that is set; none when the system has one (the module
then loads the system's, ctypes.util.find_library); otherwise it builds the
library from this source tree with CMake (a C++17 compiler and CMake 3.20 or
later; CMAKE_BUILD_PARALLEL_LEVEL sets the number of build jobs).
"""
import ctypes.util
import os
import re
import shutil
import struct
import subprocess
import sys
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent  # the repository: CMakeLists.txt and include/bmptrace.h

if sys.platform == "win32":
    LIBRARY_NAME = "bmptrace32.dll" if struct.calcsize("P") == 4 else "bmptrace.dll"
elif sys.platform == "darwin":
    LIBRARY_NAME = "libbmptrace.1.dylib"
else:
    LIBRARY_NAME = "libbmptrace.so.1"


def version():
    """The version, from the public header, where it lives."""
    header = (SOURCE / "include" / "bmptrace.h").read_text()
    return re.search(r'^#define BMPTRACE_VERSION_STRING "([0-9.]+)"$', header, re.M).group(1)


def build_library(folder):
    """Builds the shared library with CMake in `folder` and returns its path."""
    if shutil.which("cmake") is None:
        raise SystemExit("bmptrace: building the library needs CMake (and a C++17 compiler), "
                         "or set BMPTRACE_LIBRARY to a built library")
    folder.mkdir(parents=True, exist_ok=True)
    subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(folder), "-DCMAKE_BUILD_TYPE=Release",
                    "-DBMPTRACE_BUILD_TESTS=OFF", "-DBMPTRACE_INSTALL_PYTHON=OFF"], check=True)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
    subprocess.run(["cmake", "--build", str(folder), "--config", "Release", "--target", "bmptrace",
                    "--parallel", jobs], check=True)
    built = sorted(folder.rglob(LIBRARY_NAME))
    if not built:
        raise SystemExit(f"bmptrace: the CMake build made no {LIBRARY_NAME} in {folder}")
    return built[0]


class BuildWithLibrary(build_py):
    """The package's modules, and the library beside them."""

    def run(self):
        super().run()
        named = os.environ.get("BMPTRACE_LIBRARY")
        if named:
            library = Path(named)
        elif ctypes.util.find_library("bmptrace"):
            print("bmptrace: using the system's library")
            return
        else:
            library = build_library(Path(self.build_lib).parent / "bmptrace-library")
        target = Path(self.build_lib) / "bmptrace" / LIBRARY_NAME
        print(f"bmptrace: copying {library} to {target}")
        shutil.copyfile(library, target)  # the file itself, not a link


class LibraryDistribution(Distribution):
    """A wheel for this platform: the package may hold a shared library."""

    def has_ext_modules(self):
        return True


setup(
    name="bmptrace",
    version=version(),
    description="The exact edge drawing of a picture: numpy arrays, Pillow images and BMP files",
    long_description=(SOURCE / "README.md").read_text() if (SOURCE / "README.md").is_file() else "",
    long_description_content_type="text/markdown",
    packages=["bmptrace"],
    package_data={"bmptrace": ["py.typed"]},
    python_requires=">=3.8",
    install_requires=["numpy"],
    extras_require={"dask": ["distributed"], "pillow": ["Pillow"]},
    cmdclass={"build_py": BuildWithLibrary},
    distclass=LibraryDistribution,
    zip_safe=False,
)
