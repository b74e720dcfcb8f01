// Column histograms for the median of large windows. Per row: one removal and
// one addition per byte column; per pixel: a 16-bin coarse update, a coarse
// scan and a lazily refreshed 16-bin fine segment. Counter widths follow the
// side so that every count, up to N², is held exactly.
#include "neighbourhood/median_histograms.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

namespace qx {
namespace {

constexpr int Bins = 256, Segment = 16, Segments = Bins / Segment;

// Operations on one 16-counter segment: column counters (Col) added into
// window counters (Ker), held in memory or in a value (Acc) that can live in
// registers, and the search for the bin where the running count reaches a rank.
template <class Col, class Ker>
struct SegmentOps {
    struct Acc {
        Ker v[Segment];
    };
    static Acc load(const Ker *p) {
        Acc a;
        std::memcpy(a.v, p, sizeof a.v);
        return a;
    }
    static void store(Ker *p, const Acc &a) { std::memcpy(p, a.v, sizeof a.v); }
    static void add(Ker *dst, const Col *src) {
        for (int i = 0; i < Segment; ++i) dst[i] = static_cast<Ker>(dst[i] + src[i]);
    }
    static void addScaled(Ker *dst, const Col *src, Ker scale) {
        for (int i = 0; i < Segment; ++i) dst[i] = static_cast<Ker>(dst[i] + scale * src[i]);
    }
    static void move(Acc &a, const Col *plus, const Col *minus) {
        for (int i = 0; i < Segment; ++i) a.v[i] = static_cast<Ker>(a.v[i] + plus[i] - minus[i]);
    }
    // The first bin i at which below + a[0] + ... + a[i] >= rank; below
    // becomes the count before bin i. The segment must reach the rank.
    static int find(const Acc &a, Ker &below, Ker rank) {
        int i = 0;
        while (static_cast<Ker>(below + a.v[i]) < rank) below = static_cast<Ker>(below + a.v[i++]);
        return i;
    }
};

// Sides up to 255: 8-bit column counters, 16-bit window counters in two SSE2
// vectors; the search is a prefix sum, one compare and one mask.
template <>
struct SegmentOps<uint8_t, uint16_t> {
    struct Acc {
        __m128i lo, hi;
    };
    static __m128i bytes(const uint8_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    static Acc load(const uint16_t *p) {
        const __m128i *v = reinterpret_cast<const __m128i *>(p);
        return {_mm_loadu_si128(v), _mm_loadu_si128(v + 1)};
    }
    static void store(uint16_t *p, const Acc &a) {
        __m128i *v = reinterpret_cast<__m128i *>(p);
        _mm_storeu_si128(v, a.lo);
        _mm_storeu_si128(v + 1, a.hi);
    }
    static void add(uint16_t *dst, const uint8_t *src) {
        const __m128i z = _mm_setzero_si128(), s = bytes(src);
        Acc a = load(dst);
        store(dst, {_mm_add_epi16(a.lo, _mm_unpacklo_epi8(s, z)),
                    _mm_add_epi16(a.hi, _mm_unpackhi_epi8(s, z))});
    }
    static void addScaled(uint16_t *dst, const uint8_t *src, uint16_t scale) {
        const __m128i z = _mm_setzero_si128(), k = _mm_set1_epi16(static_cast<short>(scale)),
                      s = bytes(src);
        Acc a = load(dst);
        store(dst, {_mm_add_epi16(a.lo, _mm_mullo_epi16(_mm_unpacklo_epi8(s, z), k)),
                    _mm_add_epi16(a.hi, _mm_mullo_epi16(_mm_unpackhi_epi8(s, z), k))});
    }
    static void move(Acc &a, const uint8_t *plus, const uint8_t *minus) {
        const __m128i z = _mm_setzero_si128(), p = bytes(plus), m = bytes(minus);
        a.lo = _mm_sub_epi16(_mm_add_epi16(a.lo, _mm_unpacklo_epi8(p, z)), _mm_unpacklo_epi8(m, z));
        a.hi = _mm_sub_epi16(_mm_add_epi16(a.hi, _mm_unpackhi_epi8(p, z)), _mm_unpackhi_epi8(m, z));
    }
    static int find(const Acc &a, uint16_t &below, uint16_t rank) {
        __m128i lo = a.lo, hi = a.hi;
        lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 2));
        hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 2));
        lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 4));
        hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 4));
        lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 8));
        hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 8));
        const __m128i base = _mm_set1_epi16(static_cast<short>(below));
        const __m128i last = _mm_shufflehi_epi16(lo, 0xFF);
        lo = _mm_add_epi16(lo, base);
        hi = _mm_add_epi16(_mm_add_epi16(hi, base), _mm_unpackhi_epi64(last, last));
        // Bins whose running count reaches the rank: rank - count saturates to 0.
        const __m128i r = _mm_set1_epi16(static_cast<short>(rank)), z = _mm_setzero_si128();
        const __m128i reached = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_subs_epu16(r, lo), z),
                                                _mm_cmpeq_epi16(_mm_subs_epu16(r, hi), z));
        const int i = __builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(reached)));
        alignas(16) uint16_t running[Segment + 1];
        running[0] = below;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(running + 1), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(running + 1) + 1, hi);
        below = running[i];
        return i;
    }
};

