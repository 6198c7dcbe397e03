import os
from typing import Optional, Union

from PIL import Image

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
# Any object with the buffer protocol (bytes, bytearray, memoryview, numpy arrays...).
_Buffer = object

__version__: str

class Error(ValueError):
    status: int
    reason: str
    filename: Optional[Union[str, bytes]]
    def __init__(self, status: int, reason: Optional[str] = ...,
                 filename: Optional[Union[str, bytes]] = ...) -> None: ...

class DamagedError(Error): ...
class UnsupportedError(Error): ...

def charcoal_file(src: _Path, dst: _Path, *, threads: int = ...) -> None: ...
def charcoal_bytes(data: _Buffer, *, threads: int = ...) -> bytes: ...
def charcoal_into(src: _Buffer, dst: _Buffer, *, threads: int = ...) -> int: ...
def charcoal_pixels(array: _Buffer, layout: str, *, threads: int = ...,
                    out: Optional[_Buffer] = ...) -> Optional[_Buffer]: ...
def charcoal_image(image: Image.Image) -> Image.Image: ...
