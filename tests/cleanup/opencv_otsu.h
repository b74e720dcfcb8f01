// OpenCV's Otsu level of an 8-bit gray image, as a test oracle; -1 when the
// tests were configured without OpenCV.
#pragma once

#include <cstdint>
#include <vector>

int opencvOtsuLevel(const std::vector<uint8_t> &gray, int32_t width, int32_t height);
