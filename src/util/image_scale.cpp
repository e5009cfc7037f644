/*
 * Resizes by area averaging: spans works out once per axis which source rows or columns each
 * target index overlaps and by how much, and scale_image multiplies the two axes' weights per
 * pixel, summing alpha-weighted colour and plain coverage separately.
 */
#include "util/image_scale.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kelpa::util {
namespace {

// For each target index along one axis: the source indices it covers and how much of each.
struct Span {
  std::uint32_t first = 0;
  std::vector<double> weights;
};

std::vector<Span> spans(std::uint32_t from, std::uint32_t to) {
  std::vector<Span> out(to);
  // Each target index covers `step` source units; scaling 3 to 2 gives step 1.5, so target 0
  // covers [0, 1.5): source 0 with weight 1 and source 1 with weight 0.5.
  const double step = static_cast<double>(from) / to;
  for (std::uint32_t i = 0; i < to; ++i) {
    const double start = i * step, end = (i + 1) * step;
    const auto first = static_cast<std::uint32_t>(std::floor(start));
    // The min keeps the last index inside the source when floating-point rounding puts `end` just
    // past `from`.
    const auto last = std::min(from - 1, static_cast<std::uint32_t>(std::ceil(end) - 1));
    out[i].first = first;
    for (std::uint32_t s = first; s <= last; ++s) {
      const double covered = std::min<double>(end, s + 1) - std::max<double>(start, s);
      out[i].weights.push_back(std::max(0.0, covered));
    }
  }
  return out;
}

}  // namespace

RgbaImage scale_image(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  RgbaImage out;
  if (image.width == 0 || image.height == 0 || width == 0 || height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * 4)
    return out;
  out.width = width;
  out.height = height;
  out.pixels.resize(std::size_t{width} * height * 4);
  const auto columns = spans(image.width, width);
  const auto rows = spans(image.height, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::array<double, 4> sum{};  // premultiplied red, green, blue; then alpha
      double area = 0;
      for (std::size_t j = 0; j < rows[y].weights.size(); ++j) {
        for (std::size_t i = 0; i < columns[x].weights.size(); ++i) {
          const double weight = rows[y].weights[j] * columns[x].weights[i];
          const std::size_t at =
              (std::size_t{rows[y].first + static_cast<std::uint32_t>(j)} * image.width +
               columns[x].first + i) *
              4;
          const double alpha = image.pixels[at + 3] / 255.0;
          for (int c = 0; c < 3; ++c) sum[c] += weight * alpha * image.pixels[at + c];
          sum[3] += weight * alpha;
          area += weight;
        }
      }
      const std::size_t to = (std::size_t{y} * width + x) * 4;
      // Alpha is the coverage-weighted mean of source alpha, while colour is divided by the
      // alpha-weighted total, so transparent sources add no colour; when every covered source is
      // transparent, colour is 0.
      const double alpha = area > 0 ? sum[3] / area : 0;
      for (int c = 0; c < 3; ++c) {
        const double value = sum[3] > 0 ? sum[c] / sum[3] : 0;
        out.pixels[to + c] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
      }
      out.pixels[to + 3] =
          static_cast<std::uint8_t>(std::clamp(std::lround(alpha * 255.0), 0L, 255L));
    }
  }
  return out;
}

}  // namespace kelpa::util
