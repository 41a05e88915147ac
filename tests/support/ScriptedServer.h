#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/LoopbackPort.h"

namespace zid {
namespace test {

// A peer on 127.0.0.1 that takes one connection, reads one HTTP request (headers and the
// Content-Length body), then answers with |pieces|, one send() each, so a test decides how the
// reply is split. With |gated| set, every piece after the first waits for next(). After the
// last piece the connection is closed, reset (RST), or held open until the server goes.
class ScriptedServer {
 public:
  enum class End { kClose, kReset, kHold };

  explicit ScriptedServer(std::vector<std::string> pieces, End end = End::kClose,
                          bool gated = false)
      : pieces_(std::move(pieces)), end_(end), gated_(gated) {
    if (listener_.port() == 0 || pipe2(wake_, O_CLOEXEC) != 0) {
      std::abort();  // the test machine itself is broken
    }
    thread_ = std::thread([this] { run(); });
  }

  ~ScriptedServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    (void)!write(wake_[1], "x", 1);
    thread_.join();
    close(wake_[0]);
    close(wake_[1]);
  }

  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return listener_.port(); }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port()) + path;
  }

  // Lets one more gated piece go.
  void next() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++released_;
    }
    changed_.notify_all();
  }

  // Waits up to 10 s for the whole request; returns it, or "" if it never came.
  std::string waitForRequest() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return requestDone_; });
    return request_;
  }

  // End::kHold only: waits up to 10 s until the client's end of the connection has closed.
  bool waitForClientClose() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return clientClosed_; });
  }

 private:
  // Waits until |fd| is readable; false when the server is going away first.
  bool waitReadable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
    }
    return (fds[1].revents & POLLIN) == 0;
  }

  void run() {
    if (!waitReadable(listener_.fd())) return;
    const int connection = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    if (readRequest(connection)) play(connection);
    if (end_ == End::kReset) {
      linger abort = {1, 0};
      setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    close(connection);
  }

  bool readRequest(int connection) {
    std::string got;
    size_t wanted = std::string::npos;
    while (got.size() < wanted) {
      char bytes[4096];
      if (!waitReadable(connection)) return false;
      const ssize_t n = recv(connection, bytes, sizeof bytes, 0);
      if (n <= 0) return false;
      got.append(bytes, static_cast<size_t>(n));
      const size_t headEnd = got.find("\r\n\r\n");
      if (wanted == std::string::npos && headEnd != std::string::npos) {
        const size_t field = got.find("Content-Length:");
        const size_t length = field < headEnd ? std::strtoul(&got[field + 15], nullptr, 10) : 0;
        wanted = headEnd + 4 + length;
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      request_ = got;
      requestDone_ = true;
    }
    changed_.notify_all();
    return true;
  }

  void play(int connection) {
    for (size_t i = 0; i < pieces_.size(); ++i) {
      if (gated_ && i > 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || released_ >= i; });
        if (stopping_) return;
      }
      for (size_t sent = 0; sent < pieces_[i].size();) {
        const ssize_t n =
            send(connection, pieces_[i].data() + sent, pieces_[i].size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
      }
    }
    if (end_ != End::kHold) return;
    char byte;
    if (waitReadable(connection) && recv(connection, &byte, 1, 0) <= 0) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        clientClosed_ = true;
      }
      changed_.notify_all();
      // Keep the connection until the server goes, so that the client's end stays
      // connected for as long as the client keeps it.
      waitReadable(wake_[0]);
    }
  }

  const std::vector<std::string> pieces_;
  const End end_;
  const bool gated_;
  LoopbackPort listener_{LoopbackPort::kListening};
  int wake_[2] = {-1, -1};
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  size_t released_ = 0;
  bool requestDone_ = false;
  std::string request_;
  bool clientClosed_ = false;
};

}  // namespace test
}  // namespace zid
