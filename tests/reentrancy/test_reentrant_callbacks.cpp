// Every operation, with a progress callback that acts on the operation's own
// bitmap at its first, middle or last report. Region changes must not reach
// the running operation (its result is the one without the change); a
// discard, or a discard and a new smaller bitmap in the same descriptor,
// stops it with RC_BAD_BITMAP without touching freed or new storage; making
// a bitmap over it or deleting its palette is refused; other operations run
// from the callback work. Every report finds the caller's descriptor as the
// callback last left it: no operation writes it while it runs. Under
// AddressSanitizer any read or write of freed or foreign memory fails the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "deskew_pages.h"
#include "frame/startup.h"
#include "qxclean.h"
#include "qximg.h"
#include "qxkrn_geometry.h"
#include "qx_thread_count.h"
#include "qxtest.h"

namespace {

using qxtest::Bitmap;

// What an operation gave: its status and every output (counts, angle, the
// bytes of bitmaps it made).
struct Outcome {
    int status = 0;
    std::vector<int64_t> values;
};

using Run = std::function<Outcome(BitmapDescriptor *)>;

void appendRows(const BitmapDescriptor *b, std::vector<int64_t> &out) {
    std::vector<uint8_t> row(static_cast<size_t>(b->BytesPerLine));
    for (int32_t y = 0; y < b->Height; ++y) {
        Zo_ReadBitmapRow(b, row.data(), y, static_cast<uint32_t>(row.size()));
        out.insert(out.end(), row.begin(), row.end());
    }
}

Outcome status(int r) { return Outcome{r, {}}; }

Outcome separate(BitmapDescriptor *b, uint32_t kind) {
    BitmapDescriptor planes[4]{};
    BitmapDescriptor *p[4] = {&planes[0], &planes[1], &planes[2], &planes[3]};
    Outcome o{Zo_ColorSeparateBitmap(b, p, kind), {}};
    for (auto &plane : planes) {
        if ((plane.Flags & ZO_FLAG_ALLOCATED) == 0) continue;
        appendRows(&plane, o.values);
        Zo_DiscardBitmap(&plane);
    }
    return o;
}

// Bitmap shapes: 24-bit colour, 8-bit gray, 1-bit gray and 4-bit palette
// of random pixels, and pages of rising lines in 8-bit and 1-bit gray; all
// with a rectangle region but IndexedWhole (point operations then change the
// palette only).
enum class Shape { Colour, Gray, Bits, Indexed, IndexedWhole, GrayPage, BitsPage };

struct OperationCase {
    const char *name;
    Shape shape;
    Run run;
    // The bitmap ends up with another palette or without its region when the
    // operation succeeds (a new 1-bit bitmap, a crop, a turn or flip).
    bool reshapes = false;
};

Outcome skewMeasure(int r, const ZoSkewMeasure &m) {
    return Outcome{r, {m.angle, m.coarseAngle, m.confidence, m.verdict, m.atLimit}};
}

const std::vector<OperationCase> &operationCases() {
    static const uint8_t table[256] = {7, 200, 13, 99, 1, 250};
    static const std::vector<OperationCase> cases = {
        {"remap", Shape::Colour, [](auto *b) { return status(Zo_RemapBitmapIntensity(b, table, 2)); }},
        {"brightness", Shape::Colour, [](auto *b) { return status(Zo_ChangeBitmapIntensity(b, 300)); }},
        {"contrast", Shape::Indexed, [](auto *b) { return status(Zo_ChangeBitmapContrast(b, 500)); }},
        {"contrast_palette", Shape::IndexedWhole,
         [](auto *b) { return status(Zo_ChangeBitmapContrast(b, -400)); }},
        {"hue_palette", Shape::IndexedWhole, [](auto *b) { return status(Zo_ChangeBitmapHue(b, 90)); }},
        {"posterize", Shape::Colour, [](auto *b) { return status(Zo_PosterizeBitmap(b, 4)); }},
        {"invert_in_place", Shape::Gray, [](auto *b) { return status(Zo_InvertBitmap(b)); }},
        {"band", Shape::Colour, [](auto *b) { return status(Zo_IntensityDetectBitmap(b, 60, 190)); }},
        {"gamma", Shape::Colour, [](auto *b) { return status(Zo_GammaCorrectBitmap(b, 180)); }},
        {"hue", Shape::Colour, [](auto *b) { return status(Zo_ChangeBitmapHue(b, 120)); }},
        {"saturation", Shape::Colour, [](auto *b) { return status(Zo_ChangeBitmapSaturation(b, 400)); }},
        {"noise", Shape::Colour, [](auto *b) { return status(Zo_AddBitmapNoise(b, 500, 0)); }},
        {"histogram", Shape::Colour,
         [](auto *b) {
             uint32_t counts[256] = {};
             Outcome o{Zo_GetBitmapHistogram(b, counts, 0), {}};
             o.values.assign(counts, counts + 256);
             return o;
         }},
        {"histogram_bits", Shape::Bits,
         [](auto *b) {
             uint32_t counts[256] = {};
             Outcome o{Zo_GetBitmapHistogram(b, counts, 1), {}};
             o.values.assign(counts, counts + 256);
             return o;
         }},
        {"equalise", Shape::Gray, [](auto *b) { return status(Zo_HistoEqualizeBitmap(b)); }},
        {"stretch", Shape::Colour, [](auto *b) { return status(Zo_StretchBitmapIntensity(b)); }},
        {"histo_contrast", Shape::Indexed, [](auto *b) { return status(Zo_HistoContrastBitmap(b, 300)); }},
        {"colour_count", Shape::Colour,
         [](auto *b) {
             uint32_t n = 0;
             Outcome o{Zo_GetBitmapColorCount(b, &n), {}};
             o.values.push_back(n);
             return o;
         }},
        {"spatial", Shape::Colour,
         [](auto *b) { return status(Zo_SpatialFilterBitmap(b, ZO_PREDEFINED_KERNEL(KernelLaplacian8))); }},
        {"sharpen", Shape::Gray, [](auto *b) { return status(Zo_SharpenBitmap(b, 500)); }},
        {"emboss", Shape::Colour, [](auto *b) { return status(Zo_EmbossBitmap(b, 3, 600)); }},
        {"average", Shape::Colour, [](auto *b) { return status(Zo_AverageFilterBitmap(b, 4)); }},
        {"median3", Shape::Gray, [](auto *b) { return status(Zo_MedianFilterBitmap(b, 3)); }},
        {"median5", Shape::Colour, [](auto *b) { return status(Zo_MedianFilterBitmap(b, 5)); }},
        {"mosaic", Shape::Indexed, [](auto *b) { return status(Zo_MosaicBitmap(b, 3)); }},
        {"despeckle", Shape::Gray, [](auto *b) { return status(Zo_DespeckleBitmap(b)); }},
        {"despeckle_bits", Shape::Bits, [](auto *b) { return status(Zo_DespeckleBitmap(b)); }},
        {"deskew", Shape::GrayPage,
         [](auto *b) {
             int32_t angle = 0;
             Outcome o{Zo_DeskewBitmap(b, &angle), {}};
             o.values.push_back(angle);
             return o;
         }},
        {"deskew_bits", Shape::BitsPage,
         [](auto *b) {
             int32_t angle = 0;
             Outcome o{Zo_DeskewBitmap(b, &angle), {}};
             o.values.push_back(angle);
             return o;
         }},
        {"binary_samples", Shape::Colour,
         [](auto *b) { return status(Zo_BinaryFilterBitmap(b, ZO_PREDEFINED_ELEMENT(BinaryMaxSquare))); }},
        {"binary_bits", Shape::Bits,
         [](auto *b) { return status(Zo_BinaryFilterBitmap(b, ZO_PREDEFINED_ELEMENT(BinaryMinVertical))); }},
        {"binary_bits_5", Shape::Bits,
         [](auto *b) {
             int32_t words[ZO_BINARY_KERNEL_WORDS(5)] = {1, 5};
             return status(Zo_BinaryFilterBitmap(b, reinterpret_cast<const BinaryKernel *>(words)));
         }},
        {"kernel_turn", Shape::Gray,
         [](auto *b) { return status(Zo_TurnBitmap(b, 1500, 0, 0x808080, 0, 100)); }},
        {"separate_bgr", Shape::Colour, [](auto *b) { return separate(b, ZO_PLANES_BGR); }},
        {"separate_hsv", Shape::Indexed, [](auto *b) { return separate(b, ZO_PLANES_HSV); }},
        {"merge", Shape::Gray,
         [](auto *b) {
             // The acted-on bitmap is the first plane; the others are fresh.
             Bitmap g(b->Width - 2, b->Height, 0), r(b->Width, b->Height - 3, 0);
             g.fill(90);
             r.fill(200);
             BitmapDescriptor *planes[3] = {b, g.desc(), r.desc()};
             BitmapDescriptor merged{};
             Outcome o{Zo_ColorMergeBitmap(&merged, planes, ZO_PLANES_BGR), {}};
             if (merged.Flags & ZO_FLAG_ALLOCATED) {
                 appendRows(&merged, o.values);
                 Zo_DiscardBitmap(&merged);
             }
             return o;
         }},
        // Scan clean-up and the kernel's exact quarter turns and flips.
        {"measure_skew", Shape::GrayPage,
         [](auto *b) {
             ZoSkewMeasure m{};
             const int r = Zo_MeasureSkew(b, &m, ZO_SKEW_FINE);
             return skewMeasure(r, m);
         }},
        {"straighten", Shape::GrayPage,
         [](auto *b) {
             ZoSkewMeasure m{};
             const int r = Zo_StraightenBitmap(b, &m, ZO_SKEW_FORCE, 0);
             return skewMeasure(r, m);
         }},
        {"straighten_bits_fill", Shape::BitsPage,
         [](auto *b) {
             ZoSkewMeasure m{};
             const int r = Zo_StraightenBitmap(b, &m, ZO_SKEW_FORCE | ZO_SKEW_FINE | ZO_SKEW_FILL, 0xFFFFFF);
             return skewMeasure(r, m);
         }},
        {"otsu_level", Shape::Colour,
         [](auto *b) {
             int32_t level = -1;
             Outcome o{Zo_OtsuLevel(b, &level), {}};
             o.values.push_back(level);
             return o;
         }},
        {"binarize_level", Shape::Indexed,
         [](auto *b) { return status(Zo_BinarizeBitmap(b, ZO_BINARIZE_LEVEL, 100, 0, 0)); }, true},
        {"binarize_otsu", Shape::Colour,
         [](auto *b) { return status(Zo_BinarizeBitmap(b, ZO_BINARIZE_OTSU, 0, 0, 0)); }, true},
        {"binarize_sauvola", Shape::Gray,
         [](auto *b) { return status(Zo_BinarizeBitmap(b, ZO_BINARIZE_SAUVOLA, 0, 7, 340)); }, true},
        {"crop", Shape::Indexed,
         [](auto *b) {
             const ZoRect rect{3, 2, 50, 27};
             return status(Zo_CropBitmap(b, &rect));
         }, true},
        {"content_bounds", Shape::Colour,
         [](auto *b) {
             ZoRect r{};
             Outcome o{Zo_GetContentBounds(b, 20, &r), {}};
             o.values = {r.left, r.top, r.right, r.bottom};
             return o;
         }},
        {"page_border", Shape::Gray,
         [](auto *b) {
             uint64_t found = 0;
             Outcome o{Zo_RemovePageBorder(b, 128, 1000, &found), {}};
             o.values.push_back(static_cast<int64_t>(found));
             return o;
         }},
        {"turn_quarters_0", Shape::Gray, [](auto *b) { return status(Zo_TurnBitmapQuarters(b, 0)); }},
        {"turn_quarters_1", Shape::Colour, [](auto *b) { return status(Zo_TurnBitmapQuarters(b, 1)); }, true},
        {"turn_quarters_2", Shape::Indexed, [](auto *b) { return status(Zo_TurnBitmapQuarters(b, 2)); }, true},
        {"turn_quarters_3", Shape::Bits, [](auto *b) { return status(Zo_TurnBitmapQuarters(b, -1)); }, true},
        {"flip_horizontal", Shape::Bits,
         [](auto *b) { return status(Zo_FlipBitmap(b, ZO_FLIP_HORIZONTAL)); }, true},
        {"flip_vertical", Shape::Colour, [](auto *b) { return status(Zo_FlipBitmap(b, ZO_FLIP_VERTICAL)); }, true},
    };
    return cases;
}

constexpr int32_t kWidth = 61, kHeight = 29;

// The operation's bitmap: random pixels, or a page tilted enough for deskew
// to turn it, and a rectangle region.
std::unique_ptr<Bitmap> makeBitmap(Shape shape) {
    std::mt19937 rng(7);
    std::unique_ptr<Bitmap> b;
    switch (shape) {
    case Shape::Colour: b = std::make_unique<Bitmap>(kWidth, kHeight, 24); break;
    case Shape::Gray: b = std::make_unique<Bitmap>(kWidth, kHeight, 0); break;
    case Shape::Bits:
        b = std::make_unique<Bitmap>(kWidth, kHeight, 1, 1, qxtest::grayRampEntries(1));
        break;
    case Shape::Indexed:
    case Shape::IndexedWhole:
        b = std::make_unique<Bitmap>(kWidth, kHeight, 4, 1, qxtest::grayRampEntries(4, true));
        break;
    case Shape::GrayPage: b = std::make_unique<Bitmap>(160, 70, 0); break;
    case Shape::BitsPage:
        b = std::make_unique<Bitmap>(160, 70, 1, 1, qxtest::grayRampEntries(1));
        break;
    }
    if (shape == Shape::GrayPage || shape == Shape::BitsPage) {
        deskew_test::storePage(*b, deskew_test::slopedLinesPage(160, 70, -12));
    } else {
        b->fillRandom(rng);
    }
    if (shape == Shape::IndexedWhole) return b;
    const ZoRect rect{5, 3, b->width() - 9, b->height() - 6};
    EXPECT_EQ(Zo_SetBitmapRegionRect(b->desc(), &rect), RC_SUCCESS);
    return b;
}

enum class Action {
    None,
    FreeRegion,
    WholeRegion,    // a larger region than the one the operation sized for
    MaskRegion,     // a different shape
    Discard,
    DiscardRemake,  // discarded, then a smaller bitmap made in the descriptor
    MakeOver,       // a bitmap made over the running one: refused
    DeletePalette,  // the bitmap's own palette: refused
    SameBitmapOp,   // another operation on the running operation's bitmap
    OtherBitmapOp,  // another operation on an unrelated bitmap
};

struct ActionCase {
    const char *name;
    Action action;
};

const ActionCase kActions[] = {
    {"free region", Action::FreeRegion},   {"whole region", Action::WholeRegion},
    {"mask region", Action::MaskRegion},   {"discard", Action::Discard},
    {"discard and remake", Action::DiscardRemake}, {"make over", Action::MakeOver},
    {"delete palette", Action::DeletePalette}, {"operation on it", Action::SameBitmapOp},
    {"operation elsewhere", Action::OtherBitmapOp},
};

// The callback's plan: act on `target` at report number `at` (1-based).
struct Plan {
    BitmapDescriptor *target = nullptr;
    Action action = Action::None;
    int at = 0;
    int calls = 0;
    bool acting = false;
    int actionResult = 0;  // of the kernel call the action made
    int nestedResult = 0;  // of the operation the action ran
    // The caller's descriptor as the callback last left it: a report that
    // finds it otherwise means the running operation wrote it meanwhile.
    BitmapDescriptor seen{};
    bool written = false;
};

thread_local Plan plan;

void act() {
    BitmapDescriptor *t = plan.target;
    switch (plan.action) {
    case Action::None: break;
    case Action::FreeRegion: plan.actionResult = Zo_FreeBitmapRegion(t); break;
    case Action::WholeRegion: {
        const ZoRect all{0, 0, t->Width, t->Height};
        plan.actionResult = Zo_SetBitmapRegionRect(t, &all);
        break;
    }
    case Action::MaskRegion: {
        std::vector<uint8_t> mask(size_t(t->Width) * size_t(t->Height));
        for (size_t i = 0; i < mask.size(); ++i) mask[i] = uint8_t(i % 3 != 1);
        plan.actionResult = Zo_SetBitmapRegionMask(t, mask.data(), t->Width);
        break;
    }
    case Action::Discard: Zo_DiscardBitmap(t); break;
    case Action::DiscardRemake:
        Zo_DiscardBitmap(t);
        plan.actionResult = Zo_MakeBitmap(t, ZO_MEMORY_KIND_MAIN, 3, 2, 24, 1, 0, 0);
        break;
    case Action::MakeOver:
        plan.actionResult = Zo_MakeBitmap(t, ZO_MEMORY_KIND_MAIN, 3, 2, 24, 1, 0, 0);
        break;
    case Action::DeletePalette: plan.actionResult = Zo_DeletePalette(t->Palette); break;
    case Action::SameBitmapOp: plan.nestedResult = Zo_InvertBitmap(t); break;
    case Action::OtherBitmapOp: {
        Bitmap other(17, 9, 24);
        other.fill(0x123456);
        const ZoRect part{2, 1, 9, 7};
        Zo_SetBitmapRegionRect(other.desc(), &part);
        uint32_t counts[256];
        plan.nestedResult = Zo_GetBitmapHistogram(other.desc(), counts, 2);
        break;
    }
    }
}

int32_t planCallback(int32_t) {
    if (plan.acting) return 1;  // reports of an operation run by the action
    if (std::memcmp(plan.target, &plan.seen, sizeof plan.seen) != 0) plan.written = true;
    if (++plan.calls == plan.at) {
        plan.acting = true;
        act();
        plan.acting = false;
        plan.seen = *plan.target;
    }
    return 1;
}

struct Run1 {
    Outcome outcome;
    std::vector<int64_t> pixels;  // the target's rows and palette afterwards, if allocated
    int reports = 0;
    int actionResult = 0, nestedResult = 0;
    bool allocated = false;
    int32_t width = 0;
    bool allZero = false;  // every stored byte of the target is 0
};

// Kernel objects a bitmap owns: its storage, palette and region.
int64_t ownedObjects(const BitmapDescriptor *d) {
    if ((d->Flags & ZO_FLAG_ALLOCATED) == 0) return 0;
    return 1 + (d->Palette != 0) + (d->Region != 0);
}

Run1 runOnce(const OperationCase &op, Action action, int at) {
    const std::unique_ptr<Bitmap> b = makeBitmap(op.shape);
    const int64_t objectsBefore = ownedObjects(b->desc());
    Run1 result;
    {
        const qxtest::ResourceCheck check;  // after the bitmap, before the run
        *qx::threadSeed() = 99;             // noise repeats from run to run
        plan = Plan{b->desc(), action, at};
        plan.seen = *b->desc();
        const ProgressCallback previous = Zo_SetProgressCallback(planCallback);
        result.outcome = op.run(b->desc());
        Zo_SetProgressCallback(previous);
        result.reports = plan.calls;
        result.actionResult = plan.actionResult;
        result.nestedResult = plan.nestedResult;
        EXPECT_FALSE(plan.written) << "the caller's descriptor changed while the operation ran";
        BitmapDescriptor *d = b->desc();
        result.allocated = (d->Flags & ZO_FLAG_ALLOCATED) != 0;
        if (result.allocated) {
            EXPECT_EQ(Zo_GetBitmapLockCount(d), 0);
            result.width = d->Width;
            appendRows(d, result.pixels);
            result.allZero = true;
            for (int64_t v : result.pixels) result.allZero = result.allZero && v == 0;
            uint8_t entries[1024];
            const uint32_t n = Zo_ReadBitmapColors(d, 0, 256, entries);
            result.pixels.insert(result.pixels.end(), entries, entries + 4 * n);
            if (action == Action::DiscardRemake) Zo_DiscardBitmap(d);
        }
        // Every block is back; objects differ only by what the action ended:
        // the freed region, or the bitmap with its palette and region (a
        // region replaced while the operation ran is gone once it ended).
        EXPECT_EQ(check.blockDelta(), 0);
        const bool hadRegion = op.shape != Shape::IndexedWhole;
        const bool discarded = action == Action::Discard || action == Action::DiscardRemake;
        if (op.reshapes && !discarded) {
            // Whatever the bitmap owns now, and nothing else, is left: the
            // palette and region it had went with the old storage.
            EXPECT_EQ(check.objectDelta(), ownedObjects(d) - objectsBefore);
        } else switch (action) {
        case Action::FreeRegion: EXPECT_EQ(check.objectDelta(), hadRegion ? -1 : 0); break;
        case Action::WholeRegion:
        case Action::MaskRegion: EXPECT_EQ(check.objectDelta(), hadRegion ? 0 : 1); break;
        case Action::Discard:
        case Action::DiscardRemake: EXPECT_LE(check.objectDelta(), -2); break;
        default: EXPECT_EQ(check.objectDelta(), 0); break;
        }
    }
    return result;
}

void runActions(const OperationCase &op);

class ReentrantCallback : public ::testing::TestWithParam<OperationCase> {};

// Each case runs on one thread and on three, rows split into bands of at
// least 4 rows, so that a callback acts while other bands are storing rows.
TEST_P(ReentrantCallback, ActionsAtFirstMiddleAndLastReport) {
    const qxtest::SmallBands small(4);
    for (const int32_t threads : {1, 3}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const qxtest::ThreadCount count(threads);
        runActions(GetParam());
    }
}

void runActions(const OperationCase &op) {
    const Run1 alone = runOnce(op, Action::None, 0);
    ASSERT_EQ(alone.outcome.status, RC_SUCCESS);
    ASSERT_GE(alone.reports, 2);
    if (op.shape == Shape::GrayPage || op.shape == Shape::BitsPage) {
        ASSERT_NE(alone.outcome.values.at(0), 0) << "the page is not turned";
    }
    const int depths[] = {1, (alone.reports + 1) / 2, alone.reports};
    for (const ActionCase &a : kActions) {
        for (const int at : depths) {
            SCOPED_TRACE(std::string(a.name) + " at report " + std::to_string(at) + " of " +
                         std::to_string(alone.reports));
            const Run1 run = runOnce(op, a.action, at);
            switch (a.action) {
            case Action::None: break;
            case Action::FreeRegion:
            case Action::WholeRegion:
            case Action::MaskRegion:
                // The operation keeps the region it started with.
                EXPECT_EQ(run.actionResult, RC_SUCCESS);
                EXPECT_EQ(run.outcome.status, RC_SUCCESS);
                EXPECT_EQ(run.outcome.values, alone.outcome.values);
                EXPECT_EQ(run.pixels, alone.pixels);
                break;
            case Action::Discard:
                EXPECT_EQ(run.outcome.status, RC_BAD_BITMAP);
                EXPECT_FALSE(run.allocated);
                break;
            case Action::DiscardRemake:
                // Stopped, and nothing written into the new bitmap.
                EXPECT_EQ(run.actionResult, RC_SUCCESS);
                EXPECT_EQ(run.outcome.status, RC_BAD_BITMAP);
                EXPECT_TRUE(run.allocated);
                EXPECT_EQ(run.width, 3);
                EXPECT_TRUE(run.allZero);
                break;
            case Action::MakeOver:
            case Action::DeletePalette:
                EXPECT_EQ(run.actionResult, a.action == Action::MakeOver ? RC_BAD_BITMAP
                                                                         : RC_BAD_PARAMETER);
                EXPECT_EQ(run.outcome.status, RC_SUCCESS);
                EXPECT_EQ(run.outcome.values, alone.outcome.values);
                EXPECT_EQ(run.pixels, alone.pixels);
                break;
            case Action::SameBitmapOp:
                EXPECT_EQ(run.nestedResult, RC_SUCCESS);
                EXPECT_EQ(run.outcome.status, RC_SUCCESS);
                break;
            case Action::OtherBitmapOp:
                EXPECT_EQ(run.nestedResult, RC_SUCCESS);
                EXPECT_EQ(run.outcome.status, RC_SUCCESS);
                EXPECT_EQ(run.outcome.values, alone.outcome.values);
                EXPECT_EQ(run.pixels, alone.pixels);
                break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, ReentrantCallback, ::testing::ValuesIn(operationCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Separation hands its planes to the caller as it makes them: a callback
// that discards one (or discards it and makes another in its descriptor)
// stops the separation, and the other planes stay the caller's.
TEST(ReentrantCallbackPlanes, PlaneDiscardedDuringSeparationStopsIt) {
    for (const bool remake : {false, true}) {
        SCOPED_TRACE(remake ? "discard and remake" : "discard");
        Bitmap source(33, 21, 24);
        std::mt19937 rng(3);
        source.fillRandom(rng);
        BitmapDescriptor planes[3]{};
        BitmapDescriptor *p[3] = {&planes[0], &planes[1], &planes[2]};
        const qxtest::ResourceCheck check;
        static thread_local BitmapDescriptor *victim;
        static thread_local bool remaking;
        static thread_local int calls;
        victim = &planes[1];
        remaking = remake;
        calls = 0;
        const ProgressCallback previous = Zo_SetProgressCallback([](int32_t) -> int32_t {
            if (++calls == 9) {
                Zo_DiscardBitmap(victim);
                if (remaking) Zo_MakeBitmap(victim, ZO_MEMORY_KIND_MAIN, 2, 2, 8, 1, 0, 0);
            }
            return 1;
        });
        const int r = Zo_ColorSeparateBitmap(source.desc(), p, ZO_PLANES_HSV);
        Zo_SetProgressCallback(previous);
        EXPECT_EQ(r, RC_BAD_BITMAP);
        EXPECT_EQ(calls, 9);
        EXPECT_EQ((planes[1].Flags & ZO_FLAG_ALLOCATED) != 0, remake);
        if (remake) {
            EXPECT_EQ(planes[1].Width, 2);
            std::vector<uint8_t> row(4);
            for (int32_t y = 0; y < 2; ++y) {
                Zo_ReadBitmapRow(&planes[1], row.data(), y, 4);
                EXPECT_EQ(row, std::vector<uint8_t>(4, 0)) << "the new bitmap was written";
            }
        }
        for (const int j : {0, 2}) {
            EXPECT_NE(planes[j].Flags & ZO_FLAG_ALLOCATED, 0u);
            EXPECT_EQ(Zo_GetBitmapLockCount(&planes[j]), 0);
        }
        for (BitmapDescriptor &plane : planes)
            if (plane.Flags & ZO_FLAG_ALLOCATED) Zo_DiscardBitmap(&plane);
        EXPECT_TRUE(check.ok({source.desc()}));
    }
}

}  // namespace
