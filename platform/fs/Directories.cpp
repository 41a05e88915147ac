/*
 * Finds the running program's folder through /proc/self/exe, and creates a folder path one level
 * at a time from the top.
 */
#include "platform/fs/Directories.h"

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zid {

std::string Directories::programFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  const std::string self(path, static_cast<size_t>(n));
  const size_t slash = self.rfind('/');
  // A program lying in the root, as /zid, leaves an empty string before its slash.
  return slash == std::string::npos ? std::string() : self.substr(0, slash);
}

bool Directories::create(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Walk down from the top so every level is made in order.
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    std::string level = path.substr(0, slash);
    // A level ending in a slash, as from a doubled slash, is skipped; EEXIST is passed over, so
    // the closing stat decides whether the path is a folder.
    if (!level.empty() && level.back() != '/' && mkdir(level.c_str(), 0755) != 0 &&
        errno != EEXIST) {
      return false;
    }
    if (slash == std::string::npos) break;
  }
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace zid
