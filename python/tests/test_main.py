"""python3 -m zelvane against the tool it stands in for: the same bytes for
every BMP, the same exit statuses and lines; and for the other formats
Pillow reads, the formula on the decoded pixels with what the file carries
kept."""

import errno
import os
import subprocess
import sys
from typing import Any, Dict

import numpy as np
import pytest

import zelvane
from conftest import bmp_24, model, random_pixels, require, sample_files


def module(*args, cwd=None, env=None):
    """python3 -m zelvane ARGS: (exit status, stderr)."""
    done = subprocess.run([sys.executable, "-m", "zelvane", *map(os.fspath, args)],
                          capture_output=True, cwd=cwd, env=env)
    return done.returncode, done.stderr.decode("utf-8", "replace"), done.stdout


def tool_run(tool, *args, cwd=None):
    done = subprocess.run([tool, *map(os.fspath, args)], capture_output=True, cwd=cwd)
    return done.returncode, done.stderr.decode("utf-8", "replace")


def as_module_says(tool_lines):
    """The tool's failure lines, as the module words them."""
    return tool_lines.replace("bmpcharcoal: ", "zelvane: ").replace(
        "Try 'bmpcharcoal --help'", "Try 'python3 -m zelvane --help'")


def test_every_bmp_gets_the_tools_bytes_and_lines(tool, tmp_path):
    files = sample_files()
    by_tool, by_module = tmp_path / "tool", tmp_path / "module"
    by_tool.mkdir()
    by_module.mkdir()
    status_tool, err_tool = tool_run(tool, "--no-progress", "-o", by_tool, *files)
    status_module, err_module, _ = module("-o", by_module, *files)
    assert status_module == status_tool
    assert sorted(err_module.splitlines()) == sorted(as_module_says(err_tool).splitlines())
    made = sorted(p.name for p in by_tool.iterdir())
    assert sorted(p.name for p in by_module.iterdir()) == made
    for name in made:
        assert (by_module / name).read_bytes() == (by_tool / name).read_bytes(), name


@pytest.mark.parametrize("form", ["one", "into", "-o", "-i", "pipe"])
def test_each_form_of_the_command_line(tool, tmp_path, form):
    data = bmp_24(random_pixels(3, 7, 5))
    expected = zelvane.charcoal_bytes(data)
    (tmp_path / "out").mkdir()
    src = tmp_path / "a.bmp"
    src.write_bytes(data)
    if form == "pipe":
        done = subprocess.run([sys.executable, "-m", "zelvane", "-", "-"], input=data,
                              capture_output=True)
        assert done.returncode == 0 and done.stdout == expected
        return
    args, result = {
        "one": ([src, tmp_path / "b.bmp"], tmp_path / "b.bmp"),
        "into": ([src, tmp_path / "out"], tmp_path / "out" / "a.bmp"),
        "-o": (["-j2", "-o", tmp_path / "out", src], tmp_path / "out" / "a.bmp"),
        "-i": (["--in-place", src], src),
    }[form]
    status, err, _ = module(*args)
    assert (status, err) == (0, "")
    assert result.read_bytes() == expected


@pytest.mark.parametrize("args", [
    [],
    ["only-one.bmp"],
    ["--bogus", "a", "b"],
    ["-x", "a", "b"],
    ["-j0", "a", "b"],
    ["--jobs=many", "a", "b"],
    ["-o"],
    ["-o", "{dir}", "-i", "a.bmp"],
    ["-o", "{dir}"],
    ["-o", "{dir}/missing", "a.bmp"],
    ["-o", "{dir}/file.bmp", "a.bmp"],
    ["a.bmp", "-", "{dir}"],
    ["-i", "-"],
])
def test_usage_errors_as_the_tool_says_them(tool, tmp_path, args):
    (tmp_path / "file.bmp").write_bytes(b"BM")
    args = [a.replace("{dir}", str(tmp_path)) for a in args]
    status_tool, err_tool = tool_run(tool, *args, cwd=tmp_path)
    status, err, _ = module(*args, cwd=tmp_path)
    assert status_tool == 2
    assert (status, err) == (2, as_module_says(err_tool))


def test_two_inputs_that_would_write_one_output_write_nothing(tool, tmp_path):
    for folder in ("x", "y", "out"):
        (tmp_path / folder).mkdir()
    for folder in ("x", "y"):
        (tmp_path / folder / "a.bmp").write_bytes(bmp_24(random_pixels(1, 2, 2)))
    status, err, _ = module("-o", tmp_path / "out", tmp_path / "x/a.bmp", tmp_path / "y/a.bmp")
    assert status == 2 and err.startswith("zelvane: ") and "a.bmp" in err
    assert list((tmp_path / "out").iterdir()) == []


