// Fault sweeps over every exported operation, on one thread and on three
// (rows split into bands even on these small bitmaps): each allocation
// failing in turn, the progress callback refusing at each of its calls, and
// hostile descriptors. After every failing run nothing is leaked or locked
// and the bitmap is unchanged where a failure must leave it so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "qximg.h"
#include "qx_thread_count.h"
#include "qxtest.h"

namespace {

using qxtest::Bitmap;

// One entry of the sweep table. The status that run returns is all the tests read from it; outputs
// such as counts or planes stay inside the lambda. The name labels failure traces and becomes the
// test's name, so it must stay unique once its punctuation is replaced.
struct Operation {
    const char *name;
    // Runs the operation on the bitmap; releases whatever it created.
    std::function<int(BitmapDescriptor *)> run;
};

int separate(BitmapDescriptor *b, uint32_t kind) {
    BitmapDescriptor planes[4]{};
    BitmapDescriptor *p[4] = {&planes[0], &planes[1], &planes[2], &planes[3]};
    // The planes start zeroed, so the flag test below is meaningful even when the call fails
    // before touching them. Whatever was allocated must go before returning, or the caller's
    // resource check would see it as a leak.
    const int r = Zo_ColorSeparateBitmap(b, p, kind);
    for (auto &plane : planes)
        if (plane.Flags & ZO_FLAG_ALLOCATED) Zo_DiscardBitmap(&plane);
    return r;
}

int merge(BitmapDescriptor *b, uint32_t kind) {
    // Planes are the bitmap itself (any depth is read through its palette).
    BitmapDescriptor *p[4] = {b, b, b, b};
    BitmapDescriptor result{};
    const int r = Zo_ColorMergeBitmap(&result, p, kind);
    if (result.Flags & ZO_FLAG_ALLOCATED) Zo_DiscardBitmap(&result);
    return r;
}

// Built on first use, because the suite's instantiation asks for its size during static
// initialisation. The tests look entries up by index, so a new entry is swept with no other
// change. The lambdas capture nothing and read the tables below after this function has returned,
// which is why those tables are static.
const std::vector<Operation> &operations() {
    static const uint8_t table[256] = {7, 200, 3};
    // Passed below as a SpatialKernel through a cast, so the order and count of these integers
    // must match that struct's layout. The same holds for element4 and BinaryKernel.
    static const std::vector<int32_t> kernel5 = {3, 10, 5, 1, 0, -2, 0, 1, 0, 3, 0, 0, 1, 2,
                                                 1, 7, 1, 2, 1, 0, 0, 1, 0, 0, 1, -1, 0, 1};
    static const std::vector<int32_t> element4 = {1, 4, 0, 0, 256, 0, 0, 10, 0, 0,
                                                  256, 0, 0, 0, 0, 0, -5, 0};
    static const std::vector<Operation> ops = {
        {"remap", [](BitmapDescriptor *b) { return Zo_RemapBitmapIntensity(b, table, 2); }},
        {"intensity", [](BitmapDescriptor *b) { return Zo_ChangeBitmapIntensity(b, 300); }},
        {"contrast", [](BitmapDescriptor *b) { return Zo_ChangeBitmapContrast(b, -400); }},
        {"posterize", [](BitmapDescriptor *b) { return Zo_PosterizeBitmap(b, 5); }},
        {"invert", [](BitmapDescriptor *b) { return Zo_InvertBitmap(b); }},
        {"band", [](BitmapDescriptor *b) { return Zo_IntensityDetectBitmap(b, 40, 180); }},
        {"gamma", [](BitmapDescriptor *b) { return Zo_GammaCorrectBitmap(b, 170); }},
        {"hue", [](BitmapDescriptor *b) { return Zo_ChangeBitmapHue(b, 77); }},
        {"saturation", [](BitmapDescriptor *b) { return Zo_ChangeBitmapSaturation(b, 600); }},
        {"noise", [](BitmapDescriptor *b) { return Zo_AddBitmapNoise(b, 300, 0); }},
        {"histogram",
         [](BitmapDescriptor *b) {
             uint32_t counts[256];
             return Zo_GetBitmapHistogram(b, counts, 0);
         }},
        {"equalize", [](BitmapDescriptor *b) { return Zo_HistoEqualizeBitmap(b); }},
        {"stretch", [](BitmapDescriptor *b) { return Zo_StretchBitmapIntensity(b); }},
        {"histo-contrast", [](BitmapDescriptor *b) { return Zo_HistoContrastBitmap(b, 500); }},
        {"colour-count",
         [](BitmapDescriptor *b) {
             uint32_t n = 0;
             return Zo_GetBitmapColorCount(b, &n);
         }},
        {"spatial-3",
         [](BitmapDescriptor *b) {
             return Zo_SpatialFilterBitmap(b, ZO_PREDEFINED_KERNEL(KernelLaplacian8));
         }},
        {"spatial-5",
         [](BitmapDescriptor *b) {
             return Zo_SpatialFilterBitmap(b, reinterpret_cast<const SpatialKernel *>(kernel5.data()));
         }},
        {"sharpen", [](BitmapDescriptor *b) { return Zo_SharpenBitmap(b, 500); }},
        {"emboss", [](BitmapDescriptor *b) { return Zo_EmbossBitmap(b, 3, 700); }},
        {"average", [](BitmapDescriptor *b) { return Zo_AverageFilterBitmap(b, 4); }},
        {"median-3", [](BitmapDescriptor *b) { return Zo_MedianFilterBitmap(b, 3); }},
        {"median-5", [](BitmapDescriptor *b) { return Zo_MedianFilterBitmap(b, 5); }},
        {"mosaic", [](BitmapDescriptor *b) { return Zo_MosaicBitmap(b, 3); }},
        {"despeckle", [](BitmapDescriptor *b) { return Zo_DespeckleBitmap(b); }},
        {"deskew",
         [](BitmapDescriptor *b) {
             int32_t angle = 0;
             return Zo_DeskewBitmap(b, &angle);
         }},
        {"binary-3",
         [](BitmapDescriptor *b) {
             return Zo_BinaryFilterBitmap(b, ZO_PREDEFINED_ELEMENT(BinaryMinSquare));
         }},
        {"binary-4",
         [](BitmapDescriptor *b) {
             return Zo_BinaryFilterBitmap(b, reinterpret_cast<const BinaryKernel *>(element4.data()));
         }},
        {"separate-bgr", [](BitmapDescriptor *b) { return separate(b, ZO_PLANES_BGR); }},
        {"separate-cmyk", [](BitmapDescriptor *b) { return separate(b, ZO_PLANES_CMYK); }},
        {"separate-ycbcr", [](BitmapDescriptor *b) { return separate(b, ZO_PLANES_YCBCR); }},
        {"merge-hsv", [](BitmapDescriptor *b) { return merge(b, ZO_PLANES_HSV); }},
        {"merge-cmyk", [](BitmapDescriptor *b) { return merge(b, ZO_PLANES_CMYK); }},
    };
    return ops;
}

// A kind of bitmap for the sweeps. Here bits, order and rowDirection go straight to the Bitmap
// constructor, while palette and region are acted on by paletteFor and make.
struct Shape {
    const char *name;
    int32_t bits;
    int32_t order;
    int palette;  // 0 none, 1 gray ramp, 2 colours
    bool region;
    int32_t rowDirection;
};

// The names do not always tell of a region: "4-bit gray" and "16-bit" carry one too. Each shape
// added here multiplies the runs by operations, thread counts and failure points.
const Shape shapes[] = {
    {"1-bit", 1, 1, 1, false, 0},          {"1-bit region up", 1, 1, 1, true, 2},
    {"4-bit gray", 4, 1, 1, true, 0},      {"8-bit gray", 0, 1, 0, false, 0},
    {"8-bit gray region up", 0, 1, 0, true, 2}, {"8-bit colour", 8, 1, 2, false, 0},
    {"8-bit colour region", 8, 1, 2, true, 2},  {"16-bit", 16, 1, 0, true, 0},
    {"24-bit rgb", 24, 0, 0, false, 2},   {"24-bit region", 24, 1, 0, true, 0},
    {"32-bit", 32, 1, 0, false, 0},
};

std::vector<uint8_t> paletteFor(const Shape &s) {
    if (s.palette == 1) return qxtest::grayRampEntries(s.bits);
    if (s.palette == 2) {
        std::vector<qxtest::Rgb> colors;
        // The casts wrap modulo 256, which scatters the colours: entry 7 has 7 * 37 = 259, stored
        // as 3, in its first component.
        for (int i = 0; i < 40; ++i)
            colors.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 5),
                              static_cast<uint8_t>(i * i)});
        return qxtest::paletteEntries(colors);
    }
    return {};
}

