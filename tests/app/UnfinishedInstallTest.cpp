// An installation that did not end is never taken for an installed game: the next start does
// the work again, fetching what the failed one removed, and starts nothing until it ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "tests/app/InstallHarness.h"

namespace zid {
namespace {

using namespace test;

// |zip| with the last byte of its last entry's data inverted (the byte before the central
// directory): that entry fails its check, the others extract.
std::string breakLastEntry(std::string zip) {
  const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos || end + 20 > zip.size()) return "";
  uint32_t directory = 0;
  std::memcpy(&directory, zip.data() + end + 16, 4);
  if (directory == 0 || directory > end) return "";
  zip[directory - 1] = static_cast<char>(zip[directory - 1] ^ 0xFF);
  return zip;
}

class UnfinishedInstall : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(makeDemoPackages(home_.packages()));
    ASSERT_EQ(0, mkdir(served().c_str(), 0755));
    for (const char* name : {"tidal-main.zip", "tidal-extra.zip"}) serve(name, false);
  }
  std::string served() const { return home_.dir() / "served"; }
  std::string folder() const { return home_.bin() + "/tidalharvests/"; }
  // Serves the demo package |name| whole, or with one entry broken.
  void serve(const std::string& name, bool broken) {
    const std::string whole = readFile(home_.packages() + "/" + name);
    const std::string bytes = broken ? breakLastEntry(whole) : whole;
    ASSERT_FALSE(bytes.empty());
    writeFile(served() + "/" + name, bytes);
  }
  void startService(const std::vector<std::string>& options) {
    ASSERT_TRUE(service_.start(served(), home_.dir() / "service.log", options));
    ASSERT_TRUE(brandDownloader(program_, service_, true, "pcQihoo"));
  }
  RunResult run() { return runDownloader(program_, {"pid=7"}, home_.environment()); }
  // A run that failed in extraction and started nothing.
  void expectFailedExtraction(const RunResult& r) {
    EXPECT_EQ(0, r.exitStatus) << r.err;
    const std::vector<std::string> messages = linesStartingWith(r.err, "错误: ");
    ASSERT_EQ(1u, messages.size()) << r.err;
    EXPECT_EQ(0u, messages[0].find("解压失败[")) << messages[0];
    const std::vector<int> events = eventsRaised(r.err);
    EXPECT_EQ(6, events.empty() ? -1 : events.back()) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("game started")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("installed")) << r.out;
    EXPECT_FALSE(fileExists(folder() + "tidal-started.log"));
    EXPECT_FALSE(fileExists(home_.registry() + "/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft"))
        << "no uninstall entry";
  }
  size_t requestsFor(const std::string& name) {
    return linesStartingWith(service_.log(), "package " + name + " 200").size();
  }

  IsolatedHome home_;
  DemoService service_;
  const std::string program_ = home_.bin() + "/zid-downloader";
};

TEST_F(UnfinishedInstall, AGameLeftByAFailedExtractionIsNotStarted) {
  serve("tidal-main.zip", true);
  ASSERT_NO_FATAL_FAILURE(startService({"--no-extra"}));
  const RunResult first = run();
  expectFailedExtraction(first);
  // The failed extraction still left the game's program behind.
  ASSERT_TRUE(fileExists(folder() + "tidal.exe"));

  const RunResult second = run();
  expectFailedExtraction(second);
  EXPECT_EQ(std::string::npos, second.out.find("installed already")) << second.out;
  EXPECT_EQ(2u, requestsFor("tidal-main.zip")) << service_.log();

  serve("tidal-main.zip", false);
  const RunResult third = run();
  EXPECT_NE(std::string::npos, third.out.find("zid-downloader: installed in " + folder()))
      << third.out << third.err;
  EXPECT_NE(std::string::npos,
            waitForText(folder() + "tidal-started.log", "tidal started").find("tidal started"));
}

TEST_F(UnfinishedInstall, AFailedExtraPackageIsFetchedAgainBeforeTheInstallationEnds) {
  serve("tidal-extra.zip", true);
  ASSERT_NO_FATAL_FAILURE(startService({}));
  const RunResult first = run();
  expectFailedExtraction(first);
  // The main package was extracted and is kept for the next start.
  ASSERT_TRUE(fileExists(folder() + "tidal.exe"));
  ASSERT_TRUE(fileExists(folder() + "tidal-main_tdhpcgw_v1.0.3.zip"));

  const RunResult second = run();
  expectFailedExtraction(second);
  EXPECT_EQ(2u, requestsFor("tidal-extra.zip")) << service_.log();
  EXPECT_EQ(1u, requestsFor("tidal-main.zip")) << "the kept main package is used";

  serve("tidal-extra.zip", false);
  const RunResult third = run();
  EXPECT_NE(std::string::npos, third.out.find("zid-downloader: installed in " + folder()))
      << third.out << third.err;
  EXPECT_EQ("zh-cn voice pack 1.0\n", readFile(folder() + "voice/zh-cn/VERSION"));
  EXPECT_NE(std::string::npos,
            waitForText(folder() + "tidal-started.log", "tidal started").find("tidal started"));
}

}  // namespace
}  // namespace zid
