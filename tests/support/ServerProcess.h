#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/Spawn.h"
#include "tests/support/TempDir.h"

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
    const std::string line = startForLine(argv);
    if (std::sscanf(line.c_str(), "port %d", &port_) != 1) {
      stop();
      return false;
    }
    return true;
  }

  // Starts |argv| and returns the first line it prints (waiting up to 10 s), for servers
  // that announce more than a port; "" (and nothing left running) when none came.
  std::string startForLine(const std::vector<std::string>& argv) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return "";
    pid_ = spawnProgram(argv, {}, kDevNull, out[1], kInherit);
    close(out[1]);
    const std::string line = pid_ > 0 ? readLineFrom(out[0], 10000) : "";
    close(out[0]);
    if (line.empty()) stop();
    return line;
  }

  // Starts |argv| (a server that listens on a port chosen for it) and waits up to 10 s until
  // 127.0.0.1:|port| accepts connections.
  bool startAndWaitForPort(const std::vector<std::string>& argv, int port) {
    pid_ = spawnProgram(argv, {}, kDevNull, kDevNull, kInherit);
    if (pid_ <= 0) return false;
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
      if (reapIfEnded(pid_)) {
        pid_ = -1;
        return false;
      }
      usleep(20000);
    }
    stop();
    return false;
  }

  void stop() {
    if (pid_ > 0) stopProcess(pid_, 2000);
    pid_ = -1;
  }

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // False once the program has ended (it is then reaped).
  bool running() {
    if (pid_ > 0 && reapIfEnded(pid_)) pid_ = -1;
    return pid_ > 0;
  }

 private:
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
