/* qxclean.h - scan clean-up beside the twenty-six operations: a skew
 * measurement that says how far to trust it, automatic conversion to 1 bit,
 * removal of dark page borders, crop and trim. Same conventions as qximg.h:
 * the bitmap first, a status code of qxkrn.h, progress to the thread's
 * callback (a refusal is returned as it is), everything freed on every path.
 * Like the operations, each function holds the bitmap from its first report
 * to its last; a callback that discards it (or discards and remakes it) stops
 * the call at that report with RC_BAD_BITMAP, and a new bitmap (1 bit, crop)
 * takes the caller's place only while the descriptor still names the bitmap
 * the call began with. The caller's descriptor is not written otherwise. */
#ifndef QXCLEAN_H
#define QXCLEAN_H

#include "qxkrn.h"

#if defined(QXIMG_BUILDING)
#define QXCLEAN_API __attribute__((visibility("default")))
#else
#define QXCLEAN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Skew measurement with a verdict -------------------------------------- */
#define ZO_SKEW_LEVEL 0    /* lines of text, already level: nothing to turn */
#define ZO_SKEW_SKEWED 1   /* lines of text at `angle`: turn by it */
#define ZO_SKEW_NOT_TEXT 2 /* no clear lines (photo, blank, noise): leave it */

#define ZO_SKEW_FINE 1u  /* refine the angle between the 0.45 degree slope steps */
#define ZO_SKEW_FORCE 2u /* Zo_StraightenBitmap: turn whatever the verdict */
#define ZO_SKEW_FILL 4u  /* Zo_StraightenBitmap: corners take `fill`, not the background */
#define ZO_SKEW_LEVEL_LIMIT 5       /* hundredths: smaller angles are level */
#define ZO_SKEW_TEXT_CONFIDENCE 30  /* lower confidences: no clear lines of text */

typedef struct ZoSkewMeasure {
    int32_t angle;       /* hundredths of a degree, + for lines rising to the right */
    int32_t coarseAngle; /* angle of the best of the 47 slopes (what Zo_DeskewBitmap uses) */
    int32_t confidence;  /* 0..1000, see below */
    int32_t verdict;     /* ZO_SKEW_LEVEL, ZO_SKEW_SKEWED or ZO_SKEW_NOT_TEXT */
    int32_t atLimit;     /* 1 when the best slope is the steepest searched (about
                            +-10.19 degrees): the page may be skewed further */
    int32_t reserved[3];
} ZoSkewMeasure;
QXKRN_STATIC_ASSERT(sizeof(ZoSkewMeasure) == 32, "ZoSkewMeasure is 32 bytes");

/* The skew search of Zo_DeskewBitmap (47 slopes, n rows in 128 columns for
 * n = -23..23), over the region's bounding rectangle (the whole bitmap
 * without a region; an empty region is not text), judged:
 *
 * - Each slope's score becomes a correlation r = (E[ab] - m^2) / (E[a^2] - m^2)
 *   of the pixel pairs it compared (brightness 0..1, m its mean): 0 for
 *   pairs alike by chance, 1 for pairs always alike.
 * - confidence = 1000 x the smaller of r(best) - (r(best-4) + r(best+4)) / 2
 *   (how sharply the best slope stands out; the steepest slope stands in for
 *   a side past the range) and r(best) - r(rival) (the rival: the highest
 *   other local maximum 4 or more slopes away), held to 0..1000.
 * - verdict: ZO_SKEW_NOT_TEXT below 30, or when the best slope is the
 *   steepest and the fitted peak (below) lies less than a quarter slope
 *   inside the range (the lines may be steeper than the search reaches;
 *   atLimit is 1); else ZO_SKEW_LEVEL when |angle| is below
 *   ZO_SKEW_LEVEL_LIMIT, ZO_SKEW_SKEWED otherwise.
 *   Tuned on: generated 300 dpi text pages -10..+10 degrees with specks
 *   62..165; real scans (fax letter, form, magazine article) 81..98; a page
 *   with a halftone photo 40 and an old title page 41; photos 6 and 7; blank,
 *   speckled and noise pages 0..3; pages whose lines lie closer together than
 *   the search can tell apart (a rival one line pitch away) 4..28. Pages
 *   skewed far beyond the range (18 to 30 degrees) can meet their
 *   neighbouring lines at a slope inside it and be judged skewed by it.
 * - angle: the best slope's angle (coarseAngle, as Zo_DeskewBitmap), or with
 *   ZO_SKEW_FINE a triangle fitted through the best slope's correlation and
 *   its neighbours' (both sides equally steep), within 0.05 degrees of the
 *   true angle on generated pages from -10 to +10 degrees, at no extra pass.
 *
 * Progress 0..100. RC_BAD_BITMAP, RC_BAD_PARAMETER (null result, unknown
 * flags), RC_NO_MEMORY or the callback's refusal; *result is written only on
 * success. */
QXCLEAN_API int Zo_MeasureSkew(BitmapDescriptor *bitmap, ZoSkewMeasure *result, uint32_t flags);

