# Shared fixtures: the built tool beside the built package, small images
# written once per session, and a runner for the tool. Every image is a few
# hundred pixels on a side so that each test runs in milliseconds.
import os
import pathlib
import subprocess

import numpy as np
import pytest

import qximg
from qximg import _qximg

BUILD = pathlib.Path(_qximg.__file__).resolve().parents[2]
TOOL = pathlib.Path(os.environ.get("QXIMG_TOOL", BUILD / "tool" / "qximg"))


def run_tool(*args, check=True):
    """Runs the built qximg tool; returns the completed process. A sanitizer
    runtime preloaded for Python stays out of it (the tool links its own)."""
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    proc = subprocess.run([str(TOOL), "--quiet", *map(str, args)], capture_output=True, text=True, timeout=60,
                          env=env)
    if check and proc.returncode != 0:
        raise AssertionError("qximg %s: exit %d: %s" % (" ".join(map(str, args)), proc.returncode, proc.stderr))
    return proc


def photo(height=96, width=128, channels=None, seed=7):
    """A photo-like image: smooth gradients, an edge and noise, uint8."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    base = (x * 255 // max(1, width - 1) + y * 128 // max(1, height - 1)) % 256
    base = np.where((x - width // 2) ** 2 + (y - height // 2) ** 2 < (height // 3) ** 2, 255 - base, base)
    base = np.clip(base + rng.integers(-30, 31, size=base.shape), 0, 255).astype(np.uint8)
    if channels is None:
        return base
    planes = [np.roll(base, 17 * c, axis=1) for c in range(channels)]
    return np.dstack(planes).astype(np.uint8)


def two_page_tiff(first, second):
    """Uncompressed 8-bit gray TIFF of two pages (little-endian, one strip each)."""
    import struct

    def ifd(page, data_at, next_at):
        h, w = page.shape
        tags = [(256, 3, w), (257, 3, h), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, data_at),
                (277, 3, 1), (278, 3, h), (279, 4, page.size)]
        out = struct.pack("<H", len(tags))
        for tag, kind, value in tags:
            out += struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
        return out + struct.pack("<I", next_at)

    ifd_size = 2 + 9 * 12 + 4
    first_data = 8 + ifd_size
    second_ifd = first_data + first.size
    second_data = second_ifd + ifd_size
    return (b"II*\0" + struct.pack("<I", 8) + ifd(first, first_data, second_ifd) + first.tobytes()
            + ifd(second, second_data, 0) + second.tobytes())


@pytest.fixture(scope="session")
def tool():
    if not TOOL.exists():
        pytest.skip("the qximg tool is not built")
    return run_tool


@pytest.fixture(scope="session")
def images(tmp_path_factory, tool):
    """gray.png, colour.png and page.png (1-bit, tilted 1.5 degrees) on disk."""
    folder = tmp_path_factory.mktemp("images")
    qximg.Bitmap.from_array(photo()).write(str(folder / "gray.png"))
    qximg.Bitmap.from_array(photo(channels=3)).write(str(folder / "colour.png"))
    tool("sample", "page", folder / "page.png", "--size", "600x400", "--angle", "150", "--specks", "300")
    return folder
