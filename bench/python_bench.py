#!/usr/bin/python3
"""The Python package against what a Python user would otherwise write.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [--tool build/tools/bmpcharcoal]

Prints one table: the median of several runs of each, and its ratio to the
row it is compared with. Run by hand; nothing here is a test.
"""

import argparse
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

import zelvane


def median_ms(call, runs):
    call()  # warm: pages, caches, the first import of anything
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1e3


def numpy_charcoal(rgb):
    """The formula, exact, as fast as numpy does it: float64 in the same
    order, in place where it can be."""
    total = rgb[..., 2].astype(np.float64)
    total *= 0.11
    green = rgb[..., 1].astype(np.float64)
    green *= 0.59
    total += green
    red = rgb[..., 0].astype(np.float64)
    red *= 0.3
    total += red
    np.trunc(total, out=total)
    gray = (255 - total).astype(np.uint8)
    rgb[...] = gray[..., None]


def bmp_24(height, width, rng):
    row = width * 3
    padded = (row + 3) & ~3
    size = padded * height
    header = struct.pack("<2sIHHI", b"BM", 54 + size, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, size, 2835, 2835, 0, 0)
    return header + info + rng.integers(0, 256, size, dtype=np.uint8).tobytes()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default="build/tools/bmpcharcoal")
    parser.add_argument("--runs", type=int, default=9)
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    rows = []  # (what, ms, compared with, its ms)

    rgb = rng.integers(0, 256, (1080, 1920, 3), dtype=np.uint8)
    work = rgb.copy()

    def restore():
        np.copyto(work, rgb)

    copy_ms = median_ms(restore, args.runs)
    zv = median_ms(lambda: (restore(), zelvane.charcoal_pixels(work, "RGB")), args.runs) - copy_ms
    zv1 = median_ms(lambda: (restore(), zelvane.charcoal_pixels(work, "RGB", threads=1)),
                    args.runs) - copy_ms
    npy = median_ms(lambda: (restore(), numpy_charcoal(work)), args.runs) - copy_ms
    restore()
    zelvane.charcoal_pixels(work, "RGB")
    check = rgb.copy()
    numpy_charcoal(check)
    assert (work == check).all(), "the numpy version is not exact"
    rows.append(("charcoal_pixels, 1920x1080 RGB", zv, "numpy, float64 (exact)", npy))
    rows.append(("charcoal_pixels, threads=1", zv1, "numpy, float64 (exact)", npy))
    try:
        from PIL import Image, ImageOps
        image = Image.fromarray(rgb)
        pil = median_ms(lambda: ImageOps.invert(ImageOps.grayscale(image)), args.runs)
        as_image = median_ms(lambda: zelvane.charcoal_image(image), args.runs)
        rows.append(("charcoal_pixels, 1920x1080 RGB", zv,
                     "Pillow invert(grayscale()) (not exact)", pil))
        rows.append(("charcoal_image, 1920x1080 RGB", as_image,
                     "Pillow invert(grayscale()) (not exact)", pil))
    except ImportError:
        print("Pillow is not installed: its rows are left out", file=sys.stderr)

    big = bmp_24(6000, 7999, rng)  # 144 MB
    rows.append((f"charcoal_bytes, {len(big) / 1e6:.0f} MB",
                 median_ms(lambda: zelvane.charcoal_bytes(big), args.runs),
                 "bytes(memoryview(data)), a copy", median_ms(lambda: bytes(memoryview(big)),
                                                              args.runs)))
    buffer = bytearray(big)
    rows.append(("charcoal_into, 144 MB, in place",
                 median_ms(lambda: zelvane.charcoal_into(buffer, buffer), args.runs),
                 "bytes(memoryview(data)), a copy", rows[-1][3]))
    del big, buffer

    with tempfile.TemporaryDirectory() as folder:
        src = os.path.join(folder, "small.bmp")
        with open(src, "wb") as f:
            f.write(bmp_24(300, 451, rng))
        dst = os.path.join(folder, "out.bmp")
        module = median_ms(lambda: zelvane.charcoal_file(src, dst), args.runs * 5)
        if os.access(args.tool, os.X_OK):
            tool = median_ms(lambda: subprocess.run([args.tool, src, dst], check=True),
                             args.runs * 5)
            rows.append(("charcoal_file, 451x300 (406 KB)", module,
                         "the tool, as a subprocess", tool))
        else:
            print(f"{args.tool} not found: the tool's row is left out", file=sys.stderr)

    print(f"zelvane {zelvane.__version__}, Python {sys.version.split()[0]}, "
          f"numpy {np.__version__}, {os.cpu_count()} processors, median of {args.runs} runs")
    print("| call | ms | compared with | ms | ratio |")
    print("|---|---|---|---|---|")
    for what, ms, other, other_ms in rows:
        print(f"| {what} | {ms:.2f} | {other} | {other_ms:.2f} | {other_ms / ms:.1f}x |")


if __name__ == "__main__":
    main()
