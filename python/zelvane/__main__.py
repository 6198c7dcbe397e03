"""python3 -m zelvane: the bmpcharcoal tool's command line, for machines
that have Python but not the tool.

A BMP gets the library's own bytes, written as the library writes a file
(a temporary file renamed into place). With Pillow, any other picture
Pillow reads and writes comes back in its own format, the effect exact on
its decoded pixels, its alpha, palette and what Pillow carries over (ICC
profile, EXIF, PNG text) kept, a JPEG at its own quality.
"""

from __future__ import annotations

import concurrent.futures
import os
import sys
import tempfile
from typing import TYPE_CHECKING, IO, Any, Callable, Dict, Iterator, List, Optional, Tuple, cast

import zelvane
from zelvane import _zelvane

if TYPE_CHECKING:  # names for annotations only
    from PIL import Image as _PILImage

PROGRAM = "zelvane"
EXIT_OK, EXIT_FAILED, EXIT_USAGE = 0, 1, 2

HELP = """\
Usage: python3 -m zelvane [OPTION]... INPUT OUTPUT
  or:  python3 -m zelvane [OPTION]... INPUT... DIRECTORY
  or:  python3 -m zelvane [OPTION]... -o DIRECTORY INPUT...
  or:  python3 -m zelvane [OPTION]... -i INPUT...
Replace every colour of each picture INPUT by the inverted gray value of
its brightness: write the result to OUTPUT, into DIRECTORY under the
INPUT's own file name, or (-i) over INPUT itself.

A BMP gets exactly the bytes bmpcharcoal writes. With Pillow installed,
any other format Pillow reads and writes (PNG, JPEG, TIFF, WebP, GIF...)
comes back in its own format, alpha, palette, ICC profile, EXIF and PNG
text kept; a picture of 16 bits a channel comes back at 8 (each value's
high byte, as Pillow reads 16-bit colour). Without Pillow, only BMPs are
taken. An output is replaced only
once the new file is complete. In the first form, INPUT - reads standard
input and OUTPUT - writes standard output, which must not be a terminal.

  -o, --output-dir=DIRECTORY  write each INPUT into DIRECTORY
  -i, --in-place              replace each INPUT by its result
  -j, --jobs=N                files processed at once (N >= 1); default: the
                              processors this process may use
      --no-progress           taken for bmpcharcoal's sake (no progress line is shown)
  -h, --help                  show this help and exit
      --version               show the version and exit

Exit status: 0 on success, 1 if any file could not be processed,
2 on a usage error.
"""


class UsageError(Exception):
    """A wrong command line; `hint` adds the pointer to --help."""

    def __init__(self, text: str, hint: bool = True) -> None:
        super().__init__(text)
        self.hint = hint


class Failure(Exception):
    """One file's failure: its whole line, without the program's name."""


def _jobs(text: str) -> int:
    if not text.isdigit() or not 1 <= int(text) <= 1000000:
        raise UsageError("--jobs takes a whole number of at least 1, not '%s'" % text)
    return int(text)


