// Decodes the arguments of one exported operation and calls it (layout in
// operation_call.h). O(1) per call apart from a table, a filter record and
// extra merge planes; no hot loop.
#include "operation_call.h"

#include <algorithm>
#include <cstring>

#include "qximg.h"

namespace qxfuzz {
namespace {

void decodeTable(ByteReader &in, Call &call) {
    const uint8_t mode = in.u8() % 3;
    call.nullPointer = mode == 0;
    call.table.assign(256, 0);
    if (mode == 1) {
        size_t got = 0;
        const uint8_t *bytes = in.take(256, got);
        if (got) std::memcpy(call.table.data(), bytes, got);
    }
    if (mode == 2) {
        uint32_t seed = in.u32();
        fillXorshift(call.table.data(), 256, seed);
    }
}

int32_t decodeCoefficient(ByteReader &in, uint8_t mode, bool binary) {
    switch (mode) {
    case 0: {
        const uint8_t v = in.u8();
        if (binary) return (v & 0x80) ? 256 : static_cast<int8_t>(static_cast<uint8_t>(v << 1)) >> 1;
        return static_cast<int8_t>(v);
    }
    case 1: return static_cast<int32_t>(in.arg());
    default: return static_cast<int32_t>(kEdgeValues[in.u8() % kEdgeValueCount]);
    }
}

// A predefined index or a record of side -2..9 with room for max(9, N x N)
// coefficients (a record is only ever as long as its side says).
void decodeFilter(ByteReader &in, Call &call, bool binary) {
    const uint8_t mode = in.u8() % 3;
    if (mode == 0) {
        call.filterIndex = in.arg() & 0xFFFFu;
        return;
    }
    if (mode == 2) {
        call.filterIndex = in.u8();
        return;
    }
    const int32_t dimension = static_cast<int32_t>(in.u8() % 12) - 2;
    const size_t cells = std::max<size_t>(9, dimension > 0 ? size_t(dimension) * size_t(dimension) : 0);
    const size_t header = binary ? 2 : 3;
    call.record.assign(header + cells, 0);
    call.record[0] = static_cast<int32_t>(in.arg());  // Divisor or Maximum
    if (binary) {
        call.record[1] = dimension;
    } else {
        call.record[1] = static_cast<int32_t>(in.arg());  // Bias
        call.record[2] = dimension;
    }
    const uint8_t coefficients = in.u8() % 4;
    if (coefficients == 2) {
        uint32_t seed = in.u32();
        fillXorshift(reinterpret_cast<uint8_t *>(call.record.data() + header), cells * 4, seed);
        return;
    }
    for (size_t i = 0; i < cells; ++i)
        call.record[header + i] = decodeCoefficient(in, coefficients == 3 ? 2 : coefficients, binary);
}

const void *filterArgument(const Call &call) {
    if (!call.record.empty()) return call.record.data();
    return reinterpret_cast<const void *>(static_cast<uintptr_t>(call.filterIndex));
}

void decodeMerge(ByteReader &in, Call &call) {
    call.nullResult = in.u8() % 8 == 7;
    call.nullPlaneArray = in.u8() % 8 == 7;
    for (int &c : call.choice) c = in.u8() % 6;
    call.extraCount = in.u8() % 4;
    for (int i = 0; i < call.extraCount; ++i) decodeBitmap(in, call.extra[i]);
    call.a = in.arg();
}

BitmapDescriptor *mergePlane(Call &call, BitmapDescriptor *bitmap, int choice) {
    switch (choice) {
    case 0: return bitmap;
    case 1: return &call.extra[0].d;
    case 2: return &call.extra[1].d;
    case 3: return nullptr;
    case 4: return &call.unallocated;
    default: return &call.extra[2].d;
    }
}

int separate(Call &call, BitmapDescriptor *bitmap) {
    BitmapDescriptor *planes[4];
    for (int j = 0; j < 4; ++j) planes[j] = j == call.nullPlaneAt ? nullptr : &call.planes[j].d;
    return Zo_ColorSeparateBitmap(bitmap, call.nullPlaneArray ? nullptr : planes, call.a);
}

int merge(Call &call, BitmapDescriptor *bitmap) {
    BitmapDescriptor *planes[4];
    for (int j = 0; j < 4; ++j) planes[j] = mergePlane(call, bitmap, call.choice[j]);
    return Zo_ColorMergeBitmap(call.nullResult ? nullptr : &call.merged.d,
                               call.nullPlaneArray ? nullptr : planes, call.a);
}

}  // namespace

void decodeCall(ByteReader &in, int op, Call &call) {
    call.op = op;
    switch (op) {
    case 0:
        decodeTable(in, call);
        call.a = in.arg();
        break;
    case 5: case 9: case 17:
        call.a = in.arg();
        call.b = in.arg();
        break;
    case 10:
        call.nullPointer = in.u8() & 1;
        call.a = in.arg();
        break;
    case 14: case 22: call.nullPointer = in.u8() & 1; break;
    case 15: decodeFilter(in, call, false); break;
    case 23: decodeFilter(in, call, true); break;
    case 4: case 11: case 12: case 21: break;
    case OpSeparate: {
        const uint8_t mode = in.u8() % 3;
        call.nullPlaneArray = mode == 1;
        const uint8_t at = in.u8() % 4;
        if (mode == 2) call.nullPlaneAt = at;
        call.a = in.arg();
        break;
    }
    case OpMerge: decodeMerge(in, call); break;
    default: call.a = in.arg(); break;
    }
}

int invoke(Call &call, BitmapDescriptor *bitmap) {
    const uint32_t a = call.a, b = call.b;
    const int32_t sa = static_cast<int32_t>(a);
    switch (call.op) {
    case 0: return Zo_RemapBitmapIntensity(bitmap, call.nullPointer ? nullptr : call.table.data(), a);
    case 1: return Zo_ChangeBitmapIntensity(bitmap, sa);
    case 2: return Zo_ChangeBitmapContrast(bitmap, sa);
    case 3: return Zo_PosterizeBitmap(bitmap, a);
    case 4: return Zo_InvertBitmap(bitmap);
    case 5: return Zo_IntensityDetectBitmap(bitmap, a, b);
    case 6: return Zo_GammaCorrectBitmap(bitmap, a);
    case 7: return Zo_ChangeBitmapHue(bitmap, sa);
    case 8: return Zo_ChangeBitmapSaturation(bitmap, sa);
    case 9: return Zo_AddBitmapNoise(bitmap, a, b);
    case 10: return Zo_GetBitmapHistogram(bitmap, call.nullPointer ? nullptr : call.counts, a);
    case 11: return Zo_HistoEqualizeBitmap(bitmap);
    case 12: return Zo_StretchBitmapIntensity(bitmap);
    case 13: return Zo_HistoContrastBitmap(bitmap, sa);
    case 14: return Zo_GetBitmapColorCount(bitmap, call.nullPointer ? nullptr : &call.colorCount);
    case 15:
        return Zo_SpatialFilterBitmap(bitmap, static_cast<const SpatialKernel *>(filterArgument(call)));
    case 16: return Zo_SharpenBitmap(bitmap, sa);
    case 17: return Zo_EmbossBitmap(bitmap, a, b);
    case 18: return Zo_AverageFilterBitmap(bitmap, sa);
    case 19: return Zo_MedianFilterBitmap(bitmap, sa);
    case 20: return Zo_MosaicBitmap(bitmap, sa);
    case 21: return Zo_DespeckleBitmap(bitmap);
    case 22: return Zo_DeskewBitmap(bitmap, call.nullPointer ? nullptr : &call.angle);
    case 23:
        return Zo_BinaryFilterBitmap(bitmap, static_cast<const BinaryKernel *>(filterArgument(call)));
    case OpSeparate: return separate(call, bitmap);
    case OpMerge: return merge(call, bitmap);
    default: return RC_BAD_PARAMETER;
    }
}

bool usesGivenBitmap(const Call &call) {
    if (call.op != OpMerge) return true;
    const int planes = call.a == ZO_PLANES_CMYK ? 4 : 3;
    for (int j = 0; j < planes; ++j)
        if (call.choice[j] % 6 == 0) return true;
    return false;
}

std::vector<const BitmapDescriptor *> heldBitmaps(const Call &call) {
    std::vector<const BitmapDescriptor *> held;
    for (const OwnedBitmap &p : call.planes) held.push_back(&p.d);
    held.push_back(&call.merged.d);
    for (const OwnedBitmap &e : call.extra) held.push_back(&e.d);
    return held;
}

}  // namespace qxfuzz
