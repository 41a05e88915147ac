#include "platform/lock/InstanceLock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/fs/ScopedFd.h"

namespace zid {
namespace {

// Opens |dir| when it is a private folder of ours. The checks look at the opened folder
// itself, so what is checked is what the lock file is then made in. A folder |justMade| by us
// gets mode 0700 whatever the umask left.
ScopedFd openPrivateFolder(const std::string& dir, bool justMade, std::string* why) {
  ScopedFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    *why = dir + ": " + std::strerror(errno);
    return fd;
  }
  struct stat st;
  const bool ours = fstat(fd.get(), &st) == 0 && st.st_uid == geteuid();
  if (ours && justMade && (st.st_mode & 0777) != 0700 && fchmod(fd.get(), 0700) == 0) {
    st.st_mode = (st.st_mode & ~0777) | 0700;
  }
  if (!ours) {
    *why = dir + " belongs to another user";
  } else if ((st.st_mode & 0777) != 0700) {
    *why = dir + " is open to other users (mode not 0700)";
  } else {
    return fd;
  }
  return ScopedFd();
}

bool isPrivateFolder(const char* dir) {
  std::string ignored;
  return dir && dir[0] == '/' && openPrivateFolder(dir, false, &ignored).valid();
}

std::string lockFolder() {
  const std::string uid = std::to_string(geteuid());
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (isPrivateFolder(runtime)) return runtime;
  const std::string userRuntime = "/run/user/" + uid;
  if (isPrivateFolder(userRuntime.c_str())) return userRuntime;
  return "/tmp/zid-" + uid;
}

}  // namespace

std::string InstanceLock::pathFor(const std::string& name) {
  return lockFolder() + "/" + name + ".lock";
}

bool InstanceLock::publish(const std::string& note) {
  if (!fd_.valid() || note.size() > kNoteBytes || note.find('\n') != std::string::npos) {
    return false;
  }
  // Written over the old content, then cut: a reader never sees an empty file in between.
  const ssize_t wrote = pwrite(fd_.get(), note.data(), note.size(), 0);
  return wrote == static_cast<ssize_t>(note.size()) &&
         ftruncate(fd_.get(), static_cast<off_t>(note.size())) == 0;
}

std::string InstanceLock::noteOf(const std::string& name) { return noteIn(lockFolder(), name); }

std::string InstanceLock::noteIn(const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name + ".lock";
  ScopedFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    return std::string();
  }
  char buffer[kNoteBytes];
  const ssize_t got = pread(fd.get(), buffer, sizeof buffer, 0);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

InstanceLock::Result InstanceLock::acquire(const std::string& name, std::string* why) {
  return acquireIn(lockFolder(), name, why);
}

InstanceLock::Result InstanceLock::acquireIn(const std::string& folder, const std::string& name,
                                             std::string* why) {
  // flock belongs to the open file, so a lock we already hold must go before we open anew.
  fd_.reset();
  std::string reason;
  if (!why) why = &reason;
  // An existing folder is checked like any other: in /tmp anyone may have made it first.
  const bool made = mkdir(folder.c_str(), 0700) == 0;
  const ScopedFd dir = openPrivateFolder(folder, made, why);
  if (!dir.valid()) return Result::kUnavailable;

  const std::string file = name + ".lock";
  // O_NOFOLLOW: a link in our own folder is still not ours to follow.
  ScopedFd fd(openat(dir.get(), file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) {
    *why = folder + "/" + file + ": " + std::strerror(errno);
    return Result::kUnavailable;
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    *why = folder + "/" + file + " is not a file of this user";
    return Result::kUnavailable;
  }
  int rc = -1;
  for (int tries = 0; tries < 100; ++tries) {
    rc = flock(fd.get(), LOCK_EX | LOCK_NB);
    if (rc == 0 || errno != EINTR) break;
  }
  if (rc != 0) {
    const bool held = errno == EWOULDBLOCK;
    *why = folder + "/" + file + ": " + std::strerror(errno);
    return held ? Result::kAlreadyRunning : Result::kUnavailable;
  }
  fd_ = std::move(fd);
  return Result::kAcquired;
}

}  // namespace zid
