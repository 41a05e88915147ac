#pragma once

#include <string>

namespace zid {

// Folder creation as the program needs it.
class Directories {
 public:
  // Creates |path| and every missing level above it (mode 0755, less the umask). An existing
  // folder is success; a level that exists but is not a folder is failure.
  static bool create(const std::string& path);
};

}  // namespace zid