// A small bitmap of the shape with random content and, when asked, a mask
// region that cuts through bytes.
std::unique_ptr<Bitmap> make(const Shape &s, unsigned seed) {
    // A width of 150 makes 1-bit rows end inside a byte (18 bytes and 6 bits). The fixed seed
    // gives equal content for equal shapes, so a failure can be repeated.
    auto b = std::make_unique<Bitmap>(150, 50, s.bits, s.order, paletteFor(s), s.rowDirection);
    std::mt19937 rng(seed);
    b->fillRandom(rng);
    if (s.region) {
        // One mask byte a pixel, 150 to a row. Rows 0 to 2 are wholly outside; in row 3, x = 0
        // gives 9 % 11 = 9 and is outside, while x = 1 gives 16 % 11 = 5 and is inside.
        std::vector<uint8_t> mask(150 * 50);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 150; ++x) mask[y * 150 + x] = ((x * 7 + y * 3) % 11) < 6 && y > 2;
        Zo_SetBitmapRegionMask(b->desc(), mask.data(), 150);
    }
    return b;
}

// Summed over the allocation and callback sweeps of all operations; the hostile descriptor runs
// are not counted.
int64_t totalRuns = 0;

// The parameter is an index into operations().
class Sweep : public ::testing::TestWithParam<size_t> {};

