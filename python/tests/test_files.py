"""bmptrace.trace and bmptrace.trace_bytes: the tool's bytes and reasons, the
exception classes, and the version."""
import errno
import os
import pathlib
import re
import subprocess
import sys

import pytest

import bmptrace
from conftest import DATA, ROOT, corpus

PHOTO = DATA / "photos" / "astronaut301x217-im-24.bmp"


def outcome_of_file(source, target):
    try:
        bmptrace.trace(source, target)
    except bmptrace.TraceError as error:
        assert not target.exists()
        return error.code, error.reason
    return target.read_bytes()


def outcome_of_bytes(data):
    try:
        return bmptrace.trace_bytes(data)
    except bmptrace.TraceError as error:
        return error.code, error.reason


def test_every_corpus_file_traces_alike_on_disk_and_in_memory(tmp_path):
    # Both forms give the expected bytes, or refuse the file with the same
    # code and reason.
    for index, (source, expected) in enumerate(corpus()):
        on_disk = outcome_of_file(source, tmp_path / f"{index}.bmp")
        assert outcome_of_bytes(source.read_bytes()) == on_disk, source
        if expected is None:
            assert isinstance(on_disk, tuple), source
        else:
            assert on_disk == expected.read_bytes(), source


def test_the_tool_writes_the_same_bytes(tmp_path, tool):
    subprocess.run([str(tool), str(PHOTO), str(tmp_path / "tool.bmp")], check=True)
    bmptrace.trace(PHOTO, tmp_path / "module.bmp")
    assert (tmp_path / "tool.bmp").read_bytes() == (tmp_path / "module.bmp").read_bytes()


def test_paths_and_buffers_of_every_kind(tmp_path):
    long_folder = tmp_path / ("é" * 100)  # a path longer than any fixed buffer, and not ASCII
    long_folder.mkdir()
    expected = (DATA / "expected" / "photos" / PHOTO.name).read_bytes()
    for number, (source, target) in enumerate([
        (str(PHOTO), str(tmp_path / "a.bmp")),
        (pathlib.Path(PHOTO), tmp_path / "b.bmp"),
        (os.fsencode(PHOTO), os.fsencode(tmp_path / "c.bmp")),
        (PHOTO, long_folder / ("é" * 100 + ".bmp")),
    ]):
        bmptrace.trace(source, target)
        assert pathlib.Path(os.fsdecode(target)).read_bytes() == expected, number
    data = PHOTO.read_bytes()
    for buffer in (bytearray(data), memoryview(data), memoryview(b"xx" + data)[2:], memoryview(data).cast("B")):
        assert bmptrace.trace_bytes(buffer) == expected


def test_a_missing_input_is_a_file_not_found_error(tmp_path):
    missing = tmp_path / "missing.bmp"
    with pytest.raises(FileNotFoundError) as caught:
        bmptrace.trace(missing, tmp_path / "out.bmp")
    error = caught.value
    assert isinstance(error, bmptrace.TraceError) and isinstance(error, bmptrace.InputNotFoundError)
    assert (error.code, error.reason) == (bmptrace.Status.CANNOT_OPEN, "cannot open (No such file or directory)")
    assert error.errno == errno.ENOENT and error.filename == str(missing)
    assert str(error) == f"{missing}: cannot open (No such file or directory)"
    assert not (tmp_path / "out.bmp").exists()


@pytest.mark.parametrize("source, target, code, reason, concerns", [
    ("bmpsuite/b/badrle.bmp", "out.bmp", bmptrace.Status.UNSUPPORTED_COMPRESSION, "run-length encoded (RLE8) pictures are not supported", "input"),
    ("bmpsuite/b/badwidth.bmp", "out.bmp", bmptrace.Status.INVALID_WIDTH, "invalid width -127", "input"),
    # The output's folder is missing: the reason is the output's, yet no
    # FileNotFoundError, which is for a missing input.
    ("photos/astronaut301x217-im-24.bmp", "no-such-folder/out.bmp", bmptrace.Status.CANNOT_WRITE, "cannot write (No such file or directory)",
     "output"),
])
def test_failures_carry_the_library_code_and_reason(tmp_path, source, target, code, reason, concerns):
    source, target = DATA / source, tmp_path / target
    with pytest.raises(bmptrace.TraceError) as caught:
        bmptrace.trace(source, target)
    error = caught.value
    assert (error.code, error.reason) == (code, reason) and error.code is code
    assert error.filename == str(source if concerns == "input" else target)
    assert not isinstance(error, FileNotFoundError)
    assert not target.exists()


def test_an_existing_output_is_kept_unless_overwrite_and_the_input_never_replaced(tmp_path):
    # Kept by default, as the tool and trace_files keep it; the message says
    # how to replace it in Python's words.
    output = tmp_path / "out.bmp"
    output.write_bytes(b"earlier")
    for keep in ({}, {"overwrite": False}):
        with pytest.raises(FileExistsError) as caught:
            bmptrace.trace(PHOTO, output, **keep)
        error = caught.value
        assert isinstance(error, bmptrace.OutputExistsError) and isinstance(error, bmptrace.TraceError)
        assert (error.code, error.filename, error.reason) == (bmptrace.Status.OUTPUT_EXISTS, str(output),
                                                              "the output exists")
        assert str(error) == f"{output}: the output exists (overwrite=True replaces it)"
        assert output.read_bytes() == b"earlier"
    bmptrace.trace(PHOTO, output, overwrite=True)
    assert output.read_bytes() == (DATA / "expected" / "photos" / PHOTO.name).read_bytes()
    copy = tmp_path / "copy.bmp"
    copy.write_bytes(PHOTO.read_bytes())
    for overwrite in (True, False):
        with pytest.raises(bmptrace.TraceError) as caught:
            bmptrace.trace(copy, copy, overwrite=overwrite)
        assert (caught.value.code, caught.value.filename) == (bmptrace.Status.SAME_FILE, str(copy))
    assert copy.read_bytes() == PHOTO.read_bytes()


