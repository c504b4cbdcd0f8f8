#!/usr/bin/env python3
"""Makes the fuzz seeds in fuzz/seeds: the bottom-left corner of each bundled
photograph (tests/data/photos), cut to 64 x 64 and to 13 x 7 pixels, with its
headers, masks and palette as they are. Small seeds keep each fuzz run cheap
while reaching every depth and header form; whole photographs would be cut at
the fuzzer's input size and only ever read as short files.

    python3 fuzz/make_seeds.py
"""
import pathlib
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent
SIZES = [(64, 64), (13, 7)]


def crop(data, width, height):
    off_bits = struct.unpack_from("<I", data, 10)[0]
    old_width, old_height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    old_row = (old_width * bits + 31) // 32 * 4
    row = (width * bits + 31) // 32 * 4
    used = (width * bits + 7) // 8
    pixels = bytearray()
    for y in range(min(height, old_height)):
        start = off_bits + y * old_row
        pixels += data[start:start + used] + bytes(row - used)
    out = bytearray(data[:off_bits]) + pixels
    struct.pack_into("<I", out, 2, len(out))
    struct.pack_into("<ii", out, 18, width, height)
    struct.pack_into("<I", out, 34, len(pixels))
    return bytes(out)


def main():
    target = ROOT / "fuzz" / "seeds"
    target.mkdir(exist_ok=True)
    for photo in sorted((ROOT / "tests" / "data" / "photos").glob("*.bmp")):
        name = photo.stem.replace("301x217", "")
        for width, height in SIZES:
            seed = crop(photo.read_bytes(), width, height)
            (target / f"{name}-{width}x{height}.bmp").write_bytes(seed)


if __name__ == "__main__":
    main()
