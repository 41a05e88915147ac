#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace test {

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

}  // namespace test
}  // namespace zid
