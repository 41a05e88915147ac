#pragma once

#include <string>

namespace zid {

// Rules for one piece of a file name built from outside text (a version from the network, a
// channel id from a brand): the piece must name something inside its folder and nothing else.
class FileName {
 public:
  // True when |piece| holds no "/", no "\" (a separator on the other system the packages come
  // from), no NUL or other control character, and is neither "." nor "..". Empty is allowed:
  // it adds nothing to a name.
  static bool isPlainPiece(const std::string& piece);
};

}  // namespace zid
