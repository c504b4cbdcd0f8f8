"""Python threads trace at once, each with its own tracer, and give the bytes
of one thread alone."""
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import bmptrace
from conftest import DATA, corpus


def test_eight_threads_give_the_bytes_of_one():
    files = [source for source, expected in corpus() if expected is not None]
    data = [source.read_bytes() for source in files]
    rng = np.random.default_rng(8)
    arrays = [rng.integers(0, 256, (97 + 13 * i, 61 + 7 * i, 3), dtype=np.uint8) for i in range(8)]
    alone_bytes = [bmptrace.trace_bytes(bmp) for bmp in data]
    alone_edges = [bmptrace.edges(array) for array in arrays]
    with ThreadPoolExecutor(8) as pool:
        for _ in range(3):
            # Work of both kinds interleaved, so that every thread's tracer
            # goes from pictures of one size to another.
            from_bytes = pool.map(bmptrace.trace_bytes, data)
            from_arrays = pool.map(bmptrace.edges, arrays * 4)
            assert list(from_bytes) == alone_bytes
            assert all(np.array_equal(a, b) for a, b in zip(from_arrays, alone_edges * 4))


def test_failures_in_threads_are_their_own(tmp_path):
    # A failing trace in one thread does not change what the others report.
    good = (DATA / "photos" / "astronaut301x217-im-24.bmp").read_bytes()
    bad = (DATA / "bmpsuite" / "b" / "badrle.bmp").read_bytes()

    def outcome(data):
        try:
            return len(bmptrace.trace_bytes(data))
        except bmptrace.TraceError as error:
            return error.reason

    alone = [outcome(good), outcome(bad)]
    assert isinstance(alone[1], str)
    with ThreadPoolExecutor(8) as pool:
        outcomes = list(pool.map(outcome, [good, bad] * 32))
    assert outcomes == alone * 32
