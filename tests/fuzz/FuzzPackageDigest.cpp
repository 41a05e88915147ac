// The download engine's package check, fed from a file server thread on 127.0.0.1 that serves
// the input as the package (Last-Modified, ranges, a new connection per request). Before each
// download the target may leave a partial file of an earlier run with the server's stamp, a
// true prefix of the package or one with a byte changed (two server versions the stamp cannot
// tell apart); it expects the package's size and SHA-256, or wrong ones, or none.
//
// Input: a flags byte, two bytes of where the partial file ends, then the package.
// Whatever the case, the result must be the one the check owes: a wrong size fails before the
// body (-6), a file on disk unlike the expected digest fails (-7), either deleting the file;
// otherwise the file is what the server and the partial file make of it.
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "net/HttpDownload.h"
#include "net/Sha256.h"
#include "platform/fs/FileIo.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/LoopbackPort.h"

namespace zid {
namespace {

using fuzz::fail;

constexpr int kWaitMs = 5;  // one slice of the server's wait; it stops on a flag
constexpr char kHeaderEnd[] = "\r\n\r\n";
constexpr int64_t kStamp = 1700000000;
constexpr char kLastModified[] = "Tue, 14 Nov 2023 22:13:20 GMT";  // kStamp

int listener = -1;
int port = 0;

enum Flags {
  kPartial = 1,         // a partial file of an earlier run is there
  kPartialChanged = 2,  // ... with one byte unlike the package's
  kDigest = 4,          // the package's SHA-256 is expected
  kDigestWrong = 8,     // ... but another one
  kSize = 16,           // the package's size is expected
  kSizeWrong = 32,      // ... but another one
};

class Fetch : public HttpDownload {
 protected:
  void OnTransfer(int, int, uint32_t, uint64_t, uint64_t, uint64_t, int) override {}
};

bool waitFor(int fd, int ms) {
  pollfd wait = {fd, POLLIN, 0};
  return poll(&wait, 1, ms) == 1;
}

// Answers one request on |fd| with |package| (whole, or the range asked for) and closes.
void answer(int fd, const std::string& package) {
  std::string request;
  char chunk[4096];
  while (request.find(kHeaderEnd) == std::string::npos && request.size() < 65536) {
    if (!waitFor(fd, 2000)) break;
    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    request.append(chunk, static_cast<size_t>(got));
  }
  if (request.find(kHeaderEnd) == std::string::npos) return;  // a connection check
  const size_t size = package.size();
  size_t from = 0;
  bool ranged = false;
  for (size_t at = 0; at + 12 <= request.size(); ++at) {
    if (strncasecmp(request.c_str() + at, "range:bytes=", 12) == 0) {
      from = std::strtoull(request.c_str() + at + 12, nullptr, 10);
      ranged = true;
      break;
    }
  }
  std::string head;
  if (ranged && from >= size) {
    head = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n";
    from = size;
  } else if (ranged) {
    head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
           std::to_string(size - 1) + "/" + std::to_string(size) +
           "\r\nContent-Length: " + std::to_string(size - from) + "\r\n";
  } else {
    head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n";
  }
  const std::string reply = head + "Last-Modified: " + kLastModified +
                            "\r\nConnection: close\r\n\r\n" + package.substr(from);
  for (size_t at = 0; at < reply.size();) {
    const ssize_t sent = send(fd, reply.data() + at, reply.size() - at, MSG_NOSIGNAL);
    if (sent <= 0) break;
    at += static_cast<size_t>(sent);
  }
  shutdown(fd, SHUT_WR);
  while (waitFor(fd, 2000) && recv(fd, chunk, sizeof chunk, 0) > 0) {
  }
}

void serve(const std::string& package, const std::atomic<bool>* stop) {
  while (!stop->load()) {
    if (!waitFor(listener, kWaitMs)) continue;
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    answer(fd, package);
    close(fd);
  }
}

std::string digestOf(const std::string& bytes) {
  Sha256 sum;
  sum.update(bytes.data(), bytes.size());
  Sha256::Digest digest{};
  if (!sum.finish(&digest)) fail("the digest failed");
  return std::string(digest.begin(), digest.end());
}

}  // namespace
}  // namespace zid

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace zid;
  static const test::LoopbackPort socket(test::LoopbackPort::kListening);
  if (socket.port() == 0) fail("no listening socket on 127.0.0.1");
  listener = socket.fd();
  port = socket.port();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zid;
  if (size < 3) return 0;
  const unsigned flags = data[0];
  const std::string package(reinterpret_cast<const char*>(data) + 3, size - 3);
  const size_t cut = (data[1] | data[2] << 8) % (package.size() + 1);

  const std::string folder = fuzz::scratch().path();
  const std::string path = folder + "/package.zip";
  unlink(path.c_str());
  std::string onDisk;
  if (flags & kPartial) {
    onDisk = package.substr(0, cut);
    if ((flags & kPartialChanged) && !onDisk.empty()) onDisk[onDisk.size() / 2] ^= 0x20;
    fuzz::writeNewFile(path, onDisk);
    const timeval times[2] = {{kStamp, 0}, {kStamp, 0}};
    if (utimes(path.c_str(), times) != 0) fail("cannot stamp the partial file");
  }

  ExpectedFile expected;
  const std::string digest = digestOf(package);
  if (flags & kDigest) {
    expected.hasDigest = true;
    std::copy(digest.begin(), digest.end(), expected.sha256.begin());
    if (flags & kDigestWrong) expected.sha256[package.size() % 32] ^= 1;
  }
  if (flags & kSize) {
    expected.hasSize = true;
    expected.size = package.size() + ((flags & kSizeWrong) ? 1 : 0);
  }

  std::atomic<bool> stop{false};
  std::thread server(serve, package, &stop);
  int result;
  {
    Fetch download;
    download.SetExpected(expected);
    if (download.Connect(("127.0.0.1:" + std::to_string(port)).c_str(), "", "", 0) != 1) {
      fail("no connection to the server thread");
    }
    result = download.Download("/package.zip", "package.zip", folder.c_str(), 1);
  }
  stop = true;
  server.join();

  // What the file on disk is once the transfer is over: the partial file was resumed (a
  // changed byte stays), or the package was fetched whole.
  const std::string assembled =
      (flags & kPartial) ? onDisk + package.substr(onDisk.size()) : package;
  const bool sizeFails = (flags & kSize) && (flags & kSizeWrong);
  const bool digestFails =
      !sizeFails && (flags & kDigest) && ((flags & kDigestWrong) || digestOf(assembled) != digest);
  struct stat info {};
  const bool exists = stat(path.c_str(), &info) == 0;
  if (sizeFails) {
    if (result != HttpDownload::kSizeMismatch) fail("a wrong size gave %d", result);
    if (exists) fail("a wrong size kept the file");
    return 0;
  }
  if (digestFails) {
    if (result != HttpDownload::kDigestMismatch) fail("a wrong digest gave %d", result);
    if (exists) fail("a wrong digest kept the file");
    return 0;
  }
  if (result != HttpDownload::kComplete && result != HttpDownload::kNothingToDo) {
    fail("a good download gave %d", result);
  }
  std::string got;
  if (!exists || !FileIo::readWhole(path, &got)) fail("no file after a good download");
  if (got != assembled) fail("the file is not what the server and the partial file make");
  return 0;
}
