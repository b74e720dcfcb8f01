// Brute-force references: every window summed position by position with
// clamped indices, written the plain way the filters are described.
#include "linear_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "qximg.h"

namespace linearref {
namespace {

using Wide = __int128;

// Elements of a braced list are evaluated left to right, so the three draws per colour fall in a
// fixed order and a seed always gives the same palette.
std::vector<uint8_t> randomColours(int count, std::mt19937 &rng) {
    std::vector<qxtest::Rgb> colours;
    for (int i = 0; i < count; ++i) {
        colours.push_back({static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                           static_cast<uint8_t>(rng())});
    }
    return qxtest::paletteEntries(colours);
}

// The weights 2, 5 and 1 add up to 8 and the 4 rounds to nearest. A gray pixel keeps its value,
// since (8 * c + 4) >> 3 is c; pure red at 255 gives 514 >> 3 = 64.
int32_t luminance(const qxtest::Rgb &c) { return (2 * c.r + 5 * c.g + c.b + 4) >> 3; }

// Squared distance over entries of four bytes in B, G, R order, the fourth ignored. With black and
// white entries, gray 128 is 49152 from black and 48387 from white, so entry 1 wins. An empty
// palette gives 0.
uint32_t nearestEntry(const std::vector<uint8_t> &entries, int32_t r, int32_t g, int32_t b) {
    uint32_t best = 0;
    int64_t bestDistance = INT64_MAX;
    for (size_t i = 0; i * 4 < entries.size(); ++i) {
        const int64_t db = entries[4 * i] - b, dg = entries[4 * i + 1] - g, dr = entries[4 * i + 2] - r;
        const int64_t d = dr * dr + dg * dg + db * db;
        // Strictly less, so the lowest index wins a tie. compareFiltered compares stored indices,
        // which makes this tie rule part of what is tested.
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<uint32_t>(i);
        }
    }
    return best;
}

// The stored value the kernel writes for working sample(s) v at pixel (x, y).
uint32_t storedValue(const qxtest::Bitmap &bitmap, const std::vector<uint8_t> &palette,
                     const Samples &v, int32_t x, int32_t y, uint32_t oldRaw) {
    const BitmapDescriptor *d = bitmap.desc();
    if (v.channels == 1) {
        const int32_t g = v.at(x, y, 0);
        // For gray kind 1 at 8 bits the sample itself is the stored byte. Other one-channel
        // bitmaps, such as a 4-bit gray ramp, still need the index of the nearest entry.
        if (d->BitsPerPixel == 8 && Zo_GetGrayKind(d) == 1) return static_cast<uint32_t>(g);
        return nearestEntry(palette, g, g, g);
    }
    const uint32_t b = static_cast<uint32_t>(v.at(x, y, 0)), g = static_cast<uint32_t>(v.at(x, y, 1)),
                   r = static_cast<uint32_t>(v.at(x, y, 2));
    const bool bgr = d->ColorOrder == ZO_ORDER_BGR;
    switch (d->BitsPerPixel) {
    case 16: {
        // The colour order decides which of red and blue takes the top field; green stays in the
        // middle. In BGR order r = 255, g = 128, b = 8 gives 31 << 10 | 16 << 5 | 1 = 32257, the
        // low three bits of each sample being dropped.
        const uint32_t hi = bgr ? r : b, lo = bgr ? b : r;
        return ((hi >> 3) << 10) | ((g >> 3) << 5) | (lo >> 3);
    }
    case 24:
    case 32: {
        const uint32_t b0 = bgr ? b : r, b2 = bgr ? r : b;
        const uint32_t colour = b0 | (g << 8) | (b2 << 16);
        // A 32-bit pixel keeps the top byte it had before the filter, which is why the old stored
        // value is passed in.
        return d->BitsPerPixel == 24 ? colour : colour | (oldRaw & 0xff000000u);
    }
    // Palette depths holding colours: the stored value is an index, found from all three samples.
    default: return nearestEntry(palette, static_cast<int32_t>(r),
                                 static_cast<int32_t>(g), static_cast<int32_t>(b));
    }
}

// Positions beyond either end take the edge index: with size 5, -2 becomes 0 and 7 becomes 4. The
// size must be at least 1.
int64_t clampIndex(int64_t v, int64_t size) { return std::clamp<int64_t>(v, 0, size - 1); }

// The order matters: divide, truncating toward zero, then add the bias, then clamp. A sum of -7
// with divisor 2 and bias 10 gives -3 + 10 = 7. The clamp is done at full width, so a huge sum
// cannot wrap when narrowed. The divisor must not be 0.
uint8_t outputSample(Wide sum, int32_t divisor, int32_t bias) {
    const Wide v = (divisor == 1 ? sum : sum / divisor) + bias;
    return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v);
}

}  // namespace

