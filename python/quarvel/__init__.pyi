import os
from typing import Any, Dict, Iterable, Iterator, Mapping, Optional, Protocol, Union

from typing_extensions import Buffer

STATUS_OK: int
STATUS_NOT_GIF: int
STATUS_EOF_IN_SUB_BLOCK: int
STATUS_EOF_BEFORE_LENGTH: int
STATUS_READ_FAILED: int
UNNAMED: str
__version__: str

class _ReadInto(Protocol):
    def readinto(self, buffer: memoryview, /) -> int | None: ...

class _Read(Protocol):
    def read(self, size: int, /) -> bytes: ...

PathType = Union[str, os.PathLike[str], os.PathLike[bytes]]
Source = Union[PathType, Buffer, _ReadInto, _Read]

def library_version() -> str: ...
def scan(source: Source, *, colors: bool = ..., summary: bool = ..., verify: bool = ...,
         path: str | bytes | None = ...) -> dict[str, Any]: ...
def scan_many(paths: Iterable[PathType], *, jobs: int | None = ..., colors: bool = ...,
              summary: bool = ..., verify: bool = ...) -> Iterator[dict[str, Any]]: ...
# A pandas.DataFrame.
def rows(paths: Iterable[PathType], *, jobs: int | None = ..., verify: bool = ...) -> Any: ...
def check(source: Union[PathType, Buffer], *, bytes: int = ..., width: int = ...,
          height: int = ..., canvas_pixels: int = ..., frames: int = ...,
          frame_pixels: int = ..., total_pixels: int = ..., area_sum: int = ...,
          duration_ms: int = ..., require: str | Iterable[str] = ...) -> dict[str, Any]: ...

def fix(source: Union[PathType, Buffer], dest: Optional[PathType] = ..., *,
        trailer: bool = ..., drop_trailing: bool = ..., drop_stray: bool = ...,
        cut_partial: bool = ..., drop_broken: bool = ..., screen: bool = ...,
        strip: Union[str, Iterable[str]] = ..., loop: Union[int, str, None] = ...,
        delay: Optional[int] = ..., delays: Optional[Mapping[int, int]] = ...,
        frames: Union[str, Iterable[int], None] = ...) -> Dict[str, Any]: ...
