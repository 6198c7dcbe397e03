"""Zelvane's charcoal effect for BMP files, pixels and Pillow images.

Every colour becomes the inverted gray of its weighted brightness: each
channel becomes 255 - trunc((B*0.11 + G*0.59) + R*0.3), in binary64, the
same on every machine.

    zelvane.charcoal_file("photo.bmp", "charcoal.bmp")
    out = zelvane.charcoal_bytes(bmp_bytes)
    zelvane.charcoal_pixels(rgb_array, "RGB")       # in place
    img = zelvane.charcoal_image(pil_image)

Every call but the shortest (under 64 KiB) releases the GIL while it works,
and Ctrl-C stops it.
"""

from __future__ import annotations

import errno as _errno
import os as _os
import sys as _sys
from typing import TYPE_CHECKING, Dict, NoReturn, Optional, Tuple, TypeVar, Union, overload

from . import _zelvane

if TYPE_CHECKING:  # names for annotations only: nothing here is imported when run
    from typing import Literal

    from PIL import Image as _PILImage

    from ._zelvane import _Buffer, _NativePath, _WritableBuffer

    _Path = Union[str, bytes, "_os.PathLike[str]", "_os.PathLike[bytes]"]
    # The pixel layouts charcoal_pixels takes, as it names them.
    _Layout = Literal["BGR", "RGB", "BGRA", "RGBA", "ARGB", "ABGR", "L"]

# What charcoal_pixels writes into and returns: out, as it was given.
_Out = TypeVar("_Out", bound="_WritableBuffer")

__all__ = [
    "DamagedError",
    "Error",
    "UnsupportedError",
    "charcoal_bytes",
    "charcoal_file",
    "charcoal_image",
    "charcoal_into",
    "charcoal_pixels",
]

__version__ = _zelvane.version


class Error(ValueError):
    """A file or buffer that is not a BMP Zelvane takes.

    status: the library's status number (ZvStatus); reason: that status in
    words; filename: the file at fault, or None for a buffer.
    """

    def __init__(self, status: int, reason: Optional[str] = None,
                 filename: Optional[Union[str, bytes]] = None) -> None:
        if reason is None:
            reason = _zelvane.status_text(status)
        super().__init__(status, reason, filename)
        self.status = status
        self.reason = reason
        self.filename = filename

    def __str__(self) -> str:
        if self.filename is None:
            return self.reason
        return "%s: %s" % (_os.fsdecode(self.filename), self.reason)

    def __reduce__(self) -> Tuple[type, Tuple[int, str, Optional[Union[str, bytes]]]]:
        return (type(self), (self.status, self.reason, self.filename))


class DamagedError(Error):
    """Not a BMP, or one whose headers, fields or pixels are broken or cut short."""


class UnsupportedError(Error):
    """A real BMP of a kind Zelvane does not take (JPEG or PNG inside, CMYK, 64 bits)."""


_GROUP_ERRORS: Dict[str, type[Error]] = {"damaged": DamagedError, "unsupported": UnsupportedError}


def _raise_for(status: int, system_error: int,
               paths: Tuple[Optional[Union[str, bytes]], Optional[Union[str, bytes]]] = (None, None)
               ) -> NoReturn:
    """Raises the exception a failed call's status and system error call for.

    paths: the (input, output) names as the caller gave them, for the
    exception's filename.
    """
    reason = _zelvane.status_text(status)
    subject = _zelvane.status_subject(status)
    filename = {
        _zelvane.SUBJECT_INPUT: paths[0],
        _zelvane.SUBJECT_OUTPUT: paths[1],
    }.get(subject)
    group = _zelvane.status_group(status)
    if group:
        raise _GROUP_ERRORS[group](status, reason, filename)
    if status == _zelvane.OUT_OF_MEMORY:
        raise MemoryError(reason)
    if status == _zelvane.BAD_ARGUMENT:
        raise ValueError(reason)
    if status == _zelvane.STOPPED:
        # Only this module sets the stop flag, and then raises what
        # stopped it; a stop seen here came from elsewhere.
        raise KeyboardInterrupt
    # Opening, reading or writing: the OSError open() or write() would
    # raise, whose constructor picks the subclass from errno.
    code = system_error or None
    if code is None:
        if status in (_zelvane.INPUT_PATH_MISSING, _zelvane.OUTPUT_PATH_MISSING):
            code = _errno.ENOENT
        elif status == _zelvane.INPUT_NOT_REGULAR and filename is not None and \
                _os.path.isdir(filename):
            code = _errno.EISDIR
    text = _os.strerror(code) if code else reason
    raise OSError(code, text, filename)


