// Reports end to end: each event reaches a local receiver; unknown ids send nothing; nobody
// listening or a receiver that never answers does not hold the caller up beyond the bound;
// the game hall sees the upgrade request.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "channel/Base64.h"
#include "channel/Channel360.h"
#include "channel/ChannelEvents.h"
#include "channel/ChannelQQGame.h"
#include "channel/HallLink.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestAuthority.h"

namespace zid {
namespace {

using test::ChildProcess;
using test::FixtureServer;
using test::TempDir;

// The path the 360 channel posts to; each receiver that should answer gets a file at this path
// under its root.
const char kReportPath[] = "/t/game/common";
// The path the QQGame channel posts to, given a file the same way.
const char kQqPath[] = "/appstartServer/appstartController/pcdownload";

std::string url(const char* scheme, int port, const char* path) {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
}

// How long a test waits for the hall's line about a request. It comes as soon as the hall has
// the request; the bound only keeps a broken link from stalling the suite.
const int kHallWaitMs = 60000;

// Starts the stand-in hall of tools/ with further |options|; its port, or 0 when it did not
// say one within 10 s.
int startHall(ChildProcess* hall, const std::vector<std::string>& options) {
  // The script comes from the source tree, and |options| follow it, for example {"--port",
  // "8080"}.
  std::vector<std::string> argv = {"python3",
                                   std::string(ZID_SOURCE_DIR) + "/tools/hall_server.py"};
  argv.insert(argv.end(), options.begin(), options.end());
  int port = 0;
  // The hall's first line must read "port N". If start fails, waitForLine is never reached; in
  // either failure the hall is stopped and 0 is returned, which callers test for.
  if (!hall->start(argv) || std::sscanf(hall->waitForLine(10000).c_str(), "port %d", &port) != 1) {
    hall->stop();
    return 0;
  }
  return port;
}

// Only the two report URLs and the timeout are set; the rest of the context keeps its defaults.
ChannelContext contextFor(const std::string& url360, const std::string& urlQq, int timeoutMs) {
  ChannelContext c;
  c.report360Url = url360;
  c.reportQqUrl = urlQq;
  c.reportTimeoutMs = timeoutMs;
  return c;
}

// Wall time on the steady clock, so a change of the system clock during |work| does not skew it.
double secondsOf(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Searching again from at + 1 counts overlapping matches: countOf("aaa", "aa") is 2.
size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Base64 decoding of our own, so the test does not read reports through the encoder it checks.
std::string decodeBase64(const std::string& text) {
  // The standard alphabet, where a character's index is its six-bit value.
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    size_t digit = kAlphabet.find(c);
    // Any character outside the alphabet ends decoding, including the '=' padding and whatever
    // follows the content in the log; the leftover bits are dropped.
    if (digit == std::string::npos) break;
    // Only the low bits + 8 bits of |value| are ever read, so high bits lost as it shifts do no
    // harm. For "TWE=": T (19) and W (22) give 1238 with 12 bits, so 'M' (77) comes out with 4
    // left; E (4) gives 79236 with 10 bits, so 'a' (97) comes out; '=' then stops.
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

// The decoded content of every QQGame report in a receiver's log.
std::vector<std::string> qqContents(const std::string& log) {
  std::vector<std::string> contents;
  for (size_t at = log.find("&content="); at != std::string::npos;
       at = log.find("&content=", at + 1)) {
    // 9 is the length of "&content=".
    size_t start = at + 9;
    // The content ends at the next newline or at the '#' of the next "#### request" marker; with
    // neither, npos makes substr take the rest of the log.
    size_t end = log.find_first_of("\n#", start);
    contents.push_back(decodeBase64(log.substr(start, end - start)));
  }
  return contents;
}

// Ids 0 to 9 are expected to be reported; 10 and -1 are expected to produce nothing.
TEST(ChannelReport, Channel360SendsEveryEventToTheCollector) {
  FixtureServer receiver;
  // The receiver needs the folder of the report path before the file can be written there.
  ASSERT_EQ(0, system(("mkdir -p " + receiver.root() + "/t/game").c_str()));
  test::writeFile(receiver / "t/game/common", "{\"code\":0}");
  ASSERT_TRUE(receiver.start());
  Channel360 channel(contextFor(url("http", receiver.port(), kReportPath), "", 5000));
  // The uid is the second word without its "wxyz" prefix: "42", as the last check expects.
  channel.Init("a wxyz42 c", 3);

  // The event lines are for the log of the run, and for standard error with ZID_DEBUG=1.
  test::ScopedEnv debug("ZID_DEBUG", "1");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Ids outside 0..9 must leave no trace at all: no debug line, no output, no request.
  channel.OnEvent(10);
  channel.OnEvent(-1);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ("", receiver.log());

  // The event names per id that the receiver's log is checked against.
  ChannelEvents events;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (int id = 0; id <= 9; ++id) channel.OnEvent(id);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ("", testing::internal::GetCapturedStdout()) << "the terminal stays quiet";
  const std::string log = receiver.log();
  // Exactly one request per event, each a POST to the report path.
  EXPECT_EQ(10u, countOf(log, "#### request"));
  EXPECT_EQ(10u, countOf(log, "POST /t/game/common HTTP/1.1\r\n"));
  for (int id = 0; id <= 9; ++id) {
    // Each key appears exactly once, so no event is sent twice or under another event's name.
    EXPECT_EQ(1u, countOf(log, std::string("\"event_key\":\"") + events.name(id) + "\"")) << id;
    EXPECT_NE(std::string::npos, printed.find("OnEvent iEventID = " + std::to_string(id) + "\n"));
  }
  EXPECT_EQ(10u, countOf(log, "\"uid\":\"42\""));
}

TEST(ChannelReport, QQGameSendsEveryEventOverVerifiedHttps) {
  test::TestAuthority authority;
  ASSERT_TRUE(authority.create() && authority.issue("receiver", "IP:127.0.0.1"))
      << authority.error();
  // Makes the HTTPS client trust the test authority that issued the receiver's certificate.
  test::ScopedEnv trust("SSL_CERT_FILE", authority.caFile().c_str());
  FixtureServer receiver;
  ASSERT_EQ(0,
            system(("mkdir -p " + receiver.root() + "/appstartServer/appstartController").c_str()));
  test::writeFile(receiver / "appstartServer/appstartController/pcdownload", "ok");
  ASSERT_TRUE(receiver.start(authority.serverOptions("receiver")));
  ChannelQQGame channel(contextFor("", url("https", receiver.port(), kQqPath), 5000));
  // The openid comes from "-o="; the last word ends with a loopback port nobody listens on, so the
  // hall link that Init starts finds no hall.
  channel.Init(("-o=player7 t1 t2 -port" + std::to_string(test::unusedLoopbackPort())).c_str(), 4);
  EXPECT_STREQ("player7", channel.openid());

  test::ScopedEnv debug("ZID_DEBUG", "1");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // As with the 360 channel, ids outside 0..9 must print nothing.
  channel.OnEvent(10);
  channel.OnEvent(-1);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ("", testing::internal::GetCapturedStdout());

  ChannelEvents events;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (int id = 0; id <= 9; ++id) channel.OnEvent(id);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ("", testing::internal::GetCapturedStdout()) << "the terminal stays quiet";
  const std::string log = receiver.log();
  EXPECT_EQ(10u, countOf(log, std::string("POST ") + kQqPath + " HTTP/1.1\r\n"));
  EXPECT_EQ(10u, countOf(log, "Content-Type: application/x-www-form-urlencoded\r\n"));
  // The contents are taken in log order and indexed by id, which relies on the receiver logging
  // the ten requests in the order they were sent.
  const std::vector<std::string> contents = qqContents(log);
  ASSERT_EQ(10u, contents.size());
  for (int id = 0; id <= 9; ++id) {
    EXPECT_NE(std::string::npos,
              contents[id].find(std::string("\"flag\":\"") + events.name(id) + "\""))
        << contents[id];
    EXPECT_NE(std::string::npos, contents[id].find("\"openid\":\"player7\""));
  }
  // Each body is printed before it is sent, and each reply (the receiver's "ok") after.
  EXPECT_EQ(10u, countOf(printed, "__time="));
  // Counts the receiver's reply "ok" printed on a line of its own after each request.
  EXPECT_EQ(10u, countOf(printed, "\nok\n"));
}

// Both channels post over https only to a receiver that verifies: its authority trusted
// through SSL_CERT_FILE or SSL_CERT_DIR, its certificate naming the address.
TEST(ChannelReport, HttpsReportsReachOnlyAVerifiedReceiver) {
  test::TestAuthority authority;
  ASSERT_TRUE(authority.create() && authority.issue("receiver", "IP:127.0.0.1") &&
              authority.issue("elsewhere", "DNS:elsewhere.test"))
      << authority.error();
  struct Case {
    const char* name;
    const char* certificate;
    std::string file, folder;  // SSL_CERT_FILE, SSL_CERT_DIR ("": unset)
    bool reaches;
  } cases[] = {
      {"trusted through SSL_CERT_FILE", "receiver", authority.caFile(), "", true},
      {"trusted through SSL_CERT_DIR", "receiver", "", authority.caFolder(), true},
      {"authority not trusted", "receiver", "", "", false},
      {"certificate for another host", "elsewhere", authority.caFile(), "", false},
  };
  // The ScopedEnv variables live for one iteration, so each case sets or unsets both afresh.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedEnv file("SSL_CERT_FILE", c.file.empty() ? nullptr : c.file.c_str());
    test::ScopedEnv folder("SSL_CERT_DIR", c.folder.empty() ? nullptr : c.folder.c_str());
    // A new receiver per case, so its log holds only that case's requests.
    FixtureServer receiver;
    ASSERT_EQ(0, system(("mkdir -p " + receiver.root() + "/t/game " + receiver.root() +
                         "/appstartServer/appstartController")
                            .c_str()));
    test::writeFile(receiver / "t/game/common", "{\"code\":0}");
    test::writeFile(receiver / "appstartServer/appstartController/pcdownload", "ok");
    ASSERT_TRUE(receiver.start(authority.serverOptions(c.certificate)));
    Channel360 to360(contextFor(url("https", receiver.port(), kReportPath), "", 5000));
    to360.Init("a wxyz42 c", 3);
    ChannelQQGame toQq(contextFor("", url("https", receiver.port(), kQqPath), 5000));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    to360.OnEvent(1);
    toQq.OnEvent(1);
    // Captured output is read only to drop it; the receiver's log alone decides the case.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    const std::string log = receiver.log();
    // When verification fails, no request line reaches the log for either channel.
    EXPECT_EQ(c.reaches ? 1u : 0u, countOf(log, "POST /t/game/common HTTP/1.1\r\n")) << log;
    EXPECT_EQ(c.reaches ? 1u : 0u, countOf(log, std::string("POST ") + kQqPath)) << log;
  }
}

TEST(ChannelReport, NoReceiverOrASilentOneNeverHoldsTheCallerBeyondTheBound) {
  // Accepts connections without ever answering; |closed| is a port with nobody listening, so each
  // channel meets both an answerless receiver and a refused connection.
  test::LoopbackPort silent(test::LoopbackPort::kListening);
  const int closed = test::unusedLoopbackPort();
  const int boundMs = 700;
  Channel360 to360(contextFor(url("http", closed, kReportPath), "", boundMs));
  ChannelQQGame toQq(contextFor("", url("https", closed, kQqPath), boundMs));
  Channel360 silent360(contextFor(url("http", silent.port(), kReportPath), "", boundMs));
  ChannelQQGame silentQq(contextFor("", url("https", silent.port(), kQqPath), boundMs));
  test::ScopedEnv debug("ZID_DEBUG", "1");
  for (IChannelInterFace* channel :
       std::initializer_list<IChannelInterFace*>{&to360, &toQq, &silent360, &silentQq}) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    double seconds = secondsOf([&] { channel->OnEvent(1); });
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Generous: the point is that it returns, not how fast.
    EXPECT_LT(seconds, 10 * boundMs / 1000.0);
    // Only the QQGame channel is checked for curl's failure line; the 360 channel's standard error
    // is not examined.
    if (channel == &toQq || channel == &silentQq) {
      EXPECT_NE(std::string::npos, err.find("curl_easy_perform() failed: ")) << err;
    }
  }
}

TEST(ChannelReport, TheHallSeesTheUpgradeRequestForTheOpenid) {
  ChildProcess hall;
  const int port = startHall(&hall, {});
  ASSERT_NE(0, port);
  ChannelQQGame channel(contextFor("", "", 1000));
  // The hall should receive a websocket request for /websocket/OPENID42 on the port that ends the
  // last word.
  channel.Init(("-o=OPENID42 t1 t2 12345" + std::to_string(port)).c_str(), 4);
  EXPECT_TRUE(
      hall.waitForOutput("/websocket/OPENID42 host=localhost origin=localhost\n", kHallWaitMs))
      << hall.out();

  // Without arguments: "/" on port 8080, if this machine lets us have that port.
  ChildProcess hall8080;
  // Skipping here still keeps the results of the first half of the test.
  if (startHall(&hall8080, {"--port", "8080"}) == 0) {
    GTEST_SKIP() << "port 8080 is taken here";
  }
  ChannelQQGame bare(contextFor("", "", 1000));
  // An empty command line makes Init fail, yet the hall on 8080 is still expected to see a request
  // for "/".
  EXPECT_FALSE(bare.Init("", 1));
  EXPECT_TRUE(hall8080.waitForOutput("/ host=localhost origin=localhost\n", kHallWaitMs))
      << hall8080.out();
}

TEST(ChannelReport, TheHallPathCarriesTheOpenidEscapedAndWhole) {
  ChildProcess hall;
  // startHall returns 0 on failure, so the string "0" means no hall.
  const std::string port = std::to_string(startHall(&hall, {}));
  ASSERT_NE("0", port);
  std::string han, hanEscaped;  // 潮 x 20: longer than 64 bytes once escaped
  // Each character is 3 UTF-8 bytes and 9 escaped characters, so 20 of them give 180 characters.
  for (int i = 0; i < 20; ++i) han += "\xE6\xBD\xAE", hanEscaped += "%E6%BD%AE";
  std::string quotesEscaped;
  // 511 quotes, the longest openid accepted, escape to 1533 characters.
  for (int i = 0; i < 511; ++i) quotesEscaped += "%22";
  struct Case {
    std::string openid;
    std::string path;
  };
  // Letters, digits and -._~ stay as they are; every other byte, including CR, LF, 0x7F and 0xFF,
  // becomes an uppercase %XX, so the header injection in the first case cannot happen.
  const Case cases[] = {
      {"OID\r\nX-Injected:1", "/websocket/OID%0D%0AX-Injected%3A1"},
      {"AZaz09-._~", "/websocket/AZaz09-._~"},
      {"a b%/?#+&=\x7F\xFF", "/websocket/a%20b%25%2F%3F%23%2B%26%3D%7F%FF"},
      {han, "/websocket/" + hanEscaped},
      {std::string(511, '"'), "/websocket/" + quotesEscaped},
  };
  // One byte more than the longest path: refused rather than cut.
  EXPECT_EQ(HallLinkResult::kNotStarted,
            connectHallLink(std::string(512, '"').c_str(), port.c_str()));
  for (const Case& c : cases) {
    // The result is not checked here; the hall's line for the expected path decides each case.
    connectHallLink(c.openid.c_str(), port.c_str());
    EXPECT_TRUE(hall.waitForOutput(c.path + " host=localhost origin=localhost\n", kHallWaitMs))
        << hall.out();
  }
  const std::string log = hall.out();
  // One request line per case (five), so the refused 512-byte openid sent nothing.
  EXPECT_EQ(std::size(cases), countOf(log, " host=localhost origin=localhost\n")) << log;
  EXPECT_EQ(std::string::npos, log.find("X-Injected:")) << log;
}

}  // namespace
}  // namespace zid
