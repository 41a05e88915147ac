// The configuration reply's "size" and "sha256" end to end (automatic design, headless): a
// package that is what the reply says installs; one that is not ends as a failed download
// with nothing installed and nothing started, whether it came from the server or was kept on
// disk by an earlier run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <csignal>

#include "net/Sha256.h"
#include "tests/app/InstallHarness.h"

namespace zid {
namespace {

using namespace test;

const char kMainTemp[] = "temp_tidal-main_tdhpcgw_v1.0.3.zip";
const char kMainKept[] = "tidal-main_tdhpcgw_v1.0.3.zip";

std::string digestOf(const std::string& path) {
  Sha256::Digest digest{};
  EXPECT_TRUE(Sha256::ofFile(path, &digest)) << path;
  return Sha256::toHex(digest);
}

// One package's member of a reply.
std::string member(const std::string& where, long long size, const std::string& digest) {
  std::string text = "{\"where\":\"" + where + "\",\"version\":\"v1.0.3\"";
  if (size >= 0) text += ",\"size\":" + std::to_string(size);
  if (!digest.empty()) text += ",\"sha256\":\"" + digest + "\"";
  return text + "}";
}

class PackageCheck : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(makeDemoPackages(home_.packages()));
    ASSERT_TRUE(
        packages_.start(home_.packages(), home_.dir() / "packages.log", {"--hall-port", "-1"}));
  }
  std::string package(const char* name) const { return home_.packages() + "/" + name; }
  std::string where(const char* name) const { return packages_.url("/packages/") + name; }
  std::string folder() const { return home_.bin() + "/tidalharvests/"; }
  long long sizeOf(const char* name) const {
    struct stat info {};
    return stat(package(name).c_str(), &info) == 0 ? info.st_size : -1;
  }
  // The configuration service answering |reply|, and a build asking it.
  void serve(const std::string& reply) {
    writeFile(home_.dir() / "reply.json", reply);
    ASSERT_TRUE(service_.start(home_.packages(), home_.dir() / "service.log",
                               {"--config-body", home_.dir() / "reply.json"}));
    ASSERT_TRUE(brandDownloader(program_, service_, true, "pcQihoo"));
  }
  RunResult run() { return runDownloader(program_, {"pid=7"}, home_.environment()); }
  // Nothing of the game is installed and nothing was started.
  void expectNothingInstalled(const RunResult& r) {
    EXPECT_EQ(std::string::npos, r.out.find("installed")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("game started")) << r.out;
    EXPECT_FALSE(fileExists(folder() + "tidal.exe"));
    EXPECT_FALSE(fileExists(folder() + kMainTemp));
    EXPECT_FALSE(fileExists(folder() + kMainKept));
    EXPECT_FALSE(fileExists(home_.registry() + "/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft"));
  }

  IsolatedHome home_;
  DemoService packages_;  // serves the packages the replies name
  DemoService service_;   // answers the configuration
  const std::string program_ = home_.bin() + "/zid-downloader";
};

TEST_F(PackageCheck, PackagesThatAreWhatTheReplySaysInstall) {
  // The demo service's own description, made by the publisher's tool.
  ASSERT_TRUE(service_.start(home_.packages(), home_.dir() / "service.log",
                             {"--describe", kBuildDir + "/zid-describe"}));
  ASSERT_TRUE(brandDownloader(program_, service_, true, "pcQihoo"));
  const RunResult r = run();
  EXPECT_EQ(0, r.exitStatus) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("zid-downloader: installed in " + folder()))
      << r.out << r.err;
  EXPECT_EQ("zh-cn voice pack 1.0\n", readFile(folder() + "voice/zh-cn/VERSION"));
  EXPECT_NE(std::string::npos, r.out.find("game started")) << r.out;
}

