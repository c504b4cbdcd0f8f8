"""Batches that can be run again: a task run a second time finds its own
output, a batch resumes with skip_existing, results come as they complete,
and a worker process killed in the middle of a batch costs nothing."""
import os
import shutil
import signal
import subprocess
import sys
import time

import pytest

import bmptrace
from conftest import DATA, ROOT

distributed = pytest.importorskip("distributed")
import bmptrace.dask  # noqa: E402

PHOTOS = sorted((DATA / "photos").glob("astronaut*.bmp"))
EXPECTED = DATA / "expected" / "photos"


def photo_copies(folder, count):
    """`count` inputs under distinct names, cycling through the photographs:
    (path, expected output bytes)."""
    folder.mkdir()
    copies = []
    for number in range(count):
        photo = PHOTOS[number % len(PHOTOS)]
        path = folder / f"{number:04}-{photo.name}"
        shutil.copyfile(photo, path)
        copies.append((path, (EXPECTED / photo.name).read_bytes()))
    return copies


def leftovers(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(".tmp"))


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as made:
        yield made


@pytest.mark.parametrize("storage", ["local", "fsspec"])
def test_a_task_run_again_finds_its_own_output(tmp_path, storage):
    # What a task does when Dask runs it a second time after its worker was
    # lost: the output its first run wrote is there. It was absent as the
    # batch began (fresh) and holds the input's drawing: traced. An output
    # that was there before, or that holds something else, is the tool's
    # "exists"; with skip_existing, skipped.
    photo = PHOTOS[0]
    expected = (EXPECTED / photo.name).read_bytes()
    folder = tmp_path / "out"
    folder.mkdir()
    target = str(folder / photo.name)
    if storage == "fsspec":
        pytest.importorskip("fsspec")
        source = "memory://photos/" + photo.name
        import fsspec

        with fsspec.open(source, "wb") as stream:
            stream.write(photo.read_bytes())
        target = "memory://edges/" + photo.name
        read = lambda: fsspec.open(target, "rb").open().read()  # noqa: E731
        write = lambda data: fsspec.open(target, "wb").open().write(data)  # noqa: E731
    else:
        source = str(photo)
        read = lambda: open(target, "rb").read()  # noqa: E731
        write = lambda data: open(target, "wb").write(data)  # noqa: E731
    settings = bmptrace.dask._settings(False, False, None, 1, bmptrace.DEFAULT_MAX_PIXELS,
                                       bmptrace.DEFAULT_MAX_MEMORY, None)
    resume = bmptrace.dask._settings(False, True, None, 1, bmptrace.DEFAULT_MAX_PIXELS,
                                     bmptrace.DEFAULT_MAX_MEMORY, None)

    def run(fresh, rules=settings):
        result, = bmptrace.dask._trace_chunk([(source, target, fresh)], rules)
        return result.traced, result.skipped, result.code

    exists = (False, False, bmptrace.Status.OUTPUT_EXISTS)
    assert run(True) == (True, False, None) and read() == expected
    assert run(True) == (True, False, None)  # the second run of the same task
    assert run(False) == exists              # there before the batch
    assert run(False, resume) == (False, True, None)
    write(b"another file")
    assert run(True) == exists and read() == b"another file"
    assert run(True, resume) == (False, True, None) and read() == b"another file"


