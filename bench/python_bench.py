#!/usr/bin/python3
"""Times the Python package: bmptrace.edges and bmptrace.trace_bytes beside
OpenCV on 1 and 8 threads (interleaved, median with min and max), a thread
pool of edges calls, and the Dask batch with 1, 2 and 4 local workers on a
local folder and on an FTP server on 127.0.0.1. Results: bench/PYTHON.md.

Needs the library (build/ or BMPTRACE_LIBRARY), numpy and Pillow; OpenCV
(python3-opencv), Dask (python3-dask, python3-distributed), fsspec and
pyftpdlib (python3-fsspec, python3-pyftpdlib) are timed when installed.

    taskset -c 0-7 /usr/bin/python3 bench/python_bench.py [--runs 9] [--files 480] [--dir /tmp]
"""
import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
from PIL import Image

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("BMPTRACE_BUILD_DIR", ROOT / "build"))
if "BMPTRACE_LIBRARY" not in os.environ and (BUILD / "src" / "libbmptrace.so.1").is_file():
    os.environ["BMPTRACE_LIBRARY"] = str(BUILD / "src" / "libbmptrace.so.1")
sys.path.insert(0, str(ROOT / "python"))
import bmptrace  # noqa: E402

PHOTOS = [ROOT / "bench" / "data" / "astronaut-pil-24.bmp", ROOT / "bench" / "data" / "camera-im-24.bmp",
          ROOT / "examples" / "chelsea.bmp", ROOT / "tests" / "data" / "photos" / "astronaut301x217-im-24.bmp"]


