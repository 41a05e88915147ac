#include "platform/fs/ScopedFd.h"

#include <unistd.h>

#include <utility>

namespace zid {

ScopedFd::~ScopedFd() { reset(); }

ScopedFd::ScopedFd(ScopedFd&& other) noexcept : fd_(other.release()) {}

ScopedFd& ScopedFd::operator=(ScopedFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int ScopedFd::release() { return std::exchange(fd_, -1); }

void ScopedFd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

bool ScopedFd::close() {
  const int fd = release();
  // Linux releases the descriptor even when close() fails, so it is never retried.
  return fd < 0 || ::close(fd) == 0;
}

}  // namespace zid
