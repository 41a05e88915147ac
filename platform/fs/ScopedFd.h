#pragma once

namespace zid {

// Owns one file descriptor and closes it when the scope ends, so that no early return can leak
// it. Move-only. Where a close() failure matters (a file just written), call close() and check.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : fd_(fd) {}
  ~ScopedFd();
  ScopedFd(ScopedFd&& other) noexcept;
  ScopedFd& operator=(ScopedFd&& other) noexcept;
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release();
  // Closes what is held now and takes |fd|.
  void reset(int fd = -1);
  // Closes now; false when close() reported a failure (a write the kernel could not finish).
  // Holding nothing is success.
  bool close();

 private:
  int fd_;
};

}  // namespace zid
