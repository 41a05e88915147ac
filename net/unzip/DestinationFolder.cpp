#include "net/unzip/DestinationFolder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace zid {
namespace {

const int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Makes |name| in |parent| unless it exists, and opens it. Fails on anything but a real
// folder: a link, even one to a folder, is not entered.
int enterLevel(int parent, const std::string& name) {
  if (mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  return openat(parent, name.c_str(), kFolderFlags);
}

}  // namespace

bool DestinationFolder::open(const char* path) {
  forgetLast();
  root_.reset(::open(path ? path : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return root_.valid();
}

void DestinationFolder::forgetLast() {
  last_.reset();
  lastPath_.clear();
}

int DestinationFolder::folder(const std::string& relative) {
  if (!root_.valid()) return -1;
  std::string path = relative;
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (last_.valid() && path == lastPath_) return last_.get();

  // Continue from the last folder when this one lies below it.
  int start = root_.get();
  size_t from = 0;
  if (last_.valid() && path.size() > lastPath_.size() && path[lastPath_.size()] == '/' &&
      path.compare(0, lastPath_.size(), lastPath_) == 0) {
    start = last_.get();
    from = lastPath_.size() + 1;
  }
  // |current| owns only the levels entered here, never |start|.
  ScopedFd current;
  while (from <= path.size()) {
    size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    std::string level = path.substr(from, slash - from);
    from = slash + 1;
    if (level.empty() || level == ".") continue;
    ScopedFd next(enterLevel(current.valid() ? current.get() : start, level));
    if (!next.valid()) return -1;
    current = std::move(next);
  }
  if (!current.valid()) return start;
  last_ = std::move(current);
  lastPath_ = path;
  return last_.get();
}

}  // namespace zid
