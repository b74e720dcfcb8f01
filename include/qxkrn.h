/* qxkrn.h - the kernel module: bitmaps, palettes, regions, memory, rows,
 * colour matching, row conversion and the per-thread progress callback.
 * Plain C interface; every object is reached through a 32-bit handle that the
 * kernel resolves in its own table, so stale or forged handles are refused. */
#ifndef QXKRN_H
#define QXKRN_H

#include <stddef.h>
#include <stdint.h>

#if defined(QXKRN_BUILDING)
#define QXKRN_API __attribute__((visibility("default")))
#else
#define QXKRN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes ------------------------------------------------------ */
#define RC_SUCCESS 1
#define RC_NO_MEMORY (-1)
#define RC_BAD_BITMAP (-2)
#define RC_BAD_PARAMETER (-13)

/* ---- Handles, callback, rectangle -------------------------------------- */
typedef uint32_t ZoHandle; /* 0 = none */

/* Progress callback: a percentage in, 1 to go on; any other value stops the
 * operation, which returns that value. Registered per thread. */
typedef int32_t (*ProgressCallback)(int32_t percent);

/* Rectangle, right and bottom exclusive. */
typedef struct ZoRect {
    int32_t left, top, right, bottom;
} ZoRect;

/* ---- Bitmap descriptor -------------------------------------------------- */
#define ZO_FLAG_ALLOCATED 1u
#define ZO_ROWS_BOTTOM_UP 2 /* RowDirection: rows stored bottom-up */
#define ZO_ORDER_RGB 0      /* ColorOrder 0: red, green, blue */
#define ZO_ORDER_BGR 1      /* ColorOrder 1: blue, green, red */

/* 104 bytes, little-endian 32-bit fields. Fields named Kernel* belong to the
 * kernel and must not be changed by callers. */
typedef struct BitmapDescriptor {
    ZoHandle KernelStorage;    /*   0: pixel storage handle */
    uint32_t KernelReserved4;  /*   4 */
    int32_t Width;             /*   8: pixels per row, > 0 */
    int32_t Height;            /*  12: rows, > 0 */
    int32_t BitsPerPixel;      /*  16: 1..8 (palette), 16 (5-5-5), 24, 32 */
    int32_t BytesPerLine;      /*  20: bytes of one stored row */
    uint32_t KernelReserved24; /*  24 */
    uint32_t KernelReserved28; /*  28 */
    uint32_t Flags;            /*  32: bit 0 = allocated */
    uint32_t ColorCount;       /*  36: palette entries, at most 256 */
    ZoHandle Palette;          /*  40: palette handle or 0 */
    int32_t RowDirection;      /*  44: 2 = bottom-up, else top-down */
    int32_t ColorOrder;        /*  48: 1 = B,G,R; 0 = R,G,B */
    ZoHandle KernelMatch;      /*  52: colour-match state of a working descriptor */
    int32_t KernelMatchBits;   /*  56: stored depth that colour matching packs into */
    int32_t MatchOption;       /*  60: see Zo_BeginColorMatch */
    uint32_t KernelReserved64; /*  64 */
    ZoHandle Region;           /*  68: region handle or 0 */
    uint32_t KernelReserved72[8]; /* 72..103 */
} BitmapDescriptor;

#ifdef __cplusplus
#define QXKRN_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define QXKRN_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
QXKRN_STATIC_ASSERT(sizeof(BitmapDescriptor) == 104, "descriptor is 104 bytes");
QXKRN_STATIC_ASSERT(offsetof(BitmapDescriptor, Width) == 8, "Width at 8");
QXKRN_STATIC_ASSERT(offsetof(BitmapDescriptor, Height) == 12, "Height at 12");
QXKRN_STATIC_ASSERT(offsetof(BitmapDescriptor, BitsPerPixel) == 16, "BitsPerPixel at 16");
QXKRN_STATIC_ASSERT(offsetof(BitmapDescriptor, BytesPerLine) == 20, "BytesPerLine at 20");
QXKRN_STATIC_ASSERT(offsetof(BitmapDescriptor, Flags) == 32, "Flags at 32");
QXKRN_STATIC_ASSERT(offsetof(BitmapDescriptor, ColorCount) == 36, "ColorCount at 36");
QXKRN_STATIC_ASSERT(offsetof(BitmapDescriptor, Palette) == 40, "Palette at 40");
QXKRN_STATIC_ASSERT(offsetof(BitmapDescriptor, RowDirection) == 44, "RowDirection at 44");
QXKRN_STATIC_ASSERT(offsetof(BitmapDescriptor, ColorOrder) == 48, "ColorOrder at 48");
QXKRN_STATIC_ASSERT(offsetof(BitmapDescriptor, MatchOption) == 60, "MatchOption at 60");
QXKRN_STATIC_ASSERT(offsetof(BitmapDescriptor, Region) == 68, "Region at 68");