struct Refusal {
  const char* name;
  bool extra;      // the reply names the extra package too, and it is the one at fault
  bool wrongSize;  // else a wrong digest
  const char* message;
  std::vector<int> events;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

// The line under the box's first line when the package is not the one the reply describes.
std::string adviceFor(bool wrongSize) {
  return wrongSize ? "安装包的大小与服务说明的不符，已删除，请稍后重试。"
                   : "安装包的内容与服务说明的不符（校验失败），已删除，请稍后重试。";
}

class PackageRefusal : public PackageCheck, public testing::WithParamInterface<Refusal> {};

TEST_P(PackageRefusal, EndsAsAFailedDownloadWithNothingInstalled) {
  const Refusal& c = GetParam();
  const std::string wrongDigest(64, '0');
  const std::string mainMember =
      c.extra || !c.wrongSize ? member(where("tidal-main.zip"), sizeOf("tidal-main.zip"),
                                       c.extra ? digestOf(package("tidal-main.zip")) : wrongDigest)
                              : member(where("tidal-main.zip"), sizeOf("tidal-main.zip") + 1,
                                       digestOf(package("tidal-main.zip")));
  std::string reply = "{\"zipbin\":" + mainMember;
  if (c.extra) {
    reply += ",\"zipext\":" +
             (c.wrongSize ? member(where("tidal-extra.zip"), sizeOf("tidal-extra.zip") - 1, "")
                          : member(where("tidal-extra.zip"), -1, wrongDigest));
  }
  ASSERT_NO_FATAL_FAILURE(serve(reply + "}"));
  const RunResult r = run();
  EXPECT_EQ(0, r.exitStatus) << r.err;
  EXPECT_EQ(std::vector<std::string>{c.message}, linesStartingWith(r.err, "错误: ")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find(std::string(c.message) + "\n" + adviceFor(c.wrongSize)))
      << r.err;
  EXPECT_EQ(c.events, eventsRaised(r.err)) << r.out;
  expectNothingInstalled(r);
  EXPECT_FALSE(fileExists(folder() + "temp_tidal-extra_tdhpcgw_v1.0.3.zip"));
}

INSTANTIATE_TEST_SUITE_P(
    Automatic, PackageRefusal,
    testing::Values(Refusal{"MainDigest", false, false, "下载失败[-7]", {0, 1, 3, 4}},
                    Refusal{"MainSize", false, true, "下载失败[-6]", {0, 1, 3, 4}},
                    Refusal{"ExtraDigest", true, false, "下载资源包失败[-7]", {0, 1, 4}},
                    Refusal{"ExtraSize", true, true, "下载资源包失败[-6]", {0, 1, 4}}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(PackageCheck, AKeptPackageUnlikeTheReplyIsRefusedBeforeExtraction) {
  ASSERT_NO_FATAL_FAILURE(serve("{\"zipbin\":" +
                                member(where("tidal-main.zip"), sizeOf("tidal-main.zip"),
                                       digestOf(package("tidal-main.zip"))) +
                                "}"));
  // A real archive of the game, but not the package the reply names.
  ASSERT_EQ(0, mkdir(folder().c_str(), 0755));
  writeFile(folder() + kMainKept, readFile(package("tidal-extra.zip")));
  const RunResult r = run();
  EXPECT_EQ(std::vector<std::string>{"下载失败[-6]"}, linesStartingWith(r.err, "错误: ")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("下载失败[-6]\n" + adviceFor(true))) << r.err;
  EXPECT_EQ((std::vector<int>{0, 1, 3, 4}), eventsRaised(r.err)) << r.out;
  expectNothingInstalled(r);
  EXPECT_FALSE(fileExists(folder() + "voice")) << "nothing extracted";

  // Of the right size, still not the package.
  std::string same = readFile(package("tidal-main.zip"));
  same[same.size() / 2] = static_cast<char>(same[same.size() / 2] ^ 1);
  writeFile(folder() + kMainKept, same);
  const RunResult again = run();
  EXPECT_EQ(std::vector<std::string>{"下载失败[-7]"}, linesStartingWith(again.err, "错误: "))
      << again.err;
  EXPECT_NE(std::string::npos, again.err.find("下载失败[-7]\n" + adviceFor(false))) << again.err;
  expectNothingInstalled(again);
  EXPECT_EQ(std::string::npos, readFile(home_.dir() / "packages.log").find("tidal-main.zip"))
      << "a kept package is not fetched";
}

// The server's package changes between two starts to another of the same size and the same
// second: the stamp cannot tell, the resumed file is a splice of both, and only the digest of
// the reply refuses it.
TEST_F(PackageCheck, APackageChangedBetweenTwoStartsIsRefused) {
  const std::string big = home_.dir() / "big";
  ASSERT_EQ(
      0, runProgram({"bash", kSourceDir + "/tools/make_demo_game.sh", big, "--main-size-mib", "3"})
             .exitStatus);
  const std::string served = home_.dir() / "served";
  ASSERT_EQ(0, mkdir(served.c_str(), 0755));
  const std::string original = readFile(big + "/tidal-main.zip");
  writeFile(served + "/tidal-main.zip", original);
  DemoService slow;
  ASSERT_TRUE(
      slow.start(served, home_.dir() / "slow.log", {"--hall-port", "-1", "--pace", "65536,20"}));
  ASSERT_NO_FATAL_FAILURE(
      serve("{\"zipbin\":" +
            member(slow.url("/packages/tidal-main.zip"), static_cast<long long>(original.size()),
                   digestOf(served + "/tidal-main.zip")) +
            "}"));

  ChildProcess first;
  ASSERT_TRUE(startDownloader(&first, program_, {"pid=7"}, home_.environment()));
  ASSERT_TRUE(first.waitForOutput("zid-downloader: download 20%", 30000)) << first.out();
  first.signal(SIGKILL);
  first.waitForExit(10000);
  ASSERT_TRUE(fileExists(folder() + kMainTemp));

  struct stat before {};
  ASSERT_EQ(0, stat((served + "/tidal-main.zip").c_str(), &before));
  std::string changed = original;
  for (size_t i = changed.size() / 2; i < changed.size() / 2 + 4096; ++i) {
    changed[i] = static_cast<char>(changed[i] ^ 0x5A);
  }
  writeFile(served + "/tidal-main.zip", changed);
  const utimbuf same{before.st_atime, before.st_mtime};
  ASSERT_EQ(0, utime((served + "/tidal-main.zip").c_str(), &same));

  const RunResult second = run();
  EXPECT_NE(std::string::npos, slow.log().find("range=")) << "the second start resumed";
  EXPECT_EQ(std::vector<std::string>{"下载失败[-7]"}, linesStartingWith(second.err, "错误: "))
      << second.err;
  expectNothingInstalled(second);
}

}  // namespace
}  // namespace zid
