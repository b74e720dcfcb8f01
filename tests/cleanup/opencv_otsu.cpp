// cv::threshold with THRESH_OTSU returns the level it chose; without OpenCV
// the oracle answers -1 and its tests skip.
#include "opencv_otsu.h"

#ifdef QXTEST_HAVE_OPENCV
#include <opencv2/imgproc.hpp>

int opencvOtsuLevel(const std::vector<uint8_t> &gray, int32_t width, int32_t height) {
    const cv::Mat source(height, width, CV_8UC1, const_cast<uint8_t *>(gray.data()));
    cv::Mat binary;
    return static_cast<int>(cv::threshold(source, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU));
}
#else
int opencvOtsuLevel(const std::vector<uint8_t> &, int32_t, int32_t) { return -1; }
#endif
