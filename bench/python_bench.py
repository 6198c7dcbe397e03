#!/usr/bin/python3
"""The Python package against what a Python user would otherwise write.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py \\
        [--library build/lib/libzelvane.so] [--tool build/tools/bmpcharcoal]

Prints, each the median of several runs with the calls compared taking
turns run by run (so that a machine busy for a moment slows all of them):
the ratios the package is held to, on a 1920x1080 RGB frame; where a pixel
call's time goes, the Python call beside the library's own (ZvCharcoalPixels
through ctypes, from the shared library) at sizes from 1x1 up, with default
threads and threads=1; and one table of every row for bench/README.md.
Run by hand; nothing here is a test.
"""

import argparse
import ctypes
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

import zelvane


def timed(calls, runs):
    """{name: median ms} of calls {name: (prepare, call)}, each run once a
    round, in an order that turns round by round; prepare is not timed."""
    names = list(calls)
    times = {name: [] for name in names}
    for name in names:  # warm: pages, caches, the first import of anything
        prepare, call = calls[name]
        prepare()
        call()
    for run in range(runs):
        turn = run % len(names)
        for name in names[turn:] + names[:turn]:
            prepare, call = calls[name]
            prepare()
            start = time.perf_counter()
            call()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(t) * 1e3 for name, t in times.items()}


def numpy_as_written(rgb):
    """The formula as a user writes it, exact: uint8 times a float is
    float64, summed in the formula's order."""
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    gray = (255 - np.trunc((b * 0.11 + g * 0.59) + r * 0.3)).astype(np.uint8)
    rgb[...] = gray[..., None]


def numpy_tuned(rgb):
    """The same, as fast as numpy does it: in place where it can be."""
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


class Library:
    """ZvCharcoalPixels of the shared library, called through ctypes."""

    class Options(ctypes.Structure):
        _fields_ = [("size", ctypes.c_size_t), ("threads", ctypes.c_uint),
                    ("stop", ctypes.c_void_p), ("flags", ctypes.c_uint),
                    ("systemError", ctypes.c_void_p)]

    RGB24 = 2

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.ZvCharcoalPixels.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32,
                                              ctypes.c_ssize_t, ctypes.c_int, ctypes.c_void_p]
        self.lib.ZvCharcoalPixels.restype = ctypes.c_int32
        self.lib.ZvVersion.restype = ctypes.c_char_p

    def pixels(self, array, threads):
        """A call of ZvCharcoalPixels on the contiguous RGB array."""
        height, width, _ = array.shape
        options = self.Options(ctypes.sizeof(self.Options), threads, None, 0, None)
        address = array.ctypes.data
        call = self.lib.ZvCharcoalPixels
        by_reference = ctypes.byref(options)
        return lambda: call(address, width, height, width * 3, self.RGB24, by_reference)

    def no_op(self):
        """What ctypes adds to any call: one that does nothing."""
        return self.lib.ZvVersion


def frame_ratios(rgb, runs, rows):
    """The 1920x1080 figures; appends the table's rows."""
    work = rgb.copy()

    def restore():
        np.copyto(work, rgb)

    calls = {
        "zelvane": (restore, lambda: zelvane.charcoal_pixels(work, "RGB")),
        "zelvane1": (restore, lambda: zelvane.charcoal_pixels(work, "RGB", threads=1)),
        "numpy": (restore, lambda: numpy_as_written(work)),
        "numpy tuned": (restore, lambda: numpy_tuned(work)),
    }
    try:
        from PIL import Image, ImageOps
        image = Image.fromarray(rgb)
        calls["Pillow"] = (lambda: None, lambda: ImageOps.invert(ImageOps.grayscale(image)))
        calls["charcoal_image"] = (lambda: None, lambda: zelvane.charcoal_image(image))
    except ImportError:
        print("Pillow is not installed: its rows are left out", file=sys.stderr)
    ms = timed(calls, runs)

    expected = rgb.copy()
    zelvane.charcoal_pixels(expected, "RGB")
    for numpy_version in (numpy_as_written, numpy_tuned):
        restore()
        numpy_version(work)
        assert (work == expected).all(), "%s is not exact" % numpy_version.__name__

    print("1920x1080 RGB, median of %d runs, ms; the ratio is the other's time over "
          "Zelvane's (held to: numpy 50x, Pillow 5x, charcoal_image above 1x)" % runs)
    checks = [("charcoal_pixels", "zelvane", "numpy", "numpy as written", 50),
              ("charcoal_pixels, threads=1", "zelvane1", "numpy", "numpy as written", 50),
              ("charcoal_pixels", "zelvane", "numpy tuned", "numpy tuned, in place", None),
              ("charcoal_pixels", "zelvane", "Pillow", "Pillow invert(grayscale())", 5),
              ("charcoal_pixels, threads=1", "zelvane1", "Pillow",
               "Pillow invert(grayscale())", 5),
              ("charcoal_image", "charcoal_image", "Pillow", "Pillow invert(grayscale())", 1)]
    for what, key, other, other_name, goal in checks:
        if key not in ms or other not in ms:
            continue
        ratio = ms[other] / ms[key]
        verdict = "" if goal is None else ("  ok" if ratio >= goal else "  BELOW %gx" % goal)
        print(f"  {what:<28} {ms[key]:7.2f}  {other_name:<28} {ms[other]:7.2f}  "
              f"{ratio:6.1f}x{verdict}")
        exact = "(exact)" if other.startswith("numpy") else "(not exact)"
        rows.append((f"`{what}`, 1920x1080 RGB", ms[key], f"{other_name} {exact}", ms[other]))


