#pragma once

#include <string>

namespace zid {

// Turns the name stored in an archive into a path below the destination folder.
class EntryName {
 public:
  // The stored name as UTF-8: as it is when |flaggedUtf8| (general-purpose flag bit 11) or
  // when it is well-formed UTF-8 already; else it is read as GBK, what Windows archivers of
  // Chinese systems write, and converted (bytes that are not GBK become U+FFFD). Done before
  // cleaning: a GBK character's second byte may be a "\".
  static std::string toUtf8(const std::string& stored, bool flaggedUtf8);

  // Reads "\" as "/", then drops, for as long as any applies: a leading drive prefix (any
  // character and ":"), a leading "/", everything up to and including the first "/../", and a
  // leading "../". |cleaned| gets the result (up to a NUL, if |stored| holds one). False when
  // the name must not be written: it is empty, still has a ".." level, or |stored| holds a
  // NUL.
  static bool clean(const std::string& stored, std::string* cleaned);
};

}  // namespace zid