const std::vector<Depth> &allDepths() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<Depth> depths = {
        {"1gray", 1, ZO_ORDER_BGR, Depth::GrayRamp},   {"1colour", 1, ZO_ORDER_BGR, Depth::Colours},
        {"4gray", 4, ZO_ORDER_BGR, Depth::GrayRamp},   {"4colour", 4, ZO_ORDER_BGR, Depth::Colours},
        {"8gray", 0, ZO_ORDER_BGR, Depth::None},       {"8colour", 8, ZO_ORDER_BGR, Depth::Colours},
        {"16", 16, ZO_ORDER_BGR, Depth::None},         {"16rgb", 16, ZO_ORDER_RGB, Depth::None},
        {"24", 24, ZO_ORDER_BGR, Depth::None},         {"24rgb", 24, ZO_ORDER_RGB, Depth::None},
        {"32", 32, ZO_ORDER_BGR, Depth::None},         {"32rgb", 32, ZO_ORDER_RGB, Depth::None},
    };
    return depths;
}

std::unique_ptr<qxtest::Bitmap> makeBitmap(const Depth &depth, int32_t width, int32_t height,
                                           int32_t rowDirection, std::mt19937 &rng) {
    std::vector<uint8_t> palette;
    if (depth.palette == Depth::GrayRamp) palette = qxtest::grayRampEntries(depth.bits);
    // Colours needs a depth with a real bit count, as 1 << bits is the number of entries; the
    // table above uses it at 1, 4 and 8 bits. The palette is drawn from rng before the pixels, so
    // changing this order changes every bitmap a seed produces.
    if (depth.palette == Depth::Colours) palette = randomColours(1 << depth.bits, rng);
    auto bitmap = std::make_unique<qxtest::Bitmap>(width, height, depth.bits, depth.order, palette,
                                                   rowDirection);
    bitmap->fillRandom(rng);
    return bitmap;
}

std::unique_ptr<qxtest::Bitmap> clone(const qxtest::Bitmap &bitmap) {
    const BitmapDescriptor *d = bitmap.desc();
    // The descriptor says 8 bits for both gray and palette bitmaps, while the constructor takes 0
    // for gray. The gray case is therefore mapped back to 0 with an empty palette.
    const bool grayEight = d->BitsPerPixel == 8 && Zo_GetGrayKind(d) == 1;
    auto copy = std::make_unique<qxtest::Bitmap>(d->Width, d->Height, grayEight ? 0 : d->BitsPerPixel,
                                                 d->ColorOrder,
                                                 grayEight ? std::vector<uint8_t>{} : bitmap.paletteBytes(),
                                                 d->RowDirection);
    // Rows can be copied index to index because the copy has the same row direction.
    for (int32_t y = 0; y < d->Height; ++y) copy->setRow(y, bitmap.row(y));
    return copy;
}