/* Palette indices at or above ColorCount have no palette entry: everywhere in
 * the kernel and the module (row conversion, histograms, colour counts, skew
 * measurement) such a pixel reads as black (0, 0, 0). */

/* ---- Memory -------------------------------------------------------------- */
#define ZO_MEMORY_ZEROED 1u
/* A block of size bytes (size 0 gives a valid block), or NULL. */
QXKRN_API void *Zo_AllocMemory(size_t size, uint32_t flags);
QXKRN_API void *Zo_AllocBlock(size_t size);
/* Frees a block of either kind; NULL is ignored. */
QXKRN_API void Zo_FreeMemory(void *block);

/* ---- Progress callback (per thread) ------------------------------------- */
/* Registers the callback for the calling thread; returns the previous one. */
QXKRN_API ProgressCallback Zo_SetProgressCallback(ProgressCallback callback);
QXKRN_API ProgressCallback Zo_QueryProgressCallback(void);

/* ---- Palettes ------------------------------------------------------------ */
/* entries: count 4-byte entries (blue, green, red, reserved), count 1..256.
 * Returns 0 on failure. */
QXKRN_API ZoHandle Zo_CreatePalette(const uint8_t *entries, uint32_t count);
/* RC_SUCCESS, or RC_BAD_PARAMETER for a handle that is not a live palette or
 * is a bitmap's own palette (that one goes with Zo_DiscardBitmap). */
QXKRN_API int Zo_DeletePalette(ZoHandle palette);
/* Copy entries [first, first + count) out of / into the palette, never past
 * its end; return the number of entries copied (0 for a bad handle). */
QXKRN_API uint32_t Zo_ReadPaletteColors(ZoHandle palette, uint32_t first, uint32_t count,
                                        uint8_t *entries);
QXKRN_API uint32_t Zo_WritePaletteColors(ZoHandle palette, uint32_t first, uint32_t count,
                                         const uint8_t *entries);
/* The bitmap's colours: Zo_ReadPaletteColors on its Palette. */
QXKRN_API uint32_t Zo_ReadBitmapColors(const BitmapDescriptor *bitmap, uint32_t first,
                                       uint32_t count, uint8_t *entries);
/* A gray ramp of 1 << bits entries (bits 1..8); 8 gives the 256-gray palette. */
QXKRN_API ZoHandle Zo_MakeGrayPalette(int32_t bits);

/* ---- Bitmaps ------------------------------------------------------------- */
#define ZO_MEMORY_KIND_MAIN 1
/* Main memory whose rows start with unspecified bytes (whatever memory of
 * this process held there before), for callers that write every byte of
 * every row before anything reads them: it skips clearing the storage. */
