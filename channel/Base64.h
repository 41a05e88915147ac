#pragma once

#include <cstddef>
#include <string>

namespace zid {

// Base64 with the standard alphabet (RFC 4648): "=" padding, no line breaks; the output is
// 4 x ceil(length / 3) characters.
std::string base64Encode(const unsigned char* data, size_t length);

}  // namespace zid
