#include "net/unzip/PendingFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace zid {
namespace {

// Temporary names taken by this process; numbered so that workers never pick the same one.
std::atomic<unsigned long> temporaries{0};
// Names tried before giving up, should an archive hold items of those very names.
const int kTemporaryTries = 8;

}  // namespace

bool PendingFile::create(int folderFd, const std::string& name, mode_t mode) {
  discard();
  struct stat st;
  if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
    return false;
  }
  folder_ = folderFd;
  name_ = name;
  fd_.reset(openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  // O_NONBLOCK: should a FIFO be in the way, opening fails instead of waiting for a reader.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  for (int tries = 0; !fd_.valid() && tries < kTemporaryTries; ++tries) {
    temporary_ = ".zid-" + std::to_string(getpid()) + "-" + std::to_string(++temporaries) + ".part";
    fd_.reset(openat(folderFd, temporary_.c_str(), flags, mode));
    if (!fd_.valid() && errno != EEXIST) break;
  }
  if (!fd_.valid()) temporary_.clear();
  return fd_.valid();
}

bool PendingFile::publish() {
  if (!fd_.valid()) return false;
  bool named;
  if (!temporary_.empty()) {
    named = renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) == 0;
  } else {
    named = link();
    // An earlier file of that name is replaced only now, once this one is complete.
    if (!named && errno == EEXIST && removeRegular()) named = link();
  }
  if (!named) {
    discard();
    return false;
  }
  temporary_.clear();
  if (!fd_.close()) {
    unlinkat(folder_, name_.c_str(), 0);
    return false;
  }
  return true;
}

void PendingFile::discard() {
  if (!temporary_.empty()) unlinkat(folder_, temporary_.c_str(), 0);
  temporary_.clear();
  fd_.reset();
}

bool PendingFile::link() const {
  if (linkat(fd_.get(), "", folder_, name_.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  // AT_EMPTY_PATH needs a privilege on older kernels; the descriptor's /proc link does not.
  char path[32];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd_.get());
  return linkat(AT_FDCWD, path, folder_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool PendingFile::removeRegular() const {
  struct stat st;
  return fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         unlinkat(folder_, name_.c_str(), 0) == 0;
}

}  // namespace zid
