/*
 * Decodes a PNG held in memory through libpng's simplified API. It reads the header first and
 * refuses oversized images. It then has libpng convert any pixel layout to 8-bit RGBA in a buffer
 * sized for it. The png_image is freed on every return path.
 */
#include "util/png.hpp"

#include <png.h>

namespace kelpa::util {
namespace {

// Far beyond any icon; keeps a forged header from asking for gigabytes.
constexpr std::uint64_t kMaxPixels = 16384ull * 16384ull;

}  // namespace

std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes) {
  // The simplified API needs a zeroed struct with its version set before it will begin a read.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    std::string message = image.message;
    png_image_free(&image);
    return std::unexpected("not a readable PNG: " + message);
  }
  // The product is taken in 64 bits so that two 32-bit sizes cannot wrap. 16384 * 16384 pixels is
  // about 1 GiB of RGBA.
  if (static_cast<std::uint64_t>(image.width) * image.height > kMaxPixels) {
    png_image_free(&image);
    return std::unexpected(std::string("PNG too large"));
  }
  image.format = PNG_FORMAT_RGBA;
  RgbaImage result{image.width, image.height, {}};
  result.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  // A row stride of 0 lets libpng work out the stride from the width and the RGBA format, matching
  // the buffer sized above.
  if (png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr) == 0) {
    std::string message = image.message;
    png_image_free(&image);
    return std::unexpected("not a readable PNG: " + message);
  }
  png_image_free(&image);
  return result;
}

}  // namespace kelpa::util
