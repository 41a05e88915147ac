#pragma once

#include <string>

namespace zid {

// Turns the name stored in an archive into a path below the destination folder.
class EntryName {
 public:
  // Reads "\" as "/", then drops, for as long as any applies: a leading drive prefix (any
  // character and ":"), a leading "/", everything up to and including the first "/../", and a
  // leading "../". |cleaned| gets the result (up to a NUL, if |stored| holds one). False when
  // the name must not be written: it is empty, still has a ".." level, or |stored| holds a
  // NUL.
  static bool clean(const std::string& stored, std::string* cleaned);
};

}  // namespace zid
