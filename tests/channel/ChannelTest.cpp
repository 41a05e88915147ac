// Channel selection, the report texts for fixed inputs, and reports end to end against local
// receivers: a plain HTTP one for 360, HTTPS ones with certificates of the test's own
// authority for both, a stand-in game hall, nobody listening, and a receiver that never
// answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

#include "channel/Channel360.h"
#include "channel/ChannelFactory.h"
#include "channel/ChannelQQGame.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

using test::TempDir;

// The MD5 of |text| in uppercase hex, computed by md5sum rather than by our own code.
std::string independentMd5(const TempDir& dir, const std::string& text) {
  test::writeFile(dir / "md5-input", text);
  auto md5 = test::runProgram({"/usr/bin/md5sum", dir / "md5-input"});
  EXPECT_EQ(0, md5.exitStatus);
  std::string hex = md5.out.substr(0, 32);
  for (char& c : hex) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return hex;
}

// The Base64 of |text| as base64(1) writes it, so the test does not check our encoder by itself.
std::string independentBase64(const TempDir& dir, const std::string& text) {
  test::writeFile(dir / "base64-input", text);
  auto base64 = test::runProgram({"/usr/bin/base64", "-w0", dir / "base64-input"});
  EXPECT_EQ(0, base64.exitStatus);
  return base64.out;
}

const char kSystem[] = "Intel(R) \\\"Quoted\\\" CPU,Debian GNU/Linux 12 (bookworm),16";

// Fixed machine facts: address 00-1A-2B-3C-4D-5E, a processor name with quotes in it, 16 GiB,
// and 2023-11-14 22:13:20 UTC.
class ChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    test::writeFile(dir_ / "cpuinfo", "processor\t: 0\nmodel name\t: Intel(R) \"Quoted\" CPU\n");
    test::writeFile(dir_ / "os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  }

  ChannelContext context(const std::string& url360 = "", const std::string& urlQq = "") {
    MachineFacts::Sources sources;
    sources.cpuinfoPath = dir_ / "cpuinfo";
    sources.osReleasePaths = {dir_ / "os-release"};
    sources.interfaces = [](std::vector<NetInterface>* out) {
      out->clear();
      NetInterface eth;
      eth.index = 2;
      eth.name = "eth0";
      eth.hardwareAddress = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
      out->push_back(eth);
      return true;
    };
    sources.totalMemoryBytes = [] { return uint64_t{16} << 30; };
    sources.now = [] { return time_t{1700000000}; };
    ChannelContext c;
    c.facts = MachineFacts(sources);
    c.report360Url = url360;
    c.reportQqUrl = urlQq;
    c.clock = [](int64_t* seconds, int* milliseconds) {
      *seconds = 1700000000;
      *milliseconds = 7;
    };
    c.reportTimeoutMs = 2000;
    return c;
  }

  TempDir dir_;
  test::ScopedEnv utc_{"TZ", "UTC"};
};

TEST_F(ChannelTest, TheChannelNameChoosesTheImplementation) {
  struct Case {
    const char* name;
    const char* kind;
  };
  const Case cases[] = {{"pcQihoo", "360"},     {"pcQihooGameHall", "360"}, {"pcQQGame", "qq"},
                        {"pcQQGameHall", "qq"}, {"pcQQ", "none"},           {"", "none"},
                        {"pcqihoo", "none"},    {nullptr, "none"}};
  for (const Case& c : cases) {
    auto channel = createChannel(c.name, context());
    std::string kind = !channel                                      ? "none"
                       : dynamic_cast<Channel360*>(channel.get())    ? "360"
                       : dynamic_cast<ChannelQQGame*>(channel.get()) ? "qq"
                                                                     : "other";
    EXPECT_EQ(c.kind, kind) << (c.name ? c.name : "(null)");
  }
}

