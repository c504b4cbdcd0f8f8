"""bmptrace.edges: the same grey values as the BMP path, for every layout of
the same pixels, and clear errors for arrays that are no picture."""
import re
import subprocess

import numpy as np
import pytest

import bmptrace
from conftest import DATA, READER_TOOL, bmp24, corpus, grey_of_bmp

PHOTO = DATA / "photos" / "astronaut301x217-im-24.bmp"
EXPECTED_PHOTO = DATA / "expected" / "photos" / "astronaut301x217-im-24.bmp"


def reader_pixels(path):
    """The RGB pixels the library's reader decodes from a BMP file, and its depth."""
    if not READER_TOOL.is_file():
        pytest.skip(f"the reader's test tool is not built ({READER_TOOL})")
    out = subprocess.run([str(READER_TOOL), str(path)], capture_output=True, check=True).stdout
    head, _, pixels = out.partition(b"\n")
    _, width, height, depth = head.split()
    return np.frombuffer(pixels, np.uint8).reshape(int(height), int(width), 3), int(depth)


def _photo_rgb():
    pixels, _ = reader_pixels(PHOTO)
    return pixels


@pytest.mark.parametrize("source, expected", [entry for entry in corpus() if entry[1] is not None],
                         ids=lambda value: value.name if value is not None else "")
def test_corpus_pixels_trace_as_their_bmp_files(source, expected):
    # The reader's pixels of each traced picture, traced as an array, against
    # the expected output of the file. Outputs of 24 and 32 bits hold the grey
    # of every pixel. The others store edges and background exactly (black and
    # white) but the grey of the outermost pixels in their palette or 5-6-5
    # form: there the array's trace is held to the BMP path at 24 bits, and
    # to the expected output wherever it is black or white.
    pixels, depth = reader_pixels(source)
    drawn = bmptrace.edges(pixels)
    if depth in (24, 32):
        assert np.array_equal(drawn, grey_of_bmp(expected.read_bytes()))
    else:
        from PIL import Image

        assert np.array_equal(drawn, grey_of_bmp(bmptrace.trace_bytes(bmp24(pixels))))
        with Image.open(expected) as image:
            stored = np.asarray(image.convert("RGB"))[:, :, 0]
        exact = (drawn == 0) | (drawn == 255)
        assert exact.sum() > drawn.size // 2
        assert np.array_equal(drawn[exact], stored[exact])


@pytest.mark.parametrize("height, width", [(1, 1), (1, 9), (9, 1), (2, 2), (3, 5), (5, 5), (6, 7), (31, 17), (64, 80)])
def test_random_pixels_trace_as_a_24_bit_file(height, width):
    # Small and odd sizes (a border only, one row, rows needing padding) and
    # noise, which puts edges everywhere.
    pixels = np.random.default_rng(height * 100 + width).integers(0, 256, (height, width, 3), dtype=np.uint8)
    assert np.array_equal(bmptrace.edges(pixels), grey_of_bmp(bmptrace.trace_bytes(bmp24(pixels))))


def views_of(rgb):
    """Layouts of the same RGB picture, each with what it is traced as."""
    height, width = rgb.shape[:2]
    grey = np.ascontiguousarray(rgb[:, :, 1])
    rgba = np.dstack([rgb, np.arange(height * width, dtype=np.uint8).reshape(height, width)])
    padded = np.zeros((height + 7, width + 5, 3), np.uint8)
    padded[3:3 + height, 2:2 + width] = rgb
    doubled = np.repeat(rgb, 2, axis=0)
    odd_rows = np.zeros(height * (3 * width + 1), np.uint8)  # rows one byte longer than their pixels
    odd_rows = np.lib.stride_tricks.as_strided(odd_rows, (height, width, 3), (3 * width + 1, 3, 1))
    odd_rows[...] = rgb
    flipped = np.ascontiguousarray(rgb[::-1, ::-1])
    return [
        ("rgba", rgba, {}),
        ("bgr", np.ascontiguousarray(rgb[:, :, ::-1]), {"bgr": True}),
        ("bgra", np.dstack([rgb[:, :, ::-1], rgba[:, :, 3]]), {"bgr": True}),
        ("crop of a larger array", padded[3:3 + height, 2:2 + width], {}),
        ("every other row", doubled[::2], {}),
        ("rows of an odd length", odd_rows, {}),
        ("column-major", np.asfortranarray(rgb), {}),
        ("channels reversed in place", np.ascontiguousarray(rgb[:, :, ::-1])[:, :, ::-1], {}),
        ("rows and columns reversed", flipped[::-1, ::-1], {}),
        ("every other pixel", np.repeat(rgb, 2, axis=1)[:, ::2], {}),
        ("three channels of four", rgba[:, :, :3], {}),
        ("grey of one channel", grey, "grey"),
        ("grey, H x W x 1", grey[:, :, np.newaxis], "grey"),
        ("grey, every other column", np.repeat(grey, 2, axis=1)[:, 1::2], "grey"),
    ]