def overheads(library, rng, runs):
    """The Python call against the library's at each size."""
    sizes = [(1, 1), (64, 64), (480, 640), (720, 1280), (1080, 1920), (2160, 3840)]
    no_op = library.no_op()
    base = timed({"no-op": (lambda: None, no_op)}, 2000)["no-op"] * 1e3
    print()
    print("Where a pixel call's time goes, RGB, median of runs taking turns, microseconds:")
    print(f"the library through ctypes (a ctypes call that does nothing takes {base:.2f} us), "
          "the Python call, and what the Python call adds")
    print(f"{'size':>10} | {'library':>9} {'Python':>9} {'adds':>7} | {'threads=1':>9} "
          f"{'Python':>9} {'adds':>7} | {'default/threads=1':>17}")
    for height, width in sizes:
        rgb = rng.integers(0, 256, (height, width, 3), dtype=np.uint8)
        work = rgb.copy()

        def restore():
            np.copyto(work, rgb)

        n = max(runs, min(2000, int(2e8 / rgb.size)))
        us = {k: v * 1e3 for k, v in timed({
            "library": (restore, library.pixels(work, 0)),
            "python": (restore, lambda: zelvane.charcoal_pixels(work, "RGB")),
            "library1": (restore, library.pixels(work, 1)),
            "python1": (restore, lambda: zelvane.charcoal_pixels(work, "RGB", threads=1)),
        }, n).items()}
        print(f"{width:>5}x{height:<4} | {us['library']:9.1f} {us['python']:9.1f} "
              f"{us['python'] - us['library']:7.1f} | {us['library1']:9.1f} {us['python1']:9.1f} "
              f"{us['python1'] - us['library1']:7.1f} | {us['python'] / us['python1']:17.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", default="build/lib/libzelvane.so",
                        help="the shared library, for the call without Python")
    parser.add_argument("--tool", default="build/tools/bmpcharcoal")
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    rows = []  # (what, ms, compared with, its ms)

    frame_ratios(rng.integers(0, 256, (1080, 1920, 3), dtype=np.uint8), args.runs, rows)
    if os.path.exists(args.library):
        overheads(Library(args.library), rng, args.runs)
    else:
        print(f"{args.library} not found: the table of overheads is left out", file=sys.stderr)

    big = bmp_24(6000, 7999, rng)  # 144 MB
    buffer = bytearray(big)
    ms = timed({"bytes": (lambda: None, lambda: zelvane.charcoal_bytes(big)),
                # Each run on the random picture: its charcoal, gray, takes
                # another path through the kernels.
                "into": (lambda: buffer.__setitem__(slice(None), big),
                         lambda: zelvane.charcoal_into(buffer, buffer)),
                "copy": (lambda: None, lambda: bytes(memoryview(big)))}, args.runs)
    rows.append((f"`charcoal_bytes`, {len(big) / 1e6:.0f} MB", ms["bytes"],
                 "`bytes(memoryview(data))`, a copy", ms["copy"]))
    rows.append(("`charcoal_into`, 144 MB, in place", ms["into"],
                 "`bytes(memoryview(data))`, a copy", ms["copy"]))
    del big, buffer

    with tempfile.TemporaryDirectory() as folder:
        src = os.path.join(folder, "small.bmp")
        with open(src, "wb") as f:
            f.write(bmp_24(300, 451, rng))
        dst = os.path.join(folder, "out.bmp")
        if os.access(args.tool, os.X_OK):
            ms = timed({"module": (lambda: None, lambda: zelvane.charcoal_file(src, dst)),
                        "tool": (lambda: None,
                                 lambda: subprocess.run([args.tool, src, dst], check=True))},
                       args.runs * 5)
            rows.append(("`charcoal_file`, 451x300 (406 KB)", ms["module"],
                         "the tool, as a subprocess", ms["tool"]))
        else:
            print(f"{args.tool} not found: the tool's row is left out", file=sys.stderr)

    print()
    print(f"zelvane {zelvane.__version__}, Python {sys.version.split()[0]}, "
          f"numpy {np.__version__}, {os.cpu_count()} processors, median of {args.runs} runs "
          f"({args.runs * 5} for the file)")
    print("| call | ms | compared with | ms | ratio |")
    print("|---|---|---|---|---|")
    for what, ms, other, other_ms in rows:
        print(f"| {what} | {ms:.2f} | {other} | {other_ms:.2f} | {other_ms / ms:.1f} |")


if __name__ == "__main__":
    main()
