#pragma once

#include <string>

#include "platform/fs/ScopedFd.h"

namespace zid {

// The single-instance lock: an exclusive flock on <folder>/<name>.lock, held until the object
// is destroyed or the process ends. The descriptor is close-on-exec, so programs we start
// never inherit the lock.
//
// The folder follows from the user id, so that a copy started without $XDG_RUNTIME_DIR (or
// with an unusable one) meets the copies of the user's session. It is the first of these:
//   - $XDG_RUNTIME_DIR, when it is an absolute path to a private folder;
//   - /run/user/<uid>, when it is a private folder;
//   - /tmp/zid-<uid>, made 0700 when missing; when it is not a private folder (another user
//     may have made it first) the lock is unavailable.
// A private folder is a directory, not a symbolic link, owned by the effective user id, with
// mode 0700 (nobody else may enter it). The lock file must be a regular file of ours.
class InstanceLock {
 public:
  enum class Result {
    kAcquired,        // this process now holds the lock
    kAlreadyRunning,  // another process holds it
    kUnavailable,     // the lock cannot be had or cannot be trusted; run unguarded
  };

  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock |name| in the folder the rule above gives. With kUnavailable, |why| (if
  // given) says in one line what was wrong (another user's folder, a wrong mode, a lock file
  // that is not ours).
  Result acquire(const std::string& name, std::string* why = nullptr);
  // Takes the lock |name| in |folder|, which is made (0700) when missing and must then be a
  // private folder; otherwise as acquire.
  Result acquireIn(const std::string& folder, const std::string& name, std::string* why = nullptr);

  // The lock file's path for |name|, by the rule above.
  static std::string pathFor(const std::string& name);

  // Leaves a short note (at most kNoteBytes, one line) in the held lock file, so that a copy
  // that finds the lock taken can learn something of the holder (which window to bring to the
  // front). False when no lock is held or the write failed.
  bool publish(const std::string& note);
  // The note the holder of lock |name| left (by the rule above, or in |folder|); empty when
  // there is none or the file is not this user's.
  static std::string noteOf(const std::string& name);
  static std::string noteIn(const std::string& folder, const std::string& name);
  static constexpr size_t kNoteBytes = 512;

 private:
  ScopedFd fd_;
};

}  // namespace zid