def parse(argv: List[str]) -> Tuple[str, Any]:
    """(action, options): action "help", "version" or "run"; options a dict."""
    operands: List[str] = []
    directory: Optional[str] = None
    in_place, jobs = False, 0
    ended = False
    i = 0
    while i < len(argv):
        arg = argv[i]
        i += 1
        if ended or not arg.startswith("-") or arg == "-":
            operands.append(arg)
            continue
        if arg.startswith("--"):
            key, equals, value = arg[2:].partition("=")
            if not key and not equals:
                ended = True
            elif key in ("help", "version", "in-place", "no-progress") and not equals:
                if key in ("help", "version"):
                    return key, None
                in_place = in_place or key == "in-place"
            elif key in ("jobs", "output-dir"):
                if not equals:
                    if i >= len(argv):
                        raise UsageError("option '--%s' needs %s"
                                         % (key, "a number" if key == "jobs" else "a directory"))
                    value = argv[i]
                    i += 1
                if key == "jobs":
                    jobs = _jobs(value)
                else:
                    directory = value
            else:
                raise UsageError("unknown option " + arg)
            continue
        k = 1
        while k < len(arg):
            c = arg[k]
            if c == "h":
                return "help", None
            if c == "i":
                in_place = True
            elif c in "jo":
                value = arg[k + 1:]
                if not value:
                    if i >= len(argv):
                        raise UsageError("option '-%s' needs %s"
                                         % (c, "a number" if c == "j" else "a directory"))
                    value = argv[i]
                    i += 1
                if c == "j":
                    jobs = _jobs(value)
                else:
                    directory = value
                break
            else:
                raise UsageError("unknown option -" + c)
            k += 1

    alone = "'-' (standard input or output) is only taken in the form INPUT OUTPUT"
    if in_place or directory is not None:
        if in_place and directory is not None:
            raise UsageError("-o and -i cannot be used together")
        if not operands:
            raise UsageError("no input files")
        if "-" in operands:
            raise UsageError(alone)
        pairs = [(src, src if in_place else os.path.join(cast(str, directory),
                                                         os.path.basename(src)))
                 for src in operands]
    else:
        if len(operands) < 2:
            raise UsageError("expected INPUT and OUTPUT")
        *inputs, last = operands
        if len(inputs) > 1 or (last != "-" and os.path.isdir(last)):
            directory = last
            if last == "-" or "-" in inputs:
                raise UsageError(alone)
            pairs = [(src, os.path.join(last, os.path.basename(src))) for src in inputs]
        else:
            pairs = [(inputs[0], last)]
    if directory is not None and not os.path.isdir(directory):
        raise UsageError("'%s' is not a directory" % directory if os.path.exists(directory)
                         else "directory '%s' does not exist" % directory, hint=False)
    if len(pairs) > 1:
        seen: Dict[object, str] = {}
        for src, dst in pairs:
            identity = _identity(dst)
            if identity in seen:
                raise UsageError("'%s' and '%s' would both be written to '%s'"
                                 % (seen[identity], src, dst), hint=False)
            seen[identity] = src
    return "run", {"pairs": pairs, "jobs": jobs}


def _identity(path: str) -> object:
    """The same for two names of one file: by its device and inode where it
    exists, else by its resolved name."""
    try:
        status = os.stat(path)
        return (status.st_dev, status.st_ino)
    except OSError:
        return os.path.normcase(os.path.realpath(path))


def _library_failure(status: int, system_error: int, src: str, dst: str) -> Failure:
    subject = _zelvane.status_subject(status)
    names = {_zelvane.SUBJECT_INPUT: "standard input" if src == "-" else src,
             _zelvane.SUBJECT_OUTPUT: "standard output" if dst == "-" else dst}
    prefix = names[subject] + ": " if subject in names else ""
    if status == _zelvane.OUT_OF_MEMORY:
        return Failure(prefix + "out of memory")
    text = _zelvane.status_text(status)
    if system_error:
        text += ": " + os.strerror(system_error)
    return Failure(prefix + text)


def _read_head(src: str) -> bytes:
    try:
        with open(src, "rb") as f:
            return f.read(64)
    except OSError:
        return b""  # the library's call says why, as the tool would


def _pillow() -> Any:
    try:
        from PIL import Image
    except ImportError:
        return None
    return Image


def _library_file(src: str, dst: str, threads: int) -> None:
    status, system_error = _zelvane.file(zelvane._path(src, "src")[0],
                                         zelvane._path(dst, "dst")[0], threads)
    if status != _zelvane.OK:
        raise _library_failure(status, system_error, src, dst)


