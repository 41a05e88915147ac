// Reports end to end: each event reaches a local receiver; unknown ids send nothing; nobody
// listening or a receiver that never answers does not hold the caller up beyond the bound;
// the game hall sees the upgrade request.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "channel/Base64.h"
#include "channel/Channel360.h"
#include "channel/ChannelEvents.h"
#include "channel/ChannelQQGame.h"
#include "channel/HallLink.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

using test::ServerProcess;
using test::TempDir;

const char kReportPath[] = "/t/game/common";
const char kQqPath[] = "/appstartServer/appstartController/pcdownload";

// A port where a socket listens but nobody ever accepts or answers: the kernel completes
// the connection and then the peer is silent.
class SilentPort {
 public:
  SilentPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 8) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~SilentPort() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port nobody listens on.
int closedPort() {
  SilentPort probe;
  return probe.port();  // closed again when |probe| goes
}

std::string url(const char* scheme, int port, const char* path) {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
}

// Waits (bounded) until |path| holds |text|.
bool waitForText(const std::string& path, const std::string& text) {
  for (int i = 0; i < 500; ++i) {
    if (test::readFile(path).find(text) != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

ChannelContext contextFor(const std::string& url360, const std::string& urlQq, int timeoutMs) {
  ChannelContext c;
  c.report360Url = url360;
  c.reportQqUrl = urlQq;
  c.reportTimeoutMs = timeoutMs;
  return c;
}

double secondsOf(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Base64 decoding of our own, so the test does not read reports through the encoder it checks.
std::string decodeBase64(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    size_t digit = kAlphabet.find(c);
    if (digit == std::string::npos) break;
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
    size_t start = at + 9;
    size_t end = log.find_first_of("\n#", start);
    contents.push_back(decodeBase64(log.substr(start, end - start)));
  }
  return contents;
}

TEST(ChannelReport, Channel360SendsEveryEventToTheCollector) {
  TempDir dir;
  ASSERT_EQ(0, system(("mkdir -p " + dir.path() + "/www/t/game").c_str()));
  test::writeFile(dir / "www/t/game/common", "{\"code\":0}");
  ServerProcess receiver;
  ASSERT_TRUE(test::startFixtureServer(&receiver, dir / "www", dir / "log"));
  Channel360 channel(contextFor(url("http", receiver.port(), kReportPath), "", 5000));
  channel.Init("a wxyz42 c", 3);

  testing::internal::CaptureStdout();
  channel.OnEvent(10);
  channel.OnEvent(-1);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ("", test::readFile(dir / "log"));

  ChannelEvents events;
  testing::internal::CaptureStdout();
  for (int id = 0; id <= 9; ++id) channel.OnEvent(id);
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string log = test::readFile(dir / "log");
  EXPECT_EQ(10u, countOf(log, "#### request"));
  EXPECT_EQ(10u, countOf(log, "POST /t/game/common HTTP/1.1\r\n"));
  for (int id = 0; id <= 9; ++id) {
    EXPECT_EQ(1u, countOf(log, std::string("\"event_key\":\"") + events.name(id) + "\"")) << id;
    EXPECT_NE(std::string::npos, printed.find("OnEvent iEventID = " + std::to_string(id) + "\n"));
  }
  EXPECT_EQ(10u, countOf(log, "\"uid\":\"42\""));
}

TEST(ChannelReport, QQGameSendsEveryEventOverHttpsWithoutCheckingTheCertificate) {
  TempDir dir;
  auto cert = test::runProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                "-subj", "/CN=receiver.test", "-days", "1", "-keyout",
                                dir / "key.pem", "-out", dir / "cert.pem"});
  ASSERT_EQ(0, cert.exitStatus) << cert.err;
  ASSERT_EQ(0,
            system(("mkdir -p " + dir.path() + "/www/appstartServer/appstartController").c_str()));
  test::writeFile(dir / "www/appstartServer/appstartController/pcdownload", "ok");
  ServerProcess receiver;
  ASSERT_TRUE(receiver.start({"python3", std::string(ZID_SOURCE_DIR) + "/tools/fixture_server.py",
                              "--root", dir / "www", "--log", dir / "log", "--cert",
                              dir / "cert.pem", "--key", dir / "key.pem"}));
  ChannelQQGame channel(contextFor("", url("https", receiver.port(), kQqPath), 5000));
  channel.Init(("-o=player7 t1 t2 -port" + std::to_string(closedPort())).c_str(), 4);
  EXPECT_STREQ("player7", channel.openid());

  testing::internal::CaptureStdout();
  channel.OnEvent(10);
  channel.OnEvent(-1);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());

  ChannelEvents events;
  testing::internal::CaptureStdout();
  for (int id = 0; id <= 9; ++id) channel.OnEvent(id);
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string log = test::readFile(dir / "log");
  EXPECT_EQ(10u, countOf(log, std::string("POST ") + kQqPath + " HTTP/1.1\r\n"));
  EXPECT_EQ(10u, countOf(log, "Content-Type: application/x-www-form-urlencoded\r\n"));
  const std::vector<std::string> contents = qqContents(log);
  ASSERT_EQ(10u, contents.size());
  for (int id = 0; id <= 9; ++id) {
    EXPECT_NE(std::string::npos,
              contents[id].find(std::string("\"flag\":\"") + events.name(id) + "\""))
        << contents[id];
    EXPECT_NE(std::string::npos, contents[id].find("\"openid\":\"player7\""));
  }
  // Each body is printed before it is sent.
  EXPECT_EQ(10u, countOf(printed, "__time="));
}

