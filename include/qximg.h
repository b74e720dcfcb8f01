/* qximg.h - twenty-six integer-exact operations on kernel bitmaps: point
 * operations, histograms, neighbourhood filters, document clean-up and colour
 * planes. Each takes the bitmap first, works inside its region, reports
 * progress to the thread's callback and returns a status code of qxkrn.h. */
#ifndef QXIMG_H
#define QXIMG_H

#include "qxkrn.h"

#if defined(QXIMG_BUILDING)
#define QXIMG_API __attribute__((visibility("default")))
#else
#define QXIMG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records -------------------------------------------------------------
 * Both records are contiguous 32-bit words followed by Dimension x Dimension
 * coefficients, row by row. The declared array holds 3 x 3; larger records
 * are allocated with room for ZO_KERNEL_WORDS(n) words.
 *
 * A filter argument is pointer-sized: a value below 65536 is an index into
 * the predefined table (so NULL selects entry 0), anything else is the
 * address of the caller's record, which is only read. */
typedef struct SpatialKernel {
    int32_t Divisor;   /* nonzero; 1 = no division; truncating toward zero */
    int32_t Bias;      /* added to the quotient */
    int32_t Dimension; /* side N, > 0; 3 selects the 3 x 3 algorithm */
    int32_t Coefficients[9];
} SpatialKernel;

typedef struct BinaryKernel {
    int32_t Maximum;   /* nonzero: maximum over the element; 0: minimum */
    int32_t Dimension; /* side N, > 0 */
    int32_t Coefficients[9]; /* 256 = not in the element, else an offset */
} BinaryKernel;

#define ZO_SPATIAL_KERNEL_WORDS(n) (3 + (n) * (n))
#define ZO_BINARY_KERNEL_WORDS(n) (2 + (n) * (n))
#define ZO_PREDEFINED_LIMIT 65536u
#define ZO_PREDEFINED_KERNEL(index) ((const SpatialKernel *)(uintptr_t)(index))
#define ZO_PREDEFINED_ELEMENT(index) ((const BinaryKernel *)(uintptr_t)(index))

/* Predefined spatial kernels (3 x 3, Divisor 1). */
enum {
    KernelEmbossUp = 0,
    KernelEmbossUpRight = 1,
    KernelEmbossRight = 2,
    KernelEmbossDownRight = 3,
    KernelEmbossDown = 4,
    KernelEmbossDownLeft = 5,
    KernelEmbossLeft = 6,
    KernelEmbossUpLeft = 7,
    KernelGradientUp = 8,
    KernelGradientUpRight = 9,
    KernelGradientRight = 10,
    KernelGradientDownRight = 11,
    KernelGradientDown = 12,
    KernelGradientDownLeft = 13,
    KernelGradientLeft = 14,
    KernelGradientUpLeft = 15,
    KernelLaplacian4 = 16,
    KernelLaplacian8 = 17,
    KernelLaplacianWeighted = 18,
    KernelLaplacianDiagonal = 19,
    KernelLaplacianColumn = 20,
    KernelLaplacianRow = 21,
    KernelSobelRows = 22,
    KernelSobelColumns = 23,
    KernelPrewittRows = 24,
    KernelPrewittColumns = 25,
    KernelShiftDiffUpLeft = 26,
    KernelShiftDiffUp = 27,
    KernelShiftDiffLeft = 28,
    KernelLineHorizontal = 29,
    KernelLineVertical = 30,
    KernelLineRising = 31,
    KernelLineFalling = 32,
    KernelPredefinedCount = 33
};

/* Predefined structuring elements (3 x 3, flat). */
enum {
    BinaryMaxSquare = 0,
    BinaryMaxHorizontal = 1,
    BinaryMaxVertical = 2,
    BinaryMaxDiagonal = 3,
    BinaryMinSquare = 4,
    BinaryMinHorizontal = 5,
    BinaryMinVertical = 6,
    BinaryMinDiagonal = 7,
    BinaryPredefinedCount = 8
};

/* Channel selectors. Table operations and noise: 0 all, 1 red, 2 green,
 * 3 blue. Histograms: 0 luminance (2R + 5G + B + 4) >> 3, 1 red, 2 green,
 * 3 blue. */
enum { ZO_CHANNEL_ALL = 0, ZO_CHANNEL_LUMINANCE = 0, ZO_CHANNEL_RED = 1,
       ZO_CHANNEL_GREEN = 2, ZO_CHANNEL_BLUE = 3 };

