/*
 * Reads a PNG's width and height straight from its first bytes: the signature and the header
 * chunk's length and type must match exactly, then the width and height follow as two big-endian
 * 32-bit numbers.
 */
#include "platform/resources/PngSize.h"

#include <cstdint>

namespace zid {
namespace {

uint32_t bigEndian32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  // Each byte is shifted in after the earlier ones, most significant first: 00 00 01 2C gives 300.
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

bool PngSize::read(const std::string& bytes, int* width, int* height) {
  // Signature, then the first chunk: length 13, "IHDR", width and height.
  static const char kStart[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
  const size_t kStartBytes = sizeof kStart - 1;
  // The 8 extra bytes are the width and height, so bigEndian32 never reads past the end.
  if (bytes.size() < kStartBytes + 8 || bytes.compare(0, kStartBytes, kStart, kStartBytes) != 0) {
    return false;
  }
  const uint32_t w = bigEndian32(bytes, kStartBytes), h = bigEndian32(bytes, kStartBytes + 4);
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

}  // namespace zid
