#pragma once

#include <stdint.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/support/FixtureServer.h"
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
  bool start() { return server_.start(); }

  // Serves |bytes| as /|name| with the test stamp (or |stamp|).
  void serve(const std::string& name, const std::string& bytes, time_t stamp = kServerStamp) {
    writeStamped(server_ / name, bytes, stamp);
  }

  std::string host() const { return server_.host(); }
  const std::string& root() const { return server_.root(); }

  // Every request received so far, as it arrived (request line and header lines).
  std::vector<std::string> requests() const { return server_.requests(); }

 private:
  FixtureServer server_;
};

inline bool hasLine(const std::string& request, const std::string& line) {
  return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

}  // namespace test
}  // namespace zid
