// The measuring and plane operations as methods: deskew (its angle),
// histogram, color_count, separate, and qximg.merge. O(1) here; the work
// is the library's.
#include "measures.h"

#include <algorithm>
#include <array>

#include "arguments.h"
#include "errors.h"

namespace qxpy {
namespace {

using qxtool::ArgKind;
using qxtool::ArgSpec;
using qxtool::StepSpec;

// The number beside a name is what the library call receives, so the pairs must keep to the
// library's own numbering.
const std::vector<qxtool::Choice> kHistogramChannels = {{"luminance", 0}, {"red", 1}, {"green", 2}, {"blue", 3}};
// Shared by separate and merge, so a kind means the same both ways. Both test for number 1, cmyk,
// to decide on four planes instead of three.
const std::vector<qxtool::Choice> kKinds = {{"bgr", 0}, {"cmyk", 1}, {"hsv", 2}, {"hls", 3}, {"ycbcr", 4}};

// The methods share one pattern: arguments are converted first, so a bad one raises before the
// library is called; runOn then makes the call, and finish gets its result code before anything is
// returned.
void defMeasures(py::class_<Bitmap> &cls) {
    const StepSpec *deskew = qxtool::findStep("deskew");
    cls.def("deskew", [](Bitmap &b, py::object progress) {
            CallProgress p(std::move(progress));
            int32_t angle = 0;
            const int rc = runOn(b, p, [&] { return Zo_DeskewBitmap(b.desc(), &angle); });
            p.finish("deskew()", rc);
            return angle;
        }, py::kw_only(), py::arg("progress") = py::none(),
        keep(sentence(deskew->summary) + "\n\n" + deskew->details +
             "\n\nReturns the measured angle in hundredths of a degree (positive: lines rising to the "
             "right) and leaves the page rotated straight." + kChanges + ""));
    const ArgSpec channelSpec{"CHANNEL", ArgKind::NumberOrName, 0, 3, "channel", "", kHistogramChannels};
    // channelSpec is captured by copy because the bound method outlives this function.
    cls.def("histogram", [channelSpec](Bitmap &b, py::object channel, py::object progress) {
            const std::string what = describeCall("histogram", {{"channel", channel}});
            const auto c = static_cast<uint32_t>(numberArgument(channelSpec, "channel", channel, what, kHistogramChannels));
            // The array and its raw pointer are made before runOn, so the work handed over writes
            // through a plain pointer and handles no Python object.
            py::array_t<uint32_t> counts(256);
            uint32_t *out = counts.mutable_data();
            CallProgress p(std::move(progress));
            const int rc = runOn(b, p, [&] { return Zo_GetBitmapHistogram(b.desc(), out, c); });
            p.finish(what, rc);
            return counts;
        }, py::arg("channel") = "luminance", py::kw_only(), py::arg("progress") = py::none(),
        "Counts one channel of the pixels inside the region: a uint32 array of 256 counters.\n\n"
        "channel: 'luminance' ((2R + 5G + B + 4) >> 3, default), 'red', 'green', 'blue' or 0 to 3.\n"
        "Palette indices at or above the palette's size count as black.");
    cls.def("color_count", [](Bitmap &b, py::object progress) {
            CallProgress p(std::move(progress));
            uint32_t count = 0;
            const int rc = runOn(b, p, [&] { return Zo_GetBitmapColorCount(b.desc(), &count); });
            p.finish("color_count()", rc);
            return count;
        }, py::kw_only(), py::arg("progress") = py::none(),
        "The number of distinct colours among the pixels inside the region.");
    const ArgSpec kindSpec{"KIND", ArgKind::NumberOrName, 0, 4, "kind", "", kKinds};
    cls.def("separate", [kindSpec](Bitmap &b, py::object kind, py::object progress) {
            const std::string what = describeCall("separate", {{"kind", kind}});
            const auto k = static_cast<uint32_t>(numberArgument(kindSpec, "kind", kind, what, kKinds));
            const size_t count = k == 1 ? 4 : 3;
            // Zeroed so that a descriptor the library never filled lacks ZO_FLAG_ALLOCATED, the
            // flag tested below before adopting.
            std::array<BitmapDescriptor, 4> made{};
            std::array<BitmapDescriptor *, 4> planes{&made[0], &made[1], &made[2], &made[3]};
            CallProgress p(std::move(progress));
            const int rc = runOn(b, p, [&] { return Zo_ColorSeparateBitmap(b.desc(), planes.data(), k); });
            std::vector<qxtool::Image> images(count);
            // Planes get their owners before finish looks at rc: if it raises after some planes
            // were made, those already belong to images. The resolution is copied from the source
            // because it lives in the image's meta, not in the descriptor.
            for (size_t j = 0; j < count; ++j) {
                if (made[j].Flags & ZO_FLAG_ALLOCATED) images[j].adopt(made[j]);
                images[j].meta.dpiX = b.image.meta.dpiX;
                images[j].meta.dpiY = b.image.meta.dpiY;
            }
            p.finish(what, rc);
            py::list out;
            for (qxtool::Image &image : images) out.append(wrapImage(std::move(image)));
            return out;
        }, py::arg("kind"), py::kw_only(), py::arg("progress") = py::none(),
        "Separates the bitmap into 8-bit gray planes: a new list of Bitmaps; the bitmap is not changed.\n\n"
        "kind: 'bgr' (blue, green, red), 'cmyk' (cyan, magenta, yellow, black: four planes), 'hsv' "
        "(hue, saturation, value), 'hls' (hue, lightness, saturation), 'ycbcr', or 0 to 4. Hues have 256 "
        "steps per turn (red 0, green 85, blue 171).");
}

// The locking and scopes are written out here because a merge holds several bitmaps at once, while
// runOn is given one.
void defMerge(py::module_ &m) {
    const ArgSpec kindSpec{"KIND", ArgKind::NumberOrName, 0, 4, "kind", "", kKinds};
    m.def("merge", [kindSpec](py::object kind, std::vector<Bitmap *> planes, py::object progress) {
            const std::string what = describeCall("merge", {{"kind", kind}});
            const auto k = static_cast<uint32_t>(numberArgument(kindSpec, "kind", kind, what, kKinds));
            const size_t count = k == 1 ? 4 : 3;
            // Everything after this relies on the exact count: the loop indexes planes up to
            // count, and the resolution is read from planes[0].
            if (planes.size() != count) {
                raiseBadParameter(what + ": takes " + std::to_string(count) + " planes, not " + std::to_string(planes.size()));
            }
            std::array<BitmapDescriptor *, 4> descs{};
            for (size_t j = 0; j < count; ++j) {
                // A None in the list arrives as a null pointer, so it has to be caught before
                // desc() is called on it.
                if (planes[j] == nullptr) throw py::type_error(what + ": planes are Bitmaps");
                // descs keeps the order given, since position says which channel a plane is; the
                // sorting below works on a separate list. With three planes the fourth entry stays
                // null.
                descs[j] = planes[j]->desc();
            }
            BitmapDescriptor made{};
            CallProgress p(std::move(progress));
            int rc;
            {
                // The GIL is given up before waiting for the locks: a thread holding one of them
                // may need the GIL to finish. The block ends before finish and wrapImage, which
                // need it back.
                py::gil_scoped_release nogil;
                // The planes' locks in one order whatever the order given, so
                // concurrent merges of shared planes cannot deadlock.
                std::vector<Bitmap *> order(planes.begin(), planes.end());
                std::sort(order.begin(), order.end());
                // A bitmap given twice must be locked once: planes a, b, a sort to a, a, b and
                // shrink to a, b, while descs still names all three.
                order.erase(std::unique(order.begin(), order.end()), order.end());
                for (Bitmap *plane : order) plane->busy.lock();
                {
                    // The inner block ends both scopes, restoring the thread count, before the
                    // planes are unlocked.
                    ProgressScope scope(&p);
                    CallThreads threads;
                    rc = Zo_ColorMergeBitmap(&made, descs.data(), k);
                }
                for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->busy.unlock();
            }
            qxtool::Image result;
            // Adopted before finish, so a bitmap made by a call that then reports failure still
            // has an owner.
            if (made.Flags & ZO_FLAG_ALLOCATED) result.adopt(made);
            p.finish(what, rc);
            // The planes may differ in resolution; the first one's is used.
            result.meta.dpiX = planes[0]->image.meta.dpiX;
            result.meta.dpiY = planes[0]->image.meta.dpiY;
            return wrapImage(std::move(result));
        }, py::arg("kind"), py::arg("planes"), py::kw_only(), py::arg("progress") = py::none(),
        "Merges 8-bit gray planes (as separate gives them) into a new 24-bit bitmap.\n\n"
        "kind: as for Bitmap.separate; planes: a list of 3 Bitmaps (4 for 'cmyk') of one size.");
}

}  // namespace

void bindMeasures(py::module_ &m, py::class_<Bitmap> &cls) {
    defMeasures(cls);
    defMerge(m);
}

}  // namespace qxpy
