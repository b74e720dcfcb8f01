// Helpers of the conversion and matching tests: raw pixels of a row in any
// form (bit by bit, independent of the kernel), the colour a pixel shows and
// the pixel a colour becomes, 256-entry tables, rows with guard bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "qxtest.h"

namespace convtest {

using qxtest::Rgb;

// Every row form: gray, packed depths, 5-5-5, 24, 32.
inline const std::vector<int> &allForms() {
    static const std::vector<int> forms{0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 24, 32};
    return forms;
}
inline bool isPacked(int form) { return form >= 1 && form <= 8; }
inline int pixelBits(int form) { return form == 0 ? 8 : form; }
inline size_t rowBytes(int64_t width, int form) {
    return static_cast<size_t>((width * pixelBits(form) + 7) / 8);
}

// Raw pixel: an index, a gray byte, a 16-bit word, or colour bytes as
// byte0 | byte1 << 8 | byte2 << 16 (| byte3 << 24).
inline uint32_t getPixel(const uint8_t *row, int64_t x, int form) {
    if (form == 0 || isPacked(form)) {
        const int d = pixelBits(form);
        uint32_t v = 0;
        for (int b = 0; b < d; ++b) {
            const int64_t bit = x * d + b;
            v = (v << 1) | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
        }
        return v;
    }
    const int n = form / 8;
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = (v << 8) | row[x * n + k];
    return v;
}

inline void setPixel(uint8_t *row, int64_t x, int form, uint32_t v) {
    if (form == 0 || isPacked(form)) {
        const int d = pixelBits(form);
        for (int b = 0; b < d; ++b) {
            const int64_t bit = x * d + b;
            const auto mask = static_cast<uint8_t>(0x80u >> (bit & 7));
            if ((v >> (d - 1 - b)) & 1u)
                row[bit >> 3] |= mask;
            else
                row[bit >> 3] &= static_cast<uint8_t>(~mask);
        }
        return;
    }
    for (int k = 0; k < form / 8; ++k) row[x * (form / 8) + k] = static_cast<uint8_t>(v >> (8 * k));
}

// The colour a raw pixel shows; order 1 = B,G,R, anything else R,G,B.
inline Rgb colourOf(uint32_t raw, int form, int order, const uint8_t *entries) {
    const bool bgr = order == 1;
    if (form == 0) {
        const auto v = static_cast<uint8_t>(raw);
        return {v, v, v};
    }
    if (isPacked(form)) return {entries[4 * raw + 2], entries[4 * raw + 1], entries[4 * raw]};
    if (form == 16) {
        auto w = [&](int shift) {
            const uint32_t c = (raw >> shift) & 31;
            return static_cast<uint8_t>(c * 8 + c / 4);
        };
        return bgr ? Rgb{w(10), w(5), w(0)} : Rgb{w(0), w(5), w(10)};
    }
    const auto b0 = static_cast<uint8_t>(raw), b1 = static_cast<uint8_t>(raw >> 8),
               b2 = static_cast<uint8_t>(raw >> 16);
    return bgr ? Rgb{b2, b1, b0} : Rgb{b0, b1, b2};
}

inline int distance(const Rgb &c, const uint8_t *entry) {
    const int dr = c.r - entry[2], dg = c.g - entry[1], db = c.b - entry[0];
    return dr * dr + dg * dg + db * db;
}

// Lowest index of smallest distance among the first n entries.
inline uint32_t nearestIndex(const Rgb &c, const uint8_t *entries, int n) {
    uint32_t best = 0;
    for (int i = 1; i < n; ++i) {
        if (distance(c, entries + 4 * i) < distance(c, entries + 4 * best))
            best = static_cast<uint32_t>(i);
    }
    return best;
}

// The raw pixel a colour becomes in a form.
inline uint32_t encode(const Rgb &c, int form, int order, const uint8_t *entries) {
    const bool bgr = order == 1;
    if (form == 0) return (2u * c.r + 5u * c.g + c.b + 4) / 8;
    if (isPacked(form)) return nearestIndex(c, entries, 1 << form);
    if (form == 16) {
        const uint32_t r = c.r / 8, g = c.g / 8, b = c.b / 8;
        return bgr ? (r << 10 | g << 5 | b) : (b << 10 | g << 5 | r);
    }
    const uint32_t first = bgr ? c.b : c.r, third = bgr ? c.r : c.b;
    return first | uint32_t{c.g} << 8 | third << 16;  // a 32-bit pixel's fourth byte is 0
}

// 256 entries (1024 bytes): the given ones first, zeros after.
inline std::vector<uint8_t> table256(const std::vector<uint8_t> &entries) {
    std::vector<uint8_t> t(1024, 0);
    std::copy(entries.begin(), entries.begin() + std::min<size_t>(entries.size(), 1024), t.begin());
    return t;
}

// n distinct colours.
inline std::vector<Rgb> distinctColours(int n, std::mt19937 &rng) {
    std::vector<Rgb> colours;
    std::uniform_int_distribution<int> byte(0, 255);
    while (static_cast<int>(colours.size()) < n) {
        const Rgb c{static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(byte(rng)),
                    static_cast<uint8_t>(byte(rng))};
        if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
    }
    return colours;
}

inline std::vector<uint8_t> randomBytes(size_t n, std::mt19937 &rng) {
    std::vector<uint8_t> v(n);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto &b : v) b = static_cast<uint8_t>(byte(rng));
    return v;
}

// A row buffer of `size` bytes followed by guard bytes that must survive.
class GuardedRow {
public:
    static constexpr size_t kGuard = 16;
    static constexpr uint8_t kFill = 0xA5;
    explicit GuardedRow(size_t size) : size_(size), bytes_(size + kGuard, kFill) {}
    uint8_t *data() { return bytes_.data(); }
    const uint8_t *data() const { return bytes_.data(); }
    size_t size() const { return size_; }
    bool guardIntact() const {
        for (size_t i = size_; i < bytes_.size(); ++i) {
            if (bytes_[i] != kFill) return false;
        }
        return true;
    }
    const std::vector<uint8_t> &all() const { return bytes_; }

private:
    size_t size_;
    std::vector<uint8_t> bytes_;
};

}  // namespace convtest
