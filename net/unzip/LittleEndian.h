#pragma once

#include <cstdint>

namespace zid {

// Zip records store their numbers little-endian, whatever the machine.
inline unsigned little16(const unsigned char* p) { return p[0] | (p[1] << 8); }

inline uint32_t little32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace zid
