#!/usr/bin/python3
"""Decodes every test picture with the reader and with Pillow, and compares.

For each BMP file below the given folders: the reader's verdict (accepted or
rejected, with the reason) and, for an accepted file that Pillow can decode
too, whether every pixel agrees. At 16 bits Pillow scales each channel to 8
bits its own way; its value is reduced to the channel's stored bits (c >> (8 -
n), exact for bit replication and for rounding alike) and then the way the
reader does it: the stored bits in place under the file's mask, shifted right
until the mask is 31 or less, times 8.

Exit status: 0 when every accepted file of the folders named with --strict
(the suite's good files, the photographs) matches; 1 on any mismatch there;
77 when Pillow is not installed (CTest reports the test as skipped).
"""
import argparse
import pathlib
import struct
import subprocess
import sys

try:
    from PIL import Image
except ImportError:
    print("Pillow is not installed (Debian: python3-pil); skipping")
    sys.exit(77)


def masks_of(data):
    """The masks the reader uses for a 16-bit file: from offset 54 with
    compression 3, the 5-5-5 defaults otherwise; missing bytes keep them."""
    masks = [0x7C00, 0x03E0, 0x001F]
    if struct.unpack_from("<I", data, 30)[0] == 3:
        for i in range(3):
            at = 54 + 4 * i
            if at + 2 <= len(data):
                masks[i] = struct.unpack_from("<H", data, at)[0]
    return masks


def reduce_like_reader(value, mask):
    if mask == 0:
        return 0
    low = (mask & -mask).bit_length() - 1  # position of the mask's lowest bit
    bits = bin(mask).count("1")
    stored = value >> (8 - bits) if bits <= 8 else value << (bits - 8)
    shift = 0
    while (mask >> shift) > 31:
        shift += 1
    return 8 * (((stored << low) & mask) >> shift)


def pillow_pixels(path, depth, data):
    with Image.open(path) as image:
        rgb = image.convert("RGB")
        pixels = bytearray(rgb.tobytes())
        size = rgb.size
    if depth == 16:
        masks = masks_of(data)
        for i in range(0, len(pixels), 3):
            for c in range(3):
                pixels[i + c] = reduce_like_reader(pixels[i + c], masks[c])
    return size, bytes(pixels)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--emulator", default="", help="runs the tool (a cross build's); words separated by '|'")
    parser.add_argument("--strict", action="append", default=[], help="folders whose files must all match")
    parser.add_argument("--lenient", action="append", default=[], help="folders that are only reported")
    args = parser.parse_args()
    runner = [word for word in args.emulator.split("|") if word] + [args.tool]
    failures = 0
    for strict, folders in ((True, args.strict), (False, args.lenient)):
        for folder in folders:
            for path in sorted(pathlib.Path(folder).rglob("*.bmp")):
                name = str(path.relative_to(pathlib.Path(folder).parent))
                run = subprocess.run(runner + [str(path)], capture_output=True, check=True)
                head, _, ours = run.stdout.partition(b"\n")
                verdict = head.decode().split(" ", 1)
                if verdict[0] == "rejected":
                    print(f"{name}: rejected ({verdict[1]})")
                    continue
                width, height, depth = map(int, verdict[1].split())
                try:
                    size, theirs = pillow_pixels(path, depth, path.read_bytes())
                except Exception as error:  # Pillow refuses some files the reader takes
                    print(f"{name}: accepted, {depth} bits; Pillow cannot decode it ({error})")
                    continue
                if size != (width, height) or theirs != ours:
                    differing = sum(1 for i in range(0, min(len(ours), len(theirs)), 3) if ours[i:i + 3] != theirs[i:i + 3])
                    print(f"{name}: accepted, {depth} bits; DIFFERS from Pillow in {differing} pixels")
                    failures += strict
                else:
                    print(f"{name}: accepted, {depth} bits; same pixels as Pillow")
    print(f"{failures} mismatches among the files that must match")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