#define ZO_MEMORY_KIND_UNCLEARED 2
/* Creates a bitmap in the caller's descriptor (the descriptor is overwritten;
 * discard an earlier bitmap first). A descriptor whose bitmap the calling
 * thread holds locked (an operation on it is running: this is its progress
 * callback) is refused with RC_BAD_BITMAP and left as it is; discarding it
 * first and then making a new bitmap in it is allowed. bitsPerPixel 1..8,
 * 16, 24, 32, or 0 for 8-bit grayscale (reports 8, owns a 256-entry gray
 * palette). A palette given
 * for 1..8 bits is copied and owned by the bitmap. Rows are 4-byte aligned
 * and start zero (memory kind ZO_MEMORY_KIND_MAIN). Storage of discarded
 * bitmaps of 2 MB or more, up to 256 MB in all, is kept for reuse by the
 * next bitmap of the same size. RC_BAD_PARAMETER for a bad kind, size or
 * depth, or sizes that would overflow; RC_NO_MEMORY when storage cannot be
 * had, and, for storage of 32 MB or more, when it is more than the machine
 * can still commit: available memory and free swap (or the cgroup's room,
 * when smaller), less the storage of live bitmaps not yet in memory. Such a
 * bitmap is refused here rather than the process being ended when its pages
 * are first touched. */
QXKRN_API int Zo_MakeBitmap(BitmapDescriptor *bitmap, int32_t memoryKind, int32_t width,
                            int32_t height, int32_t bitsPerPixel, int32_t colorOrder,
                            ZoHandle palette, int32_t rowDirection);
/* Frees storage, owned palette and region; clears bit 0 of Flags and sets
 * KernelStorage, Palette and Region to 0. Waits while another thread holds
 * the bitmap's lock. When the calling thread holds it (a progress callback
 * discarding the bitmap of the running operation), the handles go at once
 * but the pixels stay until that thread's last unlock: the running operation
 * notices at the same report and stops with RC_BAD_BITMAP, having read or
 * written no freed memory. The same holds for a bitmap discarded and then
 * made anew in the same descriptor. */
QXKRN_API void Zo_DiscardBitmap(BitmapDescriptor *bitmap);
/* Fills an unallocated descriptor: size, depth (0 reports 8), BytesPerLine,
 * Palette 0, everything else zero. */
QXKRN_API int Zo_InitBitmapDescriptor(BitmapDescriptor *bitmap, int32_t width, int32_t height,
                                      int32_t bitsPerPixel);
/* RC_SUCCESS when the descriptor is allocated and agrees with its storage
 * (size, depth, BytesPerLine), ColorCount <= 256, and Palette and Region are 0
 * or live handles (the region this bitmap's own); else RC_BAD_BITMAP. */
QXKRN_API int Zo_CheckBitmap(const BitmapDescriptor *bitmap);

/* ---- Locks --------------------------------------------------------------- */
/* Per-bitmap lock, re-entrant on one thread, exclusive across threads.
 * Returns a nonzero token, or 0 for an unusable bitmap. While a thread holds
 * it the storage stays alive (see Zo_DiscardBitmap). Operations hold it from
 * start to end and work on a copy of the descriptor taken under it. */
QXKRN_API uint32_t Zo_LockBitmap(const BitmapDescriptor *bitmap);
QXKRN_API void Zo_UnlockBitmap(const BitmapDescriptor *bitmap, uint32_t token);

/* ---- Rows (stored row numbers) ------------------------------------------- */
/* Copy min(bytes, BytesPerLine) bytes of a stored row out or in. Return the
 * bytes copied, or RC_BAD_BITMAP / RC_BAD_PARAMETER (row out of range). */
QXKRN_API int32_t Zo_ReadBitmapRow(const BitmapDescriptor *bitmap, void *buffer, int32_t row,
                                   uint32_t bytes);
QXKRN_API int32_t Zo_WriteBitmapRow(BitmapDescriptor *bitmap, const void *buffer, int32_t row,
                                    uint32_t bytes);
/* Copy from the byte holding pixel x on, never past the row's end. */
QXKRN_API int32_t Zo_ReadBitmapRowPart(const BitmapDescriptor *bitmap, void *buffer,
                                       int32_t row, int32_t x, uint32_t bytes);
/* Stored row `row` in place: the address of its first byte (BytesPerLine
 * bytes), or null for a bad bitmap or row. Rows lie BytesPerLine apart, row
 * 0 first. For callers that hold the bitmap's lock for as long as they use
 * it; valid until the bitmap is discarded (by the holder itself: until its
 * last unlock). Reads and writes through it do not look at the region. */
QXKRN_API uint8_t *Zo_GetBitmapRowAddress(const BitmapDescriptor *bitmap, int32_t row);

