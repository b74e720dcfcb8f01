// What the TIFF reader and writer share: libtiff's messages caught per
// thread, the handle's owner, and how orientations 1 to 4 lay rows and
// columns in the file. O(1) per call; no loops.
#pragma once

#include <tiffio.h>

#include <string>

namespace qxtool {

// Installs the message handlers once and clears this thread's last message.
void startTiffCall();
// libtiff's last error on this thread, or "no detail".
std::string libtiffSays();

struct TiffCloser {
    TIFF *t;
    ~TiffCloser() {
        if (t != nullptr) TIFFClose(t);
    }
};

// Display row of file row r under orientations 1 to 4, and whether columns
// run right to left.
inline int32_t displayRow(int orientation, int32_t r, int32_t height) {
    return (orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT)
               ? height - 1 - r
               : r;
}
inline bool mirrored(int orientation) {
    return orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT;
}

// A compression's name for messages and qximg info.
std::string compressionName(int compression);

}  // namespace qxtool
