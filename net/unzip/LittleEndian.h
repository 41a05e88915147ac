#pragma once

#include <cstdint>

namespace zid {

// Zip records store their numbers little-endian, whatever the machine.
inline unsigned little16(const unsigned char* p) { return p[0] | (p[1] << 8); }

inline uint32_t little32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t little64(const unsigned char* p) {
  return little32(p) | static_cast<uint64_t>(little32(p + 4)) << 32;
}

}  // namespace zid
