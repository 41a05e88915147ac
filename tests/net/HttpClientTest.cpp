/*
 * Exercises HttpClient against loopback peers: URL splitting, refusals before any connection
 * (-93), connect and socket failures (-94, -95), resets (-96), a full buffer (-97), replies too
 * big to hold (-99), ended requests (-100), and HTTP statuses passed through as results. Recorder
 * keeps every callback piece, and GuardedBuffer shows any write past the size the client was
 * given. requestBounded runs a request on its own thread and destroys the client after 10 s, so a
 * hang turns into a -100 failure. socketsConnectedTo proves the client released its socket, and
 * the fixture server's log lets the test compare the request bytes the server read.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/HttpClient.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

using test::ScriptedServer;

// The header line the client puts after Content-Length and before any caller headers, as the
// expected request texts below spell out.
const char kFormType[] = "Content-Type: application/x-www-form-urlencoded\r\n";

// Keeps every piece the client hands over; |onPiece| runs after each one.
class Recorder : public IHttpResponse {
 public:
  // Stores the client and a copy of exactly |length| bytes before calling onPiece, so a gated
  // server released from onPiece sends its next segment only after this piece is recorded.
  void OnResponse(HttpClient* client, const char* data, int length) override {
    clients.push_back(client);
    pieces.emplace_back(data, static_cast<size_t>(length));
    if (onPiece) onPiece();
  }
  // Pieces joined in arrival order; compared with a prefix of the body, this shows any lost or
  // repeated bytes.
  std::string joined() const {
    std::string all;
    for (const std::string& piece : pieces) all += piece;
    return all;
  }

  // One entry per call, which lets a test check that every piece came from the same client.
  std::vector<HttpClient*> clients;
  std::vector<std::string> pieces;
  // Empty by default, in which case nothing runs after a piece.
  std::function<void()> onPiece;
};

// A receive buffer with guard bytes behind it that must never change.
class GuardedBuffer {
 public:
  // Holds size + 16 bytes, all '#', but reports only |size| to the client, so any write beyond it
  // changes a guard byte. An untouched 16-byte buffer therefore has content() equal to 16 '#'.
  explicit GuardedBuffer(int size) : size_(size), bytes_(static_cast<size_t>(size) + 16, '#') {}
  char* data() { return &bytes_[0]; }
  int size() const { return size_; }
  std::string content() const { return bytes_.substr(0, static_cast<size_t>(size_)); }
  bool guardIntact() const {
    return bytes_.substr(static_cast<size_t>(size_)) == std::string(16, '#');
  }

 private:
  int size_;
  std::string bytes_;
};

// A body in which every misplaced or repeated piece shows.
std::string patternBody(size_t size) {
  std::string body(size, '\0');
  // Every byte falls in '!'..'~'. i = 0 gives '!' and i = 1 gives '('. At i = 94 the i / 94 term
  // adds one, giving '"' instead of '!', so a shift by a multiple of 94 still shows.
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('!' + (i * 7 + i / 94) % 94);
  return body;
}

// How many descriptors of this process are connected to 127.0.0.1:|port|: a client that
// let go of its socket leaves none.
int socketsConnectedTo(int port) {
  int count = 0;
  // Returns -1 when the descriptor list cannot be read, and a test expecting 0 then fails.
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return -1;
  while (dirent* entry = readdir(fds)) {
    sockaddr_in peer = {};
    socklen_t size = sizeof peer;
    // Entries that are not connected sockets, such as the directory's own descriptor, make
    // getpeername fail and are skipped. The port and address are compared in network byte order.
    if (getpeername(std::atoi(entry->d_name), reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
        peer.sin_family == AF_INET && ntohs(peer.sin_port) == port &&
        peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
      ++count;
    }
  }
  closedir(fds);
  return count;
}

// Runs |call| on a client of its own on another thread. A client that is still waiting after
// 10 s is destroyed, which ends the request with -100, so a hanging client fails the test
// instead of stalling it.
int requestBounded(const std::function<int(HttpClient*)>& call) {
  // The client sits in a unique_ptr so this thread can destroy it while the requester is still
  // blocked inside Request.
  auto client = std::make_unique<HttpClient>();
  HttpClient* raw = client.get();
  // |call| is captured by reference; this is fine because the thread is joined before this
  // function returns.
  std::packaged_task<int()> task([&call, raw] { return call(raw); });
  std::future<int> result = task.get_future();
  std::thread requester(std::move(task));
  // Destroying the client is what ends a stuck request. The join that follows waits for Request to
  // return with -100.
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) client.reset();
  requester.join();
  return result.get();
}

TEST(HttpClient, SplitsUrlIntoHostPortAndPath) {
  // 250 bytes plus ":8080" makes hostAndPort exactly 255 bytes, the longest accepted. The 256-byte
  // host below is refused.
  const std::string longHost(255 - 5, 'h');
  struct Case {
    std::string url;
    std::string hostAndPort, host;
    int port;
    std::string path;
    bool secure = false;
  } cases[] = {
      {"http://h/a/b", "h", "h", 80, "/a/b"},
      {"http://h:8080/a/b", "h:8080", "h", 8080, "/a/b"},
      {"HTTP://h", "h", "h", 80, ""},
      {"https://h/x", "h", "h", 443, "/x", true},
      {"HtTpS://h:8443/x?q=1", "h:8443", "h", 8443, "/x?q=1", true},
      {"https://h:abc/x", "h:abc", "h", 443, "/x", true},
      {"h:81/x", "h:81", "h", 81, "/x"},
      {"http://h:abc/x", "h:abc", "h", 80, "/x"},
      {"http://h:65535/", "h:65535", "h", 65535, "/"},
      {"http://h/a b", "h", "h", 80, "/a"},
      {"ftp://h/x", "ftp:", "ftp", 80, "//h/x"},
      {"http:///x", "", "", 80, ""},
      {"http://" + longHost + ":8080/", longHost + ":8080", longHost, 8080, "/"},
  };
  // Shows that the scheme matches in any letter case and that https sets port 443 and secure. A
  // non-numeric port keeps the default, a space ends the path, and an unknown scheme is not
  // stripped, so "ftp:" is read as host and empty port.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    HttpClient::UrlParts parts;
    ASSERT_TRUE(HttpClient::splitUrl(c.url.c_str(), &parts));
    EXPECT_EQ(c.hostAndPort, parts.hostAndPort.str());
    EXPECT_EQ(c.host, parts.host.str());
    EXPECT_EQ(c.port, parts.port);
    EXPECT_EQ(c.path, parts.path.str());
    EXPECT_EQ(c.secure, parts.secure);
  }
  // Rejected: port 0, port 65536, a negative port, a 256-byte host, and a 256-byte path ("/" plus
  // 255 bytes).
  for (const std::string& url : std::vector<std::string>{
           "http://h:0/", "http://h:65536/", "http://h:-80/",
           "http://" + std::string(256, 'h') + "/", "http://h/" + std::string(255, 'p')}) {
    HttpClient::UrlParts parts;
    EXPECT_FALSE(HttpClient::splitUrl(url.c_str(), &parts)) << url;
  }
}

TEST(HttpClient, RefusesBadArgumentsWithoutConnecting) {
  // A listening port lets each case check that refusal comes before any connect.
  test::LoopbackPort listener(test::LoopbackPort::kListening);
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/";
  char buffer[16];
  Recorder recorder;
  struct Case {
    const char* name;
    std::string url;
    char* buffer;
    int size;
    IHttpResponse* callback;
    std::string body;
  } cases[] = {
      {"no url", "", buffer, 16, &recorder, ""},
      {"no buffer, no callback", url, nullptr, 16, nullptr, ""},
      {"empty buffer, no callback", url, buffer, 0, nullptr, ""},
      {"negative size, no callback", url, buffer, -1, nullptr, ""},
      {"port beyond 65535", "http://127.0.0.1:70000/", buffer, 16, &recorder, ""},
      {"host-and-port of 256 bytes",
       "http://127.0.0.1:" + std::string(250, '0') + std::to_string(listener.port()) + "/", buffer,
       16, &recorder, ""},
      {"path of 256 bytes", url + std::string(255, 'p'), buffer, 16, &recorder, ""},
      {"request over 2047 bytes", url, buffer, 16, &recorder, std::string(2048, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient client;
    // An empty url string stands for passing no URL at all.
    EXPECT_EQ(-93, client.Request(c.url.empty() ? nullptr : c.url.c_str(), c.buffer, c.size,
                                  c.callback, "POST", nullptr, c.body.c_str()));
    EXPECT_FALSE(listener.connectionPending());
  }
  EXPECT_TRUE(recorder.pieces.empty());
}

TEST(HttpClient, ConnectFailureIs94) {
  // A port that is bound but not listening refuses connections.
  test::LoopbackPort bound(test::LoopbackPort::kBound);
  test::LoopbackPort listening(test::LoopbackPort::kListening);
  // Resolution of a 70-byte label fails at once, with no name server asked.
  const std::string unresolvable = std::string(70, 'a') + ".invalid";
  const std::string urls[] = {
      "http://127.0.0.1:" + std::to_string(bound.port()) + "/refused",
      "http://" + unresolvable + ":" + std::to_string(listening.port()) + "/unresolved",
  };
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    HttpClient client;
    Recorder recorder;
    // No buffer and size 0 are accepted here because a callback is given.
    EXPECT_EQ(-94, client.Request(url.c_str(), nullptr, 0, &recorder, nullptr, nullptr, nullptr));
    EXPECT_TRUE(recorder.pieces.empty());
  }
  // Not even this machine's own listener is tried for a host that does not resolve.
  EXPECT_FALSE(listening.connectionPending());
}

// With the descriptor limit lowered, the sanitizers' own type checks cannot open what they
// need and would report the call itself; the call is made outside their view.
__attribute__((no_sanitize("undefined"))) int requestWithoutDescriptors(HttpClient& client,
                                                                        Recorder& recorder) {
  // With no descriptor free, the socket cannot be created, so the client is expected to fail with
  // -95 before it tries to connect.
  return client.Request("http://127.0.0.1:9/", nullptr, 0, &recorder, nullptr, nullptr, nullptr);
}

TEST(HttpClient, SocketCreationFailureIs95) {
  rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  // dup returns the lowest free descriptor. Setting the soft limit to that number forbids it and
  // every higher one; for example, if 0..5 are open, dup gives 6 and the limit 6 leaves no room.
  const int lowestFree = dup(2);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &tight));
  HttpClient client;
  Recorder recorder;
  const int result = requestWithoutDescriptors(client, recorder);
  // Restored before the expectation, so that a failing result does not leave the process without
  // descriptors for later tests.
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(-95, result);
}

TEST(HttpClient, DeliversEachBodyPieceAndFillsBufferAcrossPieces) {
  const std::string body = patternBody(1500);
  // The connection stays open: only the Content-Length can end this request.
  ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 1500\r\n\r\n" + body.substr(0, 600),
                         body.substr(600, 600), body.substr(1200)},
                        ScriptedServer::End::kHold, /*gated=*/true);
  Recorder recorder;
  recorder.onPiece = [&server] { server.next(); };
  GuardedBuffer buffer(1023);
  HttpClient* used = nullptr;
  const int result = requestBounded([&](HttpClient* client) {
    used = client;
    return client->Request(server.url("/config").c_str(), buffer.data(), buffer.size(), &recorder,
                           "POST", nullptr, nullptr);
  });
  EXPECT_EQ(0, result);
  EXPECT_EQ(
      (std::vector<std::string>{body.substr(0, 600), body.substr(600, 600), body.substr(1200)}),
      recorder.pieces);
  EXPECT_EQ((std::vector<HttpClient*>(3, used)), recorder.clients);
  // The 1023-byte buffer fills across pieces: 600 bytes from the first, 423 from the second, none
  // from the third.
  EXPECT_EQ(body.substr(0, 1023), buffer.content());
  EXPECT_TRUE(buffer.guardIntact());
}