/* ---- Regions ------------------------------------------------------------- */
/* Regions are given in coordinates as displayed (y = 0 is the top row whatever
 * RowDirection); every query below answers in stored rows. Setting replaces an
 * earlier region; a region clipped to nothing is allowed (an empty region).
 * A region object never changes. While the bitmap is locked, a region that
 * is replaced or freed keeps answering for descriptors that still name it
 * until the last unlock: an operation running when its progress callback (or
 * another thread) frees or replaces the region finishes on the region it
 * started with; the next operation sees the new one. */
QXKRN_API int Zo_SetBitmapRegionRect(BitmapDescriptor *bitmap, const ZoRect *rect);
/* mask: Height rows of Width bytes from the top, nonzero = inside. */
QXKRN_API int Zo_SetBitmapRegionMask(BitmapDescriptor *bitmap, const uint8_t *mask,
                                     int32_t stride);
QXKRN_API int Zo_FreeBitmapRegion(BitmapDescriptor *bitmap);
/* Bounding rectangle in stored rows; the whole bitmap without a region,
 * {0, 0, 0, 0} for an empty region. transform must be NULL. */
QXKRN_API int Zo_GetRegionBounds(const BitmapDescriptor *bitmap, const void *transform,
                                 ZoRect *rect);
/* The most span values (2 per span) any row has; 2 without a region. */
QXKRN_API int Zo_GetRegionMaxSpanValues(const BitmapDescriptor *bitmap, uint32_t *count);
/* Spans of a stored row as x pairs (start inclusive, end exclusive), sorted
 * and disjoint; the whole row without a region; none for rows outside. */
QXKRN_API int Zo_GetRegionRowSpans(const BitmapDescriptor *bitmap, int32_t row, int32_t *spans,
                                   uint32_t *count);
/* Stores pixels of buffer (which holds the row from pixel x on) into the
 * stored row, only inside the spans, which are relative to x. Packed depths
 * keep neighbouring pixels of the same byte; 32-bit pixels keep their stored
 * fourth byte (it is not colour). */
QXKRN_API int Zo_WriteRegionRowSpans(BitmapDescriptor *bitmap, const void *buffer, int32_t row,
                                     int32_t x, const int32_t *spans, uint32_t count);
/* Pixels inside the region, or Width x Height without one. */
QXKRN_API int Zo_GetRegionArea(const BitmapDescriptor *bitmap, uint64_t *area);

/* ---- Gray kind ----------------------------------------------------------- */
/* 1: 1..8 bits with ColorCount == 1 << bits and entry i the gray ramp level
 * round(i * 255 / (ColorCount - 1)) (exactly i at 8 bits): values are
 * intensities. 2: the same ramp reversed. 0: anything else, and 16 bits and
 * more. */
QXKRN_API int Zo_GetGrayKind(const BitmapDescriptor *bitmap);

/* ---- Row format conversion ----------------------------------------------- */
/* Row forms: 0 = 8-bit gray (one intensity byte per pixel); 1..8 = palette
 * indices packed most significant bit first; 16 = 5-5-5 little-endian words
 * (ColorOrder 1: red in bits 10-14, blue in bits 0-4); 24 and 32 = colour
 * bytes in the given order (the fourth byte of 32 is not colour).
 * Converts width pixels in place from (bitsIn, orderIn) to (bitsOut,
 * orderOut). Indices are expanded through entriesIn (256 entries of B,G,R,x);
 * colour becomes gray by (2R + 5G + B + 4) >> 3; 5-bit fields widen as
 * (c << 3) | (c >> 2) and narrow as c >> 3; into 1..8 bits each pixel takes
 * the nearest entry of entriesOut (squared distance, lowest index on ties).
 * Returns RC_SUCCESS or RC_BAD_PARAMETER for an unsupported form. */
QXKRN_API int Zo_ConvertRowFormat(void *buffer, int32_t width, int32_t bitsIn, int32_t bitsOut,
                                  int32_t orderIn, int32_t orderOut, const uint8_t *entriesIn,
                                  const uint8_t *entriesOut);