def _path(path: _Path, role: str) -> Tuple[_NativePath, Union[str, bytes]]:
    """The name as the system call takes it, and as exceptions report it."""
    shown = _os.fspath(path)
    if not isinstance(shown, (str, bytes)):
        raise TypeError("%s must be str, bytes or os.PathLike, not %s"
                        % (role, type(path).__name__))
    native: _NativePath
    if _os.name == "nt":
        native = _os.fsdecode(shown)
        if "\0" in native:
            raise ValueError("%s: embedded null character" % role)
    else:
        native = _os.fsencode(shown)
        if b"\0" in native:
            raise ValueError("%s: embedded null byte" % role)
    return native, shown


def charcoal_file(src: _Path, dst: _Path, *, threads: int = 0) -> None:
    """Reads the BMP at src and writes its charcoal to dst (which may be src).

    The output is written to a temporary file beside dst and renamed into
    place once complete: on any failure, dst is as it was. Paths are str,
    bytes or os.PathLike, as open() takes them.

    Raises FileNotFoundError, PermissionError, IsADirectoryError and the
    other OSError subclasses for files that cannot be opened, read or
    written; DamagedError or UnsupportedError for a file Zelvane does not
    take.
    """
    src_native, src_shown = _path(src, "src")
    dst_native, dst_shown = _path(dst, "dst")
    status, system_error = _zelvane.file(src_native, dst_native, threads)
    if status != _zelvane.OK:
        _raise_for(status, system_error, (src_shown, dst_shown))


def charcoal_bytes(data: _Buffer, *, threads: int = 0) -> bytes:
    """The bytes charcoal_file would write for a BMP file holding data.

    data: any bytes-like object. Bytes after the picture are dropped.
    """
    status, out, system_error = _zelvane.memory(data, threads)
    if out is None:  # as status is not OK
        _raise_for(status, system_error)
    return out


def charcoal_into(src: _Buffer, dst: _WritableBuffer, *, threads: int = 0) -> int:
    """charcoal_bytes(src) written into the writable buffer dst; returns its length.

    dst may be src itself (in place). A dst at least as long as src always
    does; a shorter one that cannot hold the result is a ValueError, with
    nothing written.
    """
    status, count, system_error = _zelvane.into(src, dst, threads)
    if status == _zelvane.BAD_ARGUMENT and count > _view(dst).nbytes:
        raise ValueError("dst holds %d bytes; this picture needs %d"
                         % (_view(dst).nbytes, count))
    if status != _zelvane.OK:
        _raise_for(status, system_error)
    return count


_LAYOUTS: Dict[str, Tuple[int, int]] = {
    "BGR": (_zelvane.BGR24, 3),
    "RGB": (_zelvane.RGB24, 3),
    "BGRA": (_zelvane.BGRA32, 4),
    "RGBA": (_zelvane.RGBA32, 4),
    "ARGB": (_zelvane.ARGB32, 4),
    "ABGR": (_zelvane.ABGR32, 4),
    "L": (_zelvane.GRAY8, 1),
}


def _view(buffer: _Buffer) -> memoryview:
    """memoryview(buffer), for a checker whose buffer types leave numpy out."""
    return memoryview(buffer)  # type: ignore[arg-type]