@pytest.mark.parametrize("case", range(len(views_of(np.zeros((2, 2, 3), np.uint8)))))
def test_layouts_of_one_picture_trace_alike(case):
    rgb = _photo_rgb()
    name, view, options = views_of(rgb)[case]
    if options == "grey":
        # A grey picture traces as the RGB picture with that grey in every channel.
        grey = np.ascontiguousarray(view).reshape(rgb.shape[:2])
        assert np.array_equal(bmptrace.edges(view), bmptrace.edges(np.dstack([grey] * 3))), name
    else:
        assert np.array_equal(bmptrace.edges(view, **options), bmptrace.edges(rgb)), name


def test_the_view_is_traced_where_it_lies():
    # A view whose rows are evenly spaced is not copied: tracing it leaves
    # the array alone and reads the pixels the view shows, not its neighbours.
    rgb = _photo_rgb()
    padded = np.full((rgb.shape[0] + 2, rgb.shape[1] + 2, 3), 7, np.uint8)
    padded[1:-1, 1:-1] = rgb
    before = padded.copy()
    assert np.array_equal(bmptrace.edges(padded[1:-1, 1:-1]), grey_of_bmp(EXPECTED_PHOTO.read_bytes()))
    assert np.array_equal(padded, before)
    assert bmptrace._pixels.row_layout(padded[1:-1, 1:-1], 3) == padded.strides[0]


def test_pillow_images_trace_as_their_pixels():
    Image = pytest.importorskip("PIL.Image")
    with Image.open(PHOTO) as image:
        rgb = image.convert("RGB")
    assert np.array_equal(bmptrace.edges(rgb), grey_of_bmp(EXPECTED_PHOTO.read_bytes()))
    assert np.array_equal(bmptrace.edges(rgb.convert("RGBA")), bmptrace.edges(rgb))
    grey = rgb.convert("L")
    assert np.array_equal(bmptrace.edges(grey), bmptrace.edges(np.asarray(grey)))
    assert np.array_equal(bmptrace.edges(grey.convert("LA")), bmptrace.edges(grey))
    palette = rgb.quantize(64)
    assert np.array_equal(bmptrace.edges(palette), bmptrace.edges(np.asarray(palette.convert("RGB"))))


@pytest.mark.parametrize("image, error, words", [
    (np.zeros((4, 4), np.float64), TypeError, "float64 (floating point); scale it to 0-255"),
    (np.zeros((4, 4, 3), np.float32), TypeError, "np.clip"),
    (np.zeros((4, 4), np.int16), TypeError, "int16; convert it to uint8"),
    (np.zeros((4, 4, 3), np.uint32), TypeError, "uint32"),
    (np.zeros((4, 4), bool), TypeError, "bool"),
    ([[0, 1], [2, 3]], TypeError, "list"),
    (b"BM", TypeError, "bytes"),
    (np.zeros(16, np.uint8), ValueError, "(16,)"),
    (np.zeros((4, 4, 2), np.uint8), ValueError, "(4, 4, 2)"),
    (np.zeros((4, 4, 3, 1), np.uint8), ValueError, "(4, 4, 3, 1)"),
    (np.zeros((0, 4), np.uint8), ValueError, "empty"),
    (np.zeros((4, 0, 3), np.uint16), ValueError, "(4, 0, 3)"),
])
def test_arrays_that_are_no_picture_are_refused_by_name(image, error, words):
    with pytest.raises(error, match=re.escape(words)):
        bmptrace.edges(image)


