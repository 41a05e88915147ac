#pragma once

#include <string>

namespace zid {

// Folder creation as the program needs it, and the program's own folder.
class Directories {
 public:
  // The folder the running program's file lies in, without a trailing slash; empty when it
  // cannot be told (or is the root).
  static std::string programFolder();

  // Creates |path| and every missing level above it (mode 0755, less the umask). An existing
  // folder is success; a level that exists but is not a folder is failure.
  static bool create(const std::string& path);
};

}  // namespace zid
