#include "platform/fs/FreeSpace.h"

#include <sys/statvfs.h>

namespace zid {

bool FreeSpace::available(const std::string& path, uint64_t* bytes) {
  std::string level = path.empty() ? std::string(".") : path;
  // Each round drops one level, so the loop ends at "/" or "." at the latest.
  for (size_t round = 0; round <= path.size() + 1; ++round) {
    struct statvfs fs;
    if (statvfs(level.c_str(), &fs) == 0) {
      *bytes = static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
      return true;
    }
    while (level.size() > 1 && level.back() == '/') level.pop_back();
    const size_t cut = level.find_last_of('/');
    if (cut == std::string::npos) {
      level = ".";
    } else if (cut == 0) {
      level = "/";
    } else {
      level.resize(cut);
    }
  }
  return false;
}

}  // namespace zid
