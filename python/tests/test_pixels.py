"""charcoal_pixels and charcoal_image against the formula computed by numpy."""

import numpy as np
import pytest

import zelvane
from conftest import CHANNELS, LAYOUTS, model, random_pixels, require


def every_colour(channels):
    """All 2**24 colours, one a pixel, as (4096, 4096, channels): blue the
    low byte of the pixel's index, red the high; a fourth byte varies apart
    from the colour."""
    index = np.arange(1 << 24, dtype=np.uint32)
    out = np.empty((1 << 24, channels), dtype=np.uint8)
    out[:, 0] = index & 0xFF
    out[:, 1] = (index >> 8) & 0xFF
    out[:, 2] = index >> 16
    if channels == 4:
        out[:, 3] = (index * 7 + 3) & 0xFF
    return out.reshape(4096, 4096, channels)


@pytest.mark.parametrize("layout", ["BGR", "RGBA"])
def test_every_colour_in_one_call(layout):
    pixels = every_colour(CHANNELS[layout])
    original = pixels.copy()
    zelvane.charcoal_pixels(pixels, layout)
    for top in range(0, 4096, 512):  # the model in bands, to bound its memory
        band = slice(top, top + 512)
        np.testing.assert_array_equal(pixels[band], model(original[band], layout))
    if LAYOUTS[layout][3] is not None:
        np.testing.assert_array_equal(pixels[..., 3], original[..., 3])


@pytest.mark.parametrize("layout", sorted(CHANNELS))
@pytest.mark.parametrize("threads", [0, 1, 3])
def test_each_layout_against_the_model(layout, threads):
    shape = (9, 13) if layout == "L" else (9, 13, CHANNELS[layout])
    rng = np.random.default_rng(len(layout) * 31 + threads)
    pixels = rng.integers(0, 256, shape, dtype=np.uint8)
    expected = model(pixels, layout)
    zelvane.charcoal_pixels(pixels, layout, threads=threads)
    np.testing.assert_array_equal(pixels, expected)


def views():
    """(name, function of a (17, 23, 4) array giving a view of it, layout)."""
    return [
        ("reversed rows", lambda a: a[::-1, :, :3], "BGR"),
        ("reversed pixels", lambda a: a[:, ::-1], "RGBA"),
        ("reversed channels", lambda a: a[..., ::-1], "ARGB"),
        ("every second row and third pixel", lambda a: a[::2, ::3, :3], "RGB"),
        ("a window", lambda a: a[3:14, 5:20], "BGRA"),
        ("a window, upside down", lambda a: a[13:2:-1, 5:20, 1:], "BGR"),
        ("transposed", lambda a: a.transpose(1, 0, 2), "ABGR"),
        ("one channel of four", lambda a: a[..., 2], "L"),
        ("Fortran order", lambda a: np.asfortranarray(a[..., :3]), "RGB"),
        ("one row", lambda a: a[4:5, :, :3], "BGR"),
        ("one column", lambda a: a[:, 7:8], "RGBA"),
        ("empty", lambda a: a[:0], "RGBA"),
    ]


@pytest.mark.parametrize("name,view_of,layout", views(), ids=[v[0] for v in views()])
def test_views_give_what_their_contiguous_copy_gets(name, view_of, layout):
    base = random_pixels(7, 17, 23, 4)
    view = view_of(base)
    copy = np.ascontiguousarray(view)
    expected_copy = model(copy, layout)
    zelvane.charcoal_pixels(copy, layout)
    np.testing.assert_array_equal(copy, expected_copy)

    before = base.copy()
    marked = np.zeros(base.shape, dtype=bool)
    view_of(marked.view(np.uint8))[...] = 1  # the bytes the view covers
    zelvane.charcoal_pixels(view, layout)
    np.testing.assert_array_equal(view, copy)
    np.testing.assert_array_equal(base[~marked], before[~marked])


def test_a_large_strided_picture_on_threads():
    # Larger than a band of the copy made for strided pictures, so that
    # more than one is gathered and scattered.
    base = random_pixels(11, 1201, 1601, 3)
    view = base[::-1, ::-1]
    expected = model(view, "RGB")
    zelvane.charcoal_pixels(view, "RGB", threads=4)
    np.testing.assert_array_equal(view, expected)


def test_buffers_other_than_numpy():
    data = bytearray(random_pixels(3, 3, 5, 3).tobytes())
    expected = model(np.frombuffer(bytes(data), np.uint8).reshape(3, 5, 3), "BGR")
    zelvane.charcoal_pixels(memoryview(data).cast("B", (3, 5, 3)), "BGR")
    assert bytes(data) == expected.tobytes()


