// Selection networks for the median of small windows, built at compile time:
// Batcher's odd-even merge sort on N² wires (padded to a power of two with
// wires that hold the maximum and so drop out), then every compare whose
// result cannot reach the k-th wire removed. Hot loop: the surviving min/max
// operations on byte vectors (about 200 for N = 5), 32 bytes per step with AVX2.
#include "neighbourhood/median_network.h"

#include <array>
#include <cstring>
#include <utility>

#include "qx_isa.h"

namespace qx {
namespace {

enum Keep : uint8_t { Both, LowOnly, HighOnly };

struct Compare {
    Keep keep;
    uint8_t low, high;  // the low wire receives the minimum, the high one the maximum
};

// Batcher's odd-even merge sort on p wires (p a power of two), in order.
template <class F>
constexpr void batcher(int p, F &&emit) {
    for (int run = 1; run < p; run *= 2)
        for (int k = run; k >= 1; k /= 2)
            for (int j = k % run; j + k < p; j += 2 * k)
                for (int i = 0; i < k && i + j + k < p; ++i)
                    if ((i + j) / (run * 2) == (i + j + k) / (run * 2)) emit(i + j, i + j + k);
}

// The compares that select the k-th smallest of n inputs, and the wire
// that holds it at the end. Count first (Fill false), then fill.
struct Plan {
    int count = 0;
    int result = 0;
};

template <int n, bool Fill, size_t Size>
constexpr Plan plan(std::array<Compare, Size> *out) {
    int p = 1;
    while (p < n) p *= 2;
    // Which input each wire holds (-1: a maximum pad); pads never move a value
    // down, so a compare with a pad above is nothing and one below is a swap.
    std::array<int, 64> holds{};
    for (int w = 0; w < p; ++w) holds[w] = w < n ? w : -1;
    std::array<Compare, 1024> all{};
    int total = 0;
    batcher(p, [&](int a, int b) {
        if (holds[b] < 0) return;
        if (holds[a] < 0) {
            std::swap(holds[a], holds[b]);
            return;
        }
        all[total++] =
            Compare{Both, static_cast<uint8_t>(holds[a]), static_cast<uint8_t>(holds[b])};
    });
    const int k = (n + 1) / 2;
    const int result = holds[k - 1];
    // Backwards: keep only compares one of whose outputs is still needed.
    std::array<bool, 64> live{};
    live[result] = true;
    std::array<Compare, 1024> kept{};
    int count = 0;
    for (int i = total - 1; i >= 0; --i) {
        Compare c = all[i];
        const bool low = live[c.low], high = live[c.high];
        if (!low && !high) continue;
        c.keep = low && high ? Both : low ? LowOnly : HighOnly;
        live[c.low] = live[c.high] = true;
        kept[count++] = c;
    }
    if constexpr (Fill) {
        for (int i = 0; i < count; ++i) (*out)[i] = kept[count - 1 - i];
    }
    return Plan{count, result};
}

template <int N>
struct Network {
    static constexpr int inputs = N * N;
    static constexpr Plan shape = plan<inputs, false, 1>(nullptr);
    static constexpr std::array<Compare, shape.count> compares = [] {
        std::array<Compare, shape.count> c{};
        plan<inputs, true>(&c);
        return c;
    }();
};

typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint8_t Bytes32 __attribute__((vector_size(32)));

template <Keep K, int L, int H, class V>
QX_ALWAYS_INLINE void apply(V *v) {
    const V a = v[L], b = v[H];
    if constexpr (K != HighOnly) v[L] = a < b ? a : b;
    if constexpr (K != LowOnly) v[H] = a < b ? b : a;
}

template <int N, size_t Offset, class V, size_t... I>
QX_ALWAYS_INLINE void selectPart(V *v, std::index_sequence<I...>) {
    using Net = Network<N>;
    (apply<Net::compares[Offset + I].keep, Net::compares[Offset + I].low,
           Net::compares[Offset + I].high>(v),
     ...);
}

// The whole network, in parts of at most 128 compares (fold expressions
// stay shallow).
template <int N, size_t Offset, class V>
QX_ALWAYS_INLINE void select(V *v) {
    constexpr size_t count = static_cast<size_t>(Network<N>::shape.count);
    if constexpr (Offset < count) {
        constexpr size_t part = count - Offset < 128 ? count - Offset : 128;
        selectPart<N, Offset>(v, std::make_index_sequence<part>());
        select<N, Offset + part>(v);
    }
}

// Bytes [i, i + sizeof(V)) of the output row.
template <int N, int B, class V>
QX_ALWAYS_INLINE void block(const uint8_t *const *rows, uint8_t *out, size_t i) {
    constexpr int h = (N - 1) / 2;
    V v[N * N];
    for (int t = 0; t < N; ++t)
        for (int s = 0; s < N; ++s)
            std::memcpy(&v[t * N + s], rows[t] + static_cast<ptrdiff_t>(i) + (s - h) * B,
                        sizeof(V));
    select<N, 0>(v);
    std::memcpy(out + i, &v[Network<N>::shape.result], sizeof(V));
}

template <int N, int B, class V>
QX_ALWAYS_INLINE void row(const uint8_t *const *rows, uint8_t *out, size_t bytes) {
    constexpr size_t width = sizeof(V);
    if (bytes < width) {
        for (size_t i = 0; i < bytes; ++i) block<N, B, uint8_t>(rows, out, i);
        return;
    }
    for (size_t i = 0; i + width <= bytes; i += width) block<N, B, V>(rows, out, i);
    if (bytes % width != 0) block<N, B, V>(rows, out, bytes - width);
}

using RowFunction = void (*)(const uint8_t *const *, uint8_t *, size_t);

template <int N, int B>
void rowDefault(const uint8_t *const *rows, uint8_t *out, size_t bytes) {
    row<N, B, Bytes16>(rows, out, bytes);
}

template <int N, int B>
QX_TARGET_AVX2 void rowAvx2(const uint8_t *const *rows, uint8_t *out,
                            size_t bytes) {
    row<N, B, Bytes32>(rows, out, bytes);
}

template <int N>
RowFunction pick(int b, bool avx2) {
    if (b == 1) return avx2 ? rowAvx2<N, 1> : rowDefault<N, 1>;
    return avx2 ? rowAvx2<N, 3> : rowDefault<N, 3>;
}

}  // namespace

bool hasMedianNetwork(int32_t side) { return side == 2 || (side >= 4 && side <= 7); }

void medianNetworkRow(const uint8_t *const *rows, uint8_t *out, size_t bytes, int bytesPerPixel,
                      int32_t side) {
    const bool avx2 = isaUses(Isa::Avx2);
    RowFunction f = nullptr;
    switch (side) {
        case 2: f = pick<2>(bytesPerPixel, avx2); break;
        case 4: f = pick<4>(bytesPerPixel, avx2); break;
        case 5: f = pick<5>(bytesPerPixel, avx2); break;
        case 6: f = pick<6>(bytesPerPixel, avx2); break;
        case 7: f = pick<7>(bytesPerPixel, avx2); break;
        default: return;
    }
    f(rows, out, bytes);
}

}  // namespace qx