TEST(ChannelReport, NoReceiverOrASilentOneNeverHoldsTheCallerBeyondTheBound) {
  SilentPort silent;
  const int closed = closedPort();
  const int boundMs = 700;
  Channel360 to360(contextFor(url("http", closed, kReportPath), "", boundMs));
  ChannelQQGame toQq(contextFor("", url("https", closed, kQqPath), boundMs));
  Channel360 silent360(contextFor(url("http", silent.port(), kReportPath), "", boundMs));
  ChannelQQGame silentQq(contextFor("", url("https", silent.port(), kQqPath), boundMs));
  for (IChannelInterFace* channel :
       std::initializer_list<IChannelInterFace*>{&to360, &toQq, &silent360, &silentQq}) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    double seconds = secondsOf([&] { channel->OnEvent(1); });
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Generous: the point is that it returns, not how fast.
    EXPECT_LT(seconds, 10 * boundMs / 1000.0);
    if (channel == &toQq || channel == &silentQq) {
      EXPECT_EQ(0u, err.find("curl_easy_perform() failed: ")) << err;
    }
  }
}

TEST(ChannelReport, TheHallSeesTheUpgradeRequestForTheOpenid) {
  TempDir dir;
  ServerProcess hall;
  ASSERT_TRUE(hall.start(
      {"python3", std::string(ZID_SOURCE_DIR) + "/tools/hall_server.py", "--log", dir / "hall"}));
  ChannelQQGame channel(contextFor("", "", 1000));
  channel.Init(("-o=OPENID42 t1 t2 12345" + std::to_string(hall.port())).c_str(), 4);
  EXPECT_TRUE(waitForText(dir / "hall", "/websocket/OPENID42 host=localhost origin=localhost\n"))
      << test::readFile(dir / "hall");

  // Without arguments: "/" on port 8080, if this machine lets us have that port.
  ServerProcess hall8080;
  if (!hall8080.start({"python3", std::string(ZID_SOURCE_DIR) + "/tools/hall_server.py", "--port",
                       "8080", "--log", dir / "hall8080"})) {
    GTEST_SKIP() << "port 8080 is taken here";
  }
  ChannelQQGame bare(contextFor("", "", 1000));
  EXPECT_FALSE(bare.Init("", 1));
  EXPECT_TRUE(waitForText(dir / "hall8080", "/ host=localhost origin=localhost\n"))
      << test::readFile(dir / "hall8080");
}

TEST(ChannelReport, TheHallPathCarriesTheOpenidEscapedAndWhole) {
  TempDir dir;
  ServerProcess hall;
  ASSERT_TRUE(hall.start(
      {"python3", std::string(ZID_SOURCE_DIR) + "/tools/hall_server.py", "--log", dir / "hall"}));
  const std::string port = std::to_string(hall.port());
  std::string han, hanEscaped;  // 潮 x 20: longer than 64 bytes once escaped
  for (int i = 0; i < 20; ++i) han += "\xE6\xBD\xAE", hanEscaped += "%E6%BD%AE";
  std::string quotesEscaped;
  for (int i = 0; i < 511; ++i) quotesEscaped += "%22";
  struct Case {
    std::string openid;
    std::string path;
  };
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
    connectHallLink(c.openid.c_str(), port.c_str());
    EXPECT_TRUE(waitForText(dir / "hall", c.path + " host=localhost origin=localhost\n"))
        << test::readFile(dir / "hall");
  }
  const std::string log = test::readFile(dir / "hall");
  EXPECT_EQ(std::size(cases), countOf(log, " host=localhost origin=localhost\n")) << log;
  EXPECT_EQ(std::string::npos, log.find("X-Injected:")) << log;
}

}  // namespace
}  // namespace zid