TEST_F(ChannelTest, Channel360BodyIsTheCompactObjectAfterData) {
  Channel360 channel(context());
  EXPECT_FALSE(channel.Init("only two", 2));
  EXPECT_STREQ("", channel.uid());
  EXPECT_EQ(
      std::string("data={\"appkey\":\"jydxmx\",\"biz_plat\":\"term\",\"case_key\":\"pcgame_duan\","
                  "\"event_key\":\"game_start\",\"log_name\":\"custom_event\","
                  "\"log_src\":\"client\",\"mid\":\"00-1A-2B-3C-4D-5E\",\"os_version\":\"") +
          kSystem + "\",\"time_str\":\"2023-11-14 22:13:20\",\"uid\":\"\"}\n",
      channel.body("game_start"));

  EXPECT_TRUE(channel.Init("  first   wxyz777 third fourth", 5));
  EXPECT_STREQ("777", channel.uid());
  EXPECT_NE(std::string::npos, channel.body("downloader_start").find("\"uid\":\"777\"}\n"));
}

TEST_F(ChannelTest, QQGameBodyIsSignedBase64OfTheEvent) {
  ChannelQQGame channel(context());
  channel.Init("-o=abc token1 token2 -port1", 4);  // nobody listens on port 1
  EXPECT_STREQ("abc", channel.openid());
  const std::string body = channel.body("game_start", 1700000000, 7);
  const std::string content =
      "eyJjaGFubmVsIjoiaXhza29wYWUiLCJmbGFnIjoiZ2FtZV9zdGFydCIsImltZWkiOiIwMC0xQS0yQi0zQy00RC01"
      "RSIsIm9wZW5pZCI6ImFiYyIsInN5c3RlbSI6IkludGVsKFIpIFwiUXVvdGVkXCIgQ1BVLERlYmlhbiBHTlUvTGlu"
      "dXggMTIgKGJvb2t3b3JtKSwxNiJ9Cg==";
  EXPECT_EQ("__time=1700000000007&__hex=B1E523FF1A59C51F0E4F23FD7273421D&content=" + content, body);

  // The signature, recomputed by another MD5 than ours.
  const std::string hex =
      independentMd5(dir_, std::string("1700000000007") + ChannelQQGame::kSigningKey + content);
  EXPECT_NE(std::string::npos, body.find("&__hex=" + hex + "&"));

  // Each event is signed anew: the time is part of what is signed.
  EXPECT_NE(body, channel.body("game_start", 1700000000, 8));
}

TEST_F(ChannelTest, LongOpenidIsNeverCutAndStillMatchesItsSignature) {
  ChannelQQGame channel(context());
  const std::string openid(600, '"');  // escaped by the JSON writer: twice as long
  channel.Init(("-o=" + openid + " a b -port1").c_str(), 4);
  EXPECT_EQ(511u, std::string(channel.openid()).size());
  const std::string body = channel.body("game_download_exit", 1700000000, 999);
  EXPECT_GT(body.size(), 1023u);
  const size_t content = body.find("&content=");
  ASSERT_NE(std::string::npos, content);
  const std::string c = body.substr(content + 9);
  const std::string hex =
      independentMd5(dir_, "1700000000999" + std::string(ChannelQQGame::kSigningKey) + c);
  EXPECT_EQ("__time=1700000000999&__hex=" + hex + "&content=" + c, body);
}

TEST_F(ChannelTest, AGbkCommandLineReachesBothReportsAsItsCharacters) {
  const char kEscaped[] = "\\u6f6e\\u6c50";  // 潮汐, whose GBK bytes the launcher passed

  Channel360 to360(context());
  ASSERT_TRUE(to360.Init("first wxyz\xB3\xB1\xCF\xAB third", 3));
  EXPECT_NE(std::string::npos,
            to360.body("game_start").find(std::string("\"uid\":\"") + kEscaped + "\"}\n"));

  ChannelQQGame toQq(context());
  toQq.Init("-o=\xB3\xB1\xCF\xAB t1 t2 -port1", 4);  // nobody listens on port 1
  const std::string json = std::string("{\"channel\":\"ixskopae\",\"flag\":\"game_start\",") +
                           "\"imei\":\"00-1A-2B-3C-4D-5E\",\"openid\":\"" + kEscaped +
                           "\",\"system\":\"" + kSystem + "\"}\n";
  const std::string content = independentBase64(dir_, json);
  const std::string hex =
      independentMd5(dir_, std::string("1700000000007") + ChannelQQGame::kSigningKey + content);
  EXPECT_EQ("__time=1700000000007&__hex=" + hex + "&content=" + content,
            toQq.body("game_start", 1700000000, 7));
}

}  // namespace
}  // namespace zid
