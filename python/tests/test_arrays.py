# Bitmaps to and from NumPy arrays in every form, zero-copy views, palette,
# region and resolution.
import gc

import numpy as np
import pytest

import qximg
from conftest import photo

GRAY = photo()
RGB = photo(channels=3)
RGBA = photo(channels=4)
PALETTE = np.array([[0, 0, 0], [255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 255]], dtype=np.uint8)


@pytest.mark.parametrize(
    "array, bits, palette, expect_bits",
    [
        (GRAY, None, None, 8),
        (GRAY > 128, None, None, 1),
        (GRAY % 16, 4, None, 4),
        (GRAY % 4, 2, None, 2),
        (GRAY % 5, 8, PALETTE, 8),
        (GRAY % 5, 3, PALETTE, 3),
        (RGB, None, None, 24),
        (RGBA, None, None, 32),
        (RGB[::2, ::-3], None, None, 24),
        ((GRAY > 50)[:, 1::3], None, None, 1),
    ],
    ids=["gray8", "bool1", "ramp4", "ramp2", "palette8", "palette3", "rgb24", "rgba32", "strided", "strided-bool"],
)
def test_round_trip_keeps_every_value(array, bits, palette, expect_bits):
    b = qximg.Bitmap.from_array(array, bits=bits, palette=palette)
    assert (b.width, b.height, b.bits) == (array.shape[1], array.shape[0], expect_bits)
    if palette is not None:
        out = b.to_array(form="indices")
        assert np.array_equal(b.palette[: len(palette)], palette)
    elif bits in (2, 4):
        out = b.to_array(form="indices")
    else:
        out = b.to_array()
    assert out.dtype == array.dtype
    assert np.array_equal(out, array)


def test_gray_ramps_read_as_intensities():
    b = qximg.Bitmap.from_array(np.array([[0, 1, 2, 3]], dtype=np.uint8), bits=2)
    assert b.to_array().tolist() == [[0, 85, 170, 255]]
    assert qximg.Bitmap.from_array(np.array([[True, False]])).to_array(form="gray").tolist() == [[255, 0]]


def test_colour_into_fewer_bits():
    # 5-5-5 keeps each channel's top five bits, widened as (c << 3) | (c >> 2).
    b = qximg.Bitmap.from_array(RGB, bits=16)
    c = RGB >> 3
    assert b.bits == 16
    assert np.array_equal(b.to_array(), (c << 3) | (c >> 2))
    # Into a palette: every pixel takes its nearest entry.
    near = np.array([[[250, 10, 10], [5, 5, 240], [200, 220, 210]]], dtype=np.uint8)
    p = qximg.Bitmap.from_array(near, bits=4, palette=PALETTE)
    assert p.to_array(form="indices").tolist() == [[1, 3, 4]]
    assert np.array_equal(p.to_array(form="rgb")[0], PALETTE[[1, 3, 4]])


def test_every_depth_reads_as_rgb_and_gray():
    b = qximg.Bitmap.from_array(RGB)
    rgb = b.to_array(form="rgb")
    assert np.array_equal(rgb, RGB)
    r, g, bl = (RGB[..., i].astype(int) for i in range(3))
    assert np.array_equal(b.to_array(form="gray"), (2 * r + 5 * g + bl + 4) >> 3)


def test_view_shares_the_stored_rows_and_keeps_the_bitmap_alive():
    b = qximg.Bitmap.from_array(GRAY)
    view = b.to_array(copy=False)
    assert view.base is b
    view[0, 0] = 7
    assert b.to_array()[0, 0] == 7
    b.brightness(1000)  # 8-bit gray with no region: the palette changes, the indices stay
    del b
    gc.collect()
    assert view[0, 0] == 7 and view[1, 5] == GRAY[1, 5]  # the storage lives on with the view
    colour = qximg.Bitmap.from_array(RGB)
    cview = colour.to_array(copy=False)
    assert cview.base is colour and np.array_equal(cview, RGB)
    colour.invert()
    assert np.array_equal(cview, 255 - RGB)


