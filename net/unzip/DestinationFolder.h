#pragma once

#include <sys/types.h>

#include <string>

#include "platform/fs/ScopedFd.h"

namespace zid {

// The folder an archive is extracted into. Everything below it is reached from its open
// descriptor one level at a time and never through a symbolic link, so no entry name and no
// link already in the folder can make a write land outside it.
class DestinationFolder {
 public:
  DestinationFolder() = default;
  DestinationFolder(const DestinationFolder&) = delete;
  DestinationFolder& operator=(const DestinationFolder&) = delete;

  // Opens |path| (a link here is followed: the caller chose it), or the current folder when
  // |path| is null. False when it is not an accessible folder.
  bool open(const char* path);

  // The folder |relative| ("a/b", "" for the destination itself; empty and "." levels are
  // skipped) with every missing level made (mode 0755 less the umask). Every level must be a
  // real folder. Returns a descriptor owned by this object and valid until the next call, or
  // -1 on failure.
  int folder(const std::string& relative);

 private:
  void forgetLast();

  ScopedFd root_;
  // Items come grouped by folder, so the last folder reached is kept open for the next one.
  std::string lastPath_;
  ScopedFd last_;
};

}  // namespace zid
