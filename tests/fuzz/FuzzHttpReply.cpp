// HttpClient's reply parsing, fed from a server thread on 127.0.0.1 that answers one request
// with the input and closes. The first byte picks how the reply is taken (a callback and a
// buffer as the application's configuration request does, a callback alone, a buffer alone
// of two sizes) and the size of the pieces it is sent in (the peer may still join them).
//
// Whatever the reply, the request must end with a documented result, deliver only bytes of
// the reply (from its start for a chunked reply, else from the end of its headers), nothing
// for a status other than 200, and never write past the buffer.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "net/HttpClient.h"
#include "net/IHttpResponse.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/LoopbackPort.h"

namespace zid {
namespace {

using fuzz::fail;

// Every wait of the server is bounded; a healthy exchange takes well under a millisecond.
constexpr int kWaitMs = 10000;
constexpr char kHeaderEnd[] = "\r\n\r\n";

int listener = -1;
std::string url;

class Collector : public IHttpResponse {
 public:
  void OnResponse(HttpClient*, const char* data, int length) override {
    if (length < 0 || (length > 0 && !data)) fail("a piece of %d bytes", length);
    received.append(data, static_cast<size_t>(length));
    ++calls;
  }
  std::string received;
  int calls = 0;
};

bool waitFor(int fd, short events) {
  pollfd wait = {fd, events, 0};
  return poll(&wait, 1, kWaitMs) == 1;
}

// Takes one connection, reads the request's headers, sends |reply| in pieces of |piece| bytes
// (0: whole), ends its side and waits for the client to close.
void serveOnce(const std::string& reply, size_t piece) {
  if (!waitFor(listener, POLLIN)) return;
  const int fd = accept(listener, nullptr, nullptr);
  if (fd < 0) return;
  std::string request;
  char chunk[4096];
  while (request.find(kHeaderEnd) == std::string::npos && request.size() < 65536) {
    if (!waitFor(fd, POLLIN)) break;
    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    request.append(chunk, static_cast<size_t>(got));
  }
  for (size_t at = 0; at < reply.size();) {
    const size_t length = piece ? std::min(piece, reply.size() - at) : reply.size() - at;
    const ssize_t sent = send(fd, reply.data() + at, length, MSG_NOSIGNAL);
    if (sent <= 0) break;  // the client has stopped reading
    at += static_cast<size_t>(sent);
  }
  shutdown(fd, SHUT_WR);
  // Closing with unread data would reset the connection, which could reach the client before
  // the reply does.
  while (waitFor(fd, POLLIN) && recv(fd, chunk, sizeof chunk, 0) > 0) {
  }
  close(fd);
}

// A 200 reply whose head names no Content-Length is taken as a chunked reply, handed over whole.
bool takenWhole(const std::string& reply) {
  const size_t end = reply.find(kHeaderEnd);
  return end != std::string::npos &&
         reply.substr(0, end + 4).find("Content-Length:") == std::string::npos;
}

// What reached the callback: the start of the reply when it is taken whole, else the start of
// its body.
void checkDelivery(const std::string& reply, const std::string& got) {
  if (got.empty()) return;
  const size_t end = reply.find(kHeaderEnd);
  if (end == std::string::npos) fail("a delivery before the end of the headers");
  const size_t from = takenWhole(reply) ? 0 : end + 4;
  if (got.size() > reply.size() - from || reply.compare(from, got.size(), got) != 0) {
    fail("the callback got bytes that are not the reply's");
  }
}

}  // namespace
}  // namespace zid

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace zid;
  // Kept open for the life of the process; every input's server thread accepts on it.
  static const test::LoopbackPort port(test::LoopbackPort::kListening);
  if (port.port() == 0) fail("no listening socket on 127.0.0.1");
  listener = port.fd();
  url = "http://127.0.0.1:" + std::to_string(port.port()) + "/ConfigServer/AppConfig";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zid;
  if (size == 0) return 0;
  const int mode = data[0] & 3;
  const int pieceBits = data[0] >> 2 & 7;
  const size_t piece = pieceBits ? size_t{1} << (pieceBits - 1) : 0;
  const std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);

  const bool withCallback = mode <= 1;
  const int bufferSize = mode == 1 ? 0 : mode == 3 ? 16 : 1023;
  // Exactly as large as announced, so that a write past it is caught.
  std::unique_ptr<char[]> buffer(bufferSize ? new char[bufferSize] : nullptr);
  if (bufferSize) std::memset(buffer.get(), 0, static_cast<size_t>(bufferSize));
  Collector collector;

  std::thread server(serveOnce, reply, piece);
  int result;
  {
    HttpClient client;
    client.SetTimeLimit(kWaitMs);
    result = client.Request(url.c_str(), buffer.get(), bufferSize,
                            withCallback ? &collector : nullptr, "POST", nullptr, nullptr);
  }
  server.join();

  const bool documented = result == 0 || (result > 0 && result != 200) || result == -96 ||
                          result == -99 || (result == -97 && !withCallback);
  if (!documented) fail("result %d", result);
  if (result > 0 && (collector.calls || reply.find(kHeaderEnd) == std::string::npos)) {
    fail("status %d with a delivery, or without the end of the headers", result);
  }
  checkDelivery(reply, collector.received);
  if (withCallback && bufferSize) {
    // A reply taken whole goes to the callback only; a body to both.
    const std::string& expected = takenWhole(reply) ? std::string() : collector.received;
    const size_t copied = std::min(expected.size(), static_cast<size_t>(bufferSize));
    if (expected.compare(0, copied, buffer.get(), copied) != 0 ||
        std::any_of(buffer.get() + copied, buffer.get() + bufferSize, [](char c) { return c; })) {
      fail("the buffer does not hold the start of what the callback got, and only that");
    }
  }
  return 0;
}
