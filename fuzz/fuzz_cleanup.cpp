// libFuzzer target over the scan clean-up functions and the exact quarter
// turns: a bitmap of any depth from the input, a region, then up to three
// calls on it, each checked against a plain model of the pixels. O(pixels)
// per call; the hot loop is the pixel model's read of every row.
//
// Input layout (little-endian; every field reads 0 once the input is spent):
//   input    := calls:u8 bitmap region call*   (calls % 3 + 1 calls)
//   bitmap   := width:u8 height:u8 depth:u8 layout:u8 count:u16 entries:4*count fill
//               width, height 1..64 (% 64 + 1), four times that with layout
//               bit 3 (width) or bit 4 (height); depth an index into kDepths;
//               layout bit 0 ColorOrder, bit 1 bottom-up rows; count % 257
//               palette entries (0: none, the kernel's own for gray)
//   fill     := mode:u8 then (mode % 4) 0 seed:u32 (xorshift bytes), 1 value:u8,
//               2 n:u8 bytes:n (repeated), 3 slope:i8 pitch:u8 (dark lines of
//               text-like slope on light, for the skew search)
//   region   := kind:u8 then (kind % 5) 0 none, 1 rect of 4 x u8 within
//               0..size+1 (may be empty or reversed), 2 rect i16 x 4,
//               3 mask threshold:u8 seed:u32, 4 the empty rect
//   call     := function:u8 settings arguments (function % 9, see runCall)
//   settings := progress:u8 (% 4: 0 no callback, 1 checking callback,
//               2 refusing at refuseAt:u8 with value:arg, 3 acting at
//               actAt:u8 with action:u8 (% 4: 0 free the region, 1 discard
//               the bitmap, 2 discard it and make a 5 x 3 one in its
//               descriptor, 3 make one over it without discarding, which
//               must be refused)) failAfter:u16 (0: none, else allocations
//               fail after failAfter - 1)
//   arg      := the forms of fuzz_bytes.h (small, raw, edge value, 16-bit)
//
// After each call it aborts when: a status is not one the call may return
// (RC_BAD_BITMAP on a sound bitmap, except 1 to 8 bits without a palette,
// which the clean-up functions refuse; RC_BAD_PARAMETER for arguments in range),
// a refusal was not returned as it is, progress left 0..100 or did not rise,
// a lock is left held, a result is out of its range, a call that reads
// changed the bitmap, a call that promises to leave the bitmap as it was on
// failure did not, or the pixels after a crop, quarter turn or flip are not
// the model's; or when a call whose bitmap its callback discarded did not
// stop with RC_BAD_BITMAP, put a bitmap into the discarded descriptor, or
// reported progress without holding the bitmap's lock. At the end no kernel
// block or object may be left. With
// QXFUZZ_TRACE=1 it prints each call and its status.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bitmap_input.h"
#include "fuzz_bytes.h"
#include "qxclean.h"
#include "qxkrn.h"
#include "qxkrn_diag.h"
#include "qxkrn_threads.h"
#include "qxkrn_geometry.h"

