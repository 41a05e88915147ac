#pragma once

#include <stdint.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace test {

// The server's Last-Modified in the download tests: Tue, 14 Nov 2023 22:13:20 GMT.
constexpr time_t kServerStamp = 1700000000;

// Bytes that differ at every offset, so a piece written at the wrong place shows.
inline std::string patternBytes(size_t size, uint32_t seed = 1) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 12345u;
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

inline void setMtime(const std::string& path, time_t seconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline time_t mtimeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

// Writes |bytes| to |path| and stamps it.
inline void writeStamped(const std::string& path, const std::string& bytes, time_t stamp) {
  writeFile(path, bytes);
  setMtime(path, stamp);
}

// The fixture server over a folder of served files, with its raw request log.
class DownloadPeer {
 public:
  bool start() { return startFixtureServer(&server_, root_.path(), root_ / "requests.log"); }

  // Serves |bytes| as /|name| with the test stamp (or |stamp|).
  void serve(const std::string& name, const std::string& bytes, time_t stamp = kServerStamp) {
    writeStamped(root_ / name, bytes, stamp);
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  const std::string& root() const { return root_.path(); }

  // Every request received so far, as it arrived (request line and header lines).
  std::vector<std::string> requests() const {
    std::vector<std::string> list;
    const std::string log = readFile(root_ / "requests.log");
    const std::string mark = "#### request ";
    for (size_t at = log.find(mark); at != std::string::npos;) {
      size_t next = log.find(mark, at + 1);
      list.push_back(log.substr(at, next == std::string::npos ? next : next - at));
      at = next;
    }
    return list;
  }

 private:
  TempDir root_;
  ServerProcess server_;
};

// A loopback port that is bound but not listening, so connections to it are refused.
class RefusingPort {
 public:
  RefusingPort() {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~RefusingPort() { close(socket_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int port() const { return port_; }

 private:
  int socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port_ = 0;
};

inline bool hasLine(const std::string& request, const std::string& line) {
  return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

}  // namespace test
}  // namespace zid