def mosaic(side):
    """A side x side RGB picture: rows of the photographs side by side, each
    cut to the height of the smallest."""
    tiles = [np.asarray(Image.open(path).convert("RGB")) for path in PHOTOS]
    height = min(tile.shape[0] for tile in tiles)
    band = np.concatenate([tile[:height] for tile in tiles], axis=1)
    rows = np.concatenate([np.roll(band, 97 * i, axis=1) for i in range(-(-side // height))], axis=0)
    reps = -(-side // rows.shape[1])
    return np.ascontiguousarray(np.tile(rows, (1, reps, 1))[:side, :side])


def best(function, runs):
    """The shortest of `runs` timings of function(), in seconds."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times)


def interleaved(functions, runs):
    """`runs` timings of each function, taken in turn (the order turning
    from one round to the next): for each, (median, min, max) in seconds."""
    times = [[] for _ in functions]
    for round_number in range(runs):
        order = list(range(len(functions)))
        if round_number % 2:
            order.reverse()
        for index in order:
            start = time.perf_counter()
            functions[index]()
            times[index].append(time.perf_counter() - start)
    return [(statistics.median(spread), min(spread), max(spread)) for spread in times]


def spread_ms(timing):
    median, low, high = timing
    return f"{median * 1e3:.1f} ({low * 1e3:.1f}–{high * 1e3:.1f})"


def bmp_file(rgb):
    """A 24-bit BMP file of an RGB array, by Pillow."""
    import io

    stream = io.BytesIO()
    Image.fromarray(rgb).save(stream, format="BMP")
    return stream.getvalue()


def time_against_cv2(runs):
    """edges() and trace_bytes() beside OpenCV's nearest pipeline, one
    picture on 1 and on 8 threads, and a pool of 8 threads."""
    try:
        import cv2
    except ImportError:
        return ["(OpenCV is not installed: python3-opencv)"]
    lines = ["| picture | call | threads | bmptrace ms | cv2 ms | cv2 / bmptrace |", "|---|---|---|---|---|---|"]
    for side in (1024, 4096):
        rgb = mosaic(side)
        bmp = bmp_file(rgb)
        for threads in (1, 8):
            def ours_edges():
                bmptrace.edges(rgb, threads=threads)

            def cv2_edges():
                cv2.setNumThreads(threads)
                grey = cv2.cvtColor(rgb, cv2.COLOR_RGB2GRAY)
                cv2.Canny(cv2.GaussianBlur(grey, (5, 5), 1.4), 65, 80)

            def ours_bytes():
                bmptrace.trace_bytes(bmp, threads=threads)

            def cv2_bytes():
                cv2.setNumThreads(threads)
                grey = cv2.imdecode(np.frombuffer(bmp, np.uint8), cv2.IMREAD_GRAYSCALE)
                cv2.imencode(".bmp", cv2.Canny(cv2.GaussianBlur(grey, (5, 5), 1.4), 65, 80))

            for call, ours, theirs in (("`edges(rgb)`", ours_edges, cv2_edges),
                                       ("`trace_bytes(bmp)`", ours_bytes, cv2_bytes)):
                mine, other = interleaved([ours, theirs], runs)
                lines.append(f"| {side} × {side} | {call} | {threads} | {spread_ms(mine)} | {spread_ms(other)} | "
                             f"{other[0] / mine[0]:.2f} |")
    # Eight pictures at once, a thread each (both release the GIL).
    rgb = mosaic(1024)
    pictures = [rgb] * 32

    def opencv_one(picture):
        grey = cv2.cvtColor(picture, cv2.COLOR_RGB2GRAY)
        return cv2.Canny(cv2.GaussianBlur(grey, (5, 5), 1.4), 65, 80)

    cv2.setNumThreads(1)
    with ThreadPoolExecutor(8) as pool:
        mine, other = interleaved([lambda: list(pool.map(bmptrace.edges, pictures)),
                                   lambda: list(pool.map(opencv_one, pictures))], runs)
    lines.append(f"| 32 × 1024 × 1024 | `edges` in a pool of 8 threads | 1 each | {spread_ms(mine)} | "
                 f"{spread_ms(other)} | {other[0] / mine[0]:.2f} |")
    return lines


def time_threads(runs):
    rgb = mosaic(1024)
    pictures = [rgb] * 32
    lines = ["| threads in the pool | pictures/s (1 MP each) |", "|---|---|"]
    for threads in (1, 2, 4, 8):
        with ThreadPoolExecutor(threads) as pool:
            seconds = best(lambda: list(pool.map(bmptrace.edges, pictures)), runs)
        lines.append(f"| {threads} | {len(pictures) / seconds:.1f} |")
    return lines


class FtpServer:
    """An FTP server on 127.0.0.1 serving `root` to one user, in a thread."""

    LOGIN = {"username": "bench", "password": "bench"}

    def __init__(self, root):
        from pyftpdlib.authorizers import DummyAuthorizer
        from pyftpdlib.handlers import FTPHandler
        from pyftpdlib.servers import ThreadedFTPServer
        import logging

        logging.getLogger("pyftpdlib").addHandler(logging.NullHandler())  # no log of every transfer
        authorizer = DummyAuthorizer()
        authorizer.add_user(self.LOGIN["username"], self.LOGIN["password"], str(root), perm="elradfmwMT")
        handler = type("Handler", (FTPHandler,), {"authorizer": authorizer})
        self.server = ThreadedFTPServer(("127.0.0.1", 0), handler)
        self.url = f"ftp://127.0.0.1:{self.server.address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"timeout": 0.1}, daemon=True)
        self.thread.start()

    def close(self):
        self.server.close_all()
        self.thread.join(10)


def time_batches(client, batches, runs):
    """For each (inputs, output folder, storage_options): (median, min, max)
    seconds of the batch, interleaved, each run writing over the last."""
    import bmptrace.dask

    def batch(inputs, folder, options):
        def run():
            results = bmptrace.dask.trace_files(inputs, folder, client, overwrite=True, storage_options=options)
            assert all(result.traced for result in results), [r for r in results if not r.traced][:1]
        return run

    functions = [batch(*entry) for entry in batches]
    for function in functions:
        function()  # every worker has imported the package and opened its connections
    return interleaved(functions, runs)


def time_dask(files, folder, runs):
    import importlib.util

    if importlib.util.find_spec("distributed") is None:
        return ["(Dask is not installed)"]
    import bmptrace.dask
    from distributed import Client, LocalCluster

    work = Path(tempfile.mkdtemp(dir=folder))
    server = None
    try:
        sources = PHOTOS[:2]  # 512 x 512, 24 bits
        inputs = []
        for i in range(files):
            target = work / "in" / f"{i:04d}.bmp"
            target.parent.mkdir(exist_ok=True)
            shutil.copyfile(sources[i % len(sources)], target)
            inputs.append(str(target))
        size = sum(os.path.getsize(path) for path in inputs) / 1e6
        lines = [f"{files} files of 512 × 512 pixels, 24 bits ({size:.0f} MB), in `{folder}`; "
                 f"seconds a batch, median of {runs} (min–max), and files/s of the median:", "",
                 "| runs on | storage | s | files/s |", "|---|---|---|---|"]
        tool = BUILD / "bmptrace"
        baselines = []
        if tool.is_file():
            baselines.append(("the tool, one process (`-f`)", lambda: subprocess.run(
                [str(tool), "-q", "-f", *inputs, "-o", str(work / "tool")], check=True)))
        (work / "loop").mkdir()
        baselines.append(("`bmptrace.trace` in a loop, one thread", lambda: [
            bmptrace.trace(path, work / "loop" / Path(path).name, overwrite=True) for path in inputs]))
        for (label, _), timing in zip(baselines, interleaved([function for _, function in baselines], runs)):
            lines.append(f"| {label} | local | {timing[0]:.2f} ({timing[1]:.2f}–{timing[2]:.2f}) | "
                         f"{files / timing[0]:.1f} |")
        batches = [(inputs, str(work / "dask"), None)]
        labels = ["local folder"]
        if importlib.util.find_spec("pyftpdlib") and importlib.util.find_spec("fsspec"):
            server = FtpServer(work)
            batches.append(([f"{server.url}/in/{Path(path).name}" for path in inputs], f"{server.url}/ftp-out",
                             FtpServer.LOGIN))
            labels.append("FTP on 127.0.0.1, in and out")
        saved = dict(os.environ)
        for workers in (1, 2, 4):
            os.environ.update(bmptrace.dask.WORKER_ENVIRONMENT)
            try:
                with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, Client(cluster) as client:
                    timings = time_batches(client, batches, runs)
            finally:
                os.environ.clear()
                os.environ.update(saved)
            for label, timing in zip(labels, timings):
                lines.append(f"| Dask LocalCluster, {workers} worker process{'es' if workers > 1 else ''} of 1 "
                             f"thread | {label} | {timing[0]:.2f} ({timing[1]:.2f}–{timing[2]:.2f}) | "
                             f"{files / timing[0]:.1f} |")
        return lines
    finally:
        if server is not None:
            server.close()
        shutil.rmtree(work)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--files", type=int, default=480)
    parser.add_argument("--dir", default=tempfile.gettempdir(), help="where the batch's files go")
    parser.add_argument("--only", choices=("cv2", "pool", "dask"), help="one part alone")
    args = parser.parse_args()
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    print(f"bmptrace {bmptrace.__version__} ({bmptrace.library_path}), Python {platform.python_version()}, "
          f"numpy {np.__version__}, {cores} cores to run on, load average {os.getloadavg()[0]:.1f}")
    parts = {"cv2": lambda: time_against_cv2(args.runs), "pool": lambda: time_threads(args.runs),
             "dask": lambda: time_dask(args.files, args.dir, max(5, args.runs // 2 + 1))}
    for name, part in parts.items():
        if args.only in (None, name):
            print()
            print("\n".join(part()))


if __name__ == "__main__":
    main()
