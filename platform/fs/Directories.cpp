#include "platform/fs/Directories.h"

#include <errno.h>
#include <sys/stat.h>

namespace zid {

bool Directories::create(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Walk down from the top so every level is made in order.
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    std::string level = path.substr(0, slash);
    if (!level.empty() && level.back() != '/' && mkdir(level.c_str(), 0755) != 0 &&
        errno != EEXIST) {
      return false;
    }
    if (slash == std::string::npos) break;
  }
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace zid
