/*
 * Writes, reads and stamps files through raw descriptors, retrying calls cut short by signals and
 * looping over partial transfers. replaceWhole writes a sibling temporary file, syncs it and
 * renames it over the target, so the target holds either its old bytes or all the new ones.
 */
#include "platform/fs/FileIo.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/fs/ScopedFd.h"

namespace zid {

bool FileIo::writeAll(int fd, const void* data, size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = ::write(fd, next, size);
    // EINTR is retried; a write of zero bytes counts as failure, since looping on it would never
    // end.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool FileIo::writeAllAt(int fd, const void* data, size_t size, uint64_t offset) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    // pwrite leaves the descriptor's own file offset alone, so the position advances only in
    // |offset|.
    ssize_t written = ::pwrite(fd, next, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    size -= static_cast<size_t>(written);
    offset += static_cast<uint64_t>(written);
  }
  return true;
}

bool FileIo::readWhole(const std::string& path, std::string* bytes, size_t limit) {
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > limit) {
    return false;
  }
  bytes->assign(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes->size()) {
    ssize_t got = ::read(fd.get(), &(*bytes)[done], bytes->size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool FileIo::setTimes(int fd, int64_t accessed, int64_t modified) {
  const struct timespec times[2] = {{static_cast<time_t>(accessed), 0},
                                    {static_cast<time_t>(modified), 0}};
  return futimens(fd, times) == 0;
}

bool FileIo::setModified(int fd, int64_t modified) {
  // UTIME_OMIT leaves the access time as it is.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(modified), 0}};
  return futimens(fd, times) == 0;
}

bool FileIo::replaceWhole(const std::string& path, const std::string& data, mode_t mode,
                          std::string* error) {
  std::vector<char> temp(path.begin(), path.end());
  const char kSuffix[] = ".partial-XXXXXX";
  // sizeof takes in the terminating NUL that mkostemp needs; it turns the six Xs into a unique
  // suffix.
  temp.insert(temp.end(), kSuffix, kSuffix + sizeof kSuffix);
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = writeAll(fd, data.data(), data.size()) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  // errno is saved before close can change it, so the message reports the failing write, fchmod or
  // fsync.
  const int saved = errno;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.data(), path.c_str()) == 0;
  if (!ok) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(saved ? saved : EIO);
    // On any failure the temporary file is removed and |path| keeps its old contents.
    unlink(temp.data());
  }
  return ok;
}

}  // namespace zid
