#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace zid {
namespace test {

// Our environment with the "NAME=value" |extra| entries in place of any NAME we have; an
// entry "NAME=" with nothing after it removes NAME.
inline std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const std::string& x : extra) {
      replaced |= std::strncmp(*e, x.c_str(), x.find('=') + 1) == 0;
    }
    if (!replaced) merged.push_back(*e);
  }
  for (const std::string& x : extra) {
    if (!x.empty() && x.back() != '=') merged.push_back(x);
  }
  return merged;
}

// What spawnProgram gives a child for a standard descriptor instead of one of ours.
constexpr int kDevNull = -1;
constexpr int kInherit = -2;

// Starts |argv| (argv[0] looked up on PATH when it has no slash) with |extraEnv| on top of
// our environment (see mergedEnvironment) and standard input, output and error on |in|,
// |out|, |err| (descriptors of ours, kDevNull or kInherit). |keepFd|, if >= 0, stays open in
// the child under the same number. The pid, or -1 when it did not start.
inline pid_t spawnProgram(const std::vector<std::string>& argv,
                          const std::vector<std::string>& extraEnv, int in, int out, int err,
                          int keepFd = -1) {
  const std::vector<std::string> env = mergedEnvironment(extraEnv);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int targets[3] = {in, out, err};
  for (int target = 0; target < 3; ++target) {
    if (targets[target] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, targets[target], target);
    } else if (targets[target] == kDevNull) {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                       target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  // dup2 onto itself clears close-on-exec for the descriptor the child needs.
  if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, keepFd);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits for child |pid| to end and reaps it; its wait status, or -1 when it is no child.
inline int reapProcess(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) != pid) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// True when child |pid| has ended, reaped then; false while it runs.
inline bool reapIfEnded(pid_t pid) {
  int status;
  return waitpid(pid, &status, WNOHANG) == pid;
}

// Ends child |pid| and reaps it: SIGTERM, up to |graceMs| for it to go (no grace on a kernel
// without pidfds), then SIGKILL.
inline void stopProcess(pid_t pid, int graceMs = 3000) {
  kill(pid, SIGTERM);
  // A pidfd turns readable when the process ends, so the wait needs no polling on a timer.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p = {pidfd, POLLIN, 0};
    poll(&p, 1, graceMs);
    close(pidfd);
  }
  if (reapIfEnded(pid)) return;
  kill(pid, SIGKILL);
  reapProcess(pid);
}

// Reads |fd| until a line has come whole, it ends, or |timeoutMs| passed; what was read.
inline std::string readLineFrom(int fd, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string text;
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[64];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace test
}  // namespace zid
