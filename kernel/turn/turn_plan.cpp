// Rotation plan: sampling method by depth and gray kind, and the fill colour
// 0x00RRGGBB as the stored pixel: nearest palette entry, 5-5-5 word or bytes
// by ColorOrder. At most 256 distance tests.
#include "turn_plan.h"

#include <algorithm>

namespace qxk {

uint32_t nearestEntry(const uint8_t *entries, uint32_t count, uint32_t r, uint32_t g, uint32_t b) {
    uint32_t best = 0;
    uint32_t bestDistance = UINT32_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t db = static_cast<int32_t>(entries[4 * i]) - static_cast<int32_t>(b);
        const int32_t dg = static_cast<int32_t>(entries[4 * i + 1]) - static_cast<int32_t>(g);
        const int32_t dr = static_cast<int32_t>(entries[4 * i + 2]) - static_cast<int32_t>(r);
        // With r, g and b in 0..255 the sum is at most 3 * 255 * 255 = 195075, so it fits in
        // int32_t and the first entry always replaces the UINT32_MAX start value.
        const uint32_t distance = static_cast<uint32_t>(dr * dr + dg * dg + db * db);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// Direct colour returns from the switch without touching the palette; other depths fall through,
// and their fill becomes an index.
TurnPlan makeTurnPlan(const BitmapDescriptor *bitmap, uint32_t fill) {
    const uint32_t r = (fill >> 16) & 255, g = (fill >> 8) & 255, b = fill & 255;
    const bool redLast = bitmap->ColorOrder == ZO_ORDER_BGR;
    TurnPlan plan;
    plan.bits = bitmap->BitsPerPixel;
    switch (plan.bits) {
    case 16:
        plan.method = TurnMethod::Bilinear555;
        // Fill 0x00FF8000 gives 31, 16, 0 after the shifts: 0x7E00 with red in the top field,
        // 0x021F with blue there.
        plan.fillValue = redLast ? ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)
                                 : ((b >> 3) << 10) | ((g >> 3) << 5) | (r >> 3);
        return plan;
    case 24:
    case 32:
        plan.method = plan.bits == 24 ? TurnMethod::Bilinear24 : TurnMethod::Bilinear32;
        // The low byte is stored first, so redLast puts blue at byte 0; the fourth byte is 0.
        plan.fillValue = redLast ? (r << 16) | (g << 8) | b : (b << 16) | (g << 8) | r;
        return plan;
    default:
        break;
    }
    uint8_t entries[256 * 4] = {};
    // The cap keeps indices within the pixel's bits: at 4 bits, 256 colours are cut to 16.
    const uint32_t count = std::min<uint32_t>(bitmap->ColorCount, 1u << plan.bits);
    const uint32_t read = Zo_ReadBitmapColors(bitmap, 0, count, entries);
    plan.fillValue = nearestEntry(entries, read, r, g, b);
    const int kind = Zo_GetGrayKind(bitmap);
    // Gray kind matters only at 8 bits; 4-bit gray still takes NearestPacked.
    if (plan.bits == 1) plan.method = TurnMethod::Bits;
    else if (plan.bits == 8) plan.method = kind != 0 ? TurnMethod::Bilinear8 : TurnMethod::NearestBytes;
    else plan.method = TurnMethod::NearestPacked;
    return plan;
}

}  // namespace qxk
