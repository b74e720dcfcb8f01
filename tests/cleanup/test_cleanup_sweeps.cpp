// Fault sweeps over the clean-up functions: each allocation failing in turn,
// the progress callback refusing at each of its calls, and hostile
// descriptors. After every failing run nothing is leaked or locked and the
// bitmap (pixels, palette, size) is as it was.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

#include "qxclean.h"
#include "qxtest.h"

namespace {

using qxtest::Bitmap;

// Gives functions with different parameters one signature, so every sweep can run on each of them.
// Output values are dropped, because the sweeps judge only the status and the state left behind.
struct Operation {
    const char *name;
    std::function<int(BitmapDescriptor *)> run;
};

const std::vector<Operation> &operations() {
    // Built on first use, so the list is ready when the suite registration at the end of the file
    // asks for its size during static initialization. The tests refer to entries by index.
    static const std::vector<Operation> ops = {
        {"measure", [](BitmapDescriptor *b) { ZoSkewMeasure m; return Zo_MeasureSkew(b, &m, 0); }},
        {"measure-fine", [](BitmapDescriptor *b) { ZoSkewMeasure m; return Zo_MeasureSkew(b, &m, ZO_SKEW_FINE); }},
        {"straighten", [](BitmapDescriptor *b) { return Zo_StraightenBitmap(b, nullptr, ZO_SKEW_FINE, 0); }},
        {"straighten-forced",
         [](BitmapDescriptor *b) { ZoSkewMeasure m; return Zo_StraightenBitmap(b, &m, ZO_SKEW_FORCE, 0); }},
        {"otsu-level", [](BitmapDescriptor *b) { int32_t l; return Zo_OtsuLevel(b, &l); }},
        {"binarize-level", [](BitmapDescriptor *b) { return Zo_BinarizeBitmap(b, ZO_BINARIZE_LEVEL, 120, 0, 0); }},
        {"binarize-otsu", [](BitmapDescriptor *b) { return Zo_BinarizeBitmap(b, ZO_BINARIZE_OTSU, 0, 0, 0); }},
        {"binarize-sauvola", [](BitmapDescriptor *b) { return Zo_BinarizeBitmap(b, ZO_BINARIZE_SAUVOLA, 0, 15, 340); }},
        {"crop", [](BitmapDescriptor *b) { const ZoRect r{3, 2, 140, 45}; return Zo_CropBitmap(b, &r); }},
        {"content-bounds", [](BitmapDescriptor *b) { ZoRect r; return Zo_GetContentBounds(b, 10, &r); }},
        {"border", [](BitmapDescriptor *b) { uint64_t n; return Zo_RemovePageBorder(b, 128, 1000, &n); }},
    };
    return ops;
}

struct Shape {
    const char *name;
    int32_t bits;
    int palette;  // 0 none, 1 gray ramp
    bool region;
    int32_t rowDirection;
};

// Together with the width of 150 from make, the 1-bit shapes end each row in a partly used byte
// (18 * 8 + 6).
const Shape shapes[] = {{"1-bit", 1, 1, false, 0},        {"1-bit region up", 1, 1, true, 2},
                        {"4-bit gray", 4, 1, true, 0},    {"8-bit gray", 0, 0, false, 0},
                        {"8-bit gray region up", 0, 0, true, 2}, {"16-bit", 16, 0, true, 0},
                        {"24-bit", 24, 0, false, 2},      {"32-bit", 32, 0, false, 0}};

// A 150 x 50 bitmap with random content (dark edge pixels for the border
// search) and, when asked, a mask region cutting through bytes.
std::unique_ptr<Bitmap> make(const Shape &s, unsigned seed) {
    // The same shape and seed give the same pixels, so each round of a sweep can start from an
    // equal bitmap. The pointer lets a test destroy the bitmap before its final resource check.
    auto b = std::make_unique<Bitmap>(150, 50, s.bits, ZO_ORDER_BGR,
                                      s.palette ? qxtest::grayRampEntries(s.bits) : std::vector<uint8_t>{}, s.rowDirection);
    std::mt19937 rng(seed);
    b->fillRandom(rng);
    if (s.region) {
        std::vector<uint8_t> mask(150 * 50);
        // Rows 0 to 2 stay outside the region. Below them the pattern repeats every 11 pixels,
        // which never lines up with bytes: in row 3 the first four pixels give 9, 5, 1 and 8, so
        // only the second and third are in.
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 150; ++x) mask[y * 150 + x] = ((x * 7 + y * 3) % 11) < 6 && y > 2;
        Zo_SetBitmapRegionMask(b->desc(), mask.data(), 150);
    }
    return b;
}

// Holds copies, not references, so it stays valid while an operation changes or replaces the
// storage. The defaulted comparison covers every member, so a field added here is checked as well.
struct Snapshot {
    std::vector<uint8_t> rows, palette;
    int32_t width, height, bits;
    explicit Snapshot(const Bitmap &b)
        : rows(b.allRows()), palette(b.paletteBytes()), width(b.width()), height(b.height()), bits(b.bits()) {}
    bool operator==(const Snapshot &) const = default;
};

