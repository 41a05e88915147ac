/*
 * Rejects a name piece that is "." or "..", or that holds a slash, a backslash, DEL or any byte
 * below 0x20.
 */
#include "platform/fs/FileName.h"

namespace zid {

bool FileName::isPlainPiece(const std::string& piece) {
  if (piece == "." || piece == "..") return false;
  for (const char c : piece) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace zid
