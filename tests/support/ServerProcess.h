#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;

namespace zid {
namespace test {

// A server program started for a test: it must print "port N" on its standard output once
// it listens. Stopped (SIGTERM, then SIGKILL) and reaped when the object goes.
class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess() { stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts |argv| and waits up to 10 s for its port line. False if it never came.
  bool start(const std::vector<std::string>& argv) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    bool spawned = spawn(argv, out[1]);
    close(out[1]);
    std::string line;
    for (int waited = 0; spawned && waited < 100 && line.find('\n') == std::string::npos;
         ++waited) {
      pollfd p = {out[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c[64];
      ssize_t n = read(out[0], c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<size_t>(n));
    }
    close(out[0]);
    if (!spawned || std::sscanf(line.c_str(), "port %d", &port_) != 1) {
      stop();
      return false;
    }
    return true;
  }

  // Starts |argv| (a server that listens on a port chosen for it) and waits up to 10 s until
  // 127.0.0.1:|port| accepts connections.
  bool startAndWaitForPort(const std::vector<std::string>& argv, int port) {
    if (!spawn(argv, -1)) return false;
    port_ = port;
    for (int waited = 0; waited < 500; ++waited) {
      int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a = {};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(s);
      if (up) return true;
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      usleep(20000);
    }
    stop();
    return false;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  int port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  // Standard output goes to |out| when it is a descriptor, else to /dev/null.
  bool spawn(const std::vector<std::string>& argv, int out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0) {
      posix_spawn_file_actions_adddup2(&actions, out, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
    return rc == 0;
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

// The misbehaving file server of tools/, serving |root| and logging requests to |log|.
inline bool startFixtureServer(ServerProcess* server, const std::string& root,
                               const std::string& log) {
  return server->start({"python3", std::string(ZID_SOURCE_DIR) + "/tools/fixture_server.py",
                        "--root", root, "--log", log});
}

}  // namespace test
}  // namespace zid
