#pragma once

#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace test {

// nginx serving |root| on 127.0.0.1 at a free port, the way a package server would; its
// access log (one line per request: method, target, status, Range header) is accessLog().
class NginxServer {
 public:
  // Another test may take the free port before nginx binds it; nginx then ends (or, worse, the
  // port answers for someone else), so each attempt waits for nginx's pid file, which it
  // writes only once it listens, and checks it is still running.
  bool start(const std::string& root) {
    return startServer([&root](int port) {
      return "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    root " + root +
             ";\n  }\n";
    });
  }

  // nginx with the server block(s) |server| makes for a port, e.g. a configuration that a
  // reader is told to use.
  bool startServer(const std::function<std::string(int port)>& server) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = unusedLoopbackPort();
      if (port_ <= 0) return false;
      unlink((dir_ / "nginx.pid").c_str());
      const std::string conf = dir_ / "nginx.conf";
      writeFile(conf, config(server(port_)));
      ChildProcess::Options options;
      options.out = ChildProcess::kNull;
      if (process_.start({"nginx", "-p", dir_.path(), "-c", conf}, options) && waitForPidFile()) {
        return true;
      }
      process_.stop();
    }
    return false;
  }

  int port() const { return port_; }
  std::string accessLog() const { return dir_ / "access.log"; }
  // The access log once it holds |text| (nginx logs a request after its reply went out, so a
  // client can be done before the line is there), or as it is after 5 s.
  std::string accessLogWith(const std::string& text) const {
    for (int i = 0; i < 250 && readFile(accessLog()).find(text) == std::string::npos; ++i) {
      usleep(20000);
    }
    return readFile(accessLog());
  }

 private:
  std::string config(const std::string& server) const {
    return std::string(geteuid() == 0 ? "user root;\n" : "") +
           "daemon off;\nmaster_process off;\nworker_processes 1;\n"
           "pid " +
           (dir_ / "nginx.pid") + ";\nerror_log " + (dir_ / "error.log") +
           ";\nevents { worker_connections 64; }\nhttp {\n"
           "  log_format t '$request_method $request_uri $status \"$http_range\"';\n"
           "  access_log " +
           accessLog() +
           " t;\n"
           "  client_body_temp_path " +
           dir_.path() +
           ";\n"
           "  proxy_temp_path " +
           dir_.path() +
           ";\n"
           "  fastcgi_temp_path " +
           dir_.path() +
           ";\n"
           "  uwsgi_temp_path " +
           dir_.path() +
           ";\n"
           "  scgi_temp_path " +
           dir_.path() +
           ";\n"
           "  sendfile on;\n" +
           server + "}\n";
  }

  // Up to 10 s for the pid file; nginx writes it after it opened its listening socket. The
  // wait for an end doubles as the pause between looks, and is cut short if nginx ends.
  bool waitForPidFile() {
    for (int i = 0; i < 500; ++i) {
      if (fileExists(dir_ / "nginx.pid")) return process_.running();
      if (!process_.running()) return false;
      process_.waitForExit(20);
    }
    return false;
  }

  TempDir dir_;
  ChildProcess process_;
  int port_ = 0;
};

}  // namespace test
}  // namespace zid