/* Bytes of a buffer that holds a row of (width1, bits1) or of (width2,
 * bits2) and every in-place conversion between them; 0 if too large. */
QXKRN_API size_t Zo_GetRowBufferSize(int32_t width1, int32_t bits1, int32_t width2,
                                     int32_t bits2);

/* ---- Colour matching ---------------------------------------------------- */
/* A working descriptor (from Zo_InitBitmapDescriptor: Width pixels of 8-bit
 * gray or 24-bit B,G,R) is matched to palette entries and packed into the
 * stored depth recorded by Zo_SetColorMatchTarget (1..8). MatchOption 1 (and
 * every other value) selects the nearest entry by squared RGB distance, the
 * lowest index on ties. */
QXKRN_API int Zo_SetColorMatchTarget(BitmapDescriptor *work, int32_t bitsPerPixel);
/* RC_SUCCESS, RC_BAD_PARAMETER (no target depth, count 0 or above 256, bad
 * working depth) or RC_NO_MEMORY. */
QXKRN_API int Zo_BeginColorMatch(BitmapDescriptor *work, const uint8_t *entries,
                                 uint32_t count);
/* One working row to packed indices; out may be in. */
QXKRN_API void Zo_MatchColorRow(BitmapDescriptor *work, const void *in, void *out);
QXKRN_API void Zo_EndColorMatch(BitmapDescriptor *work);

/* ---- Colour spaces ------------------------------------------------------- */
/* Converts width pixels from code `from` to code `to`; any other pair goes
 * through code 0. max, min: of R, G, B; d = max - min; round() takes halves up.
 *   code  bytes            formula (0 -> code)
 *   0     B, G, R          the pixels themselves; same code -> copy
 *   2     C, M, Y, K       K = 255 - max; C = round(255 (max - R) / max),
 *                          M from G, Y from B (0 for black)
 *   3     H, S, V          V = max; S = round(255 d / V)
 *   4     H, L, S          L = (max + min) >> 1; S = round(255 d / D),
 *                          D = 2L + 1 for L < 128, else 510 - 2L
 *   6     Y, Cb, Cr        full-range BT.601 as JPEG uses: coefficients in 16
 *                          fractional bits, rounded to nearest, held to 0..255
 * H: 256 steps per turn (red 0, green 85, blue 171), 0 for grays.
 * Largest error of 0 -> code -> 0 per component over all 2^24 colours:
 *   0 and 2 exact; 3 and 4: 3 (only the middle component); 6: 1.
 * Source and target are distinct, or the same buffer when both codes have
 * the same bytes per pixel. RC_BAD_PARAMETER for an unknown code, a negative
 * width, a null buffer or a shared buffer of different pixel sizes; width 0
 * gives RC_SUCCESS. */
QXKRN_API int Zo_ConvertRowColorSpace(const void *source, void *target, int32_t width,
                                      int32_t from, int32_t to);

/* ---- Misc ---------------------------------------------------------------- */
/* 256 entries: the number of 1 bits of each byte value. */
QXKRN_API const uint8_t *Zo_GetBitCountTable(void);

/* Rotates the whole bitmap in place, about its centre, keeping its size, so
 * that lines rising by angle (hundredths of a degree, as displayed) become
 * horizontal; uncovered pixels take fill (0x00RRGGBB; for palette bitmaps the
 * nearest entry). Bilinear for 8-bit gray (gray kind 1 or 2), 16, 24 and 32
 * bits; nearest neighbour for other palettes and 1 bit (on packed bits). The
 * region does not limit the rotation and is kept. The image is computed into
 * scratch first, so a refusal or RC_NO_MEMORY leaves the bitmap unchanged.
 * Angle 0 changes nothing. reserved must be 0 and fromPercent <= toPercent
 * (else RC_BAD_PARAMETER); progress is reported from fromPercent to
 * toPercent. */
QXKRN_API int Zo_TurnBitmap(BitmapDescriptor *bitmap, int32_t angle, int32_t reserved,
                            uint32_t fill, int32_t fromPercent, int32_t toPercent);

#ifdef __cplusplus
}
#endif

#endif /* QXKRN_H */
