/* qxkrn_geometry.h - exact quarter turns and mirror images of a bitmap.
 * Pixels move as stored (bits or bytes), nothing is resampled, so every depth
 * the kernel holds (1 to 8 bits with a palette, 16, 24 and 32 bits) comes out
 * exact and the palette is kept. Part of libqxkrn. Both hold the bitmap from
 * their first report to their last; a callback that discards it (or discards
 * and remakes it) stops them at that report with RC_BAD_BITMAP, and a turned
 * bitmap takes the caller's place only while the descriptor still names the
 * bitmap the call began with. */
#ifndef QXKRN_GEOMETRY_H
#define QXKRN_GEOMETRY_H

#include "qxkrn.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZO_FLIP_HORIZONTAL 1 /* mirrors left-right: column x goes to Width - 1 - x */
#define ZO_FLIP_VERTICAL 2   /* mirrors top-bottom: displayed row y goes to Height - 1 - y */

/* Turns the whole bitmap by quarters of a turn clockwise as displayed: 1 is
 * 90 degrees, 2 is 180, 3 is 270 (any value, taken modulo 4; -1 is 3). For 1
 * and 3 the bitmap gets new storage with Width and Height exchanged (same
 * depth, colour order, row direction and palette) and the descriptor is
 * updated in place; copies of the old descriptor go stale. The region is not
 * a limit here: any region is freed by a turn other than 0 (regions do not
 * follow the pixels). quarters 0 changes nothing. The result is made beside
 * the bitmap first, so RC_NO_MEMORY or a progress callback's refusal (its
 * value returned as it is) leaves the bitmap, its storage and its region as
 * they were. Progress runs from 0 to 100 by output rows. RC_BAD_BITMAP for a
 * bitmap the kernel refuses. */
QXKRN_API int Zo_TurnBitmapQuarters(BitmapDescriptor *bitmap, int32_t quarters);

/* Mirrors the whole bitmap about its vertical (ZO_FLIP_HORIZONTAL) or
 * horizontal (ZO_FLIP_VERTICAL) middle line, in its own storage. The region
 * is freed as by a turn; a refusal or RC_NO_MEMORY leaves everything as it
 * was. RC_BAD_PARAMETER for another axis. */
QXKRN_API int Zo_FlipBitmap(BitmapDescriptor *bitmap, int32_t axis);

#ifdef __cplusplus
}
#endif

#endif /* QXKRN_GEOMETRY_H */
