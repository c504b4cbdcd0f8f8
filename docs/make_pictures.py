#!/usr/bin/python3
"""Makes the README's picture: the sample photograph and its edge drawing side
by side, as one PNG.

    /usr/bin/python3 docs/make_pictures.py build/bmptrace

Traces examples/chelsea.bmp with the given bmptrace tool and writes
docs/chelsea-edges.png. Needs Pillow (Debian: python3-pil).
"""
import pathlib
import subprocess
import sys
import tempfile

from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parent.parent
PHOTO = ROOT / "examples" / "chelsea.bmp"
PICTURE = ROOT / "docs" / "chelsea-edges.png"
GAP = 8  # white pixels between the two halves


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        edges_path = pathlib.Path(folder) / "edges.bmp"
        subprocess.run([tool, str(PHOTO), str(edges_path)], check=True)
        with Image.open(PHOTO) as photo, Image.open(edges_path) as edges:
            photo = photo.convert("RGB")
            edges = edges.convert("RGB")
            both = Image.new("RGB", (photo.width + GAP + edges.width, photo.height), "white")
            both.paste(photo, (0, 0))
            both.paste(edges, (photo.width + GAP, 0))
            both.save(PICTURE, optimize=True)
    print(f"wrote {PICTURE.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
