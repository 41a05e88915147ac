#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/Spawn.h"

namespace zid {
namespace test {

// A program started by a test with its standard output and error read back through pipes,
// so that the test can wait for a line it prints. Ended by its pid (SIGTERM, then SIGKILL)
// when the object goes, if it still runs.
class WatchedProgram {
 public:
  ~WatchedProgram() { stop(); }

  // Starts |argv| with extra "NAME=value" |env| entries on top of ours.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    if (pipe2(err, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      return false;
    }
    pid_ = spawnProgram(argv, env, kDevNull, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    return pid_ > 0;
  }

  // Reads output until standard output (or error) holds |text| or |timeoutMs| passed.
  bool waitForOutput(const std::string& text, int timeoutMs, bool fromError = false) {
    return readUntil([&] { return (fromError ? err : out).find(text) != std::string::npos; },
                     timeoutMs);
  }

  // Waits until the program has ended, up to |timeoutMs|; its exit status then, -1 for a
  // timeout or a signal.
  int waitForExit(int timeoutMs) {
    // The pipes close when it ends; then it is reaped.
    readUntil([] { return false; }, timeoutMs);
    if (pid_ <= 0 || outFd_ >= 0 || errFd_ >= 0) return -1;
    const int status = reapProcess(pid_);
    if (status == -1) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void stop() {
    if (pid_ > 0) stopProcess(pid_);
    pid_ = -1;
    closeFd(&outFd_);
    closeFd(&errFd_);
  }

  std::string out, err;

 private:
  template <typename Done>
  bool readUntil(Done done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && (outFd_ >= 0 || errFd_ >= 0)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) break;
      pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
      if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
      drain(fds[0], &outFd_, &out);
      drain(fds[1], &errFd_, &err);
    }
    return done();
  }
  static void drain(const pollfd& p, int* fd, std::string* into) {
    if (*fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
    char buffer[4096];
    const ssize_t n = read(*fd, buffer, sizeof buffer);
    if (n > 0) {
      into->append(buffer, static_cast<size_t>(n));
    } else {
      closeFd(fd);
    }
  }
  static void closeFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
};

}  // namespace test
}  // namespace zid
