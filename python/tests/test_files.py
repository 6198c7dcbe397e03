"""Files and BMP bytes: the same bytes the tool writes, the same refusals,
paths as open() takes them, and exceptions that survive pickling."""

import concurrent.futures
import errno
import os
import pathlib
import pickle
import re
import subprocess
import sys
from typing import TYPE_CHECKING, Any, List, Tuple

import numpy as np
import pytest

import zelvane
from conftest import SOURCE_DIR, bmp_24, model, random_pixels, run_tool, sample_files

if TYPE_CHECKING:
    from zelvane._zelvane import _Buffer

# The bad files that are real BMPs of a kind not taken; every other one is
# damaged.
UNSUPPORTED = {"bit-count-64.bmp", "jpeg-compression.bmp", "png-compression.bmp",
               "jpeg-inside-24-bit.bmp"}


@pytest.mark.parametrize("path", sample_files(), ids=lambda p: f"{p.parent.name}/{p.name}")
def test_every_file_as_the_tool_does_it(path, tool, tmp_path):
    data = path.read_bytes()
    code, expected, stderr = run_tool(tool, path, tmp_path / "tool.bmp")
    if code != 0:
        with pytest.raises(zelvane.Error) as refused:
            zelvane.charcoal_bytes(data)
        assert f": {refused.value.reason}" in stderr
        assert refused.value.filename is None
        return
    assert zelvane.charcoal_bytes(data) == expected
    assert zelvane.charcoal_bytes(memoryview(data), threads=3) == expected

    in_place = bytearray(data)
    assert zelvane.charcoal_into(in_place, in_place) == len(expected)
    assert in_place[:len(expected)] == expected

    zelvane.charcoal_file(path, tmp_path / "module.bmp")
    assert (tmp_path / "module.bmp").read_bytes() == expected


@pytest.mark.parametrize("path", sample_files(), ids=lambda p: f"{p.parent.name}/{p.name}")
def test_a_header_claims_no_byte_the_output_lacks(path, tmp_path):
    # Padding after the picture, counted by bfSize, as other projects' test
    # files have it: dropped from the output (but by a compressed stream of
    # no stated size that runs to the file's end), and no longer counted.
    data = bytearray(path.read_bytes()) + bytes(2)
    data[2:6] = len(data).to_bytes(4, "little")
    try:
        out = zelvane.charcoal_bytes(bytes(data))
    except zelvane.Error:
        return
    assert int.from_bytes(out[2:6], "little") <= len(out) <= len(data)
    (tmp_path / "in.bmp").write_bytes(data)
    zelvane.charcoal_file(tmp_path / "in.bmp", tmp_path / "out.bmp")
    assert (tmp_path / "out.bmp").read_bytes() == out


def manifest():
    rows = []
    for line in (SOURCE_DIR / "tests/bad/manifest.txt").read_text().splitlines():
        if line and not line.startswith("#"):
            name, message = line.split(None, 1)
            rows.append((name, message))
    return rows


@pytest.mark.parametrize("name,message", manifest(), ids=[row[0] for row in manifest()])
def test_bad_files_raise_their_class_and_reason(name, message, tool, tmp_path):
    path = SOURCE_DIR / "tests/bad" / name
    _, _, stderr = run_tool(tool, path, tmp_path / "tool.bmp")
    out = tmp_path / "out.bmp"
    with pytest.raises(zelvane.Error) as refused:
        zelvane.charcoal_file(str(path), out)
    error = refused.value
    assert type(error) is (zelvane.UnsupportedError if name in UNSUPPORTED
                           else zelvane.DamagedError)
    assert isinstance(error, ValueError)
    assert stderr == f"bmpcharcoal: {path}: {error.reason}\n"
    assert error.filename == str(path)
    assert str(error) == f"{path}: {error.reason}"
    # A file cut short is a read failure to the original call, every other
    # refusal "not a supported BMP".
    assert (message == "Failed to read input file.") == (error.status == 216)
    assert not out.exists()

    with pytest.raises(type(error)) as from_bytes:
        zelvane.charcoal_bytes(path.read_bytes())
    assert (from_bytes.value.status, from_bytes.value.reason) == (error.status, error.reason)


