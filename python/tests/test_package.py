"""The package as a user gets it: a source distribution that builds on its
own, a wheel that carries the library it built (whatever library the system
offers), tagged for any Python 3 of this platform, installed offline into a
fresh virtual environment."""
import os
import subprocess
import sys
import sysconfig
import tarfile
import zipfile

import pytest

from conftest import BUILD, ROOT


def run(arguments, **options):
    return subprocess.run([str(argument) for argument in arguments], check=True, capture_output=True, text=True,
                          **options)


def git_status(folder):
    return run(["git", "-C", folder, "status", "--porcelain", "--ignored", "."]).stdout


def test_sdist_to_wheel_to_a_fresh_virtual_environment(tmp_path, tool):
    pytest.importorskip("setuptools")
    pytest.importorskip("wheel")
    python = ROOT / "python"
    before = git_status(python)
    run([sys.executable, "-c", "import sys; from setuptools import build_meta; build_meta.build_sdist(sys.argv[1])",
         tmp_path / "dist"], cwd=python)
    sdist, = (tmp_path / "dist").glob("bmptrace-*.tar.gz")
    with tarfile.open(sdist) as archive:
        names = archive.getnames()
        archive.extractall(tmp_path / "unpacked")
    top = names[0].split("/")[0]
    for carried in ("native/CMakeLists.txt", "native/include/bmptrace.h", "native/src/platform/status_list.h",
                    "bmptrace/_status.py", "pyproject.toml", "LICENSE"):
        assert f"{top}/{carried}" in names, carried
    assert not any("/tests/" in name for name in names)
    source = tmp_path / "unpacked" / top

    # A library the system would find, and one left in a build folder of an
    # earlier build: neither may go into the wheel.
    stale = source / "build" / "lib" / "bmptrace"
    stale.mkdir(parents=True)
    (stale / "libbmptrace.so.1").write_bytes(b"an earlier build")
    environment = dict(os.environ, LD_LIBRARY_PATH=str(BUILD / "src"), CMAKE_BUILD_PARALLEL_LEVEL="4")
    environment.pop("BMPTRACE_LIBRARY", None)
    run([sys.executable, "-m", "pip", "wheel", "-q", "--no-deps", "--no-index", "--no-build-isolation",
         "-w", tmp_path / "wheels", source], env=environment, cwd=tmp_path)
    wheel, = (tmp_path / "wheels").glob("*.whl")
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    assert wheel.name == f"{top}-py3-none-{platform}.whl"
    with zipfile.ZipFile(wheel) as archive:
        library = archive.read("bmptrace/libbmptrace.so.1")
        assert "bmptrace/_status.py" in archive.namelist() and "bmptrace/py.typed" in archive.namelist()
        assert any(name.endswith(".dist-info/LICENSE") for name in archive.namelist())
        metadata = archive.read(next(name for name in archive.namelist() if name.endswith("METADATA"))).decode()
    assert library.startswith(b"\x7fELF") and b"bmptrace_trace_pixels" in library
    assert "Requires-Dist: numpy" in metadata and "License: MIT" in metadata
    assert git_status(python) == before  # no build/ left behind in the source tree

    venv = tmp_path / "venv"
    run([sys.executable, "-m", "venv", "--system-site-packages", venv])
    run([venv / "bin" / "pip", "install", "-q", "--no-index", "--no-build-isolation", wheel], env=environment)
    environment.pop("LD_LIBRARY_PATH")
    # The README's two lines on a JPEG photograph, against the tool on the
    # same pixels as a BMP file.
    script = """
import sys
from PIL import Image
Image.open(sys.argv[1]).save("cat.jpg")
import bmptrace, PIL.Image
PIL.Image.fromarray(bmptrace.edges(PIL.Image.open("cat.jpg"))).save("cat-edges.png")
Image.open("cat.jpg").save("cat-jpeg-pixels.bmp")
print(bmptrace.library_path)
"""
    shown = run([venv / "bin" / "python", "-c", script, ROOT / "examples" / "chelsea.bmp"], env=environment,
                cwd=tmp_path).stdout.split()
    assert shown[0].startswith(str(venv)) and shown[0].endswith("bmptrace/libbmptrace.so.1")
    run([tool, tmp_path / "cat-jpeg-pixels.bmp", tmp_path / "cat-jpeg-edges.bmp"])
    from PIL import Image

    with Image.open(tmp_path / "cat-edges.png") as drawn, Image.open(tmp_path / "cat-jpeg-edges.bmp") as traced:
        assert drawn.mode == "L" and drawn.tobytes() == traced.convert("L").tobytes()
