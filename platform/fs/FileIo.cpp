#include "platform/fs/FileIo.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace zid {

bool FileIo::writeAll(int fd, const void* data, size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = ::write(fd, next, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool FileIo::replaceWhole(const std::string& path, const std::string& data, mode_t mode,
                          std::string* error) {
  std::vector<char> temp(path.begin(), path.end());
  const char kSuffix[] = ".partial-XXXXXX";
  temp.insert(temp.end(), kSuffix, kSuffix + sizeof kSuffix);
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = writeAll(fd, data.data(), data.size()) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  const int saved = errno;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.data(), path.c_str()) == 0;
  if (!ok) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(saved ? saved : EIO);
    unlink(temp.data());
  }
  return ok;
}

}  // namespace zid