/* Measures as Zo_MeasureSkew (0..33 %, inside the region) and turns the whole
 * page with Zo_TurnBitmap (67..100 %, the region kept) only when the verdict
 * is ZO_SKEW_SKEWED, or with ZO_SKEW_FORCE
 * whenever the angle is not 0. Uncovered corners take `fill` (0x00RRGGBB)
 * with ZO_SKEW_FILL, else the most frequent luminance of the whole bitmap
 * as gray (white for documents; 34..66 %). result may be null; it is
 * written once the measurement succeeded. RC_BAD_PARAMETER for unknown flags
 * or a fill above 0xFFFFFF. */
QXCLEAN_API int Zo_StraightenBitmap(BitmapDescriptor *bitmap, ZoSkewMeasure *result, uint32_t flags,
                                    uint32_t fill);

/* ---- Conversion to 1 bit -------------------------------------------------- */
#define ZO_BINARIZE_LEVEL 0   /* black where luminance <= level */
#define ZO_BINARIZE_OTSU 1    /* level from the histogram (Otsu) */
#define ZO_BINARIZE_SAUVOLA 2 /* a level per pixel from its window */

/* Otsu's level of the luminance histogram inside the region (the one
 * Zo_GetBitmapHistogram(..., ZO_CHANNEL_LUMINANCE) counts): the t that makes
 * the between-class variance of [0, t] and [t + 1, 255] largest, compared
 * as (N S(t) - n(t) S)^2 / (n(t) (N - n(t))) (N pixels, S their level sum,
 * n(t) and S(t) those up to t: exact integers, the quotient in extended
 * precision); the lowest t on equal values (levels nobody has repeat the
 * value before them), t with an empty class skipped, 0 when every t is. The
 * same level as OpenCV's THRESH_OTSU gives on the 8-bit luminance image.
 * Progress 0..100. RC_BAD_PARAMETER for a null level. */
QXCLEAN_API int Zo_OtsuLevel(BitmapDescriptor *bitmap, int32_t *level);

/* Replaces the bitmap by a 1-bit one of the same size and row direction,
 * palette {black, white}: pixel 0 (black) where luminance L <= T, 1 (white)
 * elsewhere and everywhere outside the region (the region is dropped).
 *   ZO_BINARIZE_LEVEL   T = level (0..255)
 *   ZO_BINARIZE_OTSU    T = Zo_OtsuLevel (level ignored)
 *   ZO_BINARIZE_SAUVOLA over the window x window square about the pixel
 *     (odd window 3..4095, cut at the edges, n pixels, luminance sum S and
 *     square sum Q, D = isqrt(n Q - S^2), the standard deviation times n),
 *     k = thousandths (1..1000), R = 128: black where
 *       128000 n^2 L <= S (128000 n + k D - 128 k n)
 *     i.e. L <= m (1 + k/1000 (s / R - 1)); exact integers, cost independent
 *     of the window (running sums).
 * RC_BAD_PARAMETER for an unknown method, an out-of-range level, window or
 * k, or a window larger than the bitmap (wider than Width or taller than
 * Height). Progress 0..100; the bitmap is unchanged on every failure. */
QXCLEAN_API int Zo_BinarizeBitmap(BitmapDescriptor *bitmap, int32_t method, int32_t level,
                                  int32_t window, int32_t k);

/* ---- Page geometry ------------------------------------------------------- */
/* Replaces the bitmap by the part inside rect (displayed coordinates, right
 * and bottom exclusive): same depth, palette, colour order and row
 * direction; the region is dropped. RC_BAD_PARAMETER for a null, empty or
 * outside rectangle. Progress 0..100; unchanged on failure. */
QXCLEAN_API int Zo_CropBitmap(BitmapDescriptor *bitmap, const ZoRect *rect);

/* Bounds (displayed coordinates) of the pixels inside the region whose
 * luminance differs from the background by more than tolerance (0..255),
 * the background being the most frequent luminance inside the region (the
 * lowest on ties). {0, 0, 0, 0} when there is none. Progress 0..100. */
QXCLEAN_API int Zo_GetContentBounds(BitmapDescriptor *bitmap, int32_t tolerance, ZoRect *bounds);

/* Scanner edges: every pixel darker than `level` (luminance < level, 1..255)
 * connected (4 neighbours) through such pixels to the edge of the bitmap
 * becomes white (the nearest palette entry to white), so black borders and
 * dark margins go while text clear of them stays. When those pixels are
 * more than `limit` thousandths of the bitmap (0..1000; 1000: no limit),
 * they are taken for dark content (a photo touching the edge), not a
 * border, and nothing changes. *found (may be null) receives how many there
 * are. Whole bitmap (the region is not looked at). O(pixels) with a
 * Width x Height mask. Progress 0..100. */
QXCLEAN_API int Zo_RemovePageBorder(BitmapDescriptor *bitmap, int32_t level, int32_t limit, uint64_t *found);

#ifdef __cplusplus
}
#endif

#endif /* QXCLEAN_H */