@pytest.mark.parametrize("error", [
    zelvane.DamagedError(216, "file is shorter than its headers say", "a.bmp"),
    zelvane.UnsupportedError(300, "compression method is not supported", b"caf\xe9.bmp"),
    zelvane.DamagedError(200),
], ids=["damaged", "unsupported, bytes name", "no name"])
def test_errors_pickle(error):
    again = pickle.loads(pickle.dumps(error))
    assert type(again) is type(error)
    assert (again.status, again.reason, again.filename, str(again)) == \
        (error.status, error.reason, error.filename, str(error))


def good_file(seed=1, height=3, width=5):
    return bmp_24(random_pixels(seed, height, width))


def names():
    """(name, how the test passes it): outside ASCII, outside UTF-8, pathlib."""
    rows: List[Tuple[Any, Any]] = [("café-ß-€.bmp", str), ("plain.bmp", pathlib.Path),
                                   ("plain.bmp", os.fsencode)]
    if os.name != "nt":
        rows += [(b"caf\xe9.bmp", bytes), (os.fsdecode(b"caf\xe9.bmp"), str)]
    return rows


@pytest.mark.parametrize("name,given", names(), ids=lambda x: repr(x))
def test_names_as_open_takes_them(name, given, tmp_path):
    base = os.fsencode(tmp_path)
    src = os.path.join(base, os.fsencode(name))
    with open(src, "wb") as f:
        f.write(good_file())
    dst = os.path.join(base, b"out-" + os.fsencode(name))
    zelvane.charcoal_file(given(os.fsdecode(src) if given is not bytes else src),
                          given(os.fsdecode(dst) if given is not bytes else dst))
    with open(dst, "rb") as f:
        assert f.read() == zelvane.charcoal_bytes(good_file())


def test_the_output_may_replace_the_input(tmp_path):
    path = tmp_path / "picture.bmp"
    path.write_bytes(good_file())
    zelvane.charcoal_file(path, path)
    assert path.read_bytes() == zelvane.charcoal_bytes(good_file())


def test_files_that_cannot_be_opened(tmp_path):
    good = tmp_path / "good.bmp"
    good.write_bytes(good_file())
    cases = [
        (str(tmp_path / "missing" / "in.bmp"), str(tmp_path / "out.bmp"), FileNotFoundError,
         errno.ENOENT, 0),
        (str(good), str(tmp_path / "missing" / "out.bmp"), FileNotFoundError, errno.ENOENT, 1),
        (str(tmp_path), str(tmp_path / "out.bmp"), IsADirectoryError, errno.EISDIR, 0),
        (tmp_path / "missing.bmp", tmp_path / "out.bmp", FileNotFoundError, errno.ENOENT, 0),
    ]
    for src, dst, kind, code, which in cases:
        with pytest.raises(kind) as failed:
            zelvane.charcoal_file(src, dst)
        assert failed.value.errno == code
        assert failed.value.filename == os.fspath((src, dst)[which])
    assert sorted(p.name for p in tmp_path.iterdir()) == ["good.bmp"]


@pytest.mark.skipif(os.name == "nt" or os.geteuid() == 0,
                    reason="permissions do not stop root, nor work this way on Windows")
def test_a_folder_that_cannot_be_written(tmp_path):
    good = tmp_path / "good.bmp"
    good.write_bytes(good_file())
    locked = tmp_path / "locked"
    locked.mkdir(mode=0o500)
    with pytest.raises(PermissionError) as failed:
        zelvane.charcoal_file(good, locked / "out.bmp")
    assert failed.value.errno == errno.EACCES
    assert failed.value.filename == str(locked / "out.bmp")


