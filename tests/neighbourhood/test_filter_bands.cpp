// The neighbourhood filters on row bands: for every algorithm, 2 to 5
// threads give the bitmap 1 thread gives, on random gray, 24-bit, 1-bit and
// 4-bit colour palette bitmaps of awkward sizes, whole, under a rectangle and a
// mask, stored top-down and bottom-up; and on several threads progress never
// goes back and ends at 100, a refusal at a middle report is returned and an
// allocation failure gives RC_NO_MEMORY, nothing leaked either way.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qx_thread_count.h"
#include "qximg.h"
#include "qxkrn_diag.h"
#include "qxtest.h"

namespace {

using Filter = std::function<int(BitmapDescriptor *)>;

// Checks that splitting a filter's work among threads cannot be seen in its result. Every filter
// is wrapped as a named Operation, and the operations are grouped into families that parameterise
// the FilterBands tests. Each run gets a fresh bitmap from makeInput, because the filters work in
// place; the pixels come from a cache in pixelsOf, so all runs of an input start out identical.
// Thread count and band size are set by objects that must stay alive during the call. One test
// compares 2 to 5 threads with a single thread, the other covers progress, refusal and failed
// allocations on four.
struct Operation {
    const char *name;
    Filter run;
};

// A caller's record of side n with the given coefficients.
std::vector<int32_t> spatialRecord(int32_t n, int32_t divisor, int32_t bias,
                                   const std::vector<int32_t> &coefficients) {
    // The word order is what the cast in spatial() relies on: divisor, bias, side, then the
    // coefficients. Nothing here checks their number, so the caller must supply n * n.
    std::vector<int32_t> words{divisor, bias, n};
    words.insert(words.end(), coefficients.begin(), coefficients.end());
    return words;
}

Filter spatial(std::vector<int32_t> record) {
    // The lambda owns a copy of the record, so the pointer passed on each run stays valid after
    // spatial() has returned.
    return [record](BitmapDescriptor *b) {
        return Zo_SpatialFilterBitmap(b, reinterpret_cast<const SpatialKernel *>(record.data()));
    };
}

// The kernel is the product of 1 4 6 4 1 with itself, so it splits into a row and a column pass.
// The five weights add up to 16 and the 25 products to 16 * 16 = 256, the divisor, so a uniform
// area keeps its value.
std::vector<int32_t> binomial5() {
    const int32_t v[5] = {1, 4, 6, 4, 1};
    std::vector<int32_t> c;
    for (int32_t i : v)
        for (int32_t j : v) c.push_back(i * j);
    return spatialRecord(5, 256, 0, c);
}

std::vector<int32_t> randomKernel(int32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int32_t> c(static_cast<size_t>(n * n));
    // Coefficients run from -7 to 11. The cast comes before the subtraction because unsigned
    // arithmetic would wrap for remainders below 7.
    for (int32_t &v : c) v = static_cast<int32_t>(rng() % 19) - 7;
    return spatialRecord(n, 7, 12, c);
}

Filter median(int32_t side) { return [side](BitmapDescriptor *b) { return Zo_MedianFilterBitmap(b, side); }; }
Filter average(int32_t side) { return [side](BitmapDescriptor *b) { return Zo_AverageFilterBitmap(b, side); }; }
Filter mosaic(int32_t side) { return [side](BitmapDescriptor *b) { return Zo_MosaicBitmap(b, side); }; }

const std::vector<Operation> &spatialOperations() {
    // The table is built on the first call and lives until the program ends. That matters because
    // the suite is instantiated during static initialisation and keeps only pointers to these
    // vectors.
    static const std::vector<Operation> ops = {
        {"laplacian3", [](BitmapDescriptor *b) {
             return Zo_SpatialFilterBitmap(b, ZO_PREDEFINED_KERNEL(KernelLaplacian8));
         }},
        {"general5", spatial(randomKernel(5, 1))},
        {"general4", spatial(randomKernel(4, 2))},
        {"separable5", spatial(binomial5())},
        {"sharpen", [](BitmapDescriptor *b) { return Zo_SharpenBitmap(b, 60); }},
    };
    return ops;
}
const std::vector<Operation> &averageOperations() {
    // Sides 2, 3 and 8 have window sums that fit 16 bits (255 * 64 = 16320); side 31 does not (255
    // * 961 = 245055).
    static const std::vector<Operation> ops = {
        {"average2", average(2)}, {"average3", average(3)}, {"average8", average(8)},
        {"average31", average(31)}};
    return ops;
}
const std::vector<Operation> &medianOperations() {
    // Even sides have no middle sample: taking rank (N² + 1) / 2 rounded down, side 2 picks the
    // 2nd smallest of 4 and side 16 the 128th of 256, while side 3 picks the 5th of 9.
    static const std::vector<Operation> ops = {
        {"median3", median(3)}, {"median2", median(2)}, {"median4", median(4)},
        {"median5", median(5)}, {"median7", median(7)}, {"median9", median(9)},
        {"median16", median(16)}};
    return ops;
}
const std::vector<Operation> &mosaicOperations() {
    // Side 100 is larger than both dimensions of the small inputs, so on 47 x 23 in bands of 2
    // rows it spans far more rows than one band holds.
    static const std::vector<Operation> ops = {
        {"mosaic1", mosaic(1)}, {"mosaic4", mosaic(4)}, {"mosaic7", mosaic(7)},
        {"mosaic100", mosaic(100)}};
    return ops;
}
const std::vector<Operation> &despeckleOperations() {
    // A table of one entry keeps this family in the form the suite expects. The inputs include
    // 1-bit bitmaps as well as deeper ones, so both the bit rule and the sample rule are run.
    static const std::vector<Operation> ops = {
        {"despeckle", [](BitmapDescriptor *b) { return Zo_DespeckleBitmap(b); }}};
    return ops;
}

enum class Region { Whole, Rect, Mask };

struct Input {
    int32_t width, height, bits;
    Region region;
    bool bottomUp;
    // Zero leaves the filter's own band size in force in the thread comparison. The sweep test
    // passes the value on without testing it, so entries of kSweepInputs need one above zero.
    int32_t smallBands = 0;  // bands of this many rows allowed on a small bitmap
};

// Awkward widths and heights: large enough in pixels for the filters to
// split them into bands as they would any bitmap, or small ones split into
// bands of one or two rows.
const Input kInputs[] = {
    {1, 40000, 0, Region::Whole, false},
    {33, 3001, 0, Region::Mask, true},
    {33, 2003, 24, Region::Rect, false},
    {1037, 97, 24, Region::Whole, true},
    {2001, 97, 0, Region::Mask, false},
    {1213, 511, 1, Region::Mask, true},
    {803, 409, 1, Region::Whole, false},
    {203, 17, 24, Region::Whole, false, 1},
    {33, 17, 0, Region::Mask, true, 2},
    {1, 5, 24, Region::Whole, false, 1},
    {2, 3, 0, Region::Whole, true, 1},
    {29, 11, 1, Region::Rect, false, 1},
    {47, 23, 4, Region::Mask, false, 2},  // colour palette: rows matched to it in every band
};

// Small bitmaps in bands of a few rows, for the sweeps.
const Input kSweepInputs[] = {
    {29, 11, 1, Region::Rect, false, 1},
    {61, 41, 24, Region::Whole, true, 2},
    {33, 97, 0, Region::Mask, false, 4},
};

// An input's random stored rows and mask, made once.
struct Pixels {
    std::vector<std::vector<uint8_t>> rows;
    // One byte per pixel with no padding between rows, so the row stride is the width.
    std::vector<uint8_t> mask;
};

// The same palette must reach both the bitmap that pixelsOf fills and the ones makeInput builds,
// or equal indices would show different colours. The fixed seed and static storage ensure this.
const std::vector<uint8_t> &paletteOf(const Input &in) {
    static const std::vector<uint8_t> none, gray = qxtest::grayRampEntries(1), colours = [] {
        std::mt19937 rng(77);
        std::vector<qxtest::Rgb> c(16);
        // Braces evaluate the three calls from left to right, so the colours do not depend on the
        // compiler.
        for (qxtest::Rgb &e : c) e = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        return qxtest::paletteEntries(c);
    }();
    return in.bits == 1 ? gray : in.bits == 4 ? colours : none;
}

const Pixels &pixelsOf(const Input &in) {
    // Entries are keyed by the input's address, so callers must pass elements of the static
    // arrays; a temporary could reuse an address and receive another input's pixels. References
    // handed out stay valid, as a map does not move its entries on insertion.
    static std::map<const Input *, std::unique_ptr<Pixels>> made;
    std::unique_ptr<Pixels> &pixels = made[&in];
    if (!pixels) {
        pixels = std::make_unique<Pixels>();
        qxtest::Bitmap bitmap(in.width, in.height, in.bits, ZO_ORDER_BGR, paletteOf(in));
        // The seed depends on the size alone, 33 x 17 giving 33 * 31 + 17 = 1040, so an input has
        // the same pixels whichever test asks for it first.
        std::mt19937 rng(static_cast<uint32_t>(in.width * 31 + in.height));
        bitmap.fillRandom(rng);
        for (int32_t y = 0; y < in.height; ++y) pixels->rows.push_back(bitmap.row(y));
        pixels->mask.resize(static_cast<size_t>(in.width) * static_cast<size_t>(in.height));
        // About two pixels in three are set, so the region's edge runs through practically every
        // row and band.
        for (uint8_t &m : pixels->mask) m = (rng() % 3) != 0;
    }
    return *pixels;
}

// A bitmap of the input, pixels and region set.
std::unique_ptr<qxtest::Bitmap> makeInput(const Input &in) {
    auto bitmap = std::make_unique<qxtest::Bitmap>(in.width, in.height, in.bits, ZO_ORDER_BGR, paletteOf(in),
                                                   in.bottomUp ? ZO_ROWS_BOTTOM_UP : 0);
    const Pixels &pixels = pixelsOf(in);
    for (int32_t y = 0; y < in.height; ++y) bitmap->setRow(y, pixels.rows[static_cast<size_t>(y)]);
    if (in.region == Region::Rect) {
        // The rectangle keeps clear of all four borders, so some rows lie wholly outside it. For
        // 29 x 11 the values are 5, 1, 22 and 8.
        const ZoRect r{in.width / 5, in.height / 7, in.width - in.width / 4, in.height - in.height / 3};
        // EXPECT is used because a fatal ASSERT cannot appear in a function that returns a value.
        EXPECT_EQ(Zo_SetBitmapRegionRect(bitmap->desc(), &r), RC_SUCCESS);
    } else if (in.region == Region::Mask) {
        EXPECT_EQ(Zo_SetBitmapRegionMask(bitmap->desc(), pixels.mask.data(), in.width), RC_SUCCESS);
    }
    return bitmap;
}

class FilterBands : public ::testing::TestWithParam<const std::vector<Operation> *> {};

TEST_P(FilterBands, EveryThreadCountGivesTheSameBits) {
    for (const Operation &op : *GetParam()) {
        for (const Input &in : kInputs) {
            SCOPED_TRACE(::testing::Message() << op.name << " " << in.width << "x" << in.height << " bits "
                                              << in.bits << " region " << int(in.region)
                                              << (in.bottomUp ? " bottom-up" : ""));
            auto one = makeInput(in);
            {
                // The block ends the single-thread setting before the larger counts are set up
                // below.
                qxtest::ThreadCount threads(1);
                ASSERT_EQ(op.run(one->desc()), RC_SUCCESS);
            }
            const std::vector<uint8_t> want = one->allRows();
            for (int32_t count = 2; count <= 5; ++count) {
                auto many = makeInput(in);
                qxtest::ThreadCount threads(count);
                // A pointer lets the band override be optional and still last until the end of
                // this pass, past the filter call.
                std::unique_ptr<qxtest::SmallBands> small;
                if (in.smallBands > 0) small = std::make_unique<qxtest::SmallBands>(in.smallBands);
                ASSERT_EQ(op.run(many->desc()), RC_SUCCESS) << count << " threads";
                // Whole stored rows are compared, so a pixel changed outside the region fails too.
                // ASSERT_TRUE on the comparison avoids printing two vectors that can be hundreds
                // of thousands of bytes long.
                ASSERT_TRUE(many->allRows() == want) << count << " threads";
            }
        }
    }
}

TEST_P(FilterBands, ProgressRefusalAndAllocationFailureOnSeveralThreads) {
    for (const Operation &op : *GetParam()) {
        for (const Input &in : kSweepInputs) {
            SCOPED_TRACE(::testing::Message() << op.name << " bits " << in.bits);
            qxtest::ThreadCount threads(4);
            qxtest::SmallBands small(in.smallBands);
            std::vector<int32_t> calls;
            {
                auto bitmap = makeInput(in);
                qxtest::ProgressLog log;
                ASSERT_EQ(op.run(bitmap->desc()), RC_SUCCESS);
                calls = log.calls();
            }
            // At least three reports guarantee that size / 2 below names a real report, and one
            // that comes before the last.
            ASSERT_GE(calls.size(), 3u);
            // Equal neighbours are allowed: with several threads a percentage may be repeated but
            // must not fall.
            for (size_t i = 1; i < calls.size(); ++i) ASSERT_LE(calls[i - 1], calls[i]) << "report " << i;
            EXPECT_EQ(calls.back(), 100);
            {
                auto bitmap = makeInput(in);
                qxtest::ResourceCheck resources;
                qxtest::ProgressLog log(static_cast<int>(calls.size() / 2), 9);
                EXPECT_EQ(op.run(bitmap->desc()), 9);
                // Nothing may be reported after the refusal. If a full run makes 12 reports, the
                // 6th is refused and the log must hold exactly 6.
                EXPECT_EQ(log.calls().size(), calls.size() / 2);
                EXPECT_TRUE(resources.ok({bitmap->desc()}));
            }
            // Declared outside the lambdas because setup, run and check share them; each setup
            // replaces both, the bitmap first.
            std::unique_ptr<qxtest::Bitmap> bitmap;
            std::unique_ptr<qxtest::ResourceCheck> resources;
            const int failures = qxtest::sweepAllocationFailures(
                [&] {
                    bitmap = makeInput(in);
                    resources = std::make_unique<qxtest::ResourceCheck>();
                },
                [&] { return op.run(bitmap->desc()); },
                [&](int k) { ASSERT_TRUE(resources->ok({bitmap->desc()})) << "failing at " << k; });
            // Without at least one failed allocation the check above would never have run, and the
            // sweep would pass without testing anything.
            EXPECT_GT(failures, 0);
        }
    }
}

// The index follows the order of the Values list below, so a new family must be added at the same
// position in both; a missing name would read past the array.
std::string familyName(const ::testing::TestParamInfo<const std::vector<Operation> *> &info) {
    static const char *const names[] = {"Spatial", "Average", "Median", "Mosaic", "Despeckle"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Families, FilterBands,
                         ::testing::Values(&spatialOperations(), &averageOperations(),
                                           &medianOperations(), &mosaicOperations(),
                                           &despeckleOperations()),
                         familyName);

}  // namespace
