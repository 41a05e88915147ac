#pragma once

// What the end-to-end tests of the downloader share: a home of their own, the demo game's
// packages, the demo service on free loopback ports, branded builds pointed at it, and runs
// of those builds with their outputs captured.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace test {

const std::string kBuildDir = ZID_BUILD_DIR;
const std::string kSourceDir = ZID_SOURCE_DIR;

// The demo service (tools/demo_service.py) on free ports of 127.0.0.1, with a log of every
// request it served. Stopped by its pid when the object goes.
class DemoService {
 public:
  // Starts the service on the packages in |root| with extra |options|; false when it did
  // not say its ports within 10 s. With "--cert" among them it speaks HTTPS, and url() says so.
  bool start(const std::string& root, const std::string& logPath,
             const std::vector<std::string>& options = {}) {
    log_ = logPath;
    scheme_ =
        std::find(options.begin(), options.end(), "--cert") != options.end() ? "https" : "http";
    std::vector<std::string> argv = {"python3", kSourceDir + "/tools/demo_service.py",
                                     "--root", root, "--port", "0", "--hall-port", "0",
                                     "--log", logPath};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!process_.start(argv) || std::sscanf(process_.waitForLine(10000).c_str(),
                                             "demo-service port %d hall %d", &port_, &hall_) != 2) {
      process_.stop();
      return false;
    }
    return true;
  }
  void stop() { process_.stop(); }

  int port() const { return port_; }
  int hallPort() const { return hall_; }
  std::string url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string log() const { return readFile(log_); }

 private:
  ChildProcess process_;
  int port_ = 0;
  int hall_ = -1;
  std::string log_;
  std::string scheme_ = "http";
};

// A home of its own for each test: registry, desktop, menus and lock live below it.
class IsolatedHome {
 public:
  IsolatedHome() {
    for (const char* folder : {"home", "home/Desktop", "run", "bin", "pkgs"}) {
      mkdir((dir_ / folder).c_str(), 0700);
    }
  }
  const TempDir& dir() const { return dir_; }
  std::string home() const { return dir_ / "home"; }
  std::string bin() const { return dir_ / "bin"; }
  std::string packages() const { return dir_ / "pkgs"; }
  // The state folder of the registry store.
  std::string registry() const { return home() + "/.local/state/zid/registry"; }
  // The environment of a run: this home, no display unless |display| is given, and
  // ZID_DEBUG=1, which puts the channel's event lines (eventsRaised) on standard error.
  std::vector<std::string> environment(const std::string& display = "") const {
    std::vector<std::string> env = {"HOME=" + home(),
                                    "XDG_CONFIG_HOME=",
                                    "XDG_DATA_HOME=",
                                    "XDG_STATE_HOME=",
                                    "XDG_RUNTIME_DIR=" + (dir_ / "run"),
                                    "DBUS_SESSION_BUS_ADDRESS=",
                                    "DISPLAY=" + display,
                                    "ZID_DEBUG=1"};
    env.push_back(display.empty() ? "ZID_BACKEND=headless" : "ZID_BACKEND=x11");
    return env;
  }

 private:
  TempDir dir_;
};

// Waits (at most 10 s) for |text| in the file at |path|; its content then. For files that
// programs started by the downloader write on their own.
inline std::string waitForText(const std::string& path, const std::string& text) {
  for (int i = 0; i < 500 && readFile(path).find(text) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return readFile(path);
}

// Makes the demo game's packages (tidal-main.zip with tidal.exe, tidal-extra.zip) in
// |folder|, with the script's further |options|. False when the script failed.
inline bool makeDemoPackages(const std::string& folder,
                             const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv = {"bash", kSourceDir + "/tools/make_demo_game.sh", folder};
  argv.insert(argv.end(), options.begin(), options.end());
  return runProgram(argv).exitStatus == 0;
}

// Writes a copy of the built downloader to |out| pointed at |service|, with the channel and
// mode given and further zid-brand |options|. False when zid-brand refused.
inline bool brandDownloader(const std::string& out, const DemoService& service, bool automatic,
                            const std::string& channelName,
                            const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv = {
      kBuildDir + "/zid-brand",
      "--in", kBuildDir + "/zid-downloader",
      "--out", out,
      "--auto-mode", automatic ? "1" : "0",
      "--channel-name", channelName,
      "--config-url", service.url("/ConfigServer/AppConfig?channel=tdhpcgw&platform=1"),
      "--report-360-url", service.url("/t/game/common"),
      "--report-qq-url", service.url("/appstartServer/appstartController/pcdownload")};
  argv.insert(argv.end(), options.begin(), options.end());
  return runProgram(argv).exitStatus == 0;
}

// Runs |program| with |arguments| in |env| to its end (at most 90 s: a hang fails the test
// instead of stalling the suite).
inline RunResult runDownloader(const std::string& program, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& env) {
  std::vector<std::string> argv = {"timeout", "-k", "5", "90", program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProgram(argv, env);
}

// The channel events by id, as the receivers know them.
const char* const kEventNames[] = {
    "downloader_start",           "game_download_start", "game_download_success",
    "game_download_disconnected", "game_download_exit",  "game_unzip_success",
    "game_unzip_failed",          "game_unzip_exit",     "game_start",
    "game_start_failed"};

// The lines of |text| that start with |prefix|, without it.
inline std::vector<std::string> linesStartingWith(const std::string& text,
                                                  const std::string& prefix) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0) {
      lines.push_back(text.substr(at + prefix.size(), end - at - prefix.size()));
    }
    at = end + 1;
  }
  return lines;
}

// The ids of the channel events a run printed, in order, from its standard error (ZID_DEBUG=1,
// as IsolatedHome::environment sets it) or its log. Looked for anywhere in a line: a
// receiver's reply may end without a line end of its own.
inline std::vector<int> eventsRaised(const std::string& out) {
  const std::string mark = "OnEvent iEventID = ";
  std::vector<int> ids;
  for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
    ids.push_back(std::atoi(out.c_str() + at + mark.size()));
  }
  return ids;
}

// Starts |program| with |arguments| in |env| in the background with its outputs captured, for
// tests that act on it while it works.
inline bool startDownloader(ChildProcess* run, const std::string& program,
                            const std::vector<std::string>& arguments,
                            const std::vector<std::string>& env) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess::Options options;
  options.env = env;
  options.err = ChildProcess::kCapture;
  return run->start(argv, options);
}

}  // namespace test
}  // namespace zid