std::vector<uint8_t> setRegion(qxtest::Bitmap &bitmap, RegionKind kind, std::mt19937 &rng) {
    const int32_t w = bitmap.width(), h = bitmap.height();
    // Built in display order first, the order the region calls use, and turned into stored order
    // at the end.
    std::vector<uint8_t> shown(static_cast<size_t>(w) * h, kind == RegionKind::None ? 1 : 0);
    if (kind == RegionKind::Rect) {
        ZoRect rect;
        rect.left = static_cast<int32_t>(rng() % w);
        rect.top = static_cast<int32_t>(rng() % h);
        // Right and bottom are exclusive, and the rectangle holds at least one pixel without
        // leaving the bitmap. With w = 10 and left = 7 the remainder is 0 to 2, so right is 8 to
        // 10.
        rect.right = rect.left + 1 + static_cast<int32_t>(rng() % (w - rect.left));
        rect.bottom = rect.top + 1 + static_cast<int32_t>(rng() % (h - rect.top));
        EXPECT_EQ(Zo_SetBitmapRegionRect(bitmap.desc(), &rect), RC_SUCCESS);
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            for (int32_t x = rect.left; x < rect.right; ++x) shown[static_cast<size_t>(y) * w + x] = 1;
        }
    } else if (kind == RegionKind::Mask) {
        for (auto &m : shown) m = (rng() % 3) == 0;
        // Random draws could leave a small mask all zero; this pixel keeps the region from being
        // empty.
        shown[0] = 1;
        EXPECT_EQ(Zo_SetBitmapRegionMask(bitmap.desc(), shown.data(), w), RC_SUCCESS);
    } else if (kind == RegionKind::Empty) {
        // Lies wholly beyond the right and bottom edges, so the mask stays all zero and a filter
        // may change nothing.
        ZoRect rect{w + 5, h + 5, w + 9, h + 9};
        EXPECT_EQ(Zo_SetBitmapRegionRect(bitmap.desc(), &rect), RC_SUCCESS);
    }
    std::vector<uint8_t> stored(shown.size());
    for (int32_t y = 0; y < h; ++y) {
        // Each displayed row moves to the stored row that shows it, because compareFiltered walks
        // the bitmap by stored row.
        std::copy_n(shown.begin() + static_cast<ptrdiff_t>(y) * w, w,
                    stored.begin() + static_cast<ptrdiff_t>(bitmap.storedRow(y)) * w);
    }
    return stored;
}

// The filters rely on this clamping for windows that hang over an edge. The index is worked out in
// 64 bits, so positions far outside the bitmap are fine.
int32_t Samples::at(int64_t x, int64_t y, int c) const {
    return data[static_cast<size_t>((clampIndex(y, height) * width + clampIndex(x, width)) * channels + c)];
}

// Unlike at, this does not clamp: the caller must pass a position inside the samples.
int32_t &Samples::ref(int32_t x, int32_t y, int c) {
    return data[(static_cast<size_t>(y) * width + x) * channels + c];
}

Samples samplesOf(const qxtest::Bitmap &bitmap) {
    Samples s;
    s.width = bitmap.width();
    s.height = bitmap.height();
    // Any nonzero gray kind gives one channel, so gray ramps at palette depths are filtered on a
    // single value instead of three.
    s.channels = Zo_GetGrayKind(bitmap.desc()) != 0 ? 1 : 3;
    s.data.resize(static_cast<size_t>(s.width) * s.height * s.channels);
    for (int32_t y = 0; y < s.height; ++y) {
        for (int32_t x = 0; x < s.width; ++x) {
            const qxtest::Rgb c = bitmap.color(x, y);
            if (s.channels == 1) {
                s.ref(x, y, 0) = luminance(c);
            } else {
                s.ref(x, y, 0) = c.b;
                s.ref(x, y, 1) = c.g;
                s.ref(x, y, 2) = c.r;
            }
        }
    }
    return s;
}

// Has to be taken before the filter runs, as the filters work in place. The raw values are kept
// beside the samples because the samples lose the palette index and the fourth byte.
Snapshot snapshot(const qxtest::Bitmap &bitmap) {
    Snapshot snap;
    snap.samples = samplesOf(bitmap);
    for (int32_t y = 0; y < bitmap.height(); ++y) {
        for (int32_t x = 0; x < bitmap.width(); ++x) snap.raw.push_back(bitmap.get(x, y));
    }
    return snap;
}

std::string compareFiltered(const qxtest::Bitmap &after, const Snapshot &before,
                            const std::vector<uint8_t> &mask, const Samples &expected) {
    const int32_t w = after.width();
    const std::vector<uint8_t> palette = after.paletteBytes();
    for (int32_t y = 0; y < after.height(); ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const uint32_t old = before.raw[i];
            // Outside the mask the expected value is simply the old one, so a filter that writes
            // past its region fails here just like one that computes a wrong pixel.
            const uint32_t want = mask[i] ? storedValue(after, palette, expected, x, y, old) : old;
            const uint32_t got = after.get(x, y);
            if (got != want) {
                std::ostringstream out;
                out << "pixel (" << x << ", stored row " << y << ") of " << w << "x" << after.height()
                    << " at " << after.bits() << " bits" << (mask[i] ? " inside" : " outside")
                    << ": got " << got << ", want " << want << ", was " << old;
                // Stops at the first difference, with enough in the text to find the pixel and
                // tell a region fault from an arithmetic one.
                return out.str();
            }
        }
    }
    return {};
}