def convert(src: str, dst: str, threads: int) -> None:
    """One file; raises Failure."""
    if src == "-" or dst == "-":
        return _convert_streams(src, dst, threads)
    head = _read_head(src)
    if not head or head[:2] == b"BM":
        return _library_file(src, dst, threads)  # unreadable, empty or a BMP: its reason
    Image = _pillow()
    if Image is None:
        raise Failure("%s: not a BMP file; other formats need Pillow (python3-pil), "
                      "which is not installed" % src)
    try:
        image = Image.open(src)
    except Exception:
        return _library_file(src, dst, threads)  # no picture Pillow knows: as the tool says
    with image:
        _write_atomically(dst, lambda f: _charcoal_picture(image, src, f))


def _convert_streams(src: str, dst: str, threads: int) -> None:
    if dst == "-" and sys.stdout.isatty():
        raise UsageError("a BMP is not written to a terminal; redirect standard output")
    data = sys.stdin.buffer.read() if src == "-" else _read_all(src)
    status, out, system_error = _zelvane.memory(data, threads)
    if status != _zelvane.OK:
        raise _library_failure(status, system_error, src, dst)
    if dst == "-":
        try:
            sys.stdout.buffer.write(cast(bytes, out))
            sys.stdout.buffer.flush()
        except OSError as e:
            raise Failure("standard output: %s" % e.strerror) from None
    else:
        _write_atomically(dst, lambda f: f.write(cast(bytes, out)))


def _read_all(src: str) -> bytes:
    try:
        with open(src, "rb") as f:
            return f.read()
    except OSError as e:
        raise Failure("%s: %s" % (src, e.strerror)) from None


def _write_atomically(dst: str, write: Callable[[IO[bytes]], object]) -> None:
    """write(file) into a temporary file beside dst, renamed into place once
    complete; a replaced file keeps its mode."""
    folder = os.path.dirname(os.path.abspath(dst))
    try:
        fd, temporary = tempfile.mkstemp(prefix=".zelvane-", dir=folder)
    except OSError as e:
        raise Failure("%s: %s" % (dst, e.strerror)) from None
    try:
        with os.fdopen(fd, "wb") as f:
            write(f)
        try:
            os.chmod(temporary, os.stat(dst).st_mode & 0o7777)
        except FileNotFoundError:
            umask = os.umask(0)
            os.umask(umask)
            os.chmod(temporary, 0o666 & ~umask)
        os.replace(temporary, dst)
    except BaseException as e:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        if isinstance(e, OSError):
            raise Failure("%s: %s" % (dst, e.strerror or e)) from None
        raise


def _charcoal_picture(image: _PILImage.Image, src: str, out: IO[bytes]) -> None:
    """Pillow's picture, charcoaled in place on the object Pillow opened (so
    that what its writer reads from it, a JPEG's tables too, is kept), then
    written in its own format to out."""
    fmt = image.format
    if getattr(image, "n_frames", 1) > 1:
        raise Failure("%s: pictures of several frames are not supported" % src)
    try:
        image.load()
    except Exception as e:
        raise Failure("%s: Pillow cannot read it: %s" % (src, e)) from None
    mode = image.mode
    if mode == "LA":
        luminance, alpha = image.split()
        from PIL import Image
        image.paste(Image.merge("LA", (zelvane.charcoal_image(luminance), alpha)))
    elif mode == "P":
        result = zelvane.charcoal_image(image)
        image.putpalette(result.palette.tobytes(), rawmode=result.palette.mode)
    elif mode in ("RGB", "RGBA", "RGBX", "L"):
        image.paste(zelvane.charcoal_image(image))
    elif mode in zelvane._SIXTEEN_BIT_GRAY_MODES:
        # Pillow writes no 16-bit colour, so both 16-bit kinds come back at
        # 8 bits: 16-bit RGB is 8-bit RGB once Pillow has read it, 16-bit
        # gray is made 8-bit gray the same way.
        try:
            image = zelvane.charcoal_image(image)
        except ValueError as e:
            raise Failure("%s: %s" % (src, str(e).replace("charcoal_image takes", "Pillow's"))) \
                from None
    else:
        raise Failure("%s: Pillow's mode %s is not supported (RGB, RGBA, RGBX, L, LA, P and "
                      "16-bit gray are)" % (src, mode))
    options = _save_options(image, fmt)
    try:
        image.save(out, format=fmt, **options)
    except (KeyError, ValueError, OSError) as e:
        raise Failure("%s: Pillow cannot write it as %s: %s" % (src, fmt, e)) from None