// The parameter is an index into operations().
class CleanupSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(CleanupSweep, EveryAllocationFailingInTurn) {
    const Operation &op = operations()[GetParam()];
    for (const Shape &s : shapes) {
        SCOPED_TRACE(std::string(op.name) + " on " + s.name);
        // One bitmap serves all failing runs of a shape. That works only because each failure must
        // leave it unchanged, which the check after every run confirms.
        auto bitmap = make(s, 1);
        const Snapshot before(*bitmap);
        qxtest::ResourceCheck resources;
        qxtest::ProgressLog quiet;
        int result = 0;
        // A failed ASSERT inside the check leaves only that lambda, not the test. Each run
        // overwrites result, so afterwards it holds the status of the last one, which must have
        // succeeded.
        const int failures = qxtest::sweepAllocationFailures(
            [] {}, [&] { return result = op.run(bitmap->desc()); },
            [&](int k) {
                ASSERT_TRUE(resources.ok({bitmap->desc()})) << "k = " << k;
                ASSERT_TRUE(Snapshot(*bitmap) == before) << "k = " << k;
            });
        EXPECT_EQ(result, RC_SUCCESS);
        EXPECT_GT(failures, 0) << "every function allocates something";
        EXPECT_EQ(Zo_GetBitmapLockCount(bitmap->desc()), 0);
    }
}

TEST_P(CleanupSweep, CallbackRefusingAtEachCall) {
    const Operation &op = operations()[GetParam()];
    for (const Shape &s : shapes) {
        SCOPED_TRACE(std::string(op.name) + " on " + s.name);
        // Refusal k hits the k-th progress call. With an operation that reports three times, k = 1
        // to 3 must return 77, and k = 4 sees only three calls, so the run completed and the loop
        // ends.
        for (int k = 1; k < 400; ++k) {
            // Two balances are kept: outer starts before the bitmap exists and must be even again
            // once it is destroyed, while resources starts after it and judges the operation
            // alone.
            const qxtest::ResourceCheck outer;
            auto bitmap = make(s, 2);
            const Snapshot before(*bitmap);
            qxtest::ResourceCheck resources;
            qxtest::ProgressLog log(k, 77);
            const int r = op.run(bitmap->desc());
            if (static_cast<int>(log.calls().size()) < k) {
                // Finished (a replaced bitmap may own other objects than
                // before): every block freed, and everything once it goes.
                ASSERT_EQ(r, RC_SUCCESS);
                ASSERT_EQ(resources.blockDelta(), 0);
                ASSERT_EQ(Zo_GetBitmapLockCount(bitmap->desc()), 0);
                bitmap.reset();
                ASSERT_TRUE(outer.ok());
                break;
            }
            ASSERT_TRUE(resources.ok({bitmap->desc()})) << "k = " << k;
            // The callback's own code has to come back unchanged, not be turned into a library
            // status.
            ASSERT_EQ(r, 77) << "k = " << k;
            ASSERT_TRUE(Snapshot(*bitmap) == before) << "a refusal leaves the bitmap as it was, k = " << k;
        }
    }
}

TEST_P(CleanupSweep, HostileDescriptorsGiveAStatusCode) {
    const Operation &op = operations()[GetParam()];
    Bitmap good(20, 10, 24);
    Bitmap palette(20, 10, 8, 1, qxtest::grayRampEntries(8));
    qxtest::ResourceCheck resources;
    std::vector<BitmapDescriptor> hostile;
    hostile.push_back(BitmapDescriptor{});
    // Each broken descriptor starts from a new copy of a good one, so exactly one field is wrong
    // and the bitmaps themselves keep their descriptors intact.
    BitmapDescriptor d = *good.desc();
    // A row of 20 pixels at 24 bits needs 60 bytes.
    d.BytesPerLine = 10;
    hostile.push_back(d);
    d = *good.desc();
    d.Width = 1 << 20;
    hostile.push_back(d);
    d = *good.desc();
    d.Height = -5;
    hostile.push_back(d);
    d = *good.desc();
    d.KernelStorage ^= 0x5a5a;
    hostile.push_back(d);
    d = *palette.desc();
    d.Palette += 1000;
    hostile.push_back(d);
    d = *palette.desc();
    // An 8-bit pixel can select at most 256 colours.
    d.ColorCount = 300;
    hostile.push_back(d);
    d = *good.desc();
    d.Region = 12345;
    hostile.push_back(d);
    for (size_t i = 0; i < hostile.size(); ++i) {
        const int r = op.run(&hostile[i]);
        // Which of the two codes comes back may depend on the function and the field; what matters
        // is that the call returns an argument error.
        EXPECT_TRUE(r == RC_BAD_BITMAP || r == RC_BAD_PARAMETER) << op.name << " #" << i << ": " << r;
    }
    EXPECT_LT(op.run(nullptr), 0) << op.name;
    // Checked after all the calls, so a block or lock left by any rejected descriptor shows up
    // here.
    EXPECT_TRUE(resources.ok({good.desc(), palette.desc()}));
}

INSTANTIATE_TEST_SUITE_P(Cleanup, CleanupSweep, ::testing::Range<size_t>(0, operations().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "measure-fine" becomes "measure_fine". Operation names must stay
                             // distinct after this replacement.
                             std::string n = operations()[info.param].name;
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
