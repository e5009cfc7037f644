#pragma once

// Decoding PNG images into plain pixels for the tray.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace kelpa::util {

// 8-bit RGBA pixels, row-major, width * height * 4 bytes, alpha not premultiplied.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Any PNG colour type and depth as 8-bit RGBA; a broken, truncated or oversized file is an error.
std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace kelpa::util
