"""bmptrace.dask.trace_files on a LocalCluster of two worker processes: the
tool's outputs and the tool's reasons, file by file."""
import os
import re
import shutil
import subprocess

import pytest

from conftest import DATA, corpus

distributed = pytest.importorskip("distributed")
import bmptrace.dask  # noqa: E402


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as local:
        yield local


EXISTS = "(the output exists)"


def tool_lines(results, tool_folder):
    """The lines the tool prints for these results when its output folder is
    `tool_folder`: the file concerned (the output for the output's problems)
    and the reason, an existing output's reason without how to replace it."""
    def concerned(result):
        if result.code in (bmptrace.Status.CANNOT_WRITE, bmptrace.Status.OUTPUT_EXISTS, bmptrace.Status.SAME_FILE):
            return f"{tool_folder}/{os.path.basename(result.output)}"
        return "standard input" if result.input == "-" else result.input
    def reason(result):  # the tool names its -f where the package names overwrite=True
        return EXISTS if result.code is bmptrace.Status.OUTPUT_EXISTS else result.reason
    return [f"bmptrace: {concerned(result)}: {reason(result)}" for result in results if not result.traced]


def run_tool(tool, inputs, folder, *options):
    run = subprocess.run([str(tool), "-q", *options, *inputs, "-o", str(folder)], capture_output=True, text=True)
    assert run.returncode in (0, 1)
    return [re.sub(r": [^:]*exists[^:]*$", f": {EXISTS}", line) for line in run.stderr.splitlines()]


def test_a_batch_writes_what_the_tool_writes(tmp_path, cluster, tool):
    # Every bundled picture, 104 of them (62 traced, 42 refused), a missing
    # file, a second file of a name already taken, and two inputs without a
    # file name.
    inputs = [str(source) for source, _ in corpus()]
    again = tmp_path / "again"
    again.mkdir()
    shutil.copy(DATA / "photos" / "astronaut301x217-im-24.bmp", again)
    inputs += [str(tmp_path / "missing.bmp"), str(again / "astronaut301x217-im-24.bmp"), "-", "/"]

    lines = run_tool(tool, inputs, tmp_path / "tool")
    with distributed.Client(cluster) as client:
        results = bmptrace.dask.trace_files(inputs, tmp_path / "dask", client)
        assert [result.input for result in results] == inputs
        assert tool_lines(results, tmp_path / "tool") == lines
        assert len(lines) == 42 + 4
        assert f"bmptrace: {tmp_path / 'missing.bmp'}: cannot open (No such file or directory)" in lines
        # Again into the same folders: existing outputs are kept, and with
        # overwrite=True (-f) replaced.
        again_lines = run_tool(tool, inputs, tmp_path / "tool")
        again = bmptrace.dask.trace_files(inputs, tmp_path / "dask", client)
        assert tool_lines(again, tmp_path / "tool") == again_lines
        exists = [result for result in again if result.code is bmptrace.Status.OUTPUT_EXISTS]
        assert len(exists) == 62
        assert exists[0].reason == "the output exists (overwrite=True replaces it, skip_existing=True skips it)"
        forced = bmptrace.dask.trace_files(inputs, tmp_path / "dask", client, overwrite=True)
        assert tool_lines(forced, tmp_path / "tool") == run_tool(tool, inputs, tmp_path / "tool", "-f") == lines
    written = sorted(path.name for path in (tmp_path / "tool").iterdir())
    assert sorted(path.name for path in (tmp_path / "dask").iterdir()) == written
    assert len(written) == 62
    for name in written:
        assert (tmp_path / "dask" / name).read_bytes() == (tmp_path / "tool" / name).read_bytes(), name
    for result in results:
        assert result.traced == (result.reason is None)
        if result.traced:
            assert result.output == str(tmp_path / "dask" / result.input.rsplit("/", 1)[1])


def test_a_scheduler_address_and_the_tool_refusals(tmp_path, cluster):
    # The scheduler's address instead of a client; an input that would be
    # replaced by its own trace is refused, and so is a name-less input.
    photo = tmp_path / "out" / "photo.bmp"
    photo.parent.mkdir()
    shutil.copy(DATA / "photos" / "astronaut301x217-im-24.bmp", photo)
    before = photo.read_bytes()
    results = bmptrace.dask.trace_files([photo, DATA / "photos" / "astronaut301x217-im-32.bmp", "/"],
                                        tmp_path / "out", cluster.scheduler_address, files_per_task=1)
    assert [(result.traced, result.reason) for result in results] == [
        (False, "would be replaced by its own trace, not traced"), (True, None), (False, "not a file name")]
    assert photo.read_bytes() == before
    expected = DATA / "expected" / "photos" / "astronaut301x217-im-32.bmp"
    assert (tmp_path / "out" / "astronaut301x217-im-32.bmp").read_bytes() == expected.read_bytes()


def test_without_a_client_the_current_one_is_used(tmp_path, cluster):
    photo = DATA / "photos" / "astronaut301x217-im-32.bmp"
    with distributed.Client(cluster):
        results = bmptrace.dask.trace_files([photo], tmp_path)
    assert [result.traced for result in results] == [True]
    assert (tmp_path / photo.name).read_bytes() == (DATA / "expected" / "photos" / photo.name).read_bytes()


def test_an_output_folder_that_cannot_be_used_is_refused_first(tmp_path):
    (tmp_path / "file").write_bytes(b"")
    photo = [DATA / "photos" / "astronaut301x217-im-24.bmp"]
    with pytest.raises(NotADirectoryError, match="not a folder"):
        bmptrace.dask.trace_files(photo, tmp_path / "file")
    with pytest.raises(OSError, match=r"cannot create folder \(No such file or directory\)"):
        bmptrace.dask.trace_files(photo, tmp_path / "missing" / "edges")
    # Nothing to trace: no folder, and no cluster needed.
    assert [result.reason for result in bmptrace.dask.trace_files(["/"], tmp_path / "none")] == ["not a file name"]
    assert not (tmp_path / "none").exists()


def test_threads_limits_and_the_former_force_reach_the_tasks(tmp_path, cluster):
    photo = DATA / "photos" / "astronaut301x217-im-32.bmp"
    expected = (DATA / "expected" / "photos" / photo.name).read_bytes()
    with distributed.Client(cluster) as client:
        refused, = bmptrace.dask.trace_files([photo], tmp_path / "a", client, max_pixels=301 * 217 - 1)
        assert (refused.traced, refused.code) == (False, bmptrace.Status.TOO_MANY_PIXELS)
        limited, = bmptrace.dask.trace_files([photo], tmp_path / "a", client, max_memory=10000)
        assert limited.code is bmptrace.Status.MEMORY_LIMIT
        traced, = bmptrace.dask.trace_files([photo], tmp_path / "a", client, threads=0, max_pixels=0)
        assert traced.traced and (tmp_path / "a" / photo.name).read_bytes() == expected
        (tmp_path / "a" / photo.name).write_bytes(b"older")
        with pytest.warns(DeprecationWarning, match="overwrite"):
            forced, = bmptrace.dask.trace_files([photo], tmp_path / "a", client, force=True)
        assert forced.traced and (tmp_path / "a" / photo.name).read_bytes() == expected
        with pytest.raises(ValueError, match="threads must be 0"):
            bmptrace.dask.trace_files([photo], tmp_path / "a", client, threads=-1)