namespace {

using qxfuzz::ByteReader;
using qxfuzz::kDepthCount;
using qxfuzz::kDepths;
using qxfuzz::OwnedBitmap;

// The zero seed of this fuzzer's xorshift bytes (its stored inputs rely on it).
constexpr uint32_t kZeroSeed = 0x2545F491u;
constexpr int kFunctions = 9;
const char *const kNames[kFunctions] = {"Zo_MeasureSkew", "Zo_StraightenBitmap", "Zo_BinarizeBitmap",
                                        "Zo_OtsuLevel",   "Zo_CropBitmap",       "Zo_GetContentBounds",
                                        "Zo_RemovePageBorder", "Zo_TurnBitmapQuarters", "Zo_FlipBitmap"};

int currentFunction = 0;

[[noreturn]] void fail(const char *what, int rc) {
    std::fprintf(stderr, "fuzz_cleanup: %s: %s (status %d)\n", kNames[currentFunction], what, rc);
    std::abort();
}

void check(bool ok, const char *what, int rc) {
    if (!ok) fail(what, rc);
}

// ---- The pixel model: displayed rows of stored pixel values ----------------

struct Pixels {
    int32_t width = 0, height = 0, bits = 0;
    std::vector<uint32_t> values;  // row by row, top row first
    uint32_t at(int32_t x, int32_t y) const { return values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
    bool operator==(const Pixels &) const = default;
};

// Pixel x of a stored row: the bits [x * bits, (x + 1) * bits) read first
// bit first below 8 bits, whole bytes (low byte first) from 8 on.
uint32_t storedValue(const uint8_t *row, int32_t x, int32_t bits) {
    if (bits >= 8) {
        const size_t bytes = static_cast<size_t>(bits / 8);
        uint32_t v = 0;
        for (size_t i = 0; i < bytes; ++i) v |= uint32_t{row[static_cast<size_t>(x) * bytes + i]} << (8 * i);
        return v;
    }
    uint32_t v = 0;
    for (int32_t k = 0; k < bits; ++k) {
        const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits) + static_cast<size_t>(k);
        v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return v;
}

void setStoredValue(uint8_t *row, int32_t x, int32_t bits, uint32_t v) {
    if (bits >= 8) {
        const size_t bytes = static_cast<size_t>(bits / 8);
        for (size_t i = 0; i < bytes; ++i) row[static_cast<size_t>(x) * bytes + i] = static_cast<uint8_t>(v >> (8 * i));
        return;
    }
    for (int32_t k = 0; k < bits; ++k) {
        const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits) + static_cast<size_t>(k);
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit % 8));
        if ((v >> (bits - 1 - k)) & 1u) {
            row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | mask);
        } else {
            row[bit / 8] = static_cast<uint8_t>(row[bit / 8] & ~mask);
        }
    }
}

int32_t storedRow(const BitmapDescriptor &d, int32_t y) {
    return d.RowDirection == ZO_ROWS_BOTTOM_UP ? d.Height - 1 - y : y;
}

Pixels pixelsOf(const BitmapDescriptor &d) {
    Pixels p;
    p.width = d.Width;
    p.height = d.Height;
    p.bits = d.BitsPerPixel;
    p.values.resize(static_cast<size_t>(d.Width) * static_cast<size_t>(d.Height));
    std::vector<uint8_t> row(static_cast<size_t>(d.BytesPerLine));
    for (int32_t y = 0; y < d.Height; ++y) {
        const int32_t got = Zo_ReadBitmapRow(&d, row.data(), storedRow(d, y), static_cast<uint32_t>(row.size()));
        if (got != d.BytesPerLine) fail("a row of a sound bitmap cannot be read", got);
        for (int32_t x = 0; x < d.Width; ++x)
            p.values[static_cast<size_t>(y) * static_cast<size_t>(d.Width) + static_cast<size_t>(x)] =
                storedValue(row.data(), x, d.BitsPerPixel);
    }
    return p;
}

// Output pixel (x, y) of a quarter turn clockwise shows input (y, H - 1 - x).
Pixels turned(const Pixels &in, int32_t quarters) {
    Pixels out = in;
    for (int32_t q = 0; q < ((quarters % 4) + 4) % 4; ++q) {
        Pixels next;
        next.width = out.height;
        next.height = out.width;
        next.bits = out.bits;
        next.values.resize(out.values.size());
        for (int32_t y = 0; y < next.height; ++y)
            for (int32_t x = 0; x < next.width; ++x)
                next.values[static_cast<size_t>(y) * static_cast<size_t>(next.width) + static_cast<size_t>(x)] =
                    out.at(y, out.height - 1 - x);
        out = std::move(next);
    }
    return out;
}

Pixels flipped(const Pixels &in, int32_t axis) {
    Pixels out = in;
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x)
            out.values[static_cast<size_t>(y) * static_cast<size_t>(in.width) + static_cast<size_t>(x)] =
                axis == ZO_FLIP_HORIZONTAL ? in.at(in.width - 1 - x, y) : in.at(x, in.height - 1 - y);
    return out;
}

Pixels cropped(const Pixels &in, const ZoRect &r) {
    Pixels out;
    out.width = r.right - r.left;
    out.height = r.bottom - r.top;
    out.bits = in.bits;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) out.values.push_back(in.at(x, y));
    return out;
}

// Everything a failed call that promises to leave the bitmap must leave.
struct Snapshot {
    Pixels pixels;
    std::vector<uint8_t> palette;
    BitmapDescriptor descriptor{};
};