@pytest.mark.parametrize("array,layout,words", [
    (np.zeros((4, 5, 3), np.uint8), "RGBX", "layout"),
    (np.zeros((4, 5, 3), np.uint8), "rgb", "layout"),
    (np.zeros((4, 5, 3), np.uint8), None, "layout"),
    (np.zeros((4, 5, 4), np.uint8), "RGB", "shape"),
    (np.zeros((4, 5, 3), np.uint8), "RGBA", "shape"),
    (np.zeros((4, 5, 3), np.uint8), "L", "shape"),
    (np.zeros((4, 15), np.uint8), "BGR", "shape"),
    (np.zeros((2, 4, 5, 3), np.uint8), "BGR", "shape"),
    (np.zeros(60, np.uint8), "L", "shape"),
    (np.zeros((4, 5, 3), np.uint16), "BGR", "uint8"),
    (np.zeros((4, 5, 3), np.int8), "BGR", "uint8"),
    (np.zeros((4, 5, 3), np.float32), "BGR", "uint8"),
    (np.broadcast_to(np.zeros(3, np.uint8), (4, 5, 3)), "BGR", "read-only"),
])
def test_arrays_that_do_not_fit(array, layout, words):
    with pytest.raises(ValueError, match=words):
        zelvane.charcoal_pixels(array, layout)


def test_bytes_are_read_only():
    with pytest.raises((ValueError, TypeError, BufferError)):
        zelvane.charcoal_pixels(b"\0" * 12, "L")  # type: ignore[call-overload]


def outs():
    """(name, function of a (17, 23, 4) array giving the array and the out to
    call with, layout)."""
    return [
        ("a new array", lambda a: (a[..., :3], np.zeros((17, 23, 3), np.uint8)), "RGB"),
        ("a read-only array", lambda a: (read_only(a), np.zeros_like(a)), "BGRA"),
        ("bytes into a bytearray", lambda a: (memoryview(a[..., 0].tobytes()).cast("B", (17, 23)),
                                              memoryview(bytearray(17 * 23)).cast("B", (17, 23))),
         "L"),
        ("out upside down", lambda a: (a[..., :3], np.zeros((17, 23, 3), np.uint8)[::-1]), "BGR"),
        ("out reversed pixels, array reversed channels",
         lambda a: (a[..., ::-1], np.zeros_like(a)[:, ::-1]), "ARGB"),
        ("out a window of a larger one",
         lambda a: (a, np.zeros((20, 30, 4), np.uint8)[2:19, 3:26]), "RGBA"),
        ("out transposed", lambda a: (a, np.zeros((23, 17, 4), np.uint8).transpose(1, 0, 2)),
         "ABGR"),
        ("out the array itself", lambda a: (a, a), "BGRA"),
    ]


def read_only(a):
    a = a.copy()
    a.flags.writeable = False
    return a


@pytest.mark.parametrize("name,pair_of,layout", outs(), ids=[o[0] for o in outs()])
def test_out_takes_the_result_and_the_array_is_left_alone(name, pair_of, layout):
    base = random_pixels(8, 17, 23, 4)
    array, out = pair_of(base)
    before = np.array(array, copy=True)
    expected = model(before, layout)
    assert zelvane.charcoal_pixels(array, layout, out=out) is out
    got = np.asarray(out).reshape(expected.shape)
    np.testing.assert_array_equal(got, expected)
    if out is not array:
        np.testing.assert_array_equal(np.asarray(array), before)


def test_out_of_a_large_picture_on_threads():
    # More than a band of the copy, into a contiguous out and a reversed one.
    pixels = random_pixels(12, 1201, 1601, 3)
    expected = model(pixels, "RGB")
    for out in (np.empty_like(pixels), np.empty_like(pixels)[::-1, ::-1]):
        zelvane.charcoal_pixels(pixels, "RGB", threads=4, out=out)
        np.testing.assert_array_equal(out, expected)


@pytest.mark.parametrize("out,words", [
    (np.zeros((4, 6, 3), np.uint8), "4x6"),
    (np.zeros((5, 4, 3), np.uint8), "5x4"),
    (np.zeros((4, 5, 4), np.uint8), "shape"),
    (np.zeros((4, 5, 3), np.uint16), "uint8"),
    (read_only(np.zeros((4, 5, 3), np.uint8)), "read-only"),
    (memoryview(b"\0" * 60).cast("B", (4, 5, 3)), "read-only"),
])
def test_outs_that_do_not_fit(out, words):
    pixels = random_pixels(2, 4, 5, 3)
    before = pixels.copy()
    with pytest.raises(ValueError, match=words):
        zelvane.charcoal_pixels(pixels, "RGB", out=out)
    np.testing.assert_array_equal(pixels, before)


@pytest.mark.parametrize("overlap,layout", [
    (lambda a: (a[1:], a[:-1]), "RGBA"),             # one row down
    (lambda a: (a[..., :3], a[..., 1:]), "RGB"),     # one byte along
    (lambda a: (a[::2], a[1::2]), "RGBA"),           # between each other's rows: still refused
])
def test_an_out_that_overlaps_the_array_is_refused(overlap, layout):
    base = random_pixels(3, 8, 5, 4)
    before = base.copy()
    array, out = overlap(base)
    with pytest.raises(ValueError, match="overlaps"):
        zelvane.charcoal_pixels(array, layout, out=out)
    np.testing.assert_array_equal(base, before)


