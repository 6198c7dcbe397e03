# The C extension (python/src/zelvane_module.cpp): the library's public
# calls as the package's functions use them. Each returns the library's
# status number rather than raising; zelvane turns a failure into its
# exception.
from typing import Any, Dict, Literal, Optional, Protocol, Tuple, Union

from _typeshed import ReadableBuffer, WriteableBuffer

class _ArrayInterface(Protocol):
    # numpy's arrays (and others with its array interface) hold a buffer
    # that typeshed's buffer types do not name.
    @property
    def __array_interface__(self) -> Dict[str, Any]: ...

# Any object with the buffer protocol (bytes, bytearray, memoryview, array,
# mmap, numpy arrays...); the writable ones for what a call writes into.
_Buffer = Union[ReadableBuffer, _ArrayInterface]
_WritableBuffer = Union[WriteableBuffer, _ArrayInterface]
# A path as the system call takes it: bytes on POSIX, str on Windows.
_NativePath = Union[str, bytes]

version: str
library_version: str

OK: int
BAD_ARGUMENT: int
OUT_OF_MEMORY: int
STOPPED: int
INPUT_PATH_MISSING: int
INPUT_NOT_REGULAR: int
OUTPUT_PATH_MISSING: int
SUBJECT_INPUT: int
SUBJECT_OUTPUT: int
BGR24: int
RGB24: int
BGRA32: int
RGBA32: int
ARGB32: int
ABGR32: int
GRAY8: int

# (status, system error)
def file(src: _NativePath, dst: _NativePath, threads: int, /) -> Tuple[int, int]: ...
# (status, the output or None on a failure, system error)
def memory(src: _Buffer, threads: int, /) -> Tuple[int, Optional[bytes], int]: ...
# (status, the bytes written or needed, system error)
def into(src: _Buffer, dst: _WritableBuffer, threads: int, /) -> Tuple[int, int, int]: ...
# status; out None changes buffer in place
def pixels(buffer: _Buffer, format: int, channels: int, threads: int,
           out: Optional[_WritableBuffer], /) -> int: ...
# (status, the pixels' charcoal or None on a failure)
def copied(buffer: _Buffer, format: int, channels: int, threads: int,
           /) -> Tuple[int, Optional[bytes]]: ...
def status_text(status: int, /) -> str: ...
def status_subject(status: int, /) -> int: ...
def status_group(status: int, /) -> Literal["damaged", "unsupported", ""]: ...
def processor_count() -> int: ...