@pytest.mark.parametrize(
    "make",
    [
        lambda: qximg.Bitmap.from_array(RGB, bits=16),
        lambda: qximg.Bitmap.from_array(GRAY > 99),
        lambda: qximg.Bitmap.from_array(GRAY).invert(),  # inverted palette: intensities differ from bytes
    ],
    ids=["555", "1bit", "inverted-gray"],
)
def test_copy_false_copies_where_stored_bytes_are_not_the_array(make):
    b = make()
    a = b.to_array(copy=False)
    assert a.base is not b
    assert np.array_equal(a, b.to_array())


@pytest.mark.parametrize(
    "array, kwargs, error",
    [
        (np.zeros((4, 4), np.float32), {}, TypeError),
        (np.zeros((4, 4, 2), np.uint8), {}, qximg.BadParameterError),
        (np.zeros((0, 4), np.uint8), {}, qximg.BadParameterError),
        (np.full((4, 4), 16, np.uint8), {"bits": 4}, qximg.BadParameterError),
        (np.zeros((4, 4, 3), np.uint8), {"bits": 8}, qximg.BadParameterError),
        (np.zeros((4, 4), np.uint8), {"bits": 2, "palette": PALETTE}, qximg.BadParameterError),
        (np.zeros((4, 4), bool), {"bits": 8}, qximg.BadParameterError),
    ],
    ids=["float", "two-channels", "empty", "value-over-bits", "colour-without-palette",
         "palette-too-long", "bool-as-8"],
)
def test_from_array_refuses(array, kwargs, error):
    with pytest.raises(error, match="from_array|palette"):
        qximg.Bitmap.from_array(array, **kwargs)


def test_palette_and_dpi_survive_a_file(tmp_path):
    b = qximg.Bitmap.from_array(GRAY % 5, palette=PALETTE)
    b.palette = PALETTE[::-1]
    b.dpi = (300.0, 150.0)
    b.write(tmp_path / "p.png")  # paths as os.PathLike, str or bytes
    back = qximg.read(tmp_path / "p.png")
    assert np.array_equal(qximg.read_pages(bytes(tmp_path / "p.png"))[0].to_array(), back.to_array())
    assert back.bits == 8
    assert np.array_equal(back.palette[:5], PALETTE[::-1])
    assert np.array_equal(back.to_array(form="indices"), GRAY % 5)
    assert back.dpi == pytest.approx((300.0, 150.0), abs=0.05)  # PNG keeps pixels per metre
    with pytest.raises(qximg.BadParameterError):
        b.palette = np.zeros((300, 3), np.uint8)
    assert qximg.Bitmap.from_array(RGB).palette is None


@pytest.mark.parametrize("path", ["x.png", "x.tif", "x.ppm", "x.pnm"])
def test_files_round_trip_pixels(tmp_path, path):
    for array in (RGB, GRAY, GRAY > 100):
        qximg.Bitmap.from_array(array).write(str(tmp_path / path))
        assert np.array_equal(qximg.read(str(tmp_path / path)).to_array(form="rgb"),
                              qximg.Bitmap.from_array(array).to_array(form="rgb"))


def test_region_limits_operations():
    rect = qximg.Bitmap.from_array(RGB)
    rect.region = (10, 20, 50, 40)
    assert rect.region == (10, 20, 50, 40)
    rect.invert()
    expect = RGB.copy()
    expect[20:40, 10:50] = 255 - expect[20:40, 10:50]
    assert np.array_equal(rect.to_array(), expect)

    mask = np.zeros(GRAY.shape, bool)
    mask[::3, ::2] = True
    masked = qximg.Bitmap.from_array(RGB)
    masked.region = mask
    assert np.array_equal(masked.region, mask)
    masked.invert()
    assert np.array_equal(masked.to_array(), np.where(mask[..., None], 255 - RGB, RGB))

    masked.region = None
    assert masked.region is None
    assert np.array_equal(masked.invert().to_array(), np.where(mask[..., None], RGB, 255 - RGB))


@pytest.mark.parametrize(
    "region",
    [(0, 0, 0, 5), (5, 5, 2, 8), (0, 0, 129, 10), (-1, 0, 4, 4), (1, 2, 3)],
)
def test_bad_regions_are_refused(region):
    b = qximg.Bitmap.from_array(GRAY)
    with pytest.raises(qximg.BadParameterError, match="region"):
        b.region = region
    with pytest.raises(qximg.BadParameterError, match="mask"):
        b.region = np.ones((3, 3), bool)
    assert b.region is None