// The thread counts every sweep runs with; bands of at least 4 rows.
constexpr int32_t kThreadCounts[] = {1, 3};

TEST_P(Sweep, EveryAllocationFailingInTurn) {
    const Operation &op = operations()[GetParam()];
    qxtest::SmallBands small(4);
    for (const int32_t threads : kThreadCounts)
    for (const Shape &s : shapes) {
        qxtest::ThreadCount count(threads);
        SCOPED_TRACE(std::string(op.name) + " on " + s.name + ", threads " + std::to_string(threads));
        auto bitmap = make(s, 1);
        const auto before = bitmap->allRows();
        const auto palette = bitmap->paletteBytes();
        // Made once the bitmap exists, so that the bitmap's own storage is not taken for something
        // a run left behind.
        qxtest::ResourceCheck resources;
        qxtest::ProgressLog quiet;  // progress reported but never refused
        // The first step is empty because a failed run must leave the bitmap as it was, so one
        // bitmap serves for each k. The last callback checks exactly that.
        const int failures = qxtest::sweepAllocationFailures(
            [] {}, [&] { return op.run(bitmap->desc()); },
            [&](int k) {
                ++totalRuns;
                // Inside a lambda a failed ASSERT leaves only the lambda, not the test.
                ASSERT_TRUE(resources.ok({bitmap->desc()})) << "k = " << k;
                ASSERT_EQ(bitmap->allRows(), before) << "k = " << k;
                ASSERT_EQ(bitmap->paletteBytes(), palette) << "k = " << k;
            });
        ++totalRuns;
        (void)failures;
        // Pixels are not compared here, since a run that succeeds may change them.
        EXPECT_TRUE(resources.ok({bitmap->desc()}));
    }
}