def test_the_exception_class_follows_the_status_not_the_words(tmp_path):
    # A dangling link does not open for want of a file: FileNotFoundError. An
    # input that exists and does not open is a TraceError of the same status,
    # but no FileNotFoundError; whatever the words of the reason.
    (tmp_path / "dangling.bmp").symlink_to(tmp_path / "nowhere.bmp")
    with pytest.raises(bmptrace.InputNotFoundError):
        bmptrace.trace(tmp_path / "dangling.bmp", tmp_path / "out.bmp")
    cases = [
        (bmptrace.Status.CANNOT_OPEN, "cannot open (words of another system)", str(tmp_path / "nowhere.bmp"),
         bmptrace.InputNotFoundError),
        (bmptrace.Status.CANNOT_OPEN, "cannot open (No such file or directory)", str(PHOTO), bmptrace.TraceError),
        (bmptrace.Status.OUTPUT_EXISTS, "", str(PHOTO), bmptrace.OutputExistsError),
        (bmptrace.Status.NOT_BMP, "not a BMP file", str(PHOTO), bmptrace.TraceError),
    ]
    for code, reason, filename, expected in cases:
        with pytest.raises(bmptrace.TraceError) as caught:
            bmptrace._errors.raise_failure(code, reason, filename)
        assert type(caught.value) is expected, (code, reason)
        assert caught.value.code is code


def test_threads_and_limits_reach_files_and_bytes(tmp_path):
    data = PHOTO.read_bytes()
    expected = (DATA / "expected" / "photos" / PHOTO.name).read_bytes()
    assert bmptrace.trace_bytes(data, threads=0) == bmptrace.trace_bytes(data, threads=3) == expected
    bmptrace.trace(PHOTO, tmp_path / "out.bmp", threads=0)
    assert (tmp_path / "out.bmp").read_bytes() == expected
    pixels = 301 * 217
    for limits, status in [({"max_pixels": pixels - 1}, bmptrace.Status.TOO_MANY_PIXELS),
                           ({"max_memory": 10000}, bmptrace.Status.MEMORY_LIMIT)]:
        with pytest.raises(bmptrace.TraceError) as caught:
            bmptrace.trace_bytes(data, **limits)
        assert caught.value.code is status
        with pytest.raises(bmptrace.TraceError) as caught:
            bmptrace.trace(PHOTO, tmp_path / "limited.bmp", **limits)
        assert caught.value.code is status and not (tmp_path / "limited.bmp").exists()
    assert bmptrace.trace_bytes(data, max_pixels=pixels, max_memory=0) == expected
    with pytest.raises(ValueError, match="threads must be 0"):
        bmptrace.trace_bytes(data, threads=-2)


def test_arguments_that_are_no_file_are_refused():
    with pytest.raises(TypeError, match="str"):
        bmptrace.trace_bytes("BM")
    with pytest.raises(TypeError, match="int"):
        bmptrace.trace_bytes(12)
    with pytest.raises(TypeError, match="int"):
        bmptrace.trace(3, "out.bmp")
    with pytest.raises(ValueError, match="null"):
        bmptrace.trace("in\0.bmp", "out.bmp")
    with pytest.raises(bmptrace.TraceError) as caught:
        bmptrace.trace_bytes(b"BM\0\0")
    assert (caught.value.code, caught.value.reason) == (bmptrace.Status.HEADER_CUT_SHORT, "header cut short")


def test_the_version_is_the_library_version():
    header = (ROOT / "include" / "bmptrace.h").read_text()
    assert bmptrace.__version__ == re.search(r'#define BMPTRACE_VERSION_STRING "(.*)"', header).group(1)


def test_a_library_that_does_not_load_is_a_clear_import_error(tmp_path):
    environment = dict(os.environ, BMPTRACE_LIBRARY=str(tmp_path / "libnothing.so"),
                       PYTHONPATH=str(ROOT / "python"))
    run = subprocess.run([sys.executable, "-c", "import bmptrace"], capture_output=True, text=True, env=environment)
    assert run.returncode != 0
    assert "ImportError: bmptrace: BMPTRACE_LIBRARY names a library that does not load" in run.stderr
    assert "libnothing.so" in run.stderr


def smallest_accepted_limit(trace):
    """The least max_memory under which `trace(max_memory)` succeeds."""
    low, high = 1, 1 << 30
    while low < high:
        middle = (low + high) // 2
        try:
            trace(middle)
            high = middle
        except bmptrace.TraceError as error:
            assert error.code is bmptrace.Status.MEMORY_LIMIT
            low = middle + 1
    return low


def test_trace_bytes_holds_its_output_once_within_the_library_limit(monkeypatch):
    # trace_bytes traces into the bytes object it returns; the output block
    # counts against max_memory as the block of the library's own memory
    # path does, so both accept the same limits.
    data = PHOTO.read_bytes()
    expected = (DATA / "expected" / "photos" / PHOTO.name).read_bytes()
    into_own_bytes = smallest_accepted_limit(lambda limit: bmptrace.trace_bytes(data, max_memory=limit))
    assert into_own_bytes > len(expected)
    assert bmptrace.trace_bytes(data, max_memory=into_own_bytes) == expected
    monkeypatch.setattr(bmptrace._files, "_new_bytes", None)
    assert smallest_accepted_limit(lambda limit: bmptrace.trace_bytes(data, max_memory=limit)) == into_own_bytes
