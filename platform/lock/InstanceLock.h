#pragma once

#include <string>

namespace zid {

// The single-instance lock: an exclusive flock on $XDG_RUNTIME_DIR/<name>.lock (else
// /tmp/<name>-<uid>.lock), held until the object is destroyed or the process ends. The
// descriptor is close-on-exec, so programs we start never inherit the lock.
class InstanceLock {
 public:
  enum class Result {
    kAcquired,        // this process now holds the lock
    kAlreadyRunning,  // another process holds it
    kUnavailable,     // the lock file could not be opened; run unguarded
  };

  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Result acquire(const std::string& name);
  // The lock file's path for |name|, by the rule above.
  static std::string pathFor(const std::string& name);

 private:
  int fd_ = -1;
};

}  // namespace zid
