#pragma once

#include <string>

namespace zid {

// The pixel size a PNG file states in its header (the IHDR chunk), read without decoding it.
class PngSize {
 public:
  // False when |bytes| do not begin as a PNG file with its header chunk, or the size is 0 or
  // past what PNG allows (2^31 - 1).
  static bool read(const std::string& bytes, int* width, int* height);
};

}  // namespace zid
