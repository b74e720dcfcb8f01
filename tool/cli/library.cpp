// Looks the 26 operations up with dlsym(RTLD_DEFAULT) once. The address of
// DllMain is the one direct reference into libqximg, which keeps the
// library a dependency of the tool. O(26) lookups once.
#include "cli/library.h"

#include <dlfcn.h>

namespace qxtool {
namespace {

template <class F>
void find(F &slot, const char *name) {
    slot = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

Operations lookUp() {
    Operations o;
    find(o.remap, "Zo_RemapBitmapIntensity");
    find(o.brightness, "Zo_ChangeBitmapIntensity");
    find(o.contrast, "Zo_ChangeBitmapContrast");
    find(o.posterize, "Zo_PosterizeBitmap");
    find(o.invert, "Zo_InvertBitmap");
    find(o.threshold, "Zo_IntensityDetectBitmap");
    find(o.gamma, "Zo_GammaCorrectBitmap");
    find(o.hue, "Zo_ChangeBitmapHue");
    find(o.saturation, "Zo_ChangeBitmapSaturation");
    find(o.noise, "Zo_AddBitmapNoise");
    find(o.histogram, "Zo_GetBitmapHistogram");
    find(o.equalize, "Zo_HistoEqualizeBitmap");
    find(o.stretch, "Zo_StretchBitmapIntensity");
    find(o.histoContrast, "Zo_HistoContrastBitmap");
    find(o.colorCount, "Zo_GetBitmapColorCount");
    find(o.filter, "Zo_SpatialFilterBitmap");
    find(o.sharpen, "Zo_SharpenBitmap");
    find(o.emboss, "Zo_EmbossBitmap");
    find(o.average, "Zo_AverageFilterBitmap");
    find(o.median, "Zo_MedianFilterBitmap");
    find(o.mosaic, "Zo_MosaicBitmap");
    find(o.despeckle, "Zo_DespeckleBitmap");
    find(o.deskew, "Zo_DeskewBitmap");
    find(o.morph, "Zo_BinaryFilterBitmap");
    find(o.separate, "Zo_ColorSeparateBitmap");
    find(o.merge, "Zo_ColorMergeBitmap");
    return o;
}

}  // namespace

// Keeps libqximg among the tool's needed libraries whatever the linker's
// --as-needed policy: the tool names one of its symbols directly.
namespace {
using EntryPoint = int (*)(void *, uint32_t, void *);
[[gnu::used]] const EntryPoint keepLibrary = &DllMain;
}  // namespace

const Operations &operations() {
    static const Operations table = lookUp();
    return table;
}

bool exported(const char *symbol) { return dlsym(RTLD_DEFAULT, symbol) != nullptr; }

}  // namespace qxtool
