// qximg's side of a threads-table row: one subject per thread count, each
// with its own bitmaps, so that after the timed runs every count's last
// result can be compared with one thread's. Setting up a run restores the
// input (linear in its bytes, not timed); running is the operation.
#ifndef QXIMG_COMPARE_THREADS_SUBJECTS_H
#define QXIMG_COMPARE_THREADS_SUBJECTS_H

#include <functional>
#include <memory>
#include <vector>

#include "compare_image.h"
#include "suites.h"

namespace cmp {

class Subject {
public:
    explicit Subject(double pixels) : pixels_(pixels) {}
    virtual ~Subject() = default;
    double pixels() const { return pixels_; }
    virtual bool made() const = 0;
    virtual void setUp() {}
    // Runs the operation with the calling thread's count.
    virtual bool run() = 0;
    // What the last run produced, in one image (planes one after another).
    virtual Image result() const = 0;

private:
    double pixels_;
};

using SubjectMaker = std::function<std::unique_ptr<Subject>()>;

// An in-place operation on a copy of `image` (1-bit ink as a page when
// `page`); with `freshThread` each run is on a new thread given the caller's
// count, so that noise starts from the same seed every run.
SubjectMaker inPlace(const Image &image, QxOperation operation, bool page = false, bool freshThread = false);
// Separation of a 24-bit image into the planes of `kind`.
SubjectMaker separation(const Image &image, int32_t kind);
// Merge of the planes of `kind` separated from `image` (once, untimed).
SubjectMaker merging(const Image &image, int32_t kind);
// A copy of the stored rows of `image` at bitsPerPixel (4-byte aligned rows,
// as the bitmaps') into a second buffer, split into one band a thread over
// the library's helper pool exactly as the operations' bands are: what
// memory allows one banded pass over those bytes.
SubjectMaker bandedCopy(const Image &image, int32_t bitsPerPixel);
// Deskew's measurement alone (stopped once the angle is known); the result
// holds the angle.
SubjectMaker skewMeasure(const Image &page, bool oneBit);

}  // namespace cmp

#endif
