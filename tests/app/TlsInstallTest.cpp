// The downloader against the demo service speaking HTTPS with a certificate of the test's own
// authority: the configuration address, the package addresses it names and the report
// addresses are all https. Trusted through SSL_CERT_FILE, the game is installed and started;
// untrusted, the run stops at the configuration request and nothing goes out in clear text.
#include <gtest/gtest.h>

#include "app/PackageUrl.h"
#include "tests/app/InstallHarness.h"
#include "tests/support/TestAuthority.h"

namespace zid {
namespace {

using namespace test;

TEST(PackageUrl, AnHttpsAddressIsFetchedOverTls) {
  AppSettings settings;
  settings.channelId = "c";
  struct Case {
    const char* address;
    bool secure;
    const char* connectHost;
  } cases[] = {
      {"https://cdn.example:8443/games/a.zip", true, "https://cdn.example:8443"},
      {"HTTPS://cdn.example/a.zip", true, "https://cdn.example"},
      {"hTtPs://cdn.example/a.zip", true, "https://cdn.example"},
      {"http://cdn.example:8080/a.zip", false, "cdn.example:8080"},
      {"https//cdn.example/a.zip", false, "cdn.example"},
      {"ftp://cdn.example/a.zip", false, "cdn.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    PackageLocation location;
    location.secure = !c.secure;  // split starts from a clean record
    ASSERT_EQ(PackageUrl::kOk, PackageUrl::split(c.address, settings, &location));
    EXPECT_EQ(c.secure, location.secure);
    EXPECT_STREQ(c.connectHost, PackageUrl::connectHost(location).c_str());
  }
}

class TlsInstall : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(makeDemoPackages(home_.packages()));
    ASSERT_TRUE(authority_.create() && authority_.issue("service", "IP:127.0.0.1"))
        << authority_.error();
    ASSERT_TRUE(
        service_.start(home_.packages(), serviceLog(), authority_.serverOptions("service")));
    ASSERT_TRUE(brandDownloader(program(), service_, true, "pcQihoo"));
  }

  std::string program() const { return home_.bin() + "/zid-downloader"; }
  std::string folder() const { return home_.bin() + "/tidalharvests/"; }
  std::string serviceLog() const { return home_.dir() / "service.log"; }
  // The run's environment with |caFile| as SSL_CERT_FILE ("": none) and no SSL_CERT_DIR.
  std::vector<std::string> environment(const std::string& caFile) const {
    std::vector<std::string> env = home_.environment();
    env.push_back("SSL_CERT_FILE=" + caFile);
    env.push_back("SSL_CERT_DIR=");
    return env;
  }
  RunResult run(const std::string& caFile) const {
    return runDownloader(program(), {"pid=7", "qid=u123", "sig=abc"}, environment(caFile));
  }

  IsolatedHome home_;
  TestAuthority authority_;
  DemoService service_;
};

TEST_F(TlsInstall, ATrustedServiceInstallsAndStartsTheGame) {
  ASSERT_EQ(0u, service_.url("/").find("https://"));
  const RunResult result = run(authority_.caFile());
  EXPECT_EQ(0, result.exitStatus) << result.err;
  EXPECT_EQ(std::vector<std::string>{}, linesStartingWith(result.err, "错误: ")) << result.err;
  const std::string log = service_.log();
  EXPECT_EQ(0u, log.find("config channel=tdhpcgw&platform=1 plain\n")) << log;
  EXPECT_NE(std::string::npos, log.find("\npackage tidal-extra.zip 200 range=-\n")) << log;
  EXPECT_NE(std::string::npos, log.find("\npackage tidal-main.zip 200 range=-\n")) << log;
  // Every event raised reached the 360 receiver, over https too.
  const std::vector<int> events = eventsRaised(result.err);
  EXPECT_FALSE(events.empty()) << result.out;
  EXPECT_EQ(events.size(), linesStartingWith(log, "report360 ").size()) << log;

  EXPECT_EQ(0, access((folder() + "tidal.exe").c_str(), X_OK));
  const std::string started = waitForText(folder() + "tidal-started.log", "\nfolder ");
  EXPECT_EQ(0u, started.find("tidal started ")) << started;
}

TEST_F(TlsInstall, AnUntrustedServiceGetsNothingAndNothingStarts) {
  const RunResult result = run("");
  EXPECT_EQ(0, result.exitStatus) << result.err;
  EXPECT_EQ(std::vector<std::string>{"获取下载地址失败[-101]"},
            linesStartingWith(result.err, "错误: "))
      << result.err;
  EXPECT_NE(std::string::npos,
            result.err.find("获取下载地址失败[-101]\n无法验证配置服务的安全证书"))
      << result.err;
  EXPECT_EQ(std::vector<int>{}, eventsRaised(result.err)) << result.out;
  // Not a request got through, in clear text or otherwise.
  EXPECT_EQ("", service_.log());
  EXPECT_FALSE(fileExists(folder() + "tidal.exe"));
  EXPECT_FALSE(fileExists(folder() + "tidal-started.log"));
}

}  // namespace
}  // namespace zid