def test_version_and_help_name_what_the_tool_does(tool):
    done = subprocess.run([sys.executable, "-m", "zelvane", "--version"], capture_output=True,
                          text=True, check=True)
    assert done.stdout == "zelvane (Zelvane) %s\n" % zelvane.__version__
    said = subprocess.run([tool, "--help"], capture_output=True, text=True).stdout
    ours = subprocess.run([sys.executable, "-m", "zelvane", "--help"], capture_output=True,
                          text=True).stdout

    def options(text):
        # The option table's lines: each starts with its options.
        return {word.rstrip(",").split("=")[0] for line in text.splitlines()
                if line.lstrip().startswith("-")
                for word in line.split()[:2] if word.startswith("-") and len(word) > 1}

    assert options(ours) == options(said)


def write_image(image, path, **options):
    image.save(path, **options)
    return path


def picture(Image, mode, seed=5, size=(13, 9)):
    width, height = size
    channels = {"RGB": 3, "RGBA": 4, "L": 1, "LA": 2}[mode]
    pixels = random_pixels(seed, height, width, channels)
    if channels == 1:
        pixels = pixels[..., 0]
    return Image.fromarray(pixels, mode)


def expected_pixels(array, mode):
    """The formula on decoded pixels: colour channels only, alpha kept."""
    if mode in ("RGB", "RGBA"):
        return model(array, "RGBA" if mode == "RGBA" else "RGB")
    if mode == "L":
        return model(array, "L")
    if mode == "LA":
        out = array.copy()
        out[..., 0] = model(np.ascontiguousarray(array[..., 0]), "L")
        return out
    raise AssertionError(mode)


# Lossless formats: the output decodes to the formula on the input's pixels.
LOSSLESS = [
    ("png-rgb", "PNG", "RGB", {}),
    ("png-rgba", "PNG", "RGBA", {}),
    ("png-l", "PNG", "L", {}),
    ("png-la", "PNG", "LA", {}),
    ("tiff-lzw", "TIFF", "RGB", {"compression": "tiff_lzw"}),
    ("tiff-rgba", "TIFF", "RGBA", {"compression": "tiff_adobe_deflate"}),
    ("webp-lossless", "WEBP", "RGBA", {"lossless": True, "exact": True}),
]


@pytest.mark.parametrize("name,fmt,mode,options", LOSSLESS, ids=[c[0] for c in LOSSLESS])
def test_a_lossless_picture_is_the_formula_on_its_pixels(tmp_path, name, fmt, mode, options):
    Image = require("PIL.Image")
    src = write_image(picture(Image, mode), tmp_path / ("in." + fmt.lower()), format=fmt,
                      **options)
    dst = tmp_path / ("out." + fmt.lower())
    assert module(src, dst)[:2] == (0, "")
    with Image.open(src) as before, Image.open(dst) as after:
        assert after.format == fmt and after.mode == before.mode
        if fmt == "TIFF":
            assert after.info.get("compression") == before.info.get("compression")
        assert np.array_equal(np.asarray(after), expected_pixels(np.asarray(before), mode))


