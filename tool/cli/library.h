// The operations of libqximg as the tool reaches them: a table of function
// pointers filled at start-up by looking each export up by name, so the tool
// runs (and says so) when a build lacks some of them. O(26) once.
#pragma once

#include "qximg.h"

namespace qxtool {

struct Operations {
    decltype(&Zo_RemapBitmapIntensity) remap = nullptr;
    decltype(&Zo_ChangeBitmapIntensity) brightness = nullptr;
    decltype(&Zo_ChangeBitmapContrast) contrast = nullptr;
    decltype(&Zo_PosterizeBitmap) posterize = nullptr;
    decltype(&Zo_InvertBitmap) invert = nullptr;
    decltype(&Zo_IntensityDetectBitmap) threshold = nullptr;
    decltype(&Zo_GammaCorrectBitmap) gamma = nullptr;
    decltype(&Zo_ChangeBitmapHue) hue = nullptr;
    decltype(&Zo_ChangeBitmapSaturation) saturation = nullptr;
    decltype(&Zo_AddBitmapNoise) noise = nullptr;
    decltype(&Zo_GetBitmapHistogram) histogram = nullptr;
    decltype(&Zo_HistoEqualizeBitmap) equalize = nullptr;
    decltype(&Zo_StretchBitmapIntensity) stretch = nullptr;
    decltype(&Zo_HistoContrastBitmap) histoContrast = nullptr;
    decltype(&Zo_GetBitmapColorCount) colorCount = nullptr;
    decltype(&Zo_SpatialFilterBitmap) filter = nullptr;
    decltype(&Zo_SharpenBitmap) sharpen = nullptr;
    decltype(&Zo_EmbossBitmap) emboss = nullptr;
    decltype(&Zo_AverageFilterBitmap) average = nullptr;
    decltype(&Zo_MedianFilterBitmap) median = nullptr;
    decltype(&Zo_MosaicBitmap) mosaic = nullptr;
    decltype(&Zo_DespeckleBitmap) despeckle = nullptr;
    decltype(&Zo_DeskewBitmap) deskew = nullptr;
    decltype(&Zo_BinaryFilterBitmap) morph = nullptr;
    decltype(&Zo_ColorSeparateBitmap) separate = nullptr;
    decltype(&Zo_ColorMergeBitmap) merge = nullptr;
};

// Filled once by the first call.
const Operations &operations();

// Whether the library exports the named function (e.g. "Zo_DeskewBitmap").
bool exported(const char *symbol);

}  // namespace qxtool