TEST(HttpClient, ChunkedJsonSplitAcrossSegmentsIsDeliveredWholeInOneCall) {
  // The chunk data contains a closing brace inside a string and is split across segments. The
  // client must wait for the zero chunk and its blank line before it delivers.
  const std::vector<std::string> pieces = {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                           "13\r\n{\"a\":{\"b\":\"}\"}", "}\r\n0\r\n", "\r\n"};
  ScriptedServer server(pieces, ScriptedServer::End::kHold);
  Recorder recorder;
  GuardedBuffer buffer(64);
  const int result = requestBounded([&](HttpClient* client) {
    return client->Request(server.url().c_str(), buffer.data(), buffer.size(), &recorder, "POST",
                           nullptr, nullptr);
  });
  EXPECT_EQ(0, result);
  // Delivered raw: status line, headers and chunk framing, all in one piece.
  EXPECT_EQ((std::vector<std::string>{pieces[0] + pieces[1] + pieces[2] + pieces[3]}),
            recorder.pieces);
  // With a callback, the callback alone receives a chunked reply.
  EXPECT_EQ(std::string(64, '#'), buffer.content());
}

// Both replies stay incomplete: one has headers that never end, the other a chunk longer than what
// is sent. The client cannot hold either whole, gives up with -99 and delivers nothing.
TEST(HttpClient, RepliesThatCannotBeHeldWholeAre99) {
  const std::string cases[] = {
      "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(41000, 'p'),
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9c40\r\n{" + std::string(41000, 'x'),
  };
  for (const std::string& reply : cases) {
    SCOPED_TRACE(reply.substr(0, 48));
    ScriptedServer server({reply}, ScriptedServer::End::kHold);
    Recorder recorder;
    const int result = requestBounded([&](HttpClient* client) {
      return client->Request(server.url().c_str(), nullptr, 0, &recorder, nullptr, nullptr,
                             nullptr);
    });
    EXPECT_EQ(-99, result);
    EXPECT_TRUE(recorder.pieces.empty());
  }
}

TEST(HttpClient, BufferFullBeforeContentLengthWithoutCallbackIs97) {
  const std::string body = patternBody(2000);
  // Less than the announced length, on a connection that stays open: only the full buffer
  // can end this request, however the bytes are split on the way.
  ScriptedServer server(
      {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + body.substr(0, 700), body.substr(700)},
      ScriptedServer::End::kHold);
  GuardedBuffer buffer(1023);
  const int result = requestBounded([&](HttpClient* client) {
    return client->Request(server.url().c_str(), buffer.data(), buffer.size(), nullptr, "POST",
                           nullptr, nullptr);
  });
  EXPECT_EQ(-97, result);
  EXPECT_EQ(body.substr(0, 1023), buffer.content());
  EXPECT_TRUE(buffer.guardIntact());
}

TEST(HttpClient, ConnectionResetIs96) {
  // The reset comes before the header block ends, so nothing is delivered.
  ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n"}, ScriptedServer::End::kReset);
  Recorder recorder;
  HttpClient client;
  EXPECT_EQ(-96,
            client.Request(server.url().c_str(), nullptr, 0, &recorder, nullptr, nullptr, nullptr));
  EXPECT_TRUE(recorder.pieces.empty());
}

TEST(HttpClient, DestructorOnAnotherThreadEndsRequestInFlight) {
  ScriptedServer silent({}, ScriptedServer::End::kHold);
  auto client = std::make_unique<HttpClient>();
  HttpClient* raw = client.get();
  char buffer[64];
  int result = 1;
  std::thread requester([&silent, &buffer, &result, raw] {
    result = raw->Request(silent.url().c_str(), buffer, sizeof buffer, nullptr, "POST", nullptr,
                          nullptr);
  });
  // A non-empty request text means the request was sent and the client is now waiting for an
  // answer.
  EXPECT_NE("", silent.waitForRequest());
  client.reset();
  // The destructor has returned: the request's socket must be gone already, not just shut.
  EXPECT_EQ(0, socketsConnectedTo(silent.port()));
  requester.join();
  // The request ended because its client was destroyed; the server then sees the connection close.
  EXPECT_EQ(-100, result);
  EXPECT_TRUE(silent.waitForClientClose());
}

TEST(HttpClient, TimeLimitEndsARequestThatGetsNoAnswer) {
  // A peer that reads the request and never answers, and one that answers part of a reply.
  ScriptedServer silent({}, ScriptedServer::End::kHold);
  // Three of the ten announced body bytes arrive, then nothing more.
  ScriptedServer partial({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"},
                         ScriptedServer::End::kHold);
  for (ScriptedServer* server : {&silent, &partial}) {
    Recorder recorder;
    HttpClient client;
    client.SetTimeLimit(300);
    EXPECT_EQ(-100, client.Request(server->url().c_str(), nullptr, 0, &recorder, "POST", nullptr,
                                   "data=x"));
    EXPECT_TRUE(server->waitForClientClose());
  }
  // The limit applies to each request, not to the client's life.
  ScriptedServer answering({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
  Recorder recorder;
  HttpClient client;
  client.SetTimeLimit(5000);
  EXPECT_EQ(
      0, client.Request(answering.url().c_str(), nullptr, 0, &recorder, nullptr, nullptr, nullptr));
}

// Against the project's fixture file server, which logs every request as it arrived.
class HttpClientWithFixtureServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Written before start so the server can serve it.
    test::writeFile(server_ / "five.bin", body_);
    ASSERT_TRUE(server_.start());
  }

  std::string hostAndPort() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  std::string url(const std::string& target) const { return "http://" + hostAndPort() + target; }
  // Each request the server read starts with one "#### request " marker. An unchanged count proves
  // a refused request never reached the server.
  int loggedCount() const {
    const std::string text = server_.log();
    int count = 0;
    for (size_t at = text.find("#### request "); at != std::string::npos;
         at = text.find("#### request ", at + 1)) {
      ++count;
    }
    return count;
  }
  // The last request as the server read it.
  std::string lastRequest() const {
    const std::string text = server_.log();
    const size_t mark = text.rfind("#### request ");
    if (mark == std::string::npos) return "";
    // The request text starts on the line after the marker. The final byte of the log is dropped.
    const size_t start = text.find('\n', mark) + 1;
    return text.substr(start, text.size() - start - 1);
  }

  test::FixtureServer server_;
  const std::string body_ = patternBody(5000);
};

TEST_F(HttpClientWithFixtureServer, SendsRequestTextByteForByte) {
  const std::string host = hostAndPort();
  struct Case {
    std::string url;
    const char* verb;
    const char* headers;
    const char* body;
    int result;
    std::string sent;
  } cases[] = {
      {"http://" + host, nullptr, nullptr, nullptr, 404,
       "GET / HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 0\r\n" + kFormType + "\r\n"},
      {"Http://" + host + "/t/game?body=ok", "", nullptr, "", 0,
       "GET /t/game?body=ok HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 0\r\n" + kFormType +
           "\r\n"},
      {"HTTP://" + host + "/t/game/common?body=ok", "POST", "X-Trace: 7\r\n", "data={\"a\":1}\n", 0,
       "POST /t/game/common?body=ok HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 13\r\n" +
           kFormType + "X-Trace: 7\r\n\r\ndata={\"a\":1}\n"},
  };
  // One client for all: a finished request leaves it ready for the next.
  HttpClient client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Recorder recorder;
    EXPECT_EQ(c.result,
              client.Request(c.url.c_str(), nullptr, 0, &recorder, c.verb, c.headers, c.body));
    EXPECT_EQ(c.sent, lastRequest());
  }
}

TEST_F(HttpClientWithFixtureServer, LongestRequestIsSentWholeAndOneByteMoreIsRefused) {
  // The 1234 only reserves the width of the real Content-Length. The assertion below checks that
  // the body's length also has four digits, so head.size() matches what is sent.
  const std::string head = "POST /?body=ok HTTP/1.1\r\nHost: " + hostAndPort() +
                           "\r\nContent-Length: 1234\r\n" + kFormType + "\r\n";
  // Sized so that the whole request comes to exactly 2047 bytes.
  const std::string body(2047 - head.size(), 'b');
  ASSERT_EQ(4u, std::to_string(body.size()).size());
  HttpClient client;
  Recorder recorder;
  EXPECT_EQ(0, client.Request(url("/?body=ok").c_str(), nullptr, 0, &recorder, "POST", nullptr,
                              body.c_str()));
  EXPECT_EQ(2047u, lastRequest().size());
  EXPECT_EQ(body, lastRequest().substr(head.size()));

  const int before = loggedCount();
  EXPECT_EQ(-93, client.Request(url("/?body=ok").c_str(), nullptr, 0, &recorder, "POST", nullptr,
                                (body + "b").c_str()));
  // One byte more is refused with -93 before anything is sent, so the log gains no request.
  EXPECT_EQ(before, loggedCount());
}

TEST_F(HttpClientWithFixtureServer, ResultAndDeliveryFollowTheReply) {
  struct Case {
    std::string target;
    int result;
    std::vector<std::string> pieces;
  } cases[] = {
      {"/missing.bin", 404, {}},
      {"/?body=", 0, {""}},
      {"/?body=hi&status_line=HTTP/1.1%20OK", 0, {}},
      // A status is never read as one of the client's own negative codes.
      {"/?body=hi&status_line=HTTP/1.1%20-94%20x", 0, {}},
      {"/?body=hi&status_line=HTTP/1.1%20%2B404%20x", 0, {}},
      {"/?body=hi&status_line=HTTP/1.1%202808348671%20x", 0, {}},
      {"/?body=hi&status_line=HTTP/1.1%20503%20x", 503, {}},
      {"/?body=hi&big_headers=50000", -99, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    HttpClient client;
    Recorder recorder;
    GuardedBuffer buffer(16);
    EXPECT_EQ(c.result, client.Request(url(c.target).c_str(), buffer.data(), buffer.size(),
                                       &recorder, nullptr, nullptr, nullptr));
    EXPECT_EQ(c.pieces, recorder.pieces);
    // The buffer stays untouched in every case, and the socket is released after each request.
    EXPECT_EQ(std::string(16, '#'), buffer.content());
    EXPECT_EQ(0, socketsConnectedTo(server_.port()));
  }
}

TEST_F(HttpClientWithFixtureServer, BodyReachesBufferAndCallbackUpToTheirLimits) {
  struct Case {
    const char* name;
    std::string target;
    bool withCallback;
    int result;
    size_t delivered, copied;
  } cases[] = {
      {"whole body, callback", "/five.bin", true, 0, 5000, 1023},
      {"peer closes early", "/five.bin?drop=100", true, 0, 100, 100},
      {"peer closes early, no callback", "/five.bin?drop=100", false, 0, 0, 100},
      // Too big for the buffer, however TCP splits it.
      {"one piece, no callback", "/five.bin", false, -97, 0, 1023},
      {"small pieces, no callback", "/five.bin?pace=100,2", false, -97, 0, 1023},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient client;
    Recorder recorder;
    GuardedBuffer buffer(1023);
    EXPECT_EQ(c.result,
              client.Request(url(c.target).c_str(), buffer.data(), buffer.size(),
                             c.withCallback ? &recorder : nullptr, "POST", nullptr, nullptr));
    EXPECT_EQ(body_.substr(0, c.delivered), recorder.joined());
    EXPECT_EQ(body_.substr(0, c.copied), buffer.content().substr(0, c.copied));
    EXPECT_TRUE(buffer.guardIntact());
    EXPECT_EQ(0, socketsConnectedTo(server_.port()));
  }
}

TEST_F(HttpClientWithFixtureServer, ChunkedJsonReplyIsDeliveredWhole) {
  const std::string target = "/?chunked=1&body=%7B%22code%22%3A0%7D";
  // The end of the headers, then one chunk and the zero chunk that closes the reply.
  const std::string tail = "\r\n\r\na\r\n{\"code\":0}\r\n0\r\n\r\n";
  HttpClient client;
  Recorder recorder;
  EXPECT_EQ(0,
            client.Request(url(target).c_str(), nullptr, 0, &recorder, "POST", nullptr, nullptr));
  ASSERT_EQ(1u, recorder.pieces.size());
  const std::string& reply = recorder.pieces[0];
  EXPECT_EQ(0u, reply.find("HTTP/1.1 200 OK\r\n"));
  // The tail sits at the very end, so the piece runs from the status line to the last byte of the
  // reply.
  EXPECT_EQ(reply.size() - tail.size(), reply.rfind(tail));

  // Without a callback the same text lands in the buffer rather than nowhere.
  GuardedBuffer buffer(1023);
  EXPECT_EQ(0, client.Request(url(target).c_str(), buffer.data(), buffer.size(), nullptr, "POST",
                              nullptr, nullptr));
  EXPECT_EQ(0u, buffer.content().find("HTTP/1.1 200 OK\r\n"));
  // The tail followed by '#' shows that the reply ends right where the untouched fill begins.
  EXPECT_NE(std::string::npos, buffer.content().find(tail + "#"));
}

}  // namespace
}  // namespace zid