def _save_options(image: _PILImage.Image, fmt: str) -> Dict[str, Any]:
    """What Pillow's writers take from the caller rather than from the image."""
    info = image.info
    options: Dict[str, Any] = {}
    for key in ("icc_profile", "exif", "dpi"):
        if info.get(key):
            options[key] = info[key]
    if fmt == "PNG":
        from PIL import PngImagePlugin
        text = PngImagePlugin.PngInfo()
        for key, value in getattr(image, "text", {}).items():
            if isinstance(value, PngImagePlugin.iTXt):
                text.add_itxt(key, value, value.lang or "", value.tkey or "")
            else:
                text.add_text(key, value)
        options["pnginfo"] = text
    elif fmt == "JPEG":
        options["quality"] = "keep"
        if info.get("progressive") or info.get("progression"):
            options["progressive"] = True
    elif fmt == "WEBP":
        options["lossless"] = _webp_is_lossless(image)
        if options["lossless"]:
            options["exact"] = True  # the colour under full transparency too
    elif fmt == "TIFF":
        options.pop("exif", None)  # a TIFF's tags are its EXIF; Pillow writes them itself
        if info.get("compression"):
            options["compression"] = info["compression"]
    elif fmt == "GIF":
        options["optimize"] = False  # which would renumber the palette
        for key in ("transparency", "background", "loop", "duration", "comment"):
            if key in info:
                options[key] = info[key]
    return options


def _webp_is_lossless(image: _PILImage.Image) -> bool:
    try:
        image.fp.seek(0)
        head = image.fp.read(4096)
    except (AttributeError, OSError, ValueError):
        return True
    return b"VP8L" in head and b"VP8 " not in head


def main(argv: Optional[List[str]] = None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    try:
        action, options = parse(argv)
    except UsageError as e:
        _say(str(e))
        if e.hint:
            sys.stderr.write("Try 'python3 -m zelvane --help' for more information.\n")
        return EXIT_USAGE
    if action == "help":
        sys.stdout.write(HELP)
        return EXIT_OK
    if action == "version":
        print("zelvane (Zelvane) %s" % zelvane.__version__)
        return EXIT_OK
    pairs, jobs = options["pairs"], options["jobs"]
    if jobs == 0:
        jobs = _zelvane.processor_count()  # the tool's count: affinity and CPU quota
    jobs = max(1, min(jobs, len(pairs)))
    threads = 0 if jobs == 1 else 1  # one file alone may use threads of its own

    def one(pair: Tuple[str, str]) -> Optional[str]:
        try:
            convert(pair[0], pair[1], threads)
        except Failure as e:
            return str(e)
        except MemoryError:
            return "%s: out of memory" % pair[0]
        return None

    failed = 0
    results: Iterator[Optional[str]]
    try:
        if jobs == 1:
            results = map(one, pairs)
        else:
            pool = concurrent.futures.ThreadPoolExecutor(jobs)
            results = pool.map(one, pairs)
        for line in results:
            if line is not None:
                _say(line)
                failed += 1
    except UsageError as e:
        _say(str(e))
        sys.stderr.write("Try 'python3 -m zelvane --help' for more information.\n")
        return EXIT_USAGE
    except KeyboardInterrupt:
        return 130
    return EXIT_FAILED if failed else EXIT_OK


def _say(line: str) -> None:
    sys.stderr.write("%s: %s\n" % (PROGRAM, line))
    sys.stderr.flush()


if __name__ == "__main__":
    sys.exit(main())