/* Colour-plane kinds: 0 blue/green/red, 1 CMYK (four planes), 2 HSV, 3 HLS,
 * 4 YCbCr. */
enum { ZO_PLANES_BGR = 0, ZO_PLANES_CMYK = 1, ZO_PLANES_HSV = 2, ZO_PLANES_HLS = 3,
       ZO_PLANES_YCBCR = 4 };

/* ---- Point operations ------------------------------------------------------ */
QXIMG_API int Zo_RemapBitmapIntensity(BitmapDescriptor *bitmap, const uint8_t *table,
                                      uint32_t channel);
QXIMG_API int Zo_ChangeBitmapIntensity(BitmapDescriptor *bitmap, int32_t change);
QXIMG_API int Zo_ChangeBitmapContrast(BitmapDescriptor *bitmap, int32_t change);
QXIMG_API int Zo_PosterizeBitmap(BitmapDescriptor *bitmap, uint32_t levels);
QXIMG_API int Zo_InvertBitmap(BitmapDescriptor *bitmap);
QXIMG_API int Zo_IntensityDetectBitmap(BitmapDescriptor *bitmap, uint32_t low, uint32_t high);
QXIMG_API int Zo_GammaCorrectBitmap(BitmapDescriptor *bitmap, uint32_t gamma);
QXIMG_API int Zo_ChangeBitmapHue(BitmapDescriptor *bitmap, int32_t angle);
QXIMG_API int Zo_ChangeBitmapSaturation(BitmapDescriptor *bitmap, int32_t change);
QXIMG_API int Zo_AddBitmapNoise(BitmapDescriptor *bitmap, uint32_t range, uint32_t channel);

/* ---- Histogram and statistics ---------------------------------------------
 * Histograms count one channel of the pixels inside the region into 256
 * counters. A palette index at or above ColorCount counts as black (0 on every
 * channel) and, in the colour count, as the colour black. An empty region
 * gives all counters zero and a colour count of 0; equalising an empty region
 * returns RC_SUCCESS and changes nothing. */
QXIMG_API int Zo_GetBitmapHistogram(BitmapDescriptor *bitmap, uint32_t *counts,
                                    uint32_t channel);
QXIMG_API int Zo_HistoEqualizeBitmap(BitmapDescriptor *bitmap);
QXIMG_API int Zo_StretchBitmapIntensity(BitmapDescriptor *bitmap);
QXIMG_API int Zo_HistoContrastBitmap(BitmapDescriptor *bitmap, int32_t change);
QXIMG_API int Zo_GetBitmapColorCount(BitmapDescriptor *bitmap, uint32_t *count);

/* ---- Neighbourhood filters ------------------------------------------------- */
QXIMG_API int Zo_SpatialFilterBitmap(BitmapDescriptor *bitmap, const SpatialKernel *filter);
QXIMG_API int Zo_SharpenBitmap(BitmapDescriptor *bitmap, int32_t sharpness);
QXIMG_API int Zo_EmbossBitmap(BitmapDescriptor *bitmap, uint32_t direction, uint32_t depth);
QXIMG_API int Zo_AverageFilterBitmap(BitmapDescriptor *bitmap, int32_t size);
QXIMG_API int Zo_MedianFilterBitmap(BitmapDescriptor *bitmap, int32_t size);
QXIMG_API int Zo_MosaicBitmap(BitmapDescriptor *bitmap, int32_t size);
QXIMG_API int Zo_DespeckleBitmap(BitmapDescriptor *bitmap);

/* ---- Document clean-up ----------------------------------------------------- */
QXIMG_API int Zo_DeskewBitmap(BitmapDescriptor *bitmap, int32_t *angle);
QXIMG_API int Zo_BinaryFilterBitmap(BitmapDescriptor *bitmap, const BinaryKernel *filter);

/* ---- Colour planes --------------------------------------------------------- */
QXIMG_API int Zo_ColorSeparateBitmap(BitmapDescriptor *bitmap, BitmapDescriptor **planes,
                                     uint32_t kind);
QXIMG_API int Zo_ColorMergeBitmap(BitmapDescriptor *bitmap, BitmapDescriptor **planes,
                                  uint32_t kind);

/* ---- Module entry point ---------------------------------------------------- */
/* Called with reason 1 when the library is loaded and 0 when it is unloaded
 * (3 when a thread ends); returns nonzero on success. */
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
QXIMG_API int DllMain(void *instance, uint32_t reason, void *reserved);

#ifdef __cplusplus
}
#endif

#endif /* QXIMG_H */
