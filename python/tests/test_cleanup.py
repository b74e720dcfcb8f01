# The scan clean-up methods: skew verdicts as the tool gives them, exact
# turns and flips against NumPy, bounds, binarize's rule, refusals that
# change nothing, and zero-copy views across calls that give new storage.
# (Byte-for-byte equality with the tool's commands is in test_operations.)
import re

import numpy as np
import pytest

import qximg
from conftest import photo


@pytest.fixture(scope="module")
def skewed_page(tmp_path_factory, tool):
    path = tmp_path_factory.mktemp("skew") / "page.png"
    tool("sample", "page", path, "--size", "900x700", "--angle", "-300")
    return path


def tool_measure(tool, path):
    line = tool("deskew", "--measure", "--fine", path).stdout
    m = re.search(r"\((-?\d+) hundredths\), confidence (\d+) of 1000, ([a-z ]+)", line)
    return int(m.group(1)), int(m.group(2)), m.group(3)


def test_skew_measure_and_verdict_are_the_tools(tool, skewed_page, images):
    verdicts = {"skewed": "skewed", "level": "level", "not text": "not a text page"}
    for path in (skewed_page, images / "gray.png"):
        m = qximg.read(path).measure_skew(fine=True)
        assert (m.angle, m.confidence, verdicts[m.verdict]) == tool_measure(tool, path)
    page = qximg.read(skewed_page).measure_skew()
    assert page.verdict == "skewed" and page.angle == page.coarse_angle and not page.at_limit
    assert abs(qximg.read(skewed_page).measure_skew(fine=True).angle + 300) <= 5
    blank = qximg.Bitmap.from_array(np.full((60, 200), 255, np.uint8)).measure_skew()
    assert blank.verdict == "not text" and blank.confidence < 30


def test_straighten_turns_only_skewed_text():
    noisy = photo()
    b = qximg.Bitmap.from_array(noisy)
    m = b.straighten()
    assert m.verdict == "not text" and np.array_equal(b.to_array(), noisy)
    forced = b.straighten(force=True)
    assert forced == m and (m.angle == 0) == np.array_equal(b.to_array(), noisy)


@pytest.mark.parametrize("make", [
    lambda: qximg.Bitmap.from_array(photo(30, 41) > 120),                        # 1 bit
    lambda: qximg.Bitmap.from_array(photo(30, 41) >> 4, bits=4),                # 4-bit gray
    lambda: qximg.Bitmap.from_array(photo(30, 41)),                             # 8-bit gray
    lambda: qximg.Bitmap.from_array(photo(30, 41, channels=3)),                 # 24 bits
    lambda: qximg.Bitmap.from_array(photo(30, 41, channels=3), bits=16),        # 5-5-5
], ids=["1", "4", "8", "24", "16"])
def test_quarter_turns_and_flips_are_exact(make):
    before = make().to_array()
    for angle, k in [(90, -1), (-90, 1), (180, 2), (270, 1), (-270, -1), (360, 0), (0, 0)]:
        b = make()
        b.region = (1, 1, 5, 5)
        b.rotate(angle)
        assert np.array_equal(b.to_array(), np.rot90(before, k)), angle
        assert b.region is None if angle % 360 else b.region == (1, 1, 5, 5)
    for axis, flipped in [("horizontal", before[:, ::-1]), ("vertical", before[::-1])]:
        b = make()
        assert b.flip(axis) is b and np.array_equal(b.to_array(), flipped)
        assert b.bits == make().bits and np.array_equal(b.flip(axis).to_array(), before)


def test_bounds_trim_and_crop():
    a = np.full((50, 70), 250, np.uint8)
    a[10:20, 30:41] = 0
    a[35, 5] = 200  # within the tolerance of 60, not content
    b = qximg.Bitmap.from_array(a)
    assert b.content_bounds(60) == (30, 10, 41, 20)
    assert b.content_bounds(40) == (5, 10, 41, 36)
    b.region = (0, 0, 70, 30)
    assert b.content_bounds(40) == (30, 10, 41, 20)
    b.region = None
    assert b.trim(60, margin=2).to_array().tolist() == a[8:22, 28:43].tolist()
    assert qximg.Bitmap.from_array(a).crop(30, 10, 11, 10).to_array().max() == 0
    blank = qximg.Bitmap.from_array(np.full((8, 8), 9, np.uint8))
    assert blank.content_bounds() is None and blank.trim().width == 8


def test_remove_border_paints_edges_not_text():
    a = np.full((60, 80), 255, np.uint8)
    a[:, :6] = 0             # a scanner edge
    a[25:30, 30:50] = 0      # text clear of it
    b = qximg.Bitmap.from_array(a).remove_border()
    expected = a.copy()
    expected[:, :6] = 255
    assert np.array_equal(b.to_array(), expected)
    # A dark area over the limit is content: left alone.
    assert np.array_equal(qximg.Bitmap.from_array(a).remove_border(limit=5).to_array(), a)