Snapshot snapshotOf(const BitmapDescriptor &d) {
    Snapshot s;
    s.pixels = pixelsOf(d);
    s.palette.assign(256 * 4, 0);
    if (d.BitsPerPixel <= 8) Zo_ReadBitmapColors(&d, 0, 256, s.palette.data());
    s.descriptor = d;
    return s;
}

bool sameBitmap(const Snapshot &s, const BitmapDescriptor &d) {
    return std::memcmp(&s.descriptor, &d, sizeof d) == 0 && snapshotOf(d).pixels == s.pixels &&
           snapshotOf(d).palette == s.palette;
}

// ---- Building the bitmap ---------------------------------------------------

void fill(ByteReader &in, BitmapDescriptor &d) {
    std::vector<uint8_t> row(static_cast<size_t>(d.BytesPerLine));
    const uint8_t mode = in.u8() % 4;
    uint32_t seed = mode == 0 ? in.u32() : 0;
    const uint8_t value = mode == 1 ? in.u8() : 0;
    size_t patternSize = 0;
    const uint8_t *pattern = mode == 2 ? in.take(in.u8(), patternSize) : nullptr;
    const int32_t slope = mode == 3 ? static_cast<int8_t>(in.u8()) % 24 : 0;
    const int32_t pitch = mode == 3 ? in.u8() % 16 + 4 : 1;
    const int32_t bits = d.BitsPerPixel;
    const uint32_t light = bits >= 32 ? 0xFFFFFFFFu : bits == 16 ? 0x7FFFu : (1u << bits) - 1;
    size_t at = 0;
    for (int32_t y = 0; y < d.Height; ++y) {
        if (mode == 0) qxfuzz::fillXorshift(row.data(), row.size(), seed, kZeroSeed);
        if (mode == 1) std::memset(row.data(), value, row.size());
        if (mode == 2)
            for (uint8_t &b : row) b = patternSize ? pattern[at++ % patternSize] : 0;
        if (mode == 3) {
            std::memset(row.data(), 0, row.size());
            for (int32_t x = 0; x < d.Width; ++x) {
                const int32_t line = (y * 128 + x * slope) / 128;
                setStoredValue(row.data(), x, bits, ((line % pitch) + pitch) % pitch == 0 ? 0 : light);
            }
        }
        Zo_WriteBitmapRow(&d, row.data(), y, static_cast<uint32_t>(row.size()));
    }
}

bool makeBitmap(ByteReader &in, OwnedBitmap &out) {
    const int32_t w = in.u8() % 64 + 1, h = in.u8() % 64 + 1;
    const int32_t bits = kDepths[in.u8() % kDepthCount];
    const uint8_t layout = in.u8();
    const ZoHandle palette = qxfuzz::decodePalette(in);
    const int rc = Zo_MakeBitmap(&out.d, ZO_MEMORY_KIND_MAIN, layout & 8 ? w * 4 : w, layout & 16 ? h * 4 : h,
                                 bits, layout & 1, palette, layout & 2 ? ZO_ROWS_BOTTOM_UP : 0);
    if (palette) Zo_DeletePalette(palette);
    if (rc != RC_SUCCESS) return false;
    fill(in, out.d);
    return true;
}

void setRegion(ByteReader &in, BitmapDescriptor &d) {
    switch (in.u8() % 5) {
    case 1: {
        const ZoRect r{in.u8() % (d.Width + 2), in.u8() % (d.Height + 2), in.u8() % (d.Width + 2),
                       in.u8() % (d.Height + 2)};
        Zo_SetBitmapRegionRect(&d, &r);
        break;
    }
    case 2: {
        const ZoRect r{in.i16(), in.i16(), in.i16(), in.i16()};
        Zo_SetBitmapRegionRect(&d, &r);
        break;
    }
    case 3: qxfuzz::decodeMaskRegion(in, d, kZeroSeed); break;
    case 4: {
        const ZoRect empty{0, 0, 0, 0};
        Zo_SetBitmapRegionRect(&d, &empty);
        break;
    }
    default: break;
    }
}

// ---- Progress --------------------------------------------------------------

enum Action { FreeRegion = 0, Discard = 1, DiscardAndMake = 2, MakeOver = 3 };
const char *const kActed[4] = {" (region freed)", " (discarded)", " (discarded and made anew)", " (made over)"};

