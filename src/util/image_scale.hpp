#pragma once
// Resizing an RGBA image by area averaging: each new pixel is the mean of the part of the old
// image it covers, weighted by coverage and alpha, so edges stay smooth and transparent pixels
// never darken their neighbours.

#include <cstdint>

#include "util/png.hpp"

namespace kelpa::util {

// `image` at width x height; an empty image (or size) gives an empty image.
RgbaImage scale_image(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

}  // namespace kelpa::util
