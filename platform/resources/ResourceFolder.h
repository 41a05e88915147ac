#pragma once

#include <string>

#include "platform/resources/ResourcePack.h"

namespace zid {

// Reads resource files from a folder into pack entries, for the tools that make packs.
class ResourceFolder {
 public:
  // Every "<id>.png" in |dir| (id: decimal digits; ".PNG" or any other case counts too)
  // becomes "IMAGE/<id>.png", replacing an entry of that name. Other files are ignored.
  // False, with a reason in |error|, when the folder or one of those files cannot be read, a
  // file is not a PNG image, or two files give the same image ("7.png" and "7.PNG").
  static bool readImages(const std::string& dir, ResourcePack::Entries* entries,
                         std::string* error);
  // Every file "<id>" in |dir| becomes "CONFIG/<id>" with its bytes exactly.
  static bool readConfigs(const std::string& dir, ResourcePack::Entries* entries,
                          std::string* error);
};

}  // namespace zid