template <class Col, class Ker>
struct Engine {
    Col *fine;        // [bytes][256]
    Col *coarse;      // [bytes][16]
    uint8_t *window;  // per channel: fine[256] (Ker), stamps[16] (int32)
    int32_t width;
    int b;
    int64_t side, h;

    using Ops = SegmentOps<Col, Ker>;
    using Acc = typename Ops::Acc;

    size_t bytes() const { return static_cast<size_t>(width) * static_cast<size_t>(b); }

    void add(const uint8_t *row, uint32_t count) {
        const Col weight = static_cast<Col>(count);
        const size_t n = bytes();
        for (size_t j = 0; j < n; ++j) {
            const unsigned v = row[j];
            fine[j * Bins + v] = static_cast<Col>(fine[j * Bins + v] + weight);
            coarse[j * Segment + (v >> 4)] =
                static_cast<Col>(coarse[j * Segment + (v >> 4)] + weight);
        }
    }

    void remove(const uint8_t *row) {
        const size_t n = bytes();
        for (size_t j = 0; j < n; ++j) {
            const unsigned v = row[j];
            fine[j * Bins + v] = static_cast<Col>(fine[j * Bins + v] - 1);
            coarse[j * Segment + (v >> 4)] = static_cast<Col>(coarse[j * Segment + (v >> 4)] - 1);
        }
    }

    // dst = the window of pixel x summed from the columns' segments at
    // `offset` within each column's block of `stride` counters; the columns
    // beyond the edges count on the edge column.
    void windowSegment(Ker *dst, const Col *base, size_t stride, size_t offset, int c,
                       int64_t x) const {
        std::fill(dst, dst + Segment, Ker(0));
        const int64_t first = x - h, last = x + side - 1 - h;
        const int64_t lo = std::max<int64_t>(first, 0), hi = std::min<int64_t>(last, width - 1);
        auto column = [&](int64_t col) {
            return base +
                   (static_cast<size_t>(col) * static_cast<size_t>(b) + static_cast<size_t>(c)) *
                       stride +
                   offset;
        };
        for (int64_t col = lo; col <= hi; ++col) Ops::add(dst, column(col));
        if (lo > first) Ops::addScaled(dst, column(lo), static_cast<Ker>(lo - first));
        if (last > hi) Ops::addScaled(dst, column(hi), static_cast<Ker>(last - hi));
    }

