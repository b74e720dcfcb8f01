"""qximg for Python: kernel bitmaps as NumPy arrays, the 26 integer-exact
operations and the scan clean-up calls as methods, image files (multi-page
TIFF and PDF included) read and written as the qximg tool does, and batches
of files on a thread pool or a Dask cluster (qximg.batch).

    import qximg
    page = qximg.read("scan.tif")
    measure = page.straighten()    # turns only a skewed text page
    page.despeckle().binarize("otsu").write("scan-clean.tif")
    pages = qximg.read_pages("book.tif")
    qximg.write_pages([p.despeckle() for p in pages], "book-clean.tif")
    qximg.set_thread_count(0)      # every call on all processors (default 1)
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
    SkewMeasure,
    get_thread_count,
    merge,
    read,
    read_pages,
    set_thread_count,
    write_pages,
)

__all__ = [
    "Bitmap", "SkewMeasure", "read", "read_pages", "write_pages", "merge", "progress",
    "set_thread_count", "get_thread_count",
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
