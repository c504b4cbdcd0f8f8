#!/usr/bin/python3
"""Times the Python package: bmptrace.edges on 1 and 16 megapixel arrays
beside OpenCV's and scikit-image's Canny, a thread pool of edges calls, and
the Dask batch with 1, 2 and 4 local workers. Results: bench/PYTHON.md.

Needs the library (build/ or BMPTRACE_LIBRARY), numpy and Pillow; OpenCV
(python3-opencv), scikit-image (python3-skimage) and Dask (python3-dask,
python3-distributed) are timed when installed.

    /usr/bin/python3 bench/python_bench.py [--runs 5] [--files 480] [--dir /tmp]
"""
import argparse
import os
import platform
import shutil
import subprocess
import sys
import tempfile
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


def time_pictures(runs):
    lines = ["| picture | bmptrace.edges ms | cv2 blur + Canny ms | skimage canny ms |", "|---|---|---|---|"]
    try:
        import cv2
        cv2.setNumThreads(1)
    except ImportError:
        cv2 = None
    try:
        from skimage.feature import canny
    except ImportError:
        canny = None
    for side in (1024, 4096):
        rgb = mosaic(side)
        ours = best(lambda: bmptrace.edges(rgb, threads=1), runs)
        cells = [f"{side} × {side} ({side * side / 1e6:.1f} MP)", f"{ours * 1e3:.1f}"]
        if cv2 is not None:
            def opencv():
                grey = cv2.cvtColor(rgb, cv2.COLOR_RGB2GRAY)
                cv2.Canny(cv2.GaussianBlur(grey, (5, 5), 1.4), 65, 80)
            cells.append(f"{best(opencv, runs) * 1e3:.1f}")
        else:
            cells.append("—")
        if canny is not None:
            def scikit():
                grey = np.asarray(Image.fromarray(rgb).convert("L"), dtype=np.float64)
                canny(grey, sigma=1.4, low_threshold=65, high_threshold=80)
            cells.append(f"{best(scikit, max(1, runs // 2 if side > 1024 else runs)) * 1e3:.1f}")
        else:
            cells.append("—")
        lines.append("| " + " | ".join(cells) + " |")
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


def time_cluster(workers, environment, inputs, work, runs):
    """The shortest time of the batch on a LocalCluster of `workers`
    processes whose nanny sets `environment` too."""
    from distributed import Client, LocalCluster

    # The workers inherit this process's environment, which overrides Dask's
    # settings. A local nanny sets its variables here too, where they would
    # outlast the cluster and override the next one's.
    saved = dict(os.environ)
    os.environ.update(environment)
    try:
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            bmptrace.dask.trace_files(inputs[:8], work / "warm", client)  # imports on every worker
            # Each run writes over the outputs of the run before, as -f does.
            seconds = best(lambda: bmptrace.dask.trace_files(inputs, work / "dask", client, force=True), runs)
            results = bmptrace.dask.trace_files(inputs, work / "dask", client, force=True)
            assert all(result.traced for result in results)
    finally:
        os.environ.clear()
        os.environ.update(saved)
    return seconds


def time_dask(files, folder, runs):
    import importlib.util

    if importlib.util.find_spec("distributed") is None:
        return ["(Dask is not installed)"]
    import bmptrace.dask
    work = Path(tempfile.mkdtemp(dir=folder))
    try:
        sources = PHOTOS[:2]  # 512 x 512, 24 bits
        inputs = []
        for i in range(files):
            target = work / "in" / f"{i:04d}.bmp"
            target.parent.mkdir(exist_ok=True)
            shutil.copyfile(sources[i % len(sources)], target)
            inputs.append(str(target))
        size = sum(os.path.getsize(path) for path in inputs) / 1e6
        lines = [f"{files} files of 512 × 512 pixels, 24 bits ({size:.0f} MB), in `{folder}`:", "",
                 "| runs on | files/s |", "|---|---|"]
        tool = BUILD / "bmptrace"
        if tool.is_file():
            seconds = best(lambda: subprocess.run([str(tool), "-q", "-f", *inputs, "-o", str(work / "tool")], check=True),
                           runs)
            lines.append(f"| the tool, one process (`-f`) | {files / seconds:.1f} |")
        (work / "loop").mkdir()
        seconds = best(lambda: [bmptrace.trace(path, work / "loop" / Path(path).name) for path in inputs], runs)
        lines.append(f"| `bmptrace.trace` in a loop, one thread | {files / seconds:.1f} |")
        # Dask's nanny starts each worker with MALLOC_TRIM_THRESHOLD_=65536;
        # the second set of rows starts the workers with the settings that
        # trace_files gives a cluster of its own (bmptrace.dask.WORKER_ENVIRONMENT).
        for environment, label in (({}, "Dask's defaults"),
                                   (bmptrace.dask.WORKER_ENVIRONMENT, "`WORKER_ENVIRONMENT`")):
            for workers in (1, 2, 4):
                seconds = time_cluster(workers, environment, inputs, work, runs)
                lines.append(f"| Dask LocalCluster, {workers} worker process{'es' if workers > 1 else ''} "
                             f"of 1 thread, {label} | {files / seconds:.1f} |")
        return lines
    finally:
        shutil.rmtree(work)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--files", type=int, default=480)
    parser.add_argument("--dir", default=tempfile.gettempdir(), help="where the batch's files go")
    args = parser.parse_args()
    print(f"bmptrace {bmptrace.__version__} ({bmptrace.library_path}), Python {platform.python_version()}, "
          f"numpy {np.__version__}, {os.cpu_count()} cores")
    print()
    print("\n".join(time_pictures(args.runs)))
    print()
    print("\n".join(time_threads(args.runs)))
    print()
    print("\n".join(time_dask(args.files, args.dir, max(1, args.runs // 2 + 1))))


if __name__ == "__main__":
    main()