struct Progress {
    int calls = 0;
    int refuseAt = 0;  // 0: never
    int32_t refuseValue = 1;
    int32_t last = -1;
    bool refused = false;
    int actAt = 0;  // 0: never
    int action = FreeRegion;
    bool acted = false;
    bool made = false;  // DiscardAndMake made its bitmap
    BitmapDescriptor *target = nullptr;
} progress;

void act() {
    BitmapDescriptor *d = progress.target;
    progress.acted = true;
    switch (progress.action) {
    case FreeRegion: Zo_FreeBitmapRegion(d); break;
    case Discard: Zo_DiscardBitmap(d); break;
    case DiscardAndMake:
        Zo_DiscardBitmap(d);
        progress.made = Zo_MakeBitmap(d, ZO_MEMORY_KIND_MAIN, 5, 3, 24, ZO_ORDER_BGR, 0, 0) == RC_SUCCESS;
        break;
    default: {
        // Every call holds its bitmap's lock from its first report to its
        // last, so the make must find it locked and be refused.
        check(Zo_GetBitmapLockCount(d) != 0, "a progress report without the bitmap's lock", 0);
        const BitmapDescriptor before = *d;
        const int rc = Zo_MakeBitmap(d, ZO_MEMORY_KIND_MAIN, 5, 3, 24, ZO_ORDER_BGR, 0, 0);
        check(rc == RC_BAD_BITMAP, "a bitmap made over the running one was not refused", rc);
        check(std::memcmp(&before, d, sizeof before) == 0, "a refused make changed the descriptor", rc);
        break;
    }
    }
}

int32_t onProgress(int32_t percent) {
    check(percent >= 0 && percent <= 100, "progress outside 0..100", percent);
    check(percent > progress.last, "progress did not rise", percent);
    progress.last = percent;
    ++progress.calls;
    if (progress.calls == progress.actAt && !progress.acted) act();
    if (progress.calls == progress.refuseAt) {
        progress.refused = true;
        return progress.refuseValue;
    }
    return 1;
}

// One call's callback and injected allocation failures, undone at its end.
class CallSettings {
public:
    CallSettings(ByteReader &in, BitmapDescriptor &d) {
        progress = Progress{};
        progress.target = &d;
        const uint8_t kind = in.u8() % 4;
        if (kind == 2) {
            progress.refuseAt = in.u8();
            progress.refuseValue = static_cast<int32_t>(in.arg());
            if (progress.refuseValue == 1) progress.refuseAt = 0;
        }
        if (kind == 3) {
            progress.actAt = in.u8();
            progress.action = in.u8() % 4;
        }
        failAfter_ = in.u16();
        Zo_SetProgressCallback(kind == 0 ? nullptr : onProgress);
    }
    void arm() const {
        if (failAfter_ != 0) Zo_FailAllocationsAfter(int64_t{failAfter_} - 1);
    }
    ~CallSettings() {
        Zo_FailAllocationsAfter(-1);
        Zo_SetProgressCallback(nullptr);
    }

private:
    uint16_t failAfter_ = 0;
};

// ---- The calls -------------------------------------------------------------

// badBitmap: whether RC_BAD_BITMAP may come (the operations of libqximg
// refuse 1 to 8 bits without a palette, as the twenty-six do).
void checkStatus(int rc, bool argumentsInRange, bool badBitmap) {
    if (progress.refused) {
        check(rc == progress.refuseValue, "a refusal was not returned as it is", rc);
        return;
    }
    check(rc == RC_SUCCESS || rc == RC_NO_MEMORY || rc == RC_BAD_PARAMETER || (badBitmap && rc == RC_BAD_BITMAP),
          "unexpected status", rc);
    if (argumentsInRange) check(rc != RC_BAD_PARAMETER, "arguments in range refused", rc);
}

void checkMeasure(const ZoSkewMeasure &m) {
    check(m.verdict == ZO_SKEW_LEVEL || m.verdict == ZO_SKEW_SKEWED || m.verdict == ZO_SKEW_NOT_TEXT,
          "verdict out of range", m.verdict);
    check(m.confidence >= 0 && m.confidence <= 1000, "confidence out of range", m.confidence);
    check(m.atLimit == 0 || m.atLimit == 1, "atLimit not 0 or 1", m.atLimit);
    check(m.coarseAngle >= -1020 && m.coarseAngle <= 1020, "coarse angle outside the search", m.coarseAngle);
    check(m.angle >= -1100 && m.angle <= 1100, "angle far outside the search", m.angle);
    if (m.verdict == ZO_SKEW_SKEWED) check(m.confidence >= ZO_SKEW_TEXT_CONFIDENCE, "skewed below the confidence", m.confidence);
    if (m.verdict == ZO_SKEW_LEVEL) check(m.angle > -ZO_SKEW_LEVEL_LIMIT && m.angle < ZO_SKEW_LEVEL_LIMIT, "level but turned", m.angle);
}