def _check_pixels(view: memoryview, layout: str, channels: int, role: str,
                  writable: bool) -> None:
    """Raises ValueError for a view that is not pixels of layout."""
    if view.format.lstrip("@=<>!") != "B" or view.itemsize != 1:
        raise ValueError("%s must be unsigned bytes (uint8), not items of format "
                         "%r (%d bytes each)" % (role, view.format, view.itemsize))
    shape = view.shape or ()
    if channels == 1:
        fits = len(shape) == 2 or (len(shape) == 3 and shape[2] == 1)
        wanted = "(height, width) or (height, width, 1)"
    else:
        fits = len(shape) == 3 and shape[2] == channels
        wanted = "(height, width, %d)" % channels
    if not fits:
        raise ValueError("layout %r takes %s of shape %s, not %s"
                         % (layout, "an array" if role == "pixels" else role, wanted,
                            tuple(shape)))
    if writable and view.readonly:
        raise ValueError("the array is read-only" if role == "pixels" else
                         "%s is read-only" % role)


@overload
def charcoal_pixels(array: _WritableBuffer, layout: _Layout, *, threads: int = ...,
                    out: None = ...) -> None: ...


@overload
def charcoal_pixels(array: _Buffer, layout: _Layout, *, threads: int = ...,
                    out: _Out) -> _Out: ...


def charcoal_pixels(array: _Buffer, layout: _Layout, *, threads: int = 0,
                    out: Optional[_Out] = None) -> Optional[_Out]:
    """Changes decoded pixels in place; returns None. Or, given out, writes
    them there and returns out, leaving array as it is.

    array: any buffer of bytes (uint8) shaped (height, width, 3) for "BGR"
    and "RGB", (height, width, 4) for "BGRA", "RGBA", "ARGB" and "ABGR"
    (alpha is kept), (height, width) or (height, width, 1) for "L";
    writable unless out is given.
    out: a writable buffer of bytes of the same height, width and layout to
    take the result (alpha included, copied from array); it may be array
    itself, but may not otherwise share memory with it.
    Any strides: views, reversed and transposed arrays give what their
    contiguous copy would.
    """
    try:
        pixel_format, channels = _LAYOUTS[layout]
    except (KeyError, TypeError):
        raise ValueError("layout must be one of %s, not %r"
                         % (", ".join(_LAYOUTS), layout)) from None
    with _view(array) as view:
        _check_pixels(view, layout, channels, "pixels", out is None)
        if out is None:
            status = _zelvane.pixels(view, pixel_format, channels, threads, None)
        else:
            with _view(out) as to:
                _check_pixels(to, layout, channels, "out", True)
                to_shape, shape = to.shape or (), view.shape or ()
                if to_shape[:2] != shape[:2]:
                    raise ValueError("out is %s; the pixels are %s"
                                     % ("x".join(map(str, to_shape[:2])),
                                        "x".join(map(str, shape[:2]))))
                status = _zelvane.pixels(view, pixel_format, channels, threads, to)
    if status != _zelvane.OK:
        _raise_for(status, 0)
    return out


# Each mode's pixels as Pillow holds them (an RGB pixel takes four bytes,
# the fourth unused), which its raw codec copies without repacking, and the
# layout the library takes them in.
_IMAGE_MODES: Dict[str, Tuple[str, _Layout]] = {
    "RGB": ("RGBX", "RGBA"), "RGBA": ("RGBA", "RGBA"), "RGBX": ("RGBX", "RGBA"), "L": ("L", "L")}
# How much of a picture goes through at once: a piece stays in the cache
# from Pillow's copy out to its copy back, and its memory, freed and taken
# again piece after piece, is never new to the process. A 1920x1080 RGB
# image took 3.2 ms in pieces of 512 KiB, 3.6 ms in pieces of 256 KiB or
# 1 MiB, and 9 ms in pieces of 4 MiB, whose memory the C library's
# allocator took from the system anew each time (a page fault a page).
_IMAGE_PIECE_BYTES = 512 << 10


# A 16-bit gray picture as Pillow opens it (mode I from a PNG, I;16 and
# its byte orders from other readers).
_SIXTEEN_BIT_GRAY_MODES = ("I", "I;16", "I;16L", "I;16B", "I;16N")


