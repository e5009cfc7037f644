/*
 * Checks scale_image on small square and strip RGBA images. A flat colour must survive scaling up
 * and down exactly, averaging must weight colour by alpha, and a fractional step must mix by the
 * area each pixel covers. Unusable input or target sizes must give an empty image.
 */
#include "util/image_scale.hpp"

#include <gtest/gtest.h>

namespace kelpa::util {
namespace {

// Builds a size-by-size image with every pixel set to rgba, four bytes per pixel in row order.
RgbaImage filled(std::uint32_t size, std::array<std::uint8_t, 4> rgba) {
  RgbaImage image{size, size, {}};
  for (std::uint32_t i = 0; i < size * size; ++i)
    image.pixels.insert(image.pixels.end(), rgba.begin(), rgba.end());
  return image;
}

TEST(ScaleImage, KeepsAFlatColourAtEverySize) {
  const RgbaImage source = filled(32, {0x3b, 0x2f, 0x8f, 0xff});
  for (std::uint32_t size : {16u, 22u, 24u, 32u, 48u, 64u}) {
    SCOPED_TRACE(size);
    const RgbaImage scaled = scale_image(source, size, size);
    ASSERT_EQ(scaled.width, size);
    ASSERT_EQ(scaled.height, size);
    EXPECT_EQ(scaled.pixels, filled(size, {0x3b, 0x2f, 0x8f, 0xff}).pixels);
  }
}

TEST(ScaleImage, TransparentPixelsDontDarkenTheirNeighbours) {
  // An opaque white pixel beside three fully transparent black ones.
  const RgbaImage source{2, 2, {255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
  const RgbaImage one = scale_image(source, 1, 1);
  // Weighting by alpha leaves only the white colour. Alpha is 255 / 4 = 63.75, rounded to 64,
  // where a plain average would have given grey 64.
  EXPECT_EQ(one.pixels, (std::vector<std::uint8_t>{255, 255, 255, 64}));
}

TEST(ScaleImage, AFractionalStepMixesByCoverage) {
  // Three columns into two: the middle column is shared half and half.
  const RgbaImage source{3, 1, {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255}};
  const RgbaImage two = scale_image(source, 2, 1);
  // Each output column covers 1.5 source columns: (0 + 90 * 0.5) / 1.5 = 30 and (90 * 0.5 + 180) /
  // 1.5 = 150.
  EXPECT_EQ(two.pixels, (std::vector<std::uint8_t>{30, 30, 30, 255, 150, 150, 150, 255}));
}

TEST(ScaleImage, NothingToScaleGivesAnEmptyImage) {
  EXPECT_TRUE(scale_image(RgbaImage{}, 16, 16).pixels.empty());
  EXPECT_TRUE(scale_image(filled(2, {1, 2, 3, 4}), 0, 16).pixels.empty());
  // The buffer holds 3 bytes where a 2x2 image needs 16.
  EXPECT_TRUE(scale_image(RgbaImage{2, 2, {1, 2, 3}}, 16, 16).pixels.empty());
}

}  // namespace
}  // namespace kelpa::util
