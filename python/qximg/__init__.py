"""qximg for Python: kernel bitmaps as NumPy arrays, the 26 integer-exact
operations as methods, image files read and written as the qximg tool does,
and batches of files on a thread pool or a Dask cluster (qximg.batch).

    import qximg
    page = qximg.read("scan.tif")
    angle = page.deskew()          # hundredths of a degree
    page.despeckle().write("scan-clean.tif")
"""

import contextlib as _contextlib
import threading as _threading
import typing as _typing

from . import _qximg
from ._qximg import (  # noqa: F401
    BadBitmapError,
    BadParameterError,
    Bitmap,
    Cancelled,
    Error,
    FileError,
    NoMemoryError,
    merge,
    read,
    read_pages,
)

__all__ = [
    "Bitmap", "read", "read_pages", "merge", "progress",
    "Error", "NoMemoryError", "BadBitmapError", "BadParameterError", "Cancelled", "FileError",
]


_Progress = _typing.Callable[[int], _typing.Optional[bool]]


@_contextlib.contextmanager
def progress(callback: _Progress) -> _typing.Iterator[_Progress]:
    """Within the block, operations called on this thread without their own
    progress= report to callback(percent) -> bool; a false answer cancels
    the running operation (qximg.Cancelled). Blocks nest."""
    if not callable(callback):
        raise TypeError("progress needs callable(percent) -> bool")
    table = _qximg._progress_by_thread
    key = _threading.get_ident()
    stack = table.setdefault(key, [])
    stack.append(callback)
    try:
        yield callback
    finally:
        stack.pop()
        if not stack:
            table.pop(key, None)
