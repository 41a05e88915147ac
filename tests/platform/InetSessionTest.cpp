/*
 * Checks InetSession as an HTTP client against a local fixture server that serves files from its
 * folder, logs each request and takes options in the query string; an nginx server gives the large
 * fast body. A session is opened, connected to a host and port, sent one request at a time, then
 * queried for status and headers and read until read returns 0. Several tests send more requests
 * on one connection. The last test sets proxy variables and checks whether connect tries the host
 * directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/inet/InetSession.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScopedEnv.h"

namespace zid {
namespace {

class InetSessionTest : public ::testing::Test {
 protected:
  // Each test gets the 10-byte a.bin before the server starts and an opened session; connecting is
  // left to the test.
  void SetUp() override {
    test::writeFile(server / "a.bin", "0123456789");
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(session.open());
  }

  bool connectTo(int port) { return session.connect("127.0.0.1", port, "", ""); }

  // The body from here to its end in reads of at most |piece| bytes; "<error>" on -1.
  std::string readAll(size_t piece) {
    std::string body;
    std::vector<char> buffer(piece);
    // read gives a count of bytes, 0 at the end of the body and a negative value on error. The cap
    // of 100000 reads ends a body that never stops with "<endless>" instead of hanging the test.
    for (int reads = 0; reads < 100000; ++reads) {
      long n = session.read(buffer.data(), piece);
      if (n < 0) return body + "<error>";
      if (n == 0) return body;
      EXPECT_LE(static_cast<size_t>(n), piece);
      body.append(buffer.data(), static_cast<size_t>(n));
    }
    return body + "<endless>";
  }

  test::FixtureServer server;
  InetSession session;
};

TEST_F(InetSessionTest, SendsHttp10GetWithTheGivenHeaderLines) {
  ASSERT_TRUE(connectTo(server.port()));
  // Extra header lines are passed as one string with CRLF between them. The range from byte 3
  // gives a 206 reply with the last seven bytes of "0123456789".
  ASSERT_TRUE(session.sendRequest("/a.bin", "range:bytes=3-\r\nX-Extra: 1"));
  EXPECT_EQ(206, session.status());
  EXPECT_EQ("3456789", readAll(8192));
  const std::string log = server.log();
  EXPECT_NE(std::string::npos, log.find("GET /a.bin HTTP/1.0\r\n"));
  // Each line must appear whole between CRLFs in the server's log, so the extra lines are sent as
  // given, and keep-alive is added to them.
  for (const char* line : {"range:bytes=3-", "X-Extra: 1", "Connection: keep-alive"}) {
    EXPECT_NE(std::string::npos, log.find(std::string("\r\n") + line + "\r\n")) << line;
  }
  // Nothing that would make the server encode the body.
  EXPECT_EQ(std::string::npos, log.find("Accept-Encoding"));
}

TEST_F(InetSessionTest, SmallReadsOfALargeFastBodyGiveEveryByte) {
  // Six MiB of bytes made from (i * 7919) >> 8, so a lost, repeated or reordered piece changes the
  // result. Each piece size is a new request on the same connection, sent after the previous body
  // has been read to its end.
  std::string big(6 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 8);
  test::writeFile(server / "big.bin", big);
  test::NginxServer nginx;
  ASSERT_TRUE(nginx.start(server.root()));
  ASSERT_TRUE(connectTo(nginx.port()));
  for (size_t piece : {size_t{8192}, size_t{1000}, size_t{3} << 20}) {
    ASSERT_TRUE(session.sendRequest("/big.bin", nullptr));
    EXPECT_EQ(200, session.status());
    EXPECT_TRUE(readAll(piece) == big) << piece;
  }
}

TEST_F(InetSessionTest, RedirectsLeadToTheFinalReply) {
  ASSERT_TRUE(connectTo(server.port()));
  ASSERT_TRUE(session.sendRequest("/r?redirect=/a.bin", nullptr));
  EXPECT_EQ(200, session.status());
  // After the redirect the headers are those of the final reply, so the redirect's Location is
  // gone and the file's Last-Modified is present.
  EXPECT_EQ(0, session.headerCount("Location"));
  EXPECT_EQ(1, session.headerCount("last-modified"));
  EXPECT_EQ("0123456789", readAll(8192));

  ASSERT_TRUE(session.sendRequest("/r?redirect=/missing", nullptr));
  EXPECT_EQ(404, session.status());
}

TEST_F(InetSessionTest, HeaderLinesAreKeptApartAndMustFit) {
  ASSERT_TRUE(connectTo(server.port()));
  // The repeated cl option gives two Content-Length lines. queryHeader picks one by index, matches
  // names without regard to case and fails past the last index.
  ASSERT_TRUE(session.sendRequest("/a.bin?cl=10&cl=10", nullptr));
  ASSERT_EQ(2, session.headerCount("Content-Length"));
  char text[32];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(session.queryHeader("content-length", i, text, sizeof text));
    EXPECT_STREQ("10", text);
  }
  EXPECT_FALSE(session.queryHeader("Content-Length", 2, text, sizeof text));
  EXPECT_FALSE(session.queryHeader("Last-Modified", 0, text, 8));  // does not fit
}

TEST_F(InetSessionTest, SilentPeerEndsTheReadAfterTheReceiveTimeout) {
  // With 200 ms as the receive timeout, a server that sends 4 bytes and then stalls gives those 4
  // bytes and then an error.
  session.setTimeouts(5000, 200);
  ASSERT_TRUE(connectTo(server.port()));
  ASSERT_TRUE(session.sendRequest("/a.bin?stall=4&stall_after=4", nullptr));
  EXPECT_EQ("0123<error>", readAll(8192));
}

TEST_F(InetSessionTest, InterruptEndsAWaitingRead) {
  std::atomic<int> interrupt{0};
  session.setInterrupt(&interrupt);
  // The 60000 ms receive timeout cannot end the second read within the test, so only the interrupt
  // flag can make it return -1.
  session.setTimeouts(5000, 60000);
  ASSERT_TRUE(connectTo(server.port()));
  ASSERT_TRUE(session.sendRequest("/a.bin?stall=30&stall_after=4", nullptr));
  char buffer[16];
  ASSERT_EQ(4, session.read(buffer, sizeof buffer));
  interrupt = 1;
  EXPECT_EQ(-1, session.read(buffer, sizeof buffer));
}

TEST_F(InetSessionTest, RefusedConnectionFailsConnect) {
  test::LoopbackPort refusing;
  ASSERT_GT(refusing.port(), 0);
  // Nothing accepts on this port, so connect fails, and a request on the unconnected session fails
  // too.
  EXPECT_FALSE(connectTo(refusing.port()));
  EXPECT_FALSE(session.sendRequest("/a.bin", nullptr));
}

// With a proxy for the scheme the connection check is the first request's, through the
// proxy; the host itself may be out of this machine's reach. A proxy for the other scheme
// does not count.
TEST(InetSessionProxy, OnlyAProxyForTheSchemeSkipsTheDirectCheck) {
  // Clearing every proxy variable first leaves only the case's own variable set. The proxy points
  // at a port that refuses, so a true result from connect means neither the unreachable host nor
  // the proxy was contacted during connect.
  const char* const names[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                               "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::vector<std::unique_ptr<test::ScopedEnv>> cleared;
  for (const char* name : names)
    cleared.push_back(std::make_unique<test::ScopedEnv>(name, nullptr));
  test::LoopbackPort refusing;
  const std::string proxy = "http://127.0.0.1:" + std::to_string(refusing.port());
  // Resolution of a 70-byte label fails at once, with no name server asked.
  const std::string unreachable = std::string(70, 'a') + ".invalid";
  struct Case {
    const char* variable;
    bool secure;
    bool connects;
  } cases[] = {
      {"http_proxy", false, true}, {"https_proxy", false, false}, {"https_proxy", true, true},
      {"HTTPS_PROXY", true, true}, {"http_proxy", true, false},   {"all_proxy", true, true},
  };
  // http_proxy counts only for plain connections, https_proxy and HTTPS_PROXY only for secure
  // ones, and all_proxy for a secure one.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + (c.secure ? " https" : " http"));
    test::ScopedEnv set(c.variable, proxy.c_str());
    InetSession session;
    ASSERT_TRUE(session.open());
    EXPECT_EQ(c.connects, session.connect(unreachable, 443, "", "", c.secure));
  }
}

}  // namespace
}  // namespace zid