def test_binarize_follows_the_luminance_rule():
    rgb = photo(40, 50, channels=3)
    r, g, bl = (rgb[..., i].astype(int) for i in range(3))
    lum = (2 * r + 5 * g + bl + 4) >> 3
    b = qximg.Bitmap.from_array(rgb)
    level = b.otsu_level()
    assert 0 < level < 255
    assert b.binarize(140).bits == 1 and np.array_equal(b.to_array(), lum > 140)
    otsu = qximg.Bitmap.from_array(rgb).binarize("otsu")
    assert np.array_equal(otsu.to_array(), lum > level)
    # Outside the region everything is white, and the region is gone.
    c = qximg.Bitmap.from_array(rgb)
    c.region = (0, 0, 25, 40)
    c.binarize(255)
    assert c.region is None and not c.to_array()[:, :25].any() and c.to_array()[:, 25:].all()


GRAY = photo(40, 50)


@pytest.mark.parametrize("call, error, message", [
    (lambda b: b.binarize("sauvola", window=30), qximg.BadParameterError, r"window 30 must be odd"),
    (lambda b: b.binarize("sauvola", window=4097), qximg.BadParameterError, r"window is out of range; it is 3 to 4095"),
    (lambda b: b.binarize("sauvola", window=41), qximg.BadParameterError, r"41 is larger than the image \(50 x 40\)"),
    (lambda b: b.binarize("sauvola", k=0), qximg.BadParameterError, r"k is out of range; it is 0.001 to 1"),
    (lambda b: b.binarize("sauvola", k=0.0005), qximg.BadParameterError, r"more decimals"),
    (lambda b: b.binarize("niblack"), qximg.BadParameterError, r"'niblack' is not one of 'otsu', 'sauvola'"),
    (lambda b: b.binarize(256), qximg.BadParameterError, r"^binarize\(method=256, window=31, k=0.34\)"),
    (lambda b: b.crop(40, 0, 11, 5), qximg.BadParameterError, r"outside the image \(50 x 40\)"),
    (lambda b: b.crop(0, 0, 0, 5), qximg.BadParameterError, r"width is out of range"),
    (lambda b: b.rotate(360.01), qximg.BadParameterError, r"-360 to 360 degrees"),
    (lambda b: b.rotate(1.234), qximg.BadParameterError, r"more decimals"),
    (lambda b: b.rotate("90"), TypeError, r"angle is a number"),
    (lambda b: b.rotate(2, fill="purple"), qximg.BadParameterError, r"fill is None, 'background'"),
    (lambda b: b.straighten(fill=(1, 2)), qximg.BadParameterError, r"fill is None"),
    (lambda b: b.straighten(fill=0x1000000), qximg.BadParameterError, r"fill is out of range"),
    (lambda b: b.flip("diagonal"), qximg.BadParameterError, r"'horizontal' or 'vertical'"),
    (lambda b: b.trim(margin=-1), qximg.BadParameterError, r"^trim\(tolerance=32, margin=-1\)"),
    (lambda b: b.remove_border(dark=0), qximg.BadParameterError, r"dark is out of range; it is 1 to 255"),
    (lambda b: b.remove_border(limit=101), qximg.BadParameterError, r"limit is out of range"),
    (lambda b: b.content_bounds(256), qximg.BadParameterError, r"tolerance is out of range"),
    (lambda b: b.binarize("sauvola", progress=lambda p: p < 50), qximg.Cancelled, r"cancelled"),
    (lambda b: b.rotate(90, progress=lambda p: p < 50), qximg.Cancelled, r"cancelled"),
])
def test_refusals_raise_and_change_nothing(call, error, message):
    b = qximg.Bitmap.from_array(GRAY)
    with pytest.raises(error, match=message):
        call(b)
    assert b.bits == 8 and np.array_equal(b.to_array(), GRAY)


def test_views_keep_the_pixels_they_showed_across_new_storage():
    b = qximg.Bitmap.from_array(GRAY)
    view = b.to_array(copy=False)
    b.crop(5, 5, 20, 10)
    b.rotate(90)
    assert np.array_equal(view, GRAY)  # the old storage, still alive
    assert np.array_equal(b.to_array(), np.rot90(GRAY[5:15, 5:25], -1))
    # A view of the new storage is the bitmap's rows again.
    fresh = b.to_array(copy=False)
    fresh[0, 0] = 7
    assert b.to_array()[0, 0] == 7
    del b
    assert view.sum() == GRAY.sum()
    # Behind a view the call runs on a copy: the region (a mask here) goes along.
    mask = np.zeros(GRAY.shape, bool)
    mask[8:30, 10:20] = True
    results = []
    for keep_view in (False, True):
        c = qximg.Bitmap.from_array(GRAY)
        c.region = mask
        kept = c.to_array(copy=False) if keep_view else None
        results.append(c.trim(tolerance=0).to_array())
        assert kept is None or np.array_equal(kept, GRAY)
    assert results[0].shape == (22, 10) and np.array_equal(results[0], results[1])