@pytest.mark.parametrize("mode,layout", [
    ("RGB", "RGB"), ("RGBA", "RGBA"), ("RGBX", "RGBA"), ("L", "L"),
])
@pytest.mark.parametrize("size", [(11, 7), (1031, 1100)])  # one piece, and more
def test_images_of_each_mode(mode, layout, size):
    Image = require("PIL.Image")
    channels = CHANNELS[layout]
    width, height = size
    pixels = random_pixels(5, height, width, channels)
    if channels == 1:
        pixels = pixels[..., 0]
    image = Image.frombytes(mode, size, pixels.tobytes())
    result = zelvane.charcoal_image(image)
    assert result.mode == mode and result.size == size
    got = np.frombuffer(result.tobytes(), np.uint8).reshape(pixels.shape)
    np.testing.assert_array_equal(got, model(pixels, layout))
    assert image.tobytes() == pixels.tobytes()  # the input is left as it was


@pytest.mark.parametrize("palette_mode", ["RGB", "RGBA"])
def test_a_palette_image_keeps_its_indices(palette_mode):
    Image = require("PIL.Image")
    channels = len(palette_mode)
    palette = random_pixels(9, 1, 37, channels)
    indices = (np.arange(5 * 9, dtype=np.uint8) * 5 % 37).reshape(5, 9)
    image = Image.frombytes("P", (9, 5), indices.tobytes())
    image.putpalette(palette.tobytes(), rawmode=palette_mode)
    result = zelvane.charcoal_image(image)
    assert result.mode == "P"
    assert result.tobytes() == indices.tobytes()
    got = np.frombuffer(result.palette.tobytes(), np.uint8)[:37 * channels]
    np.testing.assert_array_equal(got.reshape(1, 37, channels), model(palette, palette_mode))


# (16-bit gray, modes I and I;16, is taken: test_main.py.)
@pytest.mark.parametrize("mode", ["CMYK", "HSV", "F", "LA", "1", "YCbCr"])
def test_other_image_modes_are_refused_by_name(mode):
    Image = require("PIL.Image")
    with pytest.raises(ValueError, match=mode.replace(";", ".")):
        zelvane.charcoal_image(Image.new(mode, (3, 2)))


def test_pillows_raw_codecs_work_as_charcoal_image_takes_them():
    """charcoal_image copies a picture out and back a piece at a time
    through Pillow's raw codecs, Image._getencoder and _getdecoder, which
    are not Pillow's public interface: tobytes() and frombytes() take the
    whole picture, and crop() and paste() of each piece made it a third
    slower (bench/python_bench.py). A Pillow release that changes them fails
    here, by name, rather than somewhere inside charcoal_image."""
    Image = require("PIL.Image")
    import PIL
    changed = "Pillow %s changed the raw codecs charcoal_image uses: " % PIL.__version__
    for name in ("_getencoder", "_getdecoder"):
        assert callable(getattr(Image, name, None)), changed + "Image.%s is gone" % name
    width, height = 13, 9
    for mode, (raw, layout) in zelvane._IMAGE_MODES.items():
        row_bytes = width * CHANNELS[layout]
        pixels = random_pixels(7, height, width, CHANNELS[layout])
        if layout == "L":
            pixels = pixels[..., 0]
        image = Image.frombytes(mode, (width, height), pixels.tobytes(), "raw", raw)
        encoder = Image._getencoder(mode, "raw", raw)
        encoder.setimage(image.im)
        pieces = []
        done = 0
        while not done:
            # Room for two rows and a bit: only whole rows may come back.
            result = encoder.encode(2 * row_bytes + 5)
            assert isinstance(result, tuple) and len(result) == 3, \
                changed + "encode() gave %s, not (length, done, bytes)" % type(result).__name__
            _, done, piece = result
            assert done >= 0, changed + "encode() failed with %d on mode %s" % (done, mode)
            assert len(piece) % row_bytes == 0 and piece, \
                changed + "encode() gave %d bytes, not whole rows of %d" % (len(piece), row_bytes)
            pieces.append(piece)
        assert b"".join(pieces) == image.tobytes("raw", raw), \
            changed + "the encoder's bytes are not tobytes()'s, mode %s" % mode
        out = Image.new(mode, (width, height), None)
        decoder = Image._getdecoder(mode, "raw", raw)
        decoder.setimage(out.im)
        for piece in pieces:
            decoder.decode(piece)
        decoder.cleanup()
        assert out.tobytes() == image.tobytes(), \
            changed + "the decoder does not give back what the encoder took, mode %s" % mode