std::vector<int32_t> recordOf(const Kernel &kernel) {
    std::vector<int32_t> words = {kernel.divisor, kernel.bias, kernel.side};
    words.insert(words.end(), kernel.weights.begin(), kernel.weights.end());
    // Pads with zeros to at least the size of a 3 x 3 record, which matters for a 1 x 1 kernel.
    // Larger kernels keep all their words because of the max.
    words.resize(std::max<size_t>(words.size(), ZO_SPATIAL_KERNEL_WORDS(3)));
    return words;
}

// No copy is made, so the record is valid only while the vector lives and is not resized.
const SpatialKernel *asRecord(const std::vector<int32_t> &words) {
    return reinterpret_cast<const SpatialKernel *>(words.data());
}

Samples spatialBrute(const Samples &s, const Kernel &kernel, bool bottomUp) {
    Samples out = s;
    // For an even side the window reaches one further right and down: n = 4 gives h = 1 and
    // offsets -1 to 2.
    const int64_t n = kernel.side, h = (n - 1) / 2;
    // Maps logical to stored rows, and is its own inverse. It is needed because weights that
    // differ from top to bottom must follow the displayed rows.
    auto stored = [&](int64_t y) { return bottomUp ? s.height - 1 - y : y; };
    for (int32_t y = 0; y < s.height; ++y) {
        for (int32_t x = 0; x < s.width; ++x) {
            for (int c = 0; c < s.channels; ++c) {
                Wide sum = 0;
                for (int64_t t = 0; t < n; ++t) {
                    // The clamp is applied to the logical row and the mapping comes after it, so t
                    // = 0 is always the topmost window row as displayed.
                    const int64_t row = stored(clampIndex(y + t - h, s.height));
                    for (int64_t u = 0; u < n; ++u) {
                        sum += Wide(kernel.weights[static_cast<size_t>(t * n + u)]) * s.at(x + u - h, row, c);
                    }
                }
                // Results go into a separate copy, so no window ever reads a sample that has
                // already been filtered.
                out.ref(x, static_cast<int32_t>(stored(y)), c) = outputSample(sum, kernel.divisor, kernel.bias);
            }
        }
    }
    return out;
}

Samples averageBrute(const Samples &s, int64_t side) {
    Samples out = s;
    const int64_t h = (side - 1) / 2;
    for (int32_t y = 0; y < s.height; ++y) {
        for (int32_t x = 0; x < s.width; ++x) {
            for (int c = 0; c < s.channels; ++c) {
                Wide sum = 0;
                for (int64_t t = 0; t < side; ++t) {
                    // No row mapping is applied: with an even side the extra window row lies
                    // toward higher stored rows, whatever the row direction.
                    for (int64_t u = 0; u < side; ++u) sum += s.at(x + u - h, y + t - h, c);
                }
                // The divisor is the full window size even at the edges, because clamped positions
                // count as often as they occur. Samples are never negative, so the division is a
                // floor; Wide keeps side * side from overflowing.
                out.ref(x, y, c) = static_cast<int32_t>(sum / (Wide(side) * side));
            }
        }
    }
    return out;
}

// The work depends on the size of the bitmap and not on the side. Each sample is weighted by how
// often the clamped window would land on it, and the weights for one pixel add up to side * side.
Samples averageCounted(const Samples &s, int64_t side) {
    Samples out = s;
    const int64_t h = (side - 1) / 2;
    // How many window positions from `first` to `first + side - 1` land on
    // index i of 0..size - 1 once clamped.
    auto repeats = [&](int64_t first, int64_t i, int64_t size) -> Wide {
        const int64_t last = first + side - 1;
        // The first and last index also collect everything beyond them, so their ranges are opened
        // to infinity. For size 4, first = -3 and side = 7, the window ends at 3 and the counts
        // are 4, 1, 1, 1, which add up to 7. With size 1 the only index takes the whole window.
        const int64_t lo = i == 0 ? INT64_MIN : i, hi = i == size - 1 ? INT64_MAX : i;
        const int64_t from = std::max(first, lo), to = std::min(last, hi);
        return to >= from ? Wide(to) - from + 1 : 0;
    };
    for (int32_t y = 0; y < s.height; ++y) {
        for (int32_t x = 0; x < s.width; ++x) {
            for (int c = 0; c < s.channels; ++c) {
                Wide sum = 0;
                for (int32_t r = 0; r < s.height; ++r) {
                    const Wide rowTimes = repeats(y - h, r, s.height);
                    for (int32_t col = 0; col < s.width; ++col) {
                        // A window position is a row choice and a column choice made
                        // independently, so the two repeat counts multiply.
                        sum += rowTimes * repeats(x - h, col, s.width) * s.at(col, r, c);
                    }
                }
                out.ref(x, y, c) = static_cast<int32_t>(sum / (Wide(side) * side));
            }
        }
    }
    return out;
}

