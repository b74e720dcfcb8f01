# Every operation against the tool on the same file: the method and the
# command line must write byte-identical files. Measurements against NumPy.
import os
import pathlib
import re
import threading

import numpy as np
import pytest

import qximg
from conftest import photo, two_page_tiff

KERNEL = np.array([[1, 2, 1], [0, 0, 0], [-1, -2, -1]])
ELEMENT = np.array([[False, True, False], [True, True, True], [False, True, False]])
TABLE = (255 - np.arange(256) // 2).astype(np.uint8)

# (command-line words, the same as a call; FILE:x stands for a file written below)
CASES = [
    ("invert", lambda b: b.invert()),
    ("brightness 300", lambda b: b.brightness(300)),
    ("contrast -400", lambda b: b.contrast(-400)),
    ("posterize 5", lambda b: b.posterize(5)),
    ("threshold 100 --high 180", lambda b: b.threshold(100, high=180)),
    ("gamma 180", lambda b: b.gamma(180)),
    ("hue 120", lambda b: b.hue(120)),
    ("saturation 300", lambda b: b.saturation(300)),
    ("noise 100 --channel red", lambda b: b.noise(100, "red")),
    ("noise 300", lambda b: b.noise(300)),
    ("remap FILE:table", lambda b: b.remap(TABLE)),
    ("remap FILE:table --channel blue", lambda b: b.remap(TABLE, channel=3)),
    ("equalize", lambda b: b.equalize()),
    ("stretch", lambda b: b.stretch()),
    ("histo-contrast 500", lambda b: b.histo_contrast(500)),
    ("filter laplacian-8", lambda b: b.filter("laplacian-8")),
    ("filter 22", lambda b: b.filter(22)),
    ("filter FILE:kernel", lambda b: b.filter(KERNEL, divisor=4, bias=128)),
    ("sharpen 600", lambda b: b.sharpen(600)),
    ("emboss down-left --depth 700", lambda b: b.emboss("down-left", depth=700)),
    ("average 5", lambda b: b.average(5)),
    ("median 3", lambda b: b.median(3)),
    ("median 6", lambda b: b.median(6)),
    ("mosaic 7", lambda b: b.mosaic(7)),
    ("despeckle", lambda b: b.despeckle()),
    ("morph min-square", lambda b: b.morph("min-square")),
    ("morph FILE:element", lambda b: b.morph(ELEMENT, maximum=False)),
    # The tool's deskew turns only skewed text; deskew() always turns, as --force.
    ("deskew + despeckle", lambda b: (b.straighten(), b.despeckle())),
    ("deskew --force + despeckle", lambda b: (b.deskew(), b.despeckle())),
    ("deskew --fine --fill black", lambda b: b.straighten(fine=True, fill="black")),
    ("deskew --force --fill #336699", lambda b: b.straighten(force=True, fill=(0x33, 0x66, 0x99))),
    ("binarize otsu", lambda b: b.binarize()),
    ("binarize 140", lambda b: b.binarize(140)),
    ("binarize sauvola --window 15 --k 0.2", lambda b: b.binarize("sauvola", window=15, k=0.2)),
    ("border --dark 100 --limit 90", lambda b: b.remove_border(dark=100, limit=90)),
    ("border --trim --margin 3", lambda b: b.remove_border(trim=True, margin=3)),
    ("crop 10,5,50,40", lambda b: b.crop(10, 5, 50, 40)),
    ("trim --tolerance 20 --margin 2", lambda b: b.trim(20, margin=2)),
    ("rotate 1.5 --fill white", lambda b: b.rotate(1.5, fill="white")),
    ("rotate -12.25", lambda b: b.rotate(-12.25)),
    ("binarize 128 + invert --region 10,20,70,60", lambda b: setattr(b, "region", (10, 20, 70, 60))
     or b.binarize(128).invert()),
    ("brightness 200 + median 3 --region 10,20,70,60", lambda b: setattr(b, "region", (10, 20, 70, 60))
     or b.brightness(200).median(3)),
]


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("args")
    (folder / "table").write_text(" ".join(map(str, TABLE)))
    (folder / "kernel").write_text("divisor 4\nbias 128\n" + "\n".join(" ".join(map(str, r)) for r in KERNEL))
    (folder / "element").write_text("minimum\n" + "\n".join(" ".join("0" if v else "." for v in r) for r in ELEMENT))
    return folder


@pytest.mark.parametrize("image", ["gray.png", "colour.png", "page.png"])
@pytest.mark.parametrize("words, call", CASES, ids=[c[0] for c in CASES])
def test_method_writes_what_the_tool_writes(images, files, tool, tmp_path, image, words, call):
    args = [str(files / w[5:]) if w.startswith("FILE:") else w for w in words.split()]
    by_tool = tmp_path / "tool.png"
    tool(*args, images / image, by_tool)
    b = qximg.read(str(images / image))
    call(b)
    b.write(str(tmp_path / "py.png"))
    assert (tmp_path / "py.png").read_bytes() == by_tool.read_bytes()


def test_methods_chain_and_return_measurements(images):
    b = qximg.read(str(images / "gray.png"))
    assert b.invert().median(3).brightness(10) is b
    angle = qximg.read(str(images / "page.png")).deskew()
    assert isinstance(angle, int) and abs(angle - 150) <= 45  # steps of about 45 hundredths


def test_deskew_angle_is_the_tools(images, tool, tmp_path):
    printed = tool("deskew", images / "page.png", tmp_path / "o.png").stdout
    hundredths = int(re.search(r"\((-?\d+) hundredths\)", printed).group(1))
    assert qximg.read(str(images / "page.png")).deskew() == hundredths


@pytest.mark.parametrize("kind, names", [
    ("hsv", ["hue", "saturation", "value"]),
    ("cmyk", ["cyan", "magenta", "yellow", "black"]),
    ("bgr", ["blue", "green", "red"]),
])
def test_separate_and_merge_are_the_tools(images, tool, tmp_path, kind, names):
    tool("separate", kind, images / "colour.png", tmp_path / "t.png")
    planes = qximg.read(str(images / "colour.png")).separate(kind)
    assert len(planes) == len(names)
    for plane, name in zip(planes, names):
        plane.write(str(tmp_path / ("p-%s.png" % name)))
        assert (tmp_path / ("p-%s.png" % name)).read_bytes() == (tmp_path / ("t-%s.png" % name)).read_bytes()
    tool("merge", kind, *[tmp_path / ("t-%s.png" % n) for n in names], tmp_path / "tm.png")
    qximg.merge(kind, planes).write(str(tmp_path / "pm.png"))
    assert (tmp_path / "pm.png").read_bytes() == (tmp_path / "tm.png").read_bytes()
    if kind == "bgr":  # kind 0 planes are the channels themselves
        rgb = qximg.read(str(images / "colour.png")).to_array()
        assert [p.to_array().tolist() for p in planes] == [rgb[..., c].tolist() for c in (2, 1, 0)]


def test_merge_refuses_a_wrong_number_of_planes():
    planes = qximg.Bitmap.from_array(photo(channels=3)).separate("cmyk")
    with pytest.raises(qximg.BadParameterError, match=r"merge\(kind='hsv'\).*3 planes"):
        qximg.merge("hsv", planes)


def test_histogram_and_colour_count_against_numpy():
    rgb = photo(channels=3)
    b = qximg.Bitmap.from_array(rgb)
    r, g, bl = (rgb[..., i].astype(int) for i in range(3))
    lum = (2 * r + 5 * g + bl + 4) >> 3
    h = b.histogram()
    assert h.dtype == np.uint32 and h.shape == (256,)
    assert np.array_equal(h, np.bincount(lum.ravel(), minlength=256))
    assert np.array_equal(b.histogram("green"), np.bincount(g.ravel(), minlength=256))
    assert np.array_equal(b.histogram(3), np.bincount(bl.ravel(), minlength=256))
    assert b.color_count() == len(np.unique(rgb.reshape(-1, 3), axis=0))
    b.region = (0, 0, 10, 10)
    assert b.histogram().sum() == 100
    assert b.color_count() == len(np.unique(rgb[:10, :10].reshape(-1, 3), axis=0))


def test_noise_is_the_same_on_every_call_and_thread():
    # Each call starts from a fresh seed, as every run of the tool does.
    gray = photo()
    first = qximg.Bitmap.from_array(gray).noise(500).to_array()
    assert not np.array_equal(first, gray)
    again = qximg.Bitmap.from_array(gray).noise(500).to_array()
    other = []
    t = threading.Thread(target=lambda: other.append(qximg.Bitmap.from_array(gray).noise(500).to_array()))
    t.start()
    t.join()
    assert np.array_equal(first, again) and np.array_equal(first, other[0])


@pytest.mark.parametrize("source, target", [
    ("gray.png", "gray.jpg"), ("colour.png", "colour.jpg"), ("page.png", "page.tif"),
    ("colour.png", "colour.tif"), ("gray.png", "gray.pgm"), ("page.png", "page.pbm"), ("colour.png", "c.ppm"),
])
def test_files_read_and_write_as_the_tool_converts(images, tool, tmp_path, source, target):
    # First into the format (by the tool), then that file read and written again both ways.
    tool("convert", images / source, tmp_path / target)
    tool("convert", tmp_path / target, tmp_path / ("tool-" + target))
    qximg.read(str(tmp_path / target)).write(str(tmp_path / ("py-" + target)))
    assert (tmp_path / ("py-" + target)).read_bytes() == (tmp_path / ("tool-" + target)).read_bytes()


SCANS = pathlib.Path(os.environ.get("QXIMG_SCANS", "/work/shared/data"))


@pytest.mark.parametrize("name", ["leptonica_feyn.tif", "pillow_pport_g4.tif", "jbigkit_ccitt1.pbm",
                                  "leptonica_harmoniam100-11.png", "skimage_coffee.png"])
def test_real_scans_clean_up_as_with_the_tool(tool, tmp_path, name):
    scan = SCANS / name
    if not scan.exists():
        pytest.skip("no scan %s on this machine" % scan)
    suffix = scan.suffix
    printed = tool("deskew", "+", "despeckle", scan, tmp_path / ("tool" + suffix)).stdout
    page = qximg.read(str(scan))
    measure = page.straighten()
    page.despeckle().write(str(tmp_path / ("py" + suffix)))
    assert "(%d hundredths), confidence %d of 1000" % (measure.angle, measure.confidence) in printed
    assert (tmp_path / ("py" + suffix)).read_bytes() == (tmp_path / ("tool" + suffix)).read_bytes()
    assert measure.coarse_angle == qximg.read(str(scan)).deskew()


def test_multi_page_files_read_and_write_every_page_as_the_tool(tool, tmp_path):
    gray = photo(20, 30)
    path = tmp_path / "two.tif"
    path.write_bytes(two_page_tiff(gray, 255 - gray))
    tool("invert", path, tmp_path / "tool.tif")
    pages = qximg.read_pages(path)
    assert [p.to_array().tolist() for p in pages] == [gray.tolist(), (255 - gray).tolist()]
    qximg.write_pages([p.invert() for p in pages], tmp_path / "py.tif")
    assert (tmp_path / "py.tif").read_bytes() == (tmp_path / "tool.tif").read_bytes()
    assert [p.to_array().tolist() for p in qximg.read_pages(tmp_path / "py.tif")] == [(255 - gray).tolist(), gray.tolist()]
    # One file per page where the name holds a page number, as the tool names them.
    tool("invert", path, tmp_path / "tool-%d.png")
    qximg.write_pages(qximg.read_pages(path), tmp_path / "py-%d.png")
    for n in (1, 2):
        assert (tmp_path / ("py-%d.png" % n)).read_bytes() != b""
        assert np.array_equal(qximg.read(tmp_path / ("py-%d.png" % n)).invert().to_array(),
                              qximg.read(tmp_path / ("tool-%d.png" % n)).to_array())
    # read: the first page with the tool's note, or the page asked for.
    with pytest.warns(UserWarning, match="only the first of its 2 pages is read"):
        assert np.array_equal(qximg.read(path).to_array(), gray)
    assert np.array_equal(qximg.read(path, page=2).to_array(), 255 - gray)


def test_multi_page_errors(tmp_path):
    gray = photo(20, 30)
    path = tmp_path / "two.tif"
    path.write_bytes(two_page_tiff(gray, gray))
    with pytest.raises(qximg.FileError, match="3"):
        qximg.read(path, page=3)
    with pytest.raises(qximg.BadParameterError, match="pages count from 1"):
        qximg.read(path, page=0)
    pages = qximg.read_pages(path)
    with pytest.raises(qximg.BadParameterError, match="PNG holds one"):
        qximg.write_pages(pages, tmp_path / "both.png")
    with pytest.raises(qximg.BadParameterError, match="no pages"):
        qximg.write_pages([], tmp_path / "none.tif")
    with pytest.raises(TypeError):
        qximg.write_pages([pages[0], "page"], tmp_path / "bad.tif")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["two.tif"]