def sixteen_bit_forms(rgb):
    """The photograph in 16 bits, each value v as v * 257 + a low byte that
    must not count: (name, image, the 8-bit picture it traces as)."""
    low = np.random.default_rng(16).integers(0, 256, rgb.shape, dtype=np.uint16)
    rgb16 = rgb.astype(np.uint16) * 256 + low
    grey = np.ascontiguousarray(rgb[:, :, 1])
    grey16 = np.ascontiguousarray(rgb16[:, :, 1])
    forms = [
        ("uint16 RGB", rgb16, rgb),
        ("uint16 grey", grey16, grey),
        ("uint16 grey, big-endian", grey16.astype(">u2"), grey),
        ("uint16 RGB, every other row", np.repeat(rgb16, 2, axis=0)[::2], rgb),
    ]
    try:
        from PIL import Image
    except ImportError:
        return forms
    forms += [
        ("Pillow I;16", Image.fromarray(grey16, "I;16"), grey),
        ("Pillow I", Image.fromarray(grey16.astype(np.int32), "I"), grey),
    ]
    return forms


@pytest.mark.parametrize("case", range(6))
def test_sixteen_bit_pictures_trace_by_their_top_eight_bits(case):
    rgb = _photo_rgb()
    forms = sixteen_bit_forms(rgb)
    if case >= len(forms):
        pytest.skip("Pillow is not installed")
    name, image, eight_bit = forms[case]
    drawn = bmptrace.edges(image)
    assert np.array_equal(drawn, bmptrace.edges(eight_bit)), name
    assert (drawn == 0).sum() > 1000, name  # edges, not a white page


def test_pillow_images_of_other_values_are_refused_with_a_way_out():
    Image = pytest.importorskip("PIL.Image")
    with pytest.raises(TypeError, match="mode F holds floating-point values; scale it to 0-255"):
        bmptrace.edges(Image.new("F", (8, 8), 0.5))
    wide = np.full((8, 8), 70000, np.int32)
    with pytest.raises(ValueError, match="values run from 70000 to 70000; scale them to 0-255"):
        bmptrace.edges(Image.fromarray(wide, "I"))


def test_threads_are_passed_on_and_checked():
    rgb = _photo_rgb()
    assert np.array_equal(bmptrace.edges(rgb, threads=4), bmptrace.edges(rgb))
    assert np.array_equal(bmptrace.edges(rgb, threads=0), bmptrace.edges(rgb))  # one per processor
    with pytest.raises(ValueError, match=r"threads must be 0 \(one per processor\) or more, got -1"):
        bmptrace.edges(rgb, threads=-1)
    with pytest.raises(TypeError):
        bmptrace.edges(rgb, threads="2")
    with pytest.raises(ValueError, match="Pillow"):
        pil = pytest.importorskip("PIL.Image")
        bmptrace.edges(pil.new("RGB", (4, 4)), bgr=True)


def test_limits_are_passed_on_and_a_view_is_checked_before_it_is_copied():
    rgb = _photo_rgb()
    height, width = rgb.shape[:2]
    assert np.array_equal(bmptrace.edges(rgb, max_pixels=width * height), bmptrace.edges(rgb))
    refusals = [
        ({"max_pixels": width * height - 1}, bmptrace.Status.TOO_MANY_PIXELS),
        ({"max_memory": 4096}, bmptrace.Status.MEMORY_LIMIT),  # the library's own estimate
    ]
    for limits, status in refusals:
        with pytest.raises(bmptrace.TraceError) as caught:
            bmptrace.edges(rgb, **limits)
        assert caught.value.code is status, limits
    # Views that would be copied: a 70000 x 70000 view of one byte would take
    # 4.9 GB as a copy; it is refused by its shape. A reversed view needs a
    # copy of 3 bytes a pixel, which counts against the memory limit.
    huge = np.lib.stride_tricks.as_strided(np.zeros(1, np.uint8), (70000, 70000, 3), (0, 0, 0))
    with pytest.raises(bmptrace.TraceError, match="70000 x 70000, more than max_pixels=268435456") as caught:
        bmptrace.edges(huge)
    assert caught.value.code is bmptrace.Status.TOO_MANY_PIXELS
    with pytest.raises(bmptrace.TraceError, match="a copy of") as caught:
        bmptrace.edges(rgb[::-1], max_memory=width * height * 3 - 1)
    assert caught.value.code is bmptrace.Status.MEMORY_LIMIT
    for bad in ({"max_pixels": -1}, {"max_memory": 2**64}):
        with pytest.raises(ValueError, match="0 \\(no limit\\) or more"):
            bmptrace.edges(rgb, **bad)
