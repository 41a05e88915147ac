#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zid {

// The MD5 message digest (RFC 1321), used only to sign reports the way the receiving
// service expects; it is not a security measure.
class Md5 {
 public:
  Md5();
  void update(const void* data, size_t length);
  // Ends the computation; the object must not be updated afterwards.
  void finish(unsigned char digest[16]);

 private:
  void block(const unsigned char* data);

  uint32_t state_[4];
  uint64_t length_ = 0;  // bytes so far
  unsigned char pending_[64];
};

// The MD5 digest of |text| as 32 uppercase hexadecimal digits.
std::string md5Hex(const std::string& text);

}  // namespace zid
