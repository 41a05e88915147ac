#include "platform/lock/InstanceLock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace zid {
namespace {

// The runtime folder counts only when it is an absolute path to a folder we may write in;
// anything else (unset, relative, a file, read-only) falls back to /tmp.
bool usableRuntimeDir(const char* dir) {
  struct stat st;
  return dir != nullptr && dir[0] == '/' && stat(dir, &st) == 0 && S_ISDIR(st.st_mode) &&
         access(dir, W_OK | X_OK) == 0;
}

}  // namespace

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

std::string InstanceLock::pathFor(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (usableRuntimeDir(runtime)) return std::string(runtime) + "/" + name + ".lock";
  return "/tmp/" + name + "-" + std::to_string(getuid()) + ".lock";
}

InstanceLock::Result InstanceLock::acquire(const std::string& name) {
  // flock belongs to the open file, so a lock we already hold must go before we open anew.
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  // O_NOFOLLOW: in /tmp anyone may plant a symlink under our name.
  int fd = open(pathFor(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::kUnavailable;
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    bool held = errno == EWOULDBLOCK;
    close(fd);
    return held ? Result::kAlreadyRunning : Result::kUnavailable;
  }
  fd_ = fd;
  return Result::kAcquired;
}

}  // namespace zid
