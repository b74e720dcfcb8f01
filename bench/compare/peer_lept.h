// Leptonica as a peer: 1-bit and 8-bit pixes made from and read back into
// plain images. Conversions are linear in the pixels; Leptonica keeps pixels
// in 32-bit words, most significant first.
#ifndef QXIMG_COMPARE_PEER_LEPT_H
#define QXIMG_COMPARE_PEER_LEPT_H

#include <leptonica/allheaders.h>

#include "compare_image.h"

namespace cmp {

// Owns one PIX.
class LeptPix {
public:
    LeptPix() = default;
    explicit LeptPix(PIX *pix) : pix_(pix) {}
    ~LeptPix() { reset(nullptr); }
    LeptPix(const LeptPix &) = delete;
    LeptPix &operator=(const LeptPix &) = delete;
    void reset(PIX *pix) {
        if (pix_ != nullptr) pixDestroy(&pix_);
        pix_ = pix;
    }
    PIX *get() const { return pix_; }

private:
    PIX *pix_ = nullptr;
};

// 1 bpp, set bit = ink (1 in the image).
PIX *pixFromInk(const Image &ink);
// 8 bpp gray.
PIX *pixFromGray(const Image &gray);
// 1 bpp back to 0/1 samples.
Image inkFromPix(PIX *pix);

}  // namespace cmp

#endif