def test_a_batch_resumes_and_reports_as_it_goes(tmp_path, client):
    copies = photo_copies(tmp_path / "photos", 12)
    inputs = [str(path) for path, _ in copies]
    folder = tmp_path / "edges"
    first = bmptrace.dask.trace_files(inputs[:5], folder, client)
    assert all(result.traced for result in first)
    stamps = {name: os.stat(folder / name).st_mtime_ns for name in os.listdir(folder)}
    (folder / f".{os.path.basename(inputs[0])}.0123abcd.tmp").write_bytes(b"not this batch's")

    seen = []
    results = bmptrace.dask.trace_files(inputs, folder, client, skip_existing=True, progress=seen.append,
                                        files_per_task=1)
    assert [(result.traced, result.skipped, result.reason) for result in results] == \
        [(False, True, None)] * 5 + [(True, False, None)] * 7
    assert sorted(seen, key=lambda result: result.input) == sorted(results, key=lambda result: result.input)
    assert {name: os.stat(folder / name).st_mtime_ns for name in stamps} == stamps  # not touched
    for path, expected in copies:
        assert (folder / path.name).read_bytes() == expected
    # A temporary file there before the batch is not the batch's: it stays.
    assert leftovers(folder) == [f".{os.path.basename(inputs[0])}.0123abcd.tmp"]

    # As an iterator; and everything skipped now, with no task to run.
    assert sorted(result.input for result in bmptrace.dask.trace_files_as_completed(
        inputs, tmp_path / "again", client)) == sorted(inputs)
    assert all(result.skipped for result in bmptrace.dask.trace_files(inputs, folder, client, skip_existing=True))
    with pytest.raises(ValueError, match="exclude each other"):
        bmptrace.dask.trace_files(inputs, folder, client, overwrite=True, skip_existing=True)


def test_a_progress_bar_as_distributed_shows_it(tmp_path, client, capsys):
    copies = photo_copies(tmp_path / "photos", 4)
    results = bmptrace.dask.trace_files([path for path, _ in copies], tmp_path / "edges", client, progress=True)
    assert all(result.traced for result in results)
    assert "100% Completed" in capsys.readouterr().out


def start(arguments, log):
    environment = dict(os.environ, PYTHONPATH=str(ROOT / "python"),
                       **bmptrace.dask.WORKER_ENVIRONMENT)
    return subprocess.Popen([sys.executable, "-m", *arguments], stdout=log, stderr=subprocess.STDOUT,
                            env=environment, start_new_session=True)


@pytest.fixture
def scheduler_and_workers(tmp_path):
    """A `dask scheduler` and two `dask worker` processes on 127.0.0.1, as a
    user starts them; stopped at the end."""
    scheduler_file = tmp_path / "scheduler.json"
    log = open(tmp_path / "cluster.log", "w")
    processes = [start(["distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
                        "--dashboard-address", ":0", "--scheduler-file", str(scheduler_file)], log)]
    try:
        deadline = time.monotonic() + 60
        while not scheduler_file.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        processes.append(start(["distributed.cli.dask_worker", "--scheduler-file", str(scheduler_file),
                                "--nworkers", "2", "--nthreads", "1", "--no-dashboard"], log))
        with distributed.Client(scheduler_file=str(scheduler_file), timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
            yield client
    finally:
        for process in reversed(processes):
            os.killpg(process.pid, signal.SIGTERM)
        for process in processes:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        log.close()


def test_a_worker_killed_in_the_middle_of_a_batch(tmp_path, scheduler_and_workers):
    # One file a task; once a tenth of the results are in, one worker process
    # is killed (SIGKILL): Dask runs its tasks again on the other worker (and
    # on the one its nanny starts), among them tasks whose outputs were
    # written but whose results were lost with the worker. And a temporary
    # file of one of the batch's outputs, as a worker killed while writing
    # leaves it.
    client = scheduler_and_workers
    copies = photo_copies(tmp_path / "photos", 160)
    folder = tmp_path / "edges"
    pids = client.run(os.getpid)
    victim = sorted(pids.values())[0]
    seen = []

    def progress(result):
        seen.append(result)
        if len(seen) == 16:
            (folder / f".{copies[-1][0].name}.89abcdef.tmp").write_bytes(b"half a file")
            os.kill(victim, signal.SIGKILL)

    results = bmptrace.dask.trace_files([path for path, _ in copies], folder, client, files_per_task=1,
                                        progress=progress)
    assert victim not in client.run(os.getpid).values()
    assert [(result.traced, result.reason) for result in results] == [(True, None)] * len(copies)
    for path, expected in copies:
        assert (folder / path.name).read_bytes() == expected, path.name
    assert leftovers(folder) == []
    assert len(os.listdir(folder)) == len(copies)
