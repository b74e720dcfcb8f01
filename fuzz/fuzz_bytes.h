// Byte cursor over a fuzz input and the matching writer the seed generator
// uses: little-endian fields, zeros once the input is spent, and the argument
// word forms (small, raw, edge value, 16-bit). O(1) per field; no loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qxfuzz {

// Values that sit on or beside the limits the operations test.
inline constexpr uint32_t kEdgeValues[] = {
    0u,          1u,          2u,          3u,          4u,          5u,
    7u,          8u,          9u,          10u,         32u,         33u,
    100u,        101u,        255u,        256u,        257u,        359u,
    360u,        999u,        1000u,       1001u,       0xFFFFFC18u, 0xFFFFFC17u,
    0xFFFFFFFFu, 0xFFFFFFFEu, 65535u,      65536u,      0x7FFFFFFFu, 0x80000000u,
    0x80000001u, 0x00FFFFFFu,
};
inline constexpr uint32_t kEdgeValueCount = sizeof(kEdgeValues) / sizeof(kEdgeValues[0]);

// How an argument word is spelled in the input: a selector byte, then the value.
enum ArgForm : uint8_t { ArgSmall = 0, ArgRaw = 1, ArgEdge = 2, ArgWord16 = 3 };

class ByteReader {
public:
    ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() {
        const uint16_t lo = u8();
        return static_cast<uint16_t>(lo | (u8() << 8));
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | (static_cast<uint32_t>(u16()) << 16);
    }
    int16_t i16() { return static_cast<int16_t>(u16()); }

    // A 32-bit argument in one of the four forms of ArgForm.
    uint32_t arg() {
        switch (u8() & 3) {
        case ArgSmall: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(u8())));
        case ArgRaw: return u32();
        case ArgEdge: return kEdgeValues[u8() % kEdgeValueCount];
        default: return u16();
        }
    }

    // Up to n bytes of the input as they stand (fewer when it runs out).
    const uint8_t *take(size_t n, size_t &got) {
        got = n < size_ - at_ ? n : size_ - at_;
        const uint8_t *p = data_ + at_;
        at_ += got;
        return p;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

class ByteWriter {
public:
    void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v);
        u16(v >> 16);
    }
    void i16(int32_t v) { u16(static_cast<uint32_t>(v)); }
    void small(int32_t v) {
        u8(ArgSmall);
        u8(static_cast<uint32_t>(v));
    }
    void raw(uint32_t v) {
        u8(ArgRaw);
        u32(v);
    }
    void edge(uint32_t index) {
        u8(ArgEdge);
        u8(index);
    }
    void word16(uint32_t v) {
        u8(ArgWord16);
        u16(v);
    }
    void append(const std::vector<uint8_t> &more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

    std::vector<uint8_t> bytes;
};

}  // namespace qxfuzz