// The luminance (2R + 5G + B + 4) / 8 pixel (x, y) of a snapshot shows: the
// palette entry for 1 to 8 bits (black from ColorCount on), the bytes in
// their colour order for 24 and 32 bits. -1 for 16 bits (not modelled).
int32_t luminanceOf(const Snapshot &s, int32_t x, int32_t y) {
    const uint32_t v = s.pixels.at(x, y);
    uint32_t r = 0, g = 0, b = 0;
    if (s.pixels.bits <= 8) {
        if (v >= s.descriptor.ColorCount) return 0;
        b = s.palette[v * 4];
        g = s.palette[v * 4 + 1];
        r = s.palette[v * 4 + 2];
    } else if (s.pixels.bits >= 24) {
        const uint32_t first = v & 0xFF, third = (v >> 16) & 0xFF;
        g = (v >> 8) & 0xFF;
        r = s.descriptor.ColorOrder == ZO_ORDER_BGR ? third : first;
        b = s.descriptor.ColorOrder == ZO_ORDER_BGR ? first : third;
    } else {
        return -1;
    }
    return static_cast<int32_t>((2 * r + 5 * g + b + 4) / 8);
}

bool isBlackWhitePalette(const BitmapDescriptor &d) {
    uint8_t e[8] = {};
    if (Zo_ReadBitmapColors(&d, 0, 2, e) != 2) return false;
    return e[0] == 0 && e[1] == 0 && e[2] == 0 && e[4] == 255 && e[5] == 255 && e[6] == 255;
}

