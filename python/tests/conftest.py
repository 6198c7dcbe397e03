"""What the tests of the Python package share: where the repository's files
and the tool are, an independent model of the formula, and small BMP files
written here rather than by the library under test."""

import importlib
import os
import pathlib
import struct
import subprocess

import numpy as np
import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("ZELVANE_SOURCE_DIR",
                                         pathlib.Path(__file__).resolve().parents[2]))
TOOL = os.environ.get("ZELVANE_TOOL") or None
REQUIRE_ALL = os.environ.get("ZELVANE_REQUIRE_ALL") == "1"


def require(module):
    """The module, or the test skipped; in CI (ZELVANE_REQUIRE_ALL=1) a
    missing module fails instead."""
    if REQUIRE_ALL:
        return importlib.import_module(module)
    return pytest.importorskip(module)


@pytest.fixture(scope="session")
def tool():
    if TOOL is None:
        if REQUIRE_ALL:
            pytest.fail("ZELVANE_TOOL does not name the built bmpcharcoal")
        pytest.skip("the tool was not built (ZELVANE_TOOL is not set)")
    return TOOL


def run_tool(tool, src, dst):
    """The tool on one file: (exit status, its output's bytes or None, stderr)."""
    done = subprocess.run([tool, os.fspath(src), os.fspath(dst)], capture_output=True)
    out = pathlib.Path(dst).read_bytes() if done.returncode == 0 else None
    return done.returncode, out, done.stderr.decode("utf-8", "replace")


# The offsets of blue, green, red and alpha in each layout; alpha None
# where there is none.
LAYOUTS = {
    "BGR": (0, 1, 2, None),
    "RGB": (2, 1, 0, None),
    "BGRA": (0, 1, 2, 3),
    "RGBA": (2, 1, 0, 3),
    "ARGB": (3, 2, 1, 0),
    "ABGR": (1, 2, 3, 0),
}
CHANNELS = {"L": 1, "BGR": 3, "RGB": 3, "BGRA": 4, "RGBA": 4, "ARGB": 4, "ABGR": 4}


def gray(b, g, r):
    """255 - trunc((B*0.11 + G*0.59) + R*0.3), in float64, in that order."""
    total = (b.astype(np.float64) * 0.11 + g.astype(np.float64) * 0.59) \
        + r.astype(np.float64) * 0.3
    return (255 - np.trunc(total)).astype(np.uint8)


def model(pixels, layout):
    """The charcoal of pixels (uint8, last axis the channels but for "L"), a new array."""
    out = np.array(pixels, copy=True)
    if layout == "L":
        out[...] = gray(out, out, out)
        return out
    b, g, r, _ = LAYOUTS[layout]
    value = gray(out[..., b], out[..., g], out[..., r])
    for c in (b, g, r):
        out[..., c] = value
    return out


def bmp_24(pixels):
    """A bottom-up 24-bit BMP of pixels ((height, width, 3) uint8, BGR, top row first)."""
    height, width, _ = pixels.shape
    row = width * 3
    padded = (row + 3) & ~3
    body = bytearray()
    for y in range(height - 1, -1, -1):
        body += pixels[y].tobytes() + bytes(padded - row)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return header + info + bytes(body)


def random_pixels(seed, height, width, channels=3):
    return np.random.default_rng(seed).integers(0, 256, (height, width, channels),
                                                dtype=np.uint8)


def sample_files():
    """Every .bmp the repository holds: the bad files, the seed corpus, the samples."""
    files = []
    for folder in ("tests/bad", "fuzz/corpus", "samples"):
        files += sorted((SOURCE_DIR / folder).glob("*.bmp"))
    return files
