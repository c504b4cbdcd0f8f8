"""What the tests share: where the library, the tool and the corpus are, and a
small BMP writer and reader.

The tests run against a build of the repository: ``build/`` (the README's
test command), or the folder named by BMPTRACE_BUILD_DIR. BMPTRACE_LIBRARY,
when set, names the library instead. With BMPTRACE_NO_SKIP=1 (CI) a skipped
test fails the run.
"""
import os
import struct
import sys
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("BMPTRACE_BUILD_DIR", ROOT / "build"))
DATA = ROOT / "tests" / "data"
TOOL = BUILD / ("bmptrace.exe" if sys.platform == "win32" else "bmptrace")
READER_TOOL = BUILD / "tests" / "bmp_pixels"  # the reader's pixels of a BMP file

if "BMPTRACE_LIBRARY" not in os.environ and (BUILD / "src" / "libbmptrace.so.1").is_file():
    os.environ["BMPTRACE_LIBRARY"] = str(BUILD / "src" / "libbmptrace.so.1")
sys.path.insert(0, str(ROOT / "python"))  # the package and make_status.py


def corpus():
    """(input, expected output or None when the input is rejected) for every
    picture of the bundled corpus."""
    entries = []
    for folder in ("bmpsuite", "photos"):
        for line in (DATA / "expected" / folder / "outcomes.tsv").read_text().splitlines():
            name, outcome = line.split("\t")
            expected = DATA / "expected" / folder / name.replace("/", "_")
            entries.append((DATA / folder / name, expected if outcome == "traced" else None))
    return entries


def bmp24(pixels: np.ndarray) -> bytes:
    """A 24-bit BMP file holding an H x W x 3 RGB array."""
    height, width = pixels.shape[:2]
    row = (3 * width + 3) & ~3
    rows = np.zeros((height, row), dtype=np.uint8)
    rows[:, :3 * width] = pixels[::-1, :, ::-1].reshape(height, 3 * width)  # bottom-up, BGR
    header = struct.pack("<2sIHHIIiiHHIIiiII", b"BM", 54 + rows.size, 0, 0, 54, 40, width, height, 1, 24, 0,
                         rows.size, 2835, 2835, 0, 0)
    return header + rows.tobytes()


def grey_of_bmp(data: bytes) -> np.ndarray:
    """The grey plane of a bottom-up 24- or 32-bit BMP file whose pixels are
    grey (as every edge drawing of those depths is)."""
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, depth = struct.unpack_from("<iiHH", data, 18)
    assert depth in (24, 32) and height > 0
    step = depth // 8
    row = (step * width + 3) & ~3
    rows = np.frombuffer(data, np.uint8, row * height, offset).reshape(height, row)[::-1]
    pixels = rows[:, :step * width].reshape(height, width, step)[:, :, :3]
    assert (pixels == pixels[:, :, :1]).all(), "an edge drawing is grey"
    return np.ascontiguousarray(pixels[:, :, 0])


_skipped = []


def pytest_runtest_logreport(report):
    if report.skipped:
        _skipped.append(report.nodeid)


def pytest_sessionfinish(session, exitstatus):
    if os.environ.get("BMPTRACE_NO_SKIP") == "1" and _skipped:
        print(f"\nBMPTRACE_NO_SKIP: {len(_skipped)} tests were skipped: {', '.join(_skipped[:5])}")
        session.exitstatus = 1


@pytest.fixture(scope="session")
def tool():
    if not TOOL.is_file():
        pytest.skip(f"the tool is not built ({TOOL})")
    return TOOL