// False when the callback discarded the bitmap (the sequence ends there).
bool runCall(ByteReader &in, BitmapDescriptor &d) {
    currentFunction = in.u8() % kFunctions;
    CallSettings settings(in, d);
    const Snapshot before = snapshotOf(d);
    const bool noPalette = d.BitsPerPixel <= 8 && d.Palette == 0 && currentFunction <= 6;
    const bool optionBit = (in.u8() & 1) != 0;
    int rc = RC_SUCCESS;
    bool reads = false, keepsOnFailure = false, inRange = false;
    switch (currentFunction) {
    case 0: {  // measure: reads only
        const uint32_t flags = in.arg();
        ZoSkewMeasure m{};
        m.verdict = -7;
        settings.arm();
        rc = Zo_MeasureSkew(&d, optionBit ? nullptr : &m, flags);
        reads = true;
        inRange = !optionBit && (flags & ~ZO_SKEW_FINE) == 0;
        if (rc == RC_SUCCESS && !optionBit) checkMeasure(m);
        if (rc != RC_SUCCESS) check(m.verdict == -7, "result written on failure", rc);
        break;
    }
    case 1: {
        const uint32_t flags = in.arg(), fillColour = in.arg();
        ZoSkewMeasure m{};
        settings.arm();
        rc = Zo_StraightenBitmap(&d, optionBit ? nullptr : &m, flags, fillColour);
        inRange = (flags & ~7u) == 0 && fillColour <= 0xFFFFFFu;
        if (rc == RC_SUCCESS) {
            if (!optionBit) checkMeasure(m);
            check(d.Width == before.pixels.width && d.Height == before.pixels.height &&
                      d.BitsPerPixel == before.pixels.bits,
                  "straightening changed the shape", rc);
        }
        break;
    }
    case 2: {
        const int32_t method = static_cast<int32_t>(in.arg()), level = static_cast<int32_t>(in.arg());
        const int32_t window = static_cast<int32_t>(in.arg()), k = static_cast<int32_t>(in.arg());
        settings.arm();
        rc = Zo_BinarizeBitmap(&d, method, level, window, k);
        keepsOnFailure = true;
        inRange = (method == ZO_BINARIZE_LEVEL && level >= 0 && level <= 255) || method == ZO_BINARIZE_OTSU ||
                  (method == ZO_BINARIZE_SAUVOLA && window >= 3 && window <= 4095 && window % 2 == 1 &&
                   window <= d.Width && window <= d.Height && k >= 1 && k <= 1000);
        if (rc == RC_SUCCESS) {
            check(d.BitsPerPixel == 1 && d.Width == before.pixels.width && d.Height == before.pixels.height &&
                      d.RowDirection == before.descriptor.RowDirection && d.Region == 0,
                  "binarized bitmap of the wrong shape", rc);
            check(isBlackWhitePalette(d), "binarized palette not black, white", rc);
            if (method == ZO_BINARIZE_LEVEL && before.descriptor.Region == 0 && before.pixels.bits != 16) {
                const Pixels after = pixelsOf(d);
                for (int32_t y = 0; y < d.Height; ++y)
                    for (int32_t x = 0; x < d.Width; ++x)
                        check(after.at(x, y) == (luminanceOf(before, x, y) <= level ? 0u : 1u),
                              "a pixel binarized against its luminance", luminanceOf(before, x, y));
            }
        }
        break;
    }
    case 3: {
        int32_t level = -1;
        settings.arm();
        rc = Zo_OtsuLevel(&d, optionBit ? nullptr : &level);
        reads = true;
        inRange = !optionBit;
        if (rc == RC_SUCCESS) check(level >= 0 && level <= 255, "Otsu level out of range", level);
        break;
    }
    case 4: {
        ZoRect r{};
        const uint8_t form = in.u8() % 3;
        if (form == 0) {
            r.left = in.u8() % d.Width;
            r.top = in.u8() % d.Height;
            r.right = r.left + 1 + in.u8() % (d.Width - r.left);
            r.bottom = r.top + 1 + in.u8() % (d.Height - r.top);
        } else {
            r = {in.i16(), in.i16(), in.i16(), in.i16()};
        }
        settings.arm();
        rc = Zo_CropBitmap(&d, form == 2 ? nullptr : &r);
        keepsOnFailure = true;
        inRange = form == 0;
        if (rc == RC_SUCCESS) {
            check(form != 2, "a null rectangle cropped", rc);
            check(r.left >= 0 && r.top >= 0 && r.right <= before.pixels.width && r.bottom <= before.pixels.height &&
                      r.left < r.right && r.top < r.bottom,
                  "cropped to a rectangle outside the bitmap", rc);
            check(d.Region == 0 && d.RowDirection == before.descriptor.RowDirection, "crop kept the region or changed the row order", rc);
            check(pixelsOf(d) == cropped(before.pixels, r), "cropped pixels are not the rectangle's", rc);
        }
        break;
    }
    case 5: {
        const int32_t tolerance = static_cast<int32_t>(in.arg());
        ZoRect b{-1, -1, -1, -1};
        settings.arm();
        rc = Zo_GetContentBounds(&d, tolerance, optionBit ? nullptr : &b);
        reads = true;
        inRange = !optionBit && tolerance >= 0 && tolerance <= 255;
        if (rc == RC_SUCCESS && !optionBit) {
            const bool none = b.left == 0 && b.top == 0 && b.right == 0 && b.bottom == 0;
            check(none || (b.left >= 0 && b.left < b.right && b.right <= d.Width && b.top >= 0 &&
                           b.top < b.bottom && b.bottom <= d.Height),
                  "content bounds outside the bitmap", rc);
        }
        break;
    }
    case 6: {
        const int32_t level = static_cast<int32_t>(in.arg()), limit = static_cast<int32_t>(in.arg());
        uint64_t found = ~uint64_t{0};
        settings.arm();
        rc = Zo_RemovePageBorder(&d, level, limit, optionBit ? nullptr : &found);
        inRange = level >= 1 && level <= 255 && limit >= 0 && limit <= 1000;
        if (rc == RC_SUCCESS) {
            check(d.Width == before.pixels.width && d.Height == before.pixels.height && d.BitsPerPixel == before.pixels.bits,
                  "border removal changed the shape", rc);
            if (!optionBit) {
                const uint64_t area = uint64_t(d.Width) * uint64_t(d.Height);
                check(found <= area, "more border pixels than pixels", rc);
                if (found == 0 || found * 1000 > uint64_t(limit) * area)
                    check(pixelsOf(d) == before.pixels, "pixels changed though no border was taken", rc);
            }
        }
        break;
    }
    case 7: {
        const int32_t quarters = static_cast<int32_t>(in.arg());
        settings.arm();
        rc = Zo_TurnBitmapQuarters(&d, quarters);
        keepsOnFailure = true;
        inRange = true;
        if (rc == RC_SUCCESS) {
            check(pixelsOf(d) == turned(before.pixels, quarters), "turned pixels are not the model's", rc);
            if (quarters % 4 == 0) {
                if (!progress.acted)
                    check(std::memcmp(&d, &before.descriptor, sizeof d) == 0, "a turn by nothing changed the descriptor", rc);
            } else {
                check(d.Region == 0, "the region outlived a turn", rc);
            }
        }
        break;
    }
    default: {
        const int32_t axis = optionBit ? static_cast<int32_t>(in.arg()) : 1 + (in.u8() & 1);
        settings.arm();
        rc = Zo_FlipBitmap(&d, axis);
        keepsOnFailure = true;
        inRange = axis == ZO_FLIP_HORIZONTAL || axis == ZO_FLIP_VERTICAL;
        if (rc == RC_SUCCESS) {
            check(inRange, "an unknown axis flipped", axis);
            check(pixelsOf(d) == flipped(before.pixels, axis), "flipped pixels are not the model's", rc);
            check(d.Region == 0, "the region outlived a flip", rc);
        }
        break;
    }
    }
    Zo_FailAllocationsAfter(-1);
    if (std::getenv("QXFUZZ_TRACE") != nullptr)
        std::fprintf(stderr, "fuzz_cleanup: %s on %d x %d, %d bits%s: status %d, %d progress reports%s\n",
                     kNames[currentFunction], before.pixels.width, before.pixels.height, before.pixels.bits,
                     before.descriptor.Region != 0 ? ", a region" : "", rc, progress.calls,
                     progress.refused ? " (refused)" : progress.acted ? kActed[progress.action] : "");
    if (progress.acted && (progress.action == Discard || progress.action == DiscardAndMake)) {
        check(rc == RC_BAD_BITMAP, "a call whose bitmap was discarded did not stop with RC_BAD_BITMAP", rc);
        if (progress.made) {
            check(d.Width == 5 && d.Height == 3 && d.BitsPerPixel == 24 && Zo_CheckBitmap(&d) == RC_SUCCESS,
                  "the bitmap made in the callback was not left as made", rc);
        } else {
            check(!(d.Flags & ZO_FLAG_ALLOCATED), "a bitmap was put into the discarded descriptor", rc);
        }
        check(Zo_GetBitmapLockCount(&d) == 0, "a lock was left held", rc);
        return false;
    }
    check(d.Flags & ZO_FLAG_ALLOCATED, "the bitmap is gone", rc);
    check(Zo_CheckBitmap(&d) == RC_SUCCESS, "the bitmap is no longer sound", rc);
    check(Zo_GetBitmapLockCount(&d) == 0, "a lock was left held", rc);
    checkStatus(rc, inRange, noPalette);
    const bool regionFreed = progress.acted && progress.action == FreeRegion;
    if (!regionFreed && (reads || (keepsOnFailure && rc != RC_SUCCESS)))
        check(sameBitmap(before, d), reads ? "a call that reads changed the bitmap" : "a failed call changed the bitmap", rc);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int64_t blocks = Zo_GetLiveBlockCount(), objects = Zo_GetLiveObjectCount();
    // One, two or three threads by the input's length (every input keeps
    // its meaning); bands of two rows even on small bitmaps.
    Zo_SetBandFloor(0, 2);
    Zo_SetThreadCount(static_cast<int32_t>(1 + size % 3));
    {
        ByteReader in(data, size);
        const int calls = in.u8() % 3 + 1;
        OwnedBitmap bitmap;
        if (!makeBitmap(in, bitmap)) return 0;
        setRegion(in, bitmap.d);
        for (int i = 0; i < calls && runCall(in, bitmap.d); ++i) {
        }
    }
    if (Zo_GetLiveBlockCount() != blocks || Zo_GetLiveObjectCount() != objects) {
        std::fprintf(stderr, "fuzz_cleanup: blocks or objects left (%lld -> %lld, %lld -> %lld)\n",
                     static_cast<long long>(blocks), static_cast<long long>(Zo_GetLiveBlockCount()),
                     static_cast<long long>(objects), static_cast<long long>(Zo_GetLiveObjectCount()));
        std::abort();
    }
    return 0;
}
