// Decodes the arguments of one exported operation and calls it (layout in
// operation_call.h). O(1) per call apart from a table, a filter record and
// extra merge planes; no hot loop.
#include "operation_call.h"

#include <algorithm>
#include <cstring>

#include "qximg.h"

namespace qxfuzz {
namespace {

// The first byte picks a null table, literal bytes or a generated fill. The table is set to 256
// zeros beforehand, so when the input runs short in literal mode the remaining entries are 0.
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

// Mode 0 spends one byte per coefficient, mode 1 a full argument, and other modes pick from the
// edge values.
int32_t decodeCoefficient(ByteReader &in, uint8_t mode, bool binary) {
    switch (mode) {
    case 0: {
        const uint8_t v = in.u8();
        // For morphology, bit 7 selects 256, a value outside the byte range; otherwise the low
        // seven bits are sign-extended to -64..63. So 0x85 gives 256, 0x3F gives 63, and 0x7F is
        // shifted to 0xFE, which is -2, and back to -1.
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
        // The mask limits the index to 16 bits; the other index mode below covers 0..255 with a
        // single byte.
        call.filterIndex = in.arg() & 0xFFFFu;
        return;
    }
    if (mode == 2) {
        call.filterIndex = in.u8();
        return;
    }
    const int32_t dimension = static_cast<int32_t>(in.u8() % 12) - 2;
    // Sides of 3 or less, negative ones included, still get 9 cells, while side 5 gets 25 and side
    // 9 gets 81.
    const size_t cells = std::max<size_t>(9, dimension > 0 ? size_t(dimension) * size_t(dimension) : 0);
    // The header is Maximum and side for a binary record, or Divisor, Bias and side for a spatial
    // one. Coefficients start right after it.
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
        // The fill starts behind the header, so the decoded side survives. The length is in bytes,
        // four per coefficient.
        fillXorshift(reinterpret_cast<uint8_t *>(call.record.data() + header), cells * 4, seed);
        return;
    }
    // Choice 3 maps to coefficient mode 2, the edge values, because 2 already means the generated
    // fill here.
    for (size_t i = 0; i < cells; ++i)
        call.record[header + i] = decodeCoefficient(in, coefficients == 3 ? 2 : coefficients, binary);
}

// A non-empty record wins over the index, which travels as the pointer's numeric value.
// decodeFilter does not clear an old record when it reads an index, so each decode needs a fresh
// Call. The record pointer lasts only while call.record is unchanged.
const void *filterArgument(const Call &call) {
    if (!call.record.empty()) return call.record.data();
    return reinterpret_cast<const void *>(static_cast<uintptr_t>(call.filterIndex));
}

// A flag byte whose remainder by 8 is 7 sets its null case, so most byte values leave real
// pointers. The choices are independent of extraCount and may name an extra bitmap that was not
// decoded.
void decodeMerge(ByteReader &in, Call &call) {
    call.nullResult = in.u8() % 8 == 7;
    call.nullPlaneArray = in.u8() % 8 == 7;
    for (int &c : call.choice) c = in.u8() % 6;
    call.extraCount = in.u8() % 4;
    for (int i = 0; i < call.extraCount; ++i) decodeBitmap(in, call.extra[i]);
    call.a = in.arg();
}

// Equal choices yield the same descriptor, so one bitmap can stand for several planes, including
// the operation's own bitmap through choice 0.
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

// The order of reads is the record format, and writeArguments in make_seeds.cpp must write the
// same order. A read added or moved here shifts the meaning of every later byte.
void decodeCall(ByteReader &in, int op, Call &call) {
    call.op = op;
    switch (op) {
    case op::remap:
        decodeTable(in, call);
        call.a = in.arg();
        break;
    case op::threshold: case op::noise: case op::emboss:
        call.a = in.arg();
        call.b = in.arg();
        break;
    case op::histogram:
        call.nullPointer = in.u8() & 1;
        call.a = in.arg();
        break;
    case op::colorCount: case op::deskew: call.nullPointer = in.u8() & 1; break;
    case op::filter: decodeFilter(in, call, false); break;
    case op::morph: decodeFilter(in, call, true); break;
    case op::invert: case op::equalize: case op::stretch: case op::despeckle: break;
    case op::separate: {
        const uint8_t mode = in.u8() % 3;
        call.nullPlaneArray = mode == 1;
        // The position is read in every mode, though only mode 2 uses it, so the argument after it
        // stays at the same offset.
        const uint8_t at = in.u8() % 4;
        if (mode == 2) call.nullPlaneAt = at;
        call.a = in.arg();
        break;
    }
    case op::merge: decodeMerge(in, call); break;
    default: call.a = in.arg(); break;
    }
}

int invoke(Call &call, BitmapDescriptor *bitmap) {
    const uint32_t a = call.a, b = call.b;
    // The same 32 bits serve as a signed value where the operation takes one: 4294966846 becomes
    // -450.
    const int32_t sa = static_cast<int32_t>(a);
    switch (call.op) {
    case op::remap:
        return Zo_RemapBitmapIntensity(bitmap, call.nullPointer ? nullptr : call.table.data(), a);
    case op::brightness: return Zo_ChangeBitmapIntensity(bitmap, sa);
    case op::contrast: return Zo_ChangeBitmapContrast(bitmap, sa);
    case op::posterize: return Zo_PosterizeBitmap(bitmap, a);
    case op::invert: return Zo_InvertBitmap(bitmap);
    case op::threshold: return Zo_IntensityDetectBitmap(bitmap, a, b);
    case op::gamma: return Zo_GammaCorrectBitmap(bitmap, a);
    case op::hue: return Zo_ChangeBitmapHue(bitmap, sa);
    case op::saturation: return Zo_ChangeBitmapSaturation(bitmap, sa);
    case op::noise: return Zo_AddBitmapNoise(bitmap, a, b);
    case op::histogram:
        return Zo_GetBitmapHistogram(bitmap, call.nullPointer ? nullptr : call.counts, a);
    case op::equalize: return Zo_HistoEqualizeBitmap(bitmap);
    case op::stretch: return Zo_StretchBitmapIntensity(bitmap);
    case op::histoContrast: return Zo_HistoContrastBitmap(bitmap, sa);
    case op::colorCount:
        return Zo_GetBitmapColorCount(bitmap, call.nullPointer ? nullptr : &call.colorCount);
    case op::filter:
        return Zo_SpatialFilterBitmap(bitmap, static_cast<const SpatialKernel *>(filterArgument(call)));
    case op::sharpen: return Zo_SharpenBitmap(bitmap, sa);
    case op::emboss: return Zo_EmbossBitmap(bitmap, a, b);
    case op::average: return Zo_AverageFilterBitmap(bitmap, sa);
    case op::median: return Zo_MedianFilterBitmap(bitmap, sa);
    case op::mosaic: return Zo_MosaicBitmap(bitmap, sa);
    case op::despeckle: return Zo_DespeckleBitmap(bitmap);
    case op::deskew: return Zo_DeskewBitmap(bitmap, call.nullPointer ? nullptr : &call.angle);
    case op::morph:
        return Zo_BinaryFilterBitmap(bitmap, static_cast<const BinaryKernel *>(filterArgument(call)));
    case op::separate: return separate(call, bitmap);
    case op::merge: return merge(call, bitmap);
    // An operation number without a case calls nothing in the kernel.
    default: return RC_BAD_PARAMETER;
    }
}

// Only merge can leave the given bitmap out. With choices {1, 2, 5, 0} the result is true for
// CMYK, which looks at four planes, and false otherwise, because the fourth choice is then
// ignored.
bool usesGivenBitmap(const Call &call) {
    if (call.op != op::merge) return true;
    const int planes = call.a == ZO_PLANES_CMYK ? 4 : 3;
    for (int j = 0; j < planes; ++j)
        if (call.choice[j] % 6 == 0) return true;
    return false;
}

// The pointers lead into call and are valid only as long as it lives. Every plane and extra is
// listed, whether or not the operation used it.
std::vector<const BitmapDescriptor *> heldBitmaps(const Call &call) {
    std::vector<const BitmapDescriptor *> held;
    for (const OwnedBitmap &p : call.planes) held.push_back(&p.d);
    held.push_back(&call.merged.d);
    for (const OwnedBitmap &e : call.extra) held.push_back(&e.d);
    return held;
}

}  // namespace qxfuzz