def png_16(path, values):
    """A PNG of 16 bits a channel, written here (Pillow writes none of 16-bit
    colour): values is (H, W) for gray, (H, W, 3) for RGB, uint16."""
    import struct
    import zlib
    height, width = values.shape[:2]
    colour_type = 2 if values.ndim == 3 else 0
    rows = values.reshape(height, -1).astype(">u2").tobytes()
    stride = len(rows) // height
    raw = b"".join(b"\0" + rows[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + \
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 16, colour_type, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                     chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
    return path


def test_16_bit_gray_and_colour_both_come_back_at_8_bits(tmp_path):
    """Pillow reads 16-bit colour as 8-bit (each value's high byte) but 16-bit
    gray as mode I: both take the effect on their high bytes, as 8-bit PNGs,
    and a gray picture gives what the same gray in colour gives."""
    Image = require("PIL.Image")
    rng = np.random.default_rng(16)
    values = rng.integers(0, 1 << 16, (9, 13), dtype=np.uint16)
    values[0, :4] = (0x00FF, 0x0100, 0xFF00, 0xFFFF)  # high and low bytes told apart
    high = (values >> 8).astype(np.uint8)
    gray = png_16(tmp_path / "gray.png", values)
    colour = png_16(tmp_path / "colour.png", np.stack([values] * 3, axis=-1))
    for src, mode in ((gray, "L"), (colour, "RGB")):
        dst = tmp_path / ("out-" + src.name)
        assert module(src, dst)[:2] == (0, ""), src.name
        with Image.open(dst) as after:
            assert after.format == "PNG" and after.mode == mode
            got = np.asarray(after)
        assert np.array_equal(got if mode == "L" else got[..., 0], model(high, "L")), src.name
    with Image.open(gray) as image:
        assert image.mode in ("I", "I;16")
        result = zelvane.charcoal_image(image)
        assert result.mode == "L" and np.array_equal(np.asarray(result), model(high, "L"))
        assert image.mode in ("I", "I;16")  # left as it was


def test_a_32_bit_integer_picture_beyond_16_bits_is_refused(tmp_path):
    Image = require("PIL.Image")
    src = write_image(Image.fromarray(np.full((3, 4), 70000, np.int32), "I"),
                      tmp_path / "in.tiff", format="TIFF")
    status, err, _ = module(src, tmp_path / "out.tiff")
    assert status == 1 and err == ("zelvane: %s: Pillow's mode I only with values of 16 bits "
                                   "(0 to 65535), not 70000 to 70000\n" % src)
    assert not (tmp_path / "out.tiff").exists()


def test_files_at_once_default_to_the_librarys_processor_count(tmp_path, monkeypatch):
    """The tool's count (affinity lowered to a cgroup's CPU quota), not
    Python's affinity alone: the two differ in a container."""
    import concurrent.futures
    from zelvane import __main__ as cli
    from zelvane import _zelvane
    seen = []
    real = concurrent.futures.ThreadPoolExecutor

    def recording(max_workers=None, **kwargs):
        seen.append(max_workers)
        return real(max_workers=max_workers, **kwargs)
    monkeypatch.setattr(concurrent.futures, "ThreadPoolExecutor", recording)
    monkeypatch.setattr(_zelvane, "processor_count", lambda: 3)
    for i in range(5):
        (tmp_path / ("%d.bmp" % i)).write_bytes(bmp_24(random_pixels(i, 3, 5)))
    (tmp_path / "out").mkdir()
    assert cli.main(["-o", str(tmp_path / "out")] +
                    [str(tmp_path / ("%d.bmp" % i)) for i in range(5)]) == 0
    assert seen == [3]


@pytest.mark.parametrize("fmt", ["PNG", "GIF"])
def test_a_palette_keeps_its_indices_and_transparency(tmp_path, fmt):
    Image = require("PIL.Image")
    image = picture(Image, "RGB").quantize(40)
    src = write_image(image, tmp_path / ("in." + fmt.lower()), format=fmt, transparency=3,
                      optimize=False)
    dst = tmp_path / ("out." + fmt.lower())
    assert module(src, dst)[:2] == (0, "")
    with Image.open(src) as before, Image.open(dst) as after:
        assert after.mode == "P" and after.info.get("transparency") == 3 == \
            before.info.get("transparency")
        assert np.array_equal(np.asarray(after), np.asarray(before))
        palette = np.frombuffer(before.palette.tobytes(), np.uint8).reshape(-1, 1, 3)
        got = np.frombuffer(after.palette.tobytes(), np.uint8).reshape(-1, 1, 3)
        used = np.unique(np.asarray(before))
        assert np.array_equal(got[used], model(palette, "RGB")[used])


def test_what_pillow_carries_over_is_kept(tmp_path):
    Image = require("PIL.Image")
    from PIL import ImageCms, PngImagePlugin
    profile = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    exif = Image.Exif()
    exif[0x010E] = "a cat"  # ImageDescription
    exif[0x0131] = "zelvane tests"  # Software
    text = PngImagePlugin.PngInfo()
    text.add_text("Title", "before")
    text.add_text("Comment", "compressed " * 40, zip=True)
    text.add_itxt("Author", "Zelvane", "en", "Author")
    image = picture(Image, "RGB")
    cases = {
        "in.png": dict(format="PNG", icc_profile=profile, exif=exif.tobytes(), pnginfo=text,
                       dpi=(300, 300)),
        "in.jpg": dict(format="JPEG", icc_profile=profile, exif=exif.tobytes(), quality=35),
        "in.webp": dict(format="WEBP", icc_profile=profile, exif=exif.tobytes(),
                        lossless=True),
    }
    for name, options in cases.items():
        src = write_image(image, tmp_path / name, **options)
        dst = tmp_path / ("out-" + name)
        assert module(src, dst)[:2] == (0, ""), name
        with Image.open(src) as before, Image.open(dst) as after:
            assert after.info.get("icc_profile") == profile, name
            assert dict(after.getexif()) == dict(before.getexif()), name
            if name == "in.png":
                assert after.text == before.text and after.info.get("dpi") == before.info["dpi"]
            if name == "in.jpg":
                # Its own quality: the same quantization tables and sampling.
                from PIL import JpegImagePlugin
                assert after.quantization == before.quantization
                assert JpegImagePlugin.get_sampling(after) == \
                    JpegImagePlugin.get_sampling(before)
                decoded = np.asarray(after).astype(int)
                # gray, as JPEG keeps it
                assert np.abs(decoded[..., 0] - decoded[..., 2]).max() <= 8


def test_a_jpeg_is_the_formula_before_it_is_encoded(tmp_path, monkeypatch):
    # The lossy writer is given exactly the formula's pixels.
    Image = require("PIL.Image")
    from zelvane import __main__ as cli
    src = write_image(picture(Image, "RGB"), tmp_path / "in.jpg", format="JPEG", quality=90)
    with Image.open(src) as opened:
        decoded = np.asarray(opened.convert("RGB")).copy()
    seen: Dict[str, Any] = {}
    real_save = Image.Image.save

    def save(self, fp, *args, **kwargs):
        seen["pixels"] = np.asarray(self).copy()
        seen["quality"] = kwargs.get("quality")
        return real_save(self, fp, *args, **kwargs)

    monkeypatch.setattr(Image.Image, "save", save)
    assert cli.main([str(src), str(tmp_path / "out.jpg")]) == 0
    assert seen["quality"] == "keep"
    assert np.array_equal(seen["pixels"], model(decoded, "RGB"))


@pytest.mark.parametrize("case", ["cmyk", "animated", "output-is-a-folder"])
def test_pictures_it_cannot_do_fail_alone_with_one_line(tmp_path, case):
    Image = require("PIL.Image")
    good = tmp_path / "good.bmp"
    good.write_bytes(bmp_24(random_pixels(2, 3, 3)))
    out = tmp_path / "out"
    out.mkdir()
    if case == "cmyk":
        src = write_image(picture(Image, "RGB").convert("CMYK"), tmp_path / "in.jpg",
                          format="JPEG")
        blamed, reason = src, "mode CMYK is not supported"
    elif case == "animated":
        frames = [picture(Image, "RGB", seed).quantize(8) for seed in (1, 2)]
        src = tmp_path / "in.gif"
        frames[0].save(src, save_all=True, append_images=frames[1:])
        blamed, reason = src, "several frames are not supported"
    else:
        src = write_image(picture(Image, "RGB").quantize(8), tmp_path / "in.gif", format="GIF")
        (out / "in.gif" / "inside").mkdir(parents=True)
        blamed, reason = out / "in.gif", os.strerror(errno.EISDIR)
    status, err, _ = module("-o", out, src, good)
    lines = err.splitlines()
    assert status == 1 and lines == ["zelvane: %s: %s" % (blamed, lines[0].split(": ", 2)[2])]
    assert reason in lines[0]
    assert (out / "good.bmp").exists()
    assert not [p for p in out.iterdir() if p.name.startswith(".zelvane-")]
    if case != "output-is-a-folder":
        assert not (out / src.name).exists()


def test_without_pillow_it_takes_bmps_and_says_so_for_the_rest(tmp_path):
    blocker = tmp_path / "no-pillow" / "PIL"
    blocker.mkdir(parents=True)
    (blocker / "__init__.py").write_text("raise ImportError('Pillow is hidden by the test')\n")
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(blocker.parent), env.get("PYTHONPATH", "")])
    data = bmp_24(random_pixels(4, 5, 6))
    (tmp_path / "a.bmp").write_bytes(data)
    png = b"\x89PNG\r\n\x1a\n" + bytes(40)
    (tmp_path / "b.png").write_bytes(png)
    (tmp_path / "out").mkdir()
    status, err, _ = module("-o", tmp_path / "out", tmp_path / "a.bmp", tmp_path / "b.png",
                            env=env)
    assert status == 1
    assert err == ("zelvane: %s: not a BMP file; other formats need Pillow (python3-pil), "
                   "which is not installed\n" % (tmp_path / "b.png"))
    assert (tmp_path / "out" / "a.bmp").read_bytes() == zelvane.charcoal_bytes(data)
    assert not (tmp_path / "out" / "b.png").exists()