@pytest.mark.parametrize("src,dst,kind", [
    ("a\0b.bmp", "out.bmp", ValueError),
    ("in.bmp", b"out\0.bmp", ValueError),
    (3, "out.bmp", TypeError),
    ("in.bmp", None, TypeError),
])
def test_names_that_are_no_names(src, dst, kind):
    with pytest.raises(kind):
        zelvane.charcoal_file(src, dst)


def test_into_a_buffer():
    data = good_file(2, 3, 7) + b"trailing bytes"
    expected = zelvane.charcoal_bytes(data)
    assert len(expected) == len(data) - len(b"trailing bytes")

    dst = np.full(len(data) + 5, 0xAB, np.uint8)
    assert zelvane.charcoal_into(data, dst) == len(expected)
    assert dst[:len(expected)].tobytes() == expected
    assert (dst[len(expected):] == 0xAB).all()

    short = bytearray(len(expected) - 1)
    with pytest.raises(ValueError, match=f"needs {len(expected)}"):
        zelvane.charcoal_into(data, short)
    assert short == bytearray(len(expected) - 1)

    with pytest.raises(zelvane.DamagedError):
        zelvane.charcoal_into(b"BM" + bytes(30), bytearray(40))
    with pytest.raises((TypeError, BufferError, ValueError)):
        zelvane.charcoal_into(data, bytes(len(data)))  # type: ignore[arg-type]


def test_bytes_like_inputs():
    data = good_file(4, 5, 3)
    expected = zelvane.charcoal_bytes(data)
    # A non-contiguous exporter is read as its bytes in order.
    doubled = np.frombuffer(bytes(b for b in data for _ in range(2)), np.uint8)[::2]
    givens: List[_Buffer] = [bytearray(data), memoryview(data), np.frombuffer(data, np.uint8),
                             doubled]
    for given in givens:
        assert zelvane.charcoal_bytes(given) == expected
    with pytest.raises(TypeError):
        zelvane.charcoal_bytes("not bytes")  # type: ignore[arg-type]


def test_eight_threads_give_what_one_does():
    pictures = [good_file(seed, 3 + seed % 5, 1 + seed % 9) for seed in range(32)]
    pictures += [bmp_24(random_pixels(seed, 200 + seed, 301)) for seed in range(32)]
    alone = [zelvane.charcoal_bytes(p) for p in pictures]
    arrays = [random_pixels(seed, 67, 45) for seed in range(64)]
    expected = [model(a, "BGR") for a in arrays]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        side_by_side = list(pool.map(lambda p: zelvane.charcoal_bytes(p, threads=2), pictures))
        list(pool.map(lambda a: zelvane.charcoal_pixels(a[::-1], "BGR"), arrays))
    assert side_by_side == alone
    for got, wanted in zip(arrays, expected):
        np.testing.assert_array_equal(got, wanted)


def test_threads_argument():
    data = good_file()
    for threads in (-1, 2 ** 32):
        with pytest.raises(ValueError):
            zelvane.charcoal_bytes(data, threads=threads)
    for threads in ("2", 1.0, True):  # type: ignore[assignment]
        with pytest.raises(TypeError):
            zelvane.charcoal_bytes(data, threads=threads)


def test_the_package_states_its_version(tool):
    # project()'s version, whole, as the tool says it; the library's own
    # (ZvVersion, the C header's macros) is its first three numbers.
    text = (SOURCE_DIR / "CMakeLists.txt").read_text()
    found = re.search(r"project\(Zelvane VERSION ([0-9.]+)", text)
    assert found
    stated = found.group(1)
    assert zelvane.__version__ == stated
    assert all(part.isdigit() for part in stated.split("."))
    said = subprocess.run([tool, "--version"], capture_output=True, text=True, check=True)
    assert said.stdout == f"bmpcharcoal (Zelvane) {stated}\n"
    library = sys.modules["zelvane._zelvane"].library_version
    assert library == ".".join(stated.split(".")[:3])
    assert (pathlib.Path(zelvane.__file__).parent / "py.typed").exists()
    extension = str(sys.modules["zelvane._zelvane"].__file__)
    assert extension.startswith(os.path.dirname(zelvane.__file__))