def _gray_to_8_bits(image: _PILImage.Image) -> _PILImage.Image:
    """A 16-bit gray picture as mode L: each value's high byte, which is what
    Pillow itself keeps of 16-bit colour (a 16-bit RGB PNG opens as RGB)."""
    from PIL import Image

    low, high = image.getextrema()
    if low < 0 or high > 0xFFFF:
        raise ValueError("charcoal_image takes mode %s only with values of 16 bits "
                         "(0 to 65535), not %d to %d" % (image.mode, low, high))
    image.load()
    # The high byte of each value as Pillow stores it: mode I in four bytes
    # of the machine's order, I;16 in two little-endian, I;16B big-endian.
    little = _sys.byteorder == "little"
    step, at = {"I": (4, 1 if little else 2), "I;16B": (2, 0),
                "I;16N": (2, 1 if little else 0)}.get(image.mode, (2, 1))
    out = Image.frombytes("L", image.size, image.tobytes()[at::step])
    out.info = image.info.copy()
    return out


def charcoal_image(image: _PILImage.Image) -> _PILImage.Image:
    """A new PIL image: the charcoal of image, which is left as it was.

    Modes RGB, RGBA, RGBX (alpha and padding kept), L, and P, whose palette
    is changed and whose indices are kept. A 16-bit gray picture (modes I
    with values of 16 bits, as Pillow opens a 16-bit gray PNG, and I;16)
    is reduced to 8 bits first, as Pillow reduces 16-bit colour (each
    value's high byte), and comes back as mode L.
    """
    from PIL import Image  # only this call needs Pillow

    if not isinstance(image, Image.Image):
        raise TypeError("charcoal_image takes a PIL.Image.Image, not %s"
                        % type(image).__name__)
    if image.mode in _SIXTEEN_BIT_GRAY_MODES:
        image = _gray_to_8_bits(image)
    mode = image.mode
    if mode == "P":
        out = image.copy()
        palette_mode = image.palette.mode if image.palette is not None else "RGB"
        if palette_mode not in ("RGB", "RGBA"):
            raise ValueError("charcoal_image takes P images with an RGB or RGBA palette, "
                             "not %r" % palette_mode)
        channels = len(palette_mode)
        entries = bytearray(image.palette.tobytes())
        count = len(entries) // channels
        view = memoryview(entries)[:count * channels].cast("B", (count, 1, channels))
        charcoal_pixels(view, palette_mode)
        out.putpalette(bytes(entries), rawmode=palette_mode)
        return out
    try:
        raw, layout = _IMAGE_MODES[mode]
    except KeyError:
        raise ValueError("charcoal_image takes modes RGB, RGBA, RGBX, L, P and 16-bit "
                         "gray (I, I;16), not %r" % mode) from None
    width, height = image.size
    image.load()
    # Not a copy of image: every pixel of it is about to be written.
    out = Image.new(mode, image.size, None)
    out.info = image.info.copy()
    if not width or not height:
        return out
    # What image.tobytes() and out.frombytes() do, a piece at a time: the
    # whole picture as bytes, twice (out and back), would be new memory
    # that costs more to touch than the effect itself. Pillow's public way
    # to a piece, crop() then paste(), copies each twice more and made the
    # call a third slower; its raw codecs are private, and
    # test_pillows_raw_codecs_work_as_charcoal_image_takes_them says by name
    # when a Pillow release changes them.
    pixel_format, channels = _LAYOUTS[layout]
    row_bytes = width * channels
    encoder = Image._getencoder(mode, "raw", raw)
    encoder.setimage(image.im)
    decoder = Image._getdecoder(mode, "raw", raw)
    decoder.setimage(out.im)
    piece_bytes = max(_IMAGE_PIECE_BYTES, row_bytes)
    done = 0
    while not done:
        _, done, piece = encoder.encode(piece_bytes)  # whole rows
        if done < 0:
            raise RuntimeError("encoder error %d in charcoal_image" % done)
        rows = len(piece) // row_bytes
        status, piece = _zelvane.copied(memoryview(piece).cast("B", (rows, width, channels)),
                                        pixel_format, channels, 0)
        if status != _zelvane.OK:
            _raise_for(status, 0)
        decoder.decode(piece)
    decoder.cleanup()
    return out
