// The subjects of the threads table: in-place operations, separation,
// merge and the skew measurement, each owning its bitmaps. Restoring an
// input is linear in its bytes; the timed part is the library call alone.
#include "threads_subjects.h"

#include <cstring>
#include <thread>

#include "qx_bands.h"
#include "qxkrn_threads.h"

namespace cmp {
namespace {

// Implements the subjects that the threads table times, and the makers that build a fresh one for
// each thread count. A caller checks made() first, then alternates setUp() and run(), and finally
// reads result() to compare counts bit by bit. Each subject owns the bitmaps it works on, so one
// count's output is never overwritten by another's. An in-place subject also keeps a reference to
// its input image, which must outlive it.
class InPlace final : public Subject {
public:
    InPlace(const Image &image, QxOperation operation, bool page, bool freshThread)
        : Subject(image.pixelCount()), image_(image), operation_(std::move(operation)), freshThread_(freshThread) {
        made_ = page ? bitmap_.makePage(image) : bitmap_.makeFrom(image);
    }
    bool made() const override { return made_; }
    // Without the reload each run would filter the previous run's output, and the results would no
    // longer be those of one pass.
    void setUp() override { bitmap_.load(image_); }
    bool run() override {
        if (!freshThread_) return operation_(bitmap_.get()) == RC_SUCCESS;
        // The thread count is a setting of the calling thread, so it is read here and set again on
        // the new thread. Starting and joining that thread fall inside the timed run.
        const int32_t count = Zo_GetThreadCount();
        int rc = RC_SUCCESS;
        std::thread fresh([&] {
            Zo_SetThreadCount(count);
            rc = operation_(bitmap_.get());
        });
        // rc and count are locals captured by reference, so the thread must end before rc is read
        // or the function returns.
        fresh.join();
        return rc == RC_SUCCESS;
    }
    Image result() const override { return bitmap_.read(); }

private:
    const Image &image_;
    QxOperation operation_;
    bool freshThread_;
    bool made_ = false;
    QxBitmap bitmap_;
};

int32_t planeCount(int32_t kind) { return kind == ZO_PLANES_CMYK ? 4 : 3; }

// The planes one after another, as one image of their height times count.
Image stacked(const QxBitmap *planes, int32_t count) {
    Image all;
    for (int32_t p = 0; p < count; ++p) {
        if (!planes[p].allocated()) return Image();
        const Image one = planes[p].read();
        if (p == 0) all = Image(one.width, one.height * count, one.channels);
        // Planes of unequal size give an empty image, which the caller reports as having no
        // result. Three planes of 5,000 bytes each fill 15,000, with the third starting at byte
        // 10,000.
        if (one.pixels.size() * static_cast<size_t>(count) != all.pixels.size()) return Image();
        std::memcpy(all.pixels.data() + one.pixels.size() * static_cast<size_t>(p), one.pixels.data(),
                    one.pixels.size());
    }
    return all;
}

class Separation final : public Subject {
public:
    Separation(const Image &image, int32_t kind) : Subject(image.pixelCount()), kind_(kind) {
        made_ = source_.makeFrom(image);
    }
    bool made() const override { return made_; }
    void setUp() override {
        // Dropping the last run's planes makes every run create its outputs anew, so that cost is
        // part of the timing.
        for (QxBitmap &p : planes_) p.discard();
    }
    bool run() override {
        BitmapDescriptor *pointers[4] = {planes_[0].get(), planes_[1].get(), planes_[2].get(), planes_[3].get()};
        return Zo_ColorSeparateBitmap(source_.get(), pointers, kind_) == RC_SUCCESS;
    }
    Image result() const override { return stacked(planes_, planeCount(kind_)); }

private:
    int32_t kind_;
    bool made_ = false;
    QxBitmap source_;
    QxBitmap planes_[4];
};

class Merging final : public Subject {
public:
    Merging(const Image &image, int32_t kind) : Subject(image.pixelCount()), kind_(kind) {
        QxBitmap source;
        BitmapDescriptor *pointers[4] = {planes_[0].get(), planes_[1].get(), planes_[2].get(), planes_[3].get()};
        // The source bitmap is needed only here; the planes stay in the subject and serve as input
        // to every run. A failed source skips the separation.
        made_ = source.makeFrom(image) && Zo_ColorSeparateBitmap(source.get(), pointers, kind) == RC_SUCCESS;
    }
    bool made() const override { return made_; }
    void setUp() override { merged_.discard(); }
    bool run() override {
        BitmapDescriptor *pointers[4] = {planes_[0].get(), planes_[1].get(), planes_[2].get(), planes_[3].get()};
        return Zo_ColorMergeBitmap(merged_.get(), pointers, kind_) == RC_SUCCESS;
    }
    Image result() const override { return merged_.allocated() ? merged_.read() : Image(); }

private:
    int32_t kind_;
    bool made_ = false;
    QxBitmap planes_[4];
    QxBitmap merged_;
};

class BandedCopy final : public Subject {
public:
    BandedCopy(int32_t rows, size_t rowBytes, double pixels)
        : Subject(pixels), rows_(rows), rowBytes_(rowBytes),
          from_(static_cast<size_t>(rows) * rowBytes), to_(from_.size()) {
        // The multiplier alone repeats every 256 bytes; the shifted term changes the pattern from
        // one 4,096-byte block to the next. Byte 0 is 0 and byte 4,096 is 1, which lets a band
        // copied from the wrong place show up.
        for (size_t i = 0; i < from_.size(); ++i) from_[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
    }
    bool made() const override { return rows_ > 0; }
    bool run() override {
        return qx::runBandsWith([] { return RC_SUCCESS; }, rows_, Zo_GetThreadCount(),
                                [this](int32_t, int32_t first, int32_t last, qx::BandTicket &) {
                                    // A band covers rows first up to but not including last, so
                                    // both the offset and the length are whole rows.
                                    const size_t at = static_cast<size_t>(first) * rowBytes_;
                                    std::memcpy(to_.data() + at, from_.data() + at,
                                                static_cast<size_t>(last - first) * rowBytes_);
                                    return RC_SUCCESS;
                                }) == RC_SUCCESS;
    }
    Image result() const override {
        // The width is the row's byte length, padding included, so every copied byte takes part in
        // the comparison.
        Image out(static_cast<int32_t>(rowBytes_), rows_, 1);
        std::memcpy(out.pixels.data(), to_.data(), to_.size());
        return out;
    }

private:
    int32_t rows_;
    size_t rowBytes_;
    std::vector<uint8_t> from_, to_;
};

// Lets the measurement run (0 to 33) and refuses the first report after it.
int32_t stopAfterMeasuring(int32_t percent) { return percent <= 33 ? 1 : 2; }

class SkewMeasure final : public Subject {
public:
    SkewMeasure(const Image &page, bool oneBit) : Subject(page.pixelCount()) {
        made_ = oneBit ? bitmap_.makePage(page) : bitmap_.makeFrom(page);
    }
    bool made() const override { return made_; }
    bool run() override {
        Zo_SetProgressCallback(stopAfterMeasuring);
        const int rc = Zo_DeskewBitmap(bitmap_.get(), &angle_);
        Zo_SetProgressCallback(nullptr);
        // Code 2 is the callback's refusal of the first report past 33, which here means success:
        // the angle is known and the rest was stopped. There is no setUp, so the stop has to come
        // before the pixels change.
        return rc == 2;
    }
    Image result() const override {
        // One pixel of four channels holds exactly the four bytes of the angle, so subjects can be
        // compared like any other image.
        Image out(1, 1, 4);
        std::memcpy(out.pixels.data(), &angle_, sizeof angle_);
        return out;
    }

private:
    bool made_ = false;
    int32_t angle_ = 0;
    QxBitmap bitmap_;
};

}  // namespace

SubjectMaker inPlace(const Image &image, QxOperation operation, bool page, bool freshThread) {
    // The operation is copied into each subject rather than moved, because the maker is called
    // once per thread count. The image is held by reference.
    return [&image, operation = std::move(operation), page, freshThread] {
        return std::make_unique<InPlace>(image, operation, page, freshThread);
    };
}

SubjectMaker separation(const Image &image, int32_t kind) {
    return [&image, kind] { return std::make_unique<Separation>(image, kind); };
}

SubjectMaker merging(const Image &image, int32_t kind) {
    return [&image, kind] { return std::make_unique<Merging>(image, kind); };
}

SubjectMaker bandedCopy(const Image &image, int32_t bitsPerPixel) {
    // Rounds the row's bits up to whole 32-bit words: 2,480 pixels at 1 bit need 310 bytes and get
    // 312.
    const size_t rowBytes = (static_cast<size_t>(image.width) * static_cast<size_t>(bitsPerPixel) + 31) / 32 * 4;
    const double pixels = image.pixelCount();
    const int32_t rows = image.height;
    // Captures plain numbers only, so this maker does not depend on the image staying alive.
    return [rows, rowBytes, pixels] { return std::make_unique<BandedCopy>(rows, rowBytes, pixels); };
}

SubjectMaker skewMeasure(const Image &page, bool oneBit) {
    return [&page, oneBit] { return std::make_unique<SkewMeasure>(page, oneBit); };
}

}  // namespace cmp
