// Span writes: bit-exact at every packed depth (neighbours in shared bytes
// kept), whole pixels at 16 and 24 bits, colour bytes only at 32 bits,
// clipping, and the fast kernel against its per-pixel reference on random
// rows of awkward widths.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "qxtest.h"
#include "reference/span_write_plain.h"
#include "span_write.h"

namespace {

// 32 bits are handled apart because shifting a 32-bit one by 32 is undefined.
uint32_t pixelMask(int32_t bits) {
    return bits >= 32 ? 0xFFFFFFFFu : (1u << (bits == 16 ? 16 : bits)) - 1;
}

// Buffer pixel i of a row buffer, in the stored layout (packed from bit 0).
uint32_t bufferPixel(const std::vector<uint8_t> &buf, int64_t i, int32_t bits) {
    // Above 8 bits the lowest byte comes first, so bytes 1, 2, 3 make 0x030201.
    if (bits > 8) {
        uint32_t v = 0;
        for (int b = bits / 8 - 1; b >= 0; --b) v = (v << 8) | buf[i * (bits / 8) + b];
        return v;
    }
    // Up to 8 bits the pixel is gathered one bit at a time, highest bit first, so it may cross a
    // byte: pixel 2 at 3 bits is bits 6, 7 and 8.
    uint32_t v = 0;
    for (int b = 0; b < bits; ++b) {
        const int64_t bit = i * bits + b;
        v = (v << 1) | ((buf[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    return v;
}

// What the stored pixel becomes when a written buffer pixel lands on it.
uint32_t landed(uint32_t before, uint32_t written, int32_t bits) {
    // At 32 bits 0x04030201 landing on 0xAB000000 gives 0xAB030201; at other depths the old value
    // is lost entirely.
    return bits == 32 ? (before & 0xFF000000u) | (written & 0x00FFFFFFu) : written;
}

// One write to try: x is the column where buffer pixel 0 lands, and spans holds pairs of start and
// exclusive end counted from that pixel, not from the row's left edge.
struct Scene {
    int32_t bits, width, x;
    std::vector<int32_t> spans;
};

// Writes through the kernel and compares every stored pixel with a model
// built from qxtest's own pixel access.
void checkScene(const Scene &s, std::mt19937 &rng) {
    // Two rows, so that row 0 can show whether a write to row 1 strays. Packed depths also get a
    // gray palette.
    qxtest::Bitmap b(s.width, 2, s.bits, 1, s.bits <= 8 ? qxtest::grayRampEntries(s.bits)
                                                       : std::vector<uint8_t>{});
    const uint32_t mask = pixelMask(s.bits);
    b.fillWith([&](int32_t, int32_t) { return static_cast<uint32_t>(rng()) & mask; });
    std::vector<uint32_t> before(s.width);
    for (int32_t c = 0; c < s.width; ++c) before[c] = b.get(c, 1);
    const auto row0 = b.row(0);
    // Sized at four bytes for each pixel, the widest depth. The eight spare pixels cover a
    // negative x: at -4 the last column takes buffer pixel width + 3.
    std::vector<uint8_t> buf((static_cast<size_t>(s.width) + 8) * 4);
    for (auto &v : buf) v = static_cast<uint8_t>(rng());

    ASSERT_EQ(Zo_WriteRegionRowSpans(b.desc(), buf.data(), 1, s.x, s.spans.data(),
                                     static_cast<uint32_t>(s.spans.size())),
              RC_SUCCESS);
    // The model starts from the old pixels, so columns outside the spans are checked as unchanged.
    std::vector<uint32_t> want = before;
    // Needs both ends of a pair, so a trailing odd value is left out here as well.
    for (size_t k = 0; k + 1 < s.spans.size(); k += 2) {
        for (int64_t i = s.spans[k]; i < s.spans[k + 1]; ++i) {
            const int64_t c = s.x + i;
            // Clips in both places, before the buffer's start and outside the row. With x = -3 and
            // span 0..6, buffer pixels 3 to 5 land on columns 0 to 2 and the first three are
            // dropped.
            if (i < 0 || c < 0 || c >= s.width) continue;
            want[c] = landed(before[c], bufferPixel(buf, i, s.bits), s.bits);
        }
    }
    for (int32_t c = 0; c < s.width; ++c) {
        ASSERT_EQ(b.get(c, 1), want[c]) << "bits " << s.bits << " width " << s.width << " x "
                                        << s.x << " column " << c;
    }
    EXPECT_EQ(b.row(0), row0) << "other rows untouched";
}

TEST(KernelSpanWrite, OneBitSpanFromColumn13KeepsPixels8To12) {
    qxtest::Bitmap b(40, 1, 1, 1, qxtest::grayRampEntries(1));
    b.fill(1);
    // Buffer starts at column 8 (an aligned left edge); spans relative to it.
    const std::vector<uint8_t> buf(5, 0x00);
    const int32_t spans[2] = {5, 20};  // columns 13..27
    ASSERT_EQ(Zo_WriteRegionRowSpans(b.desc(), buf.data(), 0, 8, spans, 2), RC_SUCCESS);
    for (int32_t c = 0; c < 40; ++c) EXPECT_EQ(b.get(c, 0), c >= 13 && c < 28 ? 0u : 1u) << c;
    EXPECT_EQ(b.row(0)[1], 0xF8);  // columns 8..12 set, 13..15 cleared
}

TEST(KernelSpanWrite, ThirtyTwoBitsKeepTheFourthByte) {
    qxtest::Bitmap b(3, 1, 32);
    // The fourth byte starts as 0xAB, while the buffer offers 4, 8 and 12 for it; none of those
    // may arrive.
    b.fill(0xAB000000u);
    const uint8_t buf[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const int32_t spans[2] = {0, 3};
    ASSERT_EQ(Zo_WriteRegionRowSpans(b.desc(), buf, 0, 0, spans, 2), RC_SUCCESS);
    EXPECT_EQ(b.get(0, 0), 0xAB030201u);
    EXPECT_EQ(b.get(1, 0), 0xAB070605u);
    EXPECT_EQ(b.get(2, 0), 0xAB0B0A09u);
}

TEST(KernelSpanWrite, SpanTablesAtEveryDepth) {
    // A fixed seed gives the same pixels on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    // The leading 0 is filled in with the depth by the loop below. Width 29 ends inside a byte at
    // 1 to 7 bits, so the last byte is shared with padding. At x = 13 the span 0..30 is cut after
    // 16 pixels, and at x = 30 nothing lands.
    const std::vector<Scene> shapes = {
        {0, 29, 0, {0, 29}},           {0, 29, 0, {3, 4, 9, 17, 20, 21}},
        {0, 29, 8, {0, 3, 5, 21}},     {0, 29, 0, {}},
        {0, 29, 0, {-5, 2, 27, 40}},   {0, 29, 0, {4, 9, 11}},  // odd value ignored
        {0, 29, -3, {0, 6}},           {0, 29, 13, {0, 30}},
        {0, 29, 3, {1, 2, 7, 13}},     {0, 29, 30, {0, 4}},
        {0, 29, 0, {5, 5, 9, 7}},      // empty and reversed spans do nothing
    };
    for (int32_t bits : {1, 2, 3, 4, 5, 6, 7, 8, 16, 24, 32}) {
        for (Scene s : shapes) {
            s.bits = bits;
            checkScene(s, rng);
        }
    }
}

TEST(KernelSpanWrite, RandomSpansMatchThePerPixelModel) {
    std::mt19937 rng(11);
    for (int32_t bits : {1, 2, 3, 4, 5, 6, 7, 8, 16, 24, 32}) {
        for (int trial = 0; trial < 40; ++trial) {
            Scene s{bits, 1 + static_cast<int32_t>(rng() % 70), 0, {}};
            // Ranges from -4 to 15, which stays within the spare pixels of checkScene's buffer.
            s.x = static_cast<int32_t>(rng() % 20) - 4;
            int32_t at = static_cast<int32_t>(rng() % 5);
            // Spans come in rising order without overlap, at most six of them. A gap of 0 makes
            // two spans touch, and the last may run past the right edge.
            while (at < s.width + 4 && s.spans.size() < 12) {
                const int32_t len = 1 + static_cast<int32_t>(rng() % 17);
                s.spans.push_back(at);
                s.spans.push_back(at + len);
                at += len + static_cast<int32_t>(rng() % 9);
            }
            checkScene(s, rng);
        }
    }
}

// The fast kernel against its reference form directly, with guard bytes
// around the row proving that nothing outside the touched bytes is written.
TEST(KernelSpanWrite, FastKernelMatchesReference) {
    std::mt19937 rng(3);
    for (int32_t bits : {1, 2, 3, 4, 5, 6, 7, 8, 16, 24, 32}) {
        for (int trial = 0; trial < 200; ++trial) {
            const int32_t width = 1 + static_cast<int32_t>(rng() % 100);
            // The bare length of the row without padding, so the first guard byte follows directly
            // after its last used byte.
            const size_t rowBytes = (static_cast<size_t>(width) * bits + 7) / 8;
            std::vector<uint8_t> a(rowBytes + 16), buf(rowBytes + 16);
            for (auto &v : a) v = static_cast<uint8_t>(rng());
            for (auto &v : buf) v = static_cast<uint8_t>(rng());
            // Both forms start from the same bytes, guards included, so comparing the whole
            // vectors also compares what lies around the row.
            std::vector<uint8_t> r = a;
            const int32_t x = static_cast<int32_t>(rng() % (width + 3)) - 2;
            std::vector<int32_t> spans;
            for (int k = static_cast<int>(rng() % 6); k > 0; --k) {
                // Unlike the scenes above, these spans may overlap, come in any order or be empty,
                // and they start between -2 and width + 1. Both forms must agree on all of that.
                const int32_t s = static_cast<int32_t>(rng() % (width + 4)) - 2;
                spans.push_back(s);
                spans.push_back(s + static_cast<int32_t>(rng() % 40));
            }
            const uint32_t n = static_cast<uint32_t>(spans.size());
            // The row begins 8 bytes in, which leaves 8 guard bytes on each side.
            qxk::writeSpans({a.data() + 8, width, bits}, buf.data(), x, spans.data(), n);
            qxk::writeSpansReference({r.data() + 8, width, bits}, buf.data(), x, spans.data(), n);
            ASSERT_EQ(a, r) << "bits " << bits << " width " << width << " x " << x;
        }
    }
}

TEST(KernelSpanWrite, CopyBitsAtEveryAlignment) {
    std::mt19937 rng(5);
    for (uint64_t db = 0; db < 16; ++db) {
        for (uint64_t sb = 0; sb < 16; ++sb) {
            // Offsets up to 15 and lengths up to 39 reach bit 53 at most, well inside the 96 bits
            // of each buffer. Length 0 must change nothing.
            for (uint64_t n = 0; n < 40; ++n) {
                std::vector<uint8_t> dst(12), src(12);
                for (auto &v : dst) v = static_cast<uint8_t>(rng());
                for (auto &v : src) v = static_cast<uint8_t>(rng());
                std::vector<uint8_t> want = dst;
                for (uint64_t i = 0; i < n; ++i) {
                    const uint64_t s = sb + i, d = db + i;
                    // Bit 0 is the highest bit of byte 0, so position 13 is mask 0x04 in byte 1.
                    const int bit = (src[s >> 3] >> (7 - (s & 7))) & 1;
                    const uint8_t m = static_cast<uint8_t>(0x80u >> (d & 7));
                    want[d >> 3] = static_cast<uint8_t>(bit ? want[d >> 3] | m : want[d >> 3] & ~m);
                }
                qxk::copyBits(dst.data(), db, src.data(), sb, n);
                // All 12 bytes are compared, so bits before and after the copied run must be as
                // they were.
                ASSERT_EQ(dst, want) << db << " " << sb << " " << n;
            }
        }
    }
}

}  // namespace
