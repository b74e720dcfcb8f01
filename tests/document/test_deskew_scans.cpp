// Skew of a real scanned page (the shared sample images, when present): the
// 200 dpi fax letter rises by about 0.2 degrees, within one slope step of the
// angles 0 and 45; after deskewing it measures level.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "deskew_pages.h"
#include "document/skew_measure.h"
#include "qximg.h"

namespace {

std::string dataFolder() {
    if (const char *dir = std::getenv("QXIMG_DATA_DIR")) return dir;
    const std::string source = __FILE__;  // <repository>/tests/document/this file
    const std::string repository = source.substr(0, source.rfind("/tests/document/"));
    return repository + "/../shared/data";
}

TEST(DeskewScans, FaxLetterMeasuresItsSkewAndComesOutLevel) {
    deskew_test::Page page;
    if (!deskew_test::readPbm(dataFolder() + "/jbigkit_ccitt1.pbm", page))
        GTEST_SKIP() << "sample scans not present in " << dataFolder();
    for (const int32_t direction : {0, ZO_ROWS_BOTTOM_UP}) {
        qxtest::Bitmap bitmap(page.width, page.height, 1, 1, deskew_test::whiteBlack(), direction);
        deskew_test::storePage(bitmap, page);
        int32_t angle = 0;
        ASSERT_EQ(Zo_DeskewBitmap(bitmap.desc(), &angle), RC_SUCCESS);
        EXPECT_NEAR(angle, 20, 45) << "direction " << direction;
        int32_t after = 0;
        ASSERT_EQ(qx::MeasureSkew(bitmap.desc(), &after, 0, 100), RC_SUCCESS);
        EXPECT_EQ(after, 0);
    }
}

}  // namespace
