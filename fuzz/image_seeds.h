// Seed images for fuzz_image_readers (see image_seeds.cpp). O(files).
#pragma once

#include <string>

namespace qxfuzz {

// Writes the seed images into dir; returns how many were written.
int writeImageSeeds(const std::string &dir);

}  // namespace qxfuzz
