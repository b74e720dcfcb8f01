# Refusals become exceptions naming the call and its arguments: argument
# ranges from the tool's catalogue, library statuses, files.
import numpy as np
import pytest

import qximg
from conftest import photo

GRAY = photo()


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda b: b.median(0), qximg.BadParameterError, r"^median\(size=0\): size is out of range; it is 1 to 1000 \(pixels\)"),
        (lambda b: b.brightness(2 ** 40), qximg.BadParameterError, r"^brightness\(change=1099511627776\): .*-1000 to 1000"),
        (lambda b: b.posterize(1), qximg.BadParameterError, r"^posterize\(levels=1\)"),
        (lambda b: b.threshold(10, high=256), qximg.BadParameterError, r"^threshold\(low=10, high=256\)"),
        (lambda b: b.noise(10, channel="purple"), qximg.BadParameterError, r"'purple' is not one of 'all', 'red'"),
        (lambda b: b.emboss(8), qximg.BadParameterError, r"^emboss\(direction=8, depth=500\)"),
        (lambda b: b.filter("nope"), qximg.BadParameterError, r"'nope' is not one of 'emboss-up'"),
        (lambda b: b.filter(np.ones((2, 3), int)), qximg.BadParameterError, r"square array"),
        (lambda b: b.filter(np.ones((3, 3), int), divisor=0), qximg.BadParameterError, r"divisor must not be 0"),
        (lambda b: b.filter("laplacian-8", divisor=2), qximg.BadParameterError, r"go with a kernel array"),
        (lambda b: b.morph(np.full((3, 3), 300)), qximg.BadParameterError, r"entry 300 is outside -255 to 256"),
        (lambda b: b.remap(np.arange(10)), qximg.BadParameterError, r"^remap\(.*256 values"),
        (lambda b: b.remap(np.arange(256) * 2), qximg.BadParameterError, r"entry 128 is 256"),
        (lambda b: b.histogram("alpha"), qximg.BadParameterError, r"^histogram\(channel='alpha'\)"),
        (lambda b: b.separate("lab"), qximg.BadParameterError, r"^separate\(kind='lab'\)"),
        (lambda b: b.median("3"), TypeError, r"size is a whole number"),
        (lambda b: b.invert(progress=5), TypeError, r"progress must be callable"),
    ],
)
def test_bad_arguments_raise_and_change_nothing(call, error, message):
    b = qximg.Bitmap.from_array(GRAY)
    with pytest.raises(error, match=message):
        call(b)
    assert np.array_equal(b.to_array(), GRAY)


def test_library_refusals_carry_its_status():
    # A 1-bit bitmap whose palette is not black and white: the library
    # returns 0 from the binary filter, which the tool explains.
    red_blue = np.array([[255, 0, 0], [0, 0, 255]], np.uint8)
    b = qximg.Bitmap.from_array(GRAY > 100, palette=red_blue)
    with pytest.raises(qximg.BadBitmapError, match=r"^morph\(element='min-square'\): a 1-bit image needs a black-and-white palette"):
        b.morph("min-square")
    # Every exception of the package is a qximg.Error, and the Python kind it is like.
    assert issubclass(qximg.BadParameterError, ValueError) and issubclass(qximg.NoMemoryError, MemoryError)
    assert issubclass(qximg.FileError, OSError) and issubclass(qximg.Cancelled, qximg.Error)


def test_file_errors(tmp_path):
    with pytest.raises(qximg.FileError, match="missing.png: No such file"):
        qximg.read(str(tmp_path / "missing.png"))
    (tmp_path / "text.png").write_text("not an image at all")
    with pytest.raises(qximg.FileError, match="not a PNG, TIFF, JPEG, PNM( or PDF)? file"):
        qximg.read(str(tmp_path / "text.png"))
    for read in (qximg.read, qximg.read_pages):
        with pytest.raises(qximg.FileError, match="is a directory"):
            read(tmp_path)
    b = qximg.Bitmap.from_array(GRAY)
    with pytest.raises(qximg.BadParameterError, match="x.bmp"):
        b.write(str(tmp_path / "x.bmp"))
    with pytest.raises(qximg.FileError):
        b.write(str(tmp_path / "no" / "such" / "folder.png"))
    with pytest.raises(qximg.BadParameterError, match="quality"):
        b.write(str(tmp_path / "q.jpg"), quality=0)
    # A failed write leaves what was there.
    (tmp_path / "keep.png").write_bytes(b"old")
    with pytest.raises(qximg.Error):
        qximg.Bitmap.from_array(GRAY).write(str(tmp_path / "keep.png" / "x.png"))
    assert (tmp_path / "keep.png").read_bytes() == b"old"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["keep.png", "text.png"]
