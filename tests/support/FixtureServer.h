#pragma once

#include <stdint.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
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

// The misbehaving file server of tools/ (fixture_server.py) over a folder of its own, with a
// log of every request exactly as it arrived. Stopped by its pid when the object goes.
class FixtureServer {
 public:
  // Starts it with further command-line |options| (e.g. --cert, --key); false when it did not
  // say its port within 10 s.
  bool start(const std::vector<std::string>& options = {}) {
    const std::string script = std::string(ZID_SOURCE_DIR) + "/tools/fixture_server.py";
    std::vector<std::string> argv = {"python3", script, "--root", root_.path(), "--log", logPath()};
    argv.insert(argv.end(), options.begin(), options.end());
    port_ = 0;
    if (!process_.start(argv) ||
        std::sscanf(process_.waitForLine(10000).c_str(), "port %d", &port_) != 1) {
      process_.stop();
      return false;
    }
    return true;
  }

  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // The served folder.
  const std::string& root() const { return root_.path(); }
  std::string operator/(const std::string& name) const { return root_ / name; }
  // Serves |bytes| as /|name| with the test stamp (or |stamp|) as its Last-Modified.
  void serve(const std::string& name, const std::string& bytes, time_t stamp = kServerStamp) {
    writeStamped(root_ / name, bytes, stamp);
  }

  // The whole request log: each request after a line "#### request <n>".
  std::string log() const { return readFile(logPath()); }
  // Every request received so far, as it arrived (request line and header lines).
  std::vector<std::string> requests() const {
    std::vector<std::string> list;
    const std::string text = log();
    const std::string mark = "#### request ";
    for (size_t at = text.find(mark); at != std::string::npos;) {
      size_t next = text.find(mark, at + 1);
      list.push_back(text.substr(at, next == std::string::npos ? next : next - at));
      at = next;
    }
    return list;
  }

 private:
  std::string logPath() const { return root_ / "requests.log"; }

  TempDir root_;
  ChildProcess process_;
  int port_ = 0;
};

// True when |request| holds the header line |line| whole.
inline bool hasLine(const std::string& request, const std::string& line) {
  return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

}  // namespace test
}  // namespace zid
