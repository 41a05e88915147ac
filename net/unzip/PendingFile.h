#pragma once

#include <sys/types.h>

#include <string>

#include "platform/fs/ScopedFd.h"

namespace zid {

// An item's file while it is written: it has no name of its own until it is complete, so that
// a run that fails or is killed never leaves a half-written file under the item's name. It is
// made unnamed in its folder (O_TMPFILE) and linked under its name once complete; where the
// file system cannot make unnamed files, it is written as ".zid-<process>-<n>.part" and
// renamed (a killed run may leave such a file, never one under an item's name). One thread
// uses an object at a time.
class PendingFile {
 public:
  PendingFile() = default;
  // Drops a file that was not given its name.
  ~PendingFile() { discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Makes the file that is to become |name| in the folder |folderFd| (which must stay open
  // until publish or discard), with |mode| less the umask (the kernel takes it away as it
  // makes the file). False, with nothing made, when something other than a regular file has
  // that name (a link, a folder: it stays, and the item fails) or the file cannot be made.
  bool create(int folderFd, const std::string& name, mode_t mode);

  // The descriptor to write the data, its times and mode through; valid after create.
  int fd() const { return fd_.get(); }

  // Gives the file its name, replacing a regular file of that name (an earlier install's:
  // replaced, never written into, so no hard link to it is written through), and closes it.
  // False when that fails, a write the kernel could not finish included; nothing is left.
  bool publish();

  // Drops the file made by create; nothing is left under any name.
  void discard();

 private:
  // Links the unnamed file under name_; errno tells why not.
  bool link() const;
  // Removes name_ when it is a regular file.
  bool removeRegular() const;

  ScopedFd fd_;
  int folder_ = -1;
  std::string name_;
  // The temporary name, when the file has one.
  std::string temporary_;
};

}  // namespace zid