TEST_P(Sweep, CallbackRefusingAtEachCall) {
    const Operation &op = operations()[GetParam()];
    qxtest::SmallBands small(4);
    for (const int32_t threads : kThreadCounts)
    for (const Shape &s : shapes) {
        qxtest::ThreadCount count(threads);
        SCOPED_TRACE(std::string(op.name) + " on " + s.name + ", threads " + std::to_string(threads));
        for (int k = 1; k < 400; ++k) {
            // A fresh bitmap for each k: a refusal after the first report may leave rows already
            // changed.
            auto bitmap = make(s, 2);
            const auto before = bitmap->allRows();
            qxtest::ResourceCheck resources;
            qxtest::ProgressLog log(k, 77);
            const int r = op.run(bitmap->desc());
            ++totalRuns;
            ASSERT_TRUE(resources.ok({bitmap->desc()})) << "k = " << k;
            // With 12 reports, k = 1 to 12 are refused and k = 13 sees only 12 calls, so larger k
            // would add nothing. An operation that turns the shape down without reporting stops at
            // k = 1. The resource check above comes first, so it covers this last run too.
            if (static_cast<int>(log.calls().size()) < k) break;  // finished before refusing
            ASSERT_EQ(r, 77) << "k = " << k;
            // Only a refusal at the first report must leave the pixels untouched; later ones need
            // only return the callback's value and leave nothing leaked or locked.
            if (k == 1) {
                ASSERT_EQ(bitmap->allRows(), before) << "a refusal at the first report";
            }
        }
    }
}

TEST_P(Sweep, HostileDescriptorsGiveAStatusCode) {
    const Operation &op = operations()[GetParam()];
    Bitmap good(20, 10, 24);
    // Only the depth and palette kind of this Shape matter to paletteFor.
    Bitmap palette(20, 10, 8, 1, paletteFor({"", 8, 1, 2, false, 0}));
    qxtest::ResourceCheck resources;
    std::vector<BitmapDescriptor> hostile;
    hostile.push_back(BitmapDescriptor{});  // unallocated
    BitmapDescriptor d = *good.desc();
    d.BytesPerLine = 10;  // smaller than a row
    hostile.push_back(d);
    // Each case starts again from an intact descriptor, so it has a single defect and no other can
    // be the cause of the rejection.
    d = *good.desc();
    d.Width = 1 << 20;  // larger than its storage
    hostile.push_back(d);
    d = *good.desc();
    d.Height = -5;
    hostile.push_back(d);
    d = *good.desc();
    d.KernelStorage ^= 0x5a5a;  // forged storage handle
    hostile.push_back(d);
    d = *palette.desc();
    d.Palette += 1000;  // forged palette handle
    hostile.push_back(d);
    d = *palette.desc();
    // An 8-bit pixel can index at most 256 entries.
    d.ColorCount = 300;
    hostile.push_back(d);
    d = *good.desc();
    d.Region = 12345;  // forged region handle
    hostile.push_back(d);
    for (size_t i = 0; i < hostile.size(); ++i) {
        const int r = op.run(&hostile[i]);
        EXPECT_TRUE(r == RC_BAD_BITMAP || r == RC_BAD_PARAMETER) << op.name << " #" << i << ": " << r;
    }
    // For a null descriptor any negative status will do.
    EXPECT_EQ(op.run(nullptr) < 0, true) << op.name;
    // Several of the spoiled copies still name the storage of these two bitmaps, so they too must
    // come out unlocked.
    EXPECT_TRUE(resources.ok({good.desc(), palette.desc()}));
}

INSTANTIATE_TEST_SUITE_P(Operations, Sweep, ::testing::Range<size_t>(0, operations().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             std::string n = operations()[info.param].name;
                             // Test names may hold only letters, digits and underscores, so
                             // "histo-contrast" becomes "histo_contrast".
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

class RunCountReporter : public ::testing::Environment {
public:
    // Runs once after all tests, when the total is complete.
    void TearDown() override {
        std::printf("sweep runs (operation x bitmap x failure point): %lld\n",
                    static_cast<long long>(totalRuns));
    }
};
// The initialiser registers the reporter before main runs the tests; the variable has no other
// use. The framework owns the object and deletes it, so it must not be deleted here.
const auto *reporter = ::testing::AddGlobalTestEnvironment(new RunCountReporter);

}  // namespace
