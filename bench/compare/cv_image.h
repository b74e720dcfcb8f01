// Plain images seen as OpenCV matrices without copying, and matrices copied
// back into plain images (one row copy per row).
#ifndef QXIMG_COMPARE_CV_IMAGE_H
#define QXIMG_COMPARE_CV_IMAGE_H

#include <opencv2/core.hpp>

#include <cstring>

#include "compare_image.h"

namespace cmp {

inline cv::Mat wrap(const Image &image) {
    return cv::Mat(image.height, image.width, CV_8UC(image.channels),
                   const_cast<uint8_t *>(image.pixels.data()));
}

inline Image unwrap(const cv::Mat &mat) {
    Image image(mat.cols, mat.rows, mat.channels());
    for (int32_t y = 0; y < image.height; ++y)
        std::memcpy(image.row(y), mat.ptr(y), image.stride());
    return image;
}

}  // namespace cmp

#endif