Samples mosaicBrute(const Samples &s, int64_t side, bool bottomUp) {
    Samples out = s;
    // Tiles are laid out from the displayed top, then mapped to stored rows. With bottom-up rows a
    // short last tile therefore lies at the start of the storage.
    auto stored = [&](int64_t y) { return static_cast<int32_t>(bottomUp ? s.height - 1 - y : y); };
    for (int64_t top = 0; top < s.height; top += side) {
        // Tiles at the right and bottom are cut off at the edge: width 10 with side 4 gives
        // columns 0-3, 4-7 and 8-9. The 64-bit sum lets a side far beyond the bitmap make one
        // single tile.
        const int64_t bottom = std::min<int64_t>(top + side, s.height);
        for (int64_t left = 0; left < s.width; left += side) {
            const int64_t right = std::min<int64_t>(left + side, s.width);
            for (int c = 0; c < s.channels; ++c) {
                Wide sum = 0;
                for (int64_t y = top; y < bottom; ++y) {
                    for (int64_t x = left; x < right; ++x) sum += s.at(x, stored(y), c);
                }
                // Divides by the pixels really in the tile, so a cut tile gets its own mean, with
                // no edge samples repeated.
                const int32_t mean = static_cast<int32_t>(sum / ((right - left) * (bottom - top)));
                for (int64_t y = top; y < bottom; ++y) {
                    for (int64_t x = left; x < right; ++x) out.ref(static_cast<int32_t>(x), stored(y), c) = mean;
                }
            }
        }
    }
    return out;
}

std::unique_ptr<qxtest::Bitmap> grayBitmap(const std::vector<std::vector<uint32_t>> &rows,
                                           int32_t rowDirection, RowsAre listed) {
    // The first row sets the width, so there must be at least one row and none may be shorter than
    // it.
    auto b = std::make_unique<qxtest::Bitmap>(static_cast<int32_t>(rows[0].size()),
                                              static_cast<int32_t>(rows.size()), 0, ZO_ORDER_BGR,
                                              std::vector<uint8_t>{}, rowDirection);
    b->fillWith([&](int32_t x, int32_t y) {
        // Values listed as displayed are looked up through storedRow; those listed as stored are
        // taken by y directly.
        const int32_t r = listed == RowsAre::Shown ? b->storedRow(y) : y;
        return rows[static_cast<size_t>(r)][static_cast<size_t>(x)];
    });
    return b;
}

void expectMatchesReference(
    const Depth &depth, unsigned seed, const std::vector<std::pair<int32_t, int32_t>> &shapes,
    const std::vector<int32_t> &sides, const std::function<int(BitmapDescriptor *, int32_t)> &run,
    const std::function<Samples(const Samples &, int32_t, bool)> &reference) {
    std::mt19937 rng(seed);
    const RegionKind regions[] = {RegionKind::None, RegionKind::Rect, RegionKind::Mask};
    for (const auto &[w, h] : shapes) {
        for (int trial = 0; trial < 5; ++trial) {
            // Direction alternates while the region kind goes round in threes, so trials 0 and 3
            // both have no region but opposite row directions, as trials 1 and 4 do for a
            // rectangle.
            const int32_t direction = (trial & 1) ? ZO_ROWS_BOTTOM_UP : 0;
            auto bitmap = makeBitmap(depth, w, h, direction, rng);
            const auto mask = setRegion(*bitmap, regions[trial % 3], rng);
            // Taken after the region is set and before the run, so it holds the exact input of the
            // filter.
            const auto before = snapshot(*bitmap);
            const int32_t side = sides[rng() % sides.size()];
            // A failed ASSERT returns from this function only, skipping the remaining shapes and
            // trials; the calling test carries on after it.
            ASSERT_EQ(run(bitmap->desc(), side), RC_SUCCESS);
            const std::string diff = compareFiltered(
                *bitmap, before, mask, reference(before.samples, side, direction == ZO_ROWS_BOTTOM_UP));
            ASSERT_TRUE(diff.empty()) << depth.name << " side " << side << ": " << diff;
        }
    }
}

}  // namespace linearref
