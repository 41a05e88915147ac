#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zid {
namespace test {

// A socket of ours on a free port of 127.0.0.1 that the kernel picks (bind to port 0): the one
// way tests choose a loopback port. Bound only, connections to it are refused; listening,
// the kernel completes them but nobody accepts or answers unless the owner does. The port is
// free again once the object goes.
class LoopbackPort {
 public:
  enum Mode { kBound, kListening };

  explicit LoopbackPort(Mode mode = kBound) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        (mode == kBound || listen(fd_, 16) == 0) &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~LoopbackPort() {
    if (fd_ >= 0) close(fd_);
  }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  // 0 when no port could be had.
  int port() const { return port_; }
  int fd() const { return fd_; }
  // Listening: true when a connection waits to be accepted.
  bool connectionPending() const {
    pollfd p = {fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port of 127.0.0.1 nobody uses at this moment, for a program that binds it itself (someone
// else may take it first: such users try again) or for a connection that must be refused.
inline int unusedLoopbackPort() { return LoopbackPort().port(); }

}  // namespace test
}  // namespace zid
