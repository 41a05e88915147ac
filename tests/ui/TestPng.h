#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zid {
namespace test {

// One straight (not premultiplied) RGBA pixel, as a picture file stores it.
struct Rgba {
  uint8_t r, g, b, a;
};

// Encodes |pixels| (row by row, |width| per row) as an 8-bit RGBA PNG file, so tests can
// feed the loader exact pixel values.
inline std::string encodePng(int width, int height, const std::vector<Rgba>& pixels) {
  auto be32 = [](std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
  };
  auto chunk = [&](std::string& out, const char* type, const std::string& data) {
    be32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    be32(out,
         static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');  // filter type "none"
    for (int x = 0; x < width; ++x) {
      const Rgba& p = pixels[static_cast<size_t>(y) * width + x];
      raw += {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b),
              static_cast<char>(p.a)};
    }
  }
  uLongf packedSize = compressBound(raw.size());
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize,
           reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  packed.resize(packedSize);

  std::string header;
  be32(header, static_cast<uint32_t>(width));
  be32(header, static_cast<uint32_t>(height));
  header += {8, 6, 0, 0, 0};  // 8 bits per channel, RGBA, deflate, no filter, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

// A PNG of one colour.
inline std::string solidPng(int width, int height, Rgba colour) {
  return encodePng(width, height, std::vector<Rgba>(static_cast<size_t>(width) * height, colour));
}

}  // namespace test
}  // namespace zid
