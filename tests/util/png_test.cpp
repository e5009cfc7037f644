/*
 * Checks decode_png against PNG files built here byte by byte. Each file has a signature, a header
 * chunk, optional palette and transparency chunks, one image data chunk holding a zlib stream with
 * a single stored block, and an end chunk. The helpers compute real CRC-32 and Adler-32 values, so
 * the valid files pass every checksum. Each valid colour type must decode to RGBA, and broken or
 * truncated files must be refused with a message.
 */
#include "util/png.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelpa::util {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Computes the reflected CRC-32 of bytes from index from to the end, one bit at a time. 0u - (crc
// & 1) is all ones when the low bit is set, so the polynomial is applied only then.
std::uint32_t crc32(const Bytes& bytes, std::size_t from) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Appends value big-endian, most significant byte first.
void put32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Appends length, type, data and CRC. start marks where the type begins, so the CRC covers type
// and data but not the length, as PNG requires.
void chunk(Bytes& png, const char* type, const Bytes& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32(png, crc32(png, start));
}

// A zlib stream of one stored (uncompressed) deflate block.
Bytes zlib_stored(const Bytes& data) {
  // Two zlib header bytes come first, then a block header for the final, stored block. LEN and its
  // ones' complement NLEN follow, least significant byte first.
  Bytes out = {0x78, 0x01, 0x01};
  // LEN is 16 bits, so data must stay under 65536 bytes for the block to be right.
  const auto length = static_cast<std::uint16_t>(data.size());
  out.push_back(length & 0xFF);
  out.push_back(length >> 8);
  out.push_back(~length & 0xFF);
  out.push_back((~length >> 8) & 0xFF);
  out.insert(out.end(), data.begin(), data.end());
  // Adler-32 of the uncompressed data, written big-endian after the block as zlib requires.
  std::uint32_t a = 1, b = 0;
  for (const auto byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put32(out, (b << 16) | a);
  return out;
}

struct PngSpec {
  std::uint32_t width;
  std::uint32_t height;
  std::uint8_t colour_type;  // 0 grey, 2 RGB, 3 palette, 6 RGBA
  Bytes rows;                // each row starts with its filter byte
  Bytes palette = {};
  Bytes transparency = {};
};

// The header fields after width and height are bit depth 8, the colour type, then compression,
// filter and interlace methods all 0.
Bytes make_png(const PngSpec& layout) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put32(header, layout.width);
  put32(header, layout.height);
  header.insert(header.end(), {8, layout.colour_type, 0, 0, 0});
  chunk(png, "IHDR", header);
  if (!layout.palette.empty()) chunk(png, "PLTE", layout.palette);
  if (!layout.transparency.empty()) chunk(png, "tRNS", layout.transparency);
  chunk(png, "IDAT", zlib_stored(layout.rows));
  chunk(png, "IEND", {});
  return png;
}

// Two rows, each a filter byte 0 followed by two RGBA pixels.
const PngSpec rgba_2x2{
    2, 2, 6, {0, 255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 0, 255, 0, 10, 20, 30, 40}};

TEST(Png, DecodesEveryColourTypeToRgba) {
  struct Case {
    const char* name;
    PngSpec layout;
    Bytes pixels;
  };
  // Grey values are copied into R, G and B with alpha 255. Palette indices 2, 0 and 1 pick
  // entries; tRNS gives alpha only for the first two entries, so entry 2 stays opaque. With the
  // sub filter, each byte adds the byte one pixel to its left: 1 + 10 = 11, then 2 + 11 = 13.
  const Case cases[] = {
      {"rgba", rgba_2x2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40}},
      {"rgb", {2, 1, 2, {0, 1, 2, 3, 250, 251, 252}}, {1, 2, 3, 255, 250, 251, 252, 255}},
      {"grey", {3, 1, 0, {0, 0, 128, 255}}, {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
      {"palette with transparency",
       {3, 1, 3, {0, 2, 0, 1}, {9, 8, 7, 60, 70, 80, 200, 100, 50}, {0, 77}},
       {200, 100, 50, 255, 9, 8, 7, 0, 60, 70, 80, 77}},
      {"sub filter",
       {3, 1, 6, {1, 10, 20, 30, 40, 1, 1, 1, 1, 2, 2, 2, 2}},
       {10, 20, 30, 40, 11, 21, 31, 41, 13, 23, 33, 43}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decode_png(make_png(c.layout));
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width, c.layout.width);
    EXPECT_EQ(image->height, c.layout.height);
    EXPECT_EQ(image->pixels, c.pixels);
  }
}

TEST(Png, RefusesBrokenFilesWithAMessage) {
  const Bytes good = make_png(rgba_2x2);
  Bytes bad_crc = good;
  bad_crc[29] ^= 1;  // last byte of the header chunk's CRC
  Bytes zero_width = make_png({0, 2, 6, {0, 0}});
  // 20000 by 20000 RGBA pixels would take 1.6 GB, yet the image data is a single byte.
  Bytes huge = make_png({20000, 20000, 6, {0}});
  // Two rows of two RGBA pixels need 2 * (1 + 8) = 18 bytes; only 5 are given.
  Bytes short_data = make_png({2, 2, 6, {0, 1, 2, 3, 4}});
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"text", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}},
      {"signature only", Bytes(good.begin(), good.begin() + 8)},
      {"bad header CRC", bad_crc},
      {"zero width", zero_width},
      {"too large", huge},
      {"too little image data", short_data},
  };
  // Cut anywhere before the image data ends.
  for (std::size_t length = 1; length < good.size() - 12; length += 3) {
    // The last 12 bytes are the empty end chunk. Every third cut length from 1 up to where that
    // chunk begins is tried, so each cut ends inside the image data chunk or earlier.
    cases.push_back(
        {"truncated", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length))});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bytes.size()));
    const auto image = decode_png(c.bytes);
    ASSERT_FALSE(image.has_value());
    EXPECT_FALSE(image.error().empty());
  }
}

}  // namespace
}  // namespace kelpa::util
