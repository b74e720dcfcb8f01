// libFuzzer target: the tool's image readers (PNG, every page of a TIFF,
// JPEG with its EXIF orientation, PNM, told apart by their first bytes) on
// arbitrary files. O(file + pixels) per input;
// the readers and their libraries hold the loops.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/formats.h"
#include "io/image.h"
#include "memory_file.h"
#include "qxkrn_diag.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "fuzz_image_readers: %s\n", what);
    std::abort();
}

using qxfuzz::MemoryFile;

// A bitmap the reader made must be whole: its descriptor agrees with its
// storage and every displayed row can be read.
void checkImage(const qxtool::Image &image) {
    const BitmapDescriptor *d = image.desc();
    if (Zo_CheckBitmap(d) != RC_SUCCESS) fail("reader made a bitmap the kernel refuses");
    std::vector<uint8_t> row(static_cast<size_t>(d->BytesPerLine));
    for (int32_t y = 0; y < d->Height; ++y)
        if (!image.readRow(y, row.data())) fail("a row of the image cannot be read");
    if (Zo_GetBitmapLockCount(d) != 0) fail("reader left the bitmap locked");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static MemoryFile file("fuzz-image");
    const int64_t blocks = Zo_GetLiveBlockCount();
    const int64_t objects = Zo_GetLiveObjectCount();
    {
        std::vector<qxtool::Image> pages;
        const qxtool::Outcome r = qxtool::readPages(file.fill(data, size), pages, qxtool::ReadOptions{});
        if (r.ok() && pages.empty()) fail("read succeeded without a page");
        if (!r.ok() && !pages.empty()) fail("pages left after a failed read");
        if (!r.ok() && r.message.empty()) fail("failure without a message");
        for (const qxtool::Image &image : pages) {
            if (!image.valid()) fail("a page without a bitmap");
            checkImage(image);
        }
    }
    if (Zo_GetLiveBlockCount() != blocks) fail("kernel blocks leaked");
    if (Zo_GetLiveObjectCount() != objects) fail("kernel objects leaked");
    return 0;
}