    void filterChannel(uint8_t *out, int c) const {
        const size_t perChannel = Bins * sizeof(Ker) + Segments * sizeof(int32_t);
        Ker *wf = reinterpret_cast<Ker *>(window + static_cast<size_t>(c) * perChannel);
        int32_t *stamp = reinterpret_cast<int32_t *>(wf + Bins);
        const Ker rank = static_cast<Ker>((side * side + 1) / 2);
        const size_t stride = static_cast<size_t>(b), channel = static_cast<size_t>(c);
        const Col *fineColumns = fine + channel * Bins, *coarseColumns = coarse + channel * Segment;
        const int64_t reach = side - 1 - h, right = width - 1;

        Ker start[Segment];
        windowSegment(start, coarse, Segment, 0, c, 0);
        Acc wc = Ops::load(start);
        // A stamp is the column at which a fine segment was last brought up
        // to date; none is current at the start of a row.
        std::fill(stamp, stamp + Segments, -(int32_t(1) << 30));
        int64_t in = 0, gone = 0;
        for (int32_t x = 0; x < width; ++x) {
            if (x > 0) {
                // The window gains column x + reach and loses x - 1 - h, both
                // held inside the row (equal columns cancel).
                in = std::min<int64_t>(x + reach, right);
                gone = std::max<int64_t>(x - 1 - h, 0);
                Ops::move(wc, coarseColumns + static_cast<size_t>(in) * stride * Segment,
                          coarseColumns + static_cast<size_t>(gone) * stride * Segment);
            }
            Ker below = 0;
            const int q = Ops::find(wc, below, rank);

            Ker *f = wf + q * Segment;
            const size_t segment = static_cast<size_t>(q) * Segment;
            const int32_t since = stamp[q];
            Acc a;
            if (since == x - 1) {
                a = Ops::load(f);
                Ops::move(a, fineColumns + static_cast<size_t>(in) * stride * Bins + segment,
                          fineColumns + static_cast<size_t>(gone) * stride * Bins + segment);
            } else if (x - since <
                       std::min<int64_t>(x + reach, right) - std::max<int64_t>(x - h, 0) + 1) {
                a = Ops::load(f);
                for (int64_t t = since + 1; t <= x; ++t) {
                    const int64_t tin = std::min<int64_t>(t + reach, right),
                                  tgone = std::max<int64_t>(t - 1 - h, 0);
                    Ops::move(a, fineColumns + static_cast<size_t>(tin) * stride * Bins + segment,
                              fineColumns + static_cast<size_t>(tgone) * stride * Bins + segment);
                }
            } else {
                windowSegment(f, fine, Bins, segment, c, x);
                a = Ops::load(f);
            }
            Ops::store(f, a);
            stamp[q] = x;
            const int v = Ops::find(a, below, rank);
            out[static_cast<size_t>(x) * stride + channel] = static_cast<uint8_t>(q * Segment + v);
        }
    }

    void filter(uint8_t *out) const {
        for (int c = 0; c < b; ++c) filterChannel(out, c);
    }
};

}  // namespace

template <class F>
void MedianHistograms::visit(F &&f) {
    const int64_t h = (side_ - 1) / 2;
    switch (counters_) {
        case Width::Narrow: {
            Engine<uint8_t, uint16_t> e{
                fine_.get<uint8_t>(), coarse_.get<uint8_t>(), window_.get(), width_, b_, side_, h};
            f(e);
        } break;
        case Width::Middle: {
            Engine<uint16_t, uint32_t> e{fine_.get<uint16_t>(),
                                         coarse_.get<uint16_t>(),
                                         window_.get(),
                                         width_,
                                         b_,
                                         side_,
                                         h};
            f(e);
        } break;
        case Width::Wide: {
            Engine<uint32_t, uint64_t> e{fine_.get<uint32_t>(),
                                         coarse_.get<uint32_t>(),
                                         window_.get(),
                                         width_,
                                         b_,
                                         side_,
                                         h};
            f(e);
        } break;
    }
}

int MedianHistograms::allocate(int32_t width, int bytesPerPixel, int32_t side) {
    width_ = width;
    b_ = bytesPerPixel;
    side_ = side;
    // Column counts reach N, window counts N².
    size_t col = 4, ker = 8;
    if (side <= 255) {
        counters_ = Width::Narrow;
        col = 1;
        ker = 2;
    } else if (side <= 65535) {
        counters_ = Width::Middle;
        col = 2;
        ker = 4;
    } else {
        counters_ = Width::Wide;
    }
    size_t columns = 0, fineCount = 0, coarseCount = 0;
    if (width <= 0 || !mulSize(static_cast<size_t>(width), static_cast<size_t>(b_), columns) ||
        !mulSize(columns, Bins, fineCount) || !mulSize(columns, Segment, coarseCount))
        return RC_NO_MEMORY;
    fine_ = KernelBlock::array(fineCount, col, ZO_MEMORY_ZEROED);
    if (!fine_) return RC_NO_MEMORY;
    coarse_ = KernelBlock::array(coarseCount, col, ZO_MEMORY_ZEROED);
    if (!coarse_) return RC_NO_MEMORY;
    const size_t perChannel = Bins * ker + Segments * sizeof(int32_t);
    window_ = KernelBlock::array(static_cast<size_t>(b_), perChannel);
    if (!window_) return RC_NO_MEMORY;
    return RC_SUCCESS;
}

void MedianHistograms::addRow(const uint8_t *row, uint32_t weight) {
    visit([&](auto &e) { e.add(row, weight); });
}

void MedianHistograms::removeRow(const uint8_t *row) {
    visit([&](auto &e) { e.remove(row); });
}

void MedianHistograms::filterRow(uint8_t *out) {
    visit([&](auto &e) { e.filter(out); });
}

}  // namespace qx
