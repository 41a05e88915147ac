// Branding a built program and reading the values back from the branded copy, and the
// refusals of zid-brand. The settings probe is a packed program like the downloader that
// prints what it loads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <sstream>

#include "app/AppSettings.h"
#include "platform/lock/InstanceLock.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

using test::runProgram;
using test::TempDir;

const std::string kBuild = ZID_BUILD_DIR;
const std::string kBrand = kBuild + "/zid-brand";
const std::string kProbe = kBuild + "/zid-settings-probe";

class BrandTest : public testing::Test {
 protected:
  // Runs a program with a home of its own, so no real registry or folder is read.
  test::RunResult run(const std::vector<std::string>& argv) {
    return runProgram(
        argv, {"HOME=" + home_.path(), "XDG_STATE_HOME=", "XDG_RUNTIME_DIR=" + home_.path(),
               "DISPLAY=", "ZID_BACKEND="});
  }
  std::map<std::string, std::string> settingsOf(const std::string& program) {
    test::RunResult r = run({program});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    std::map<std::string, std::string> values;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
      size_t eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] += line.substr(eq + 1);
    }
    return values;
  }

  TempDir home_;
  TempDir out_;
};

TEST_F(BrandTest, DefaultPackDescribesTheDemoBuild) {
  auto s = settingsOf(kProbe);
  EXPECT_EQ("http://127.0.0.1:18151/ConfigServer/AppConfig?channel=tdhpcgw&platform=1",
            s["configUrl"]);
  EXPECT_EQ("tdhpcgw", s["channelId"]);
  EXPECT_EQ("\xE6\xBD\xAE\xE6\xB1\x90\xE6\x94\xB6\xE8\x8E\xB7", s["displayName"]);  // 潮汐收获
  EXPECT_EQ("tidalharvests", s["folderName"]);
  EXPECT_EQ("pcQQGame", s["channelName"]);
  EXPECT_EQ("0", s["autoMode"]);
  EXPECT_EQ("105", s["backgroundImageId"]);
  EXPECT_EQ("v1.0", s["version"]);
  EXPECT_EQ("http://127.0.0.1:18151/t/game/common", s["resource157"]);
  EXPECT_EQ("http://127.0.0.1:18151/appstartServer/appstartController/pcdownload",
            s["resource158"]);
  EXPECT_EQ(home_.path() + "/Games/tidalharvests/", s["installFolderShown"]);
}

TEST_F(BrandTest, BrandedCopyLoadsTheNewValuesAndKeepsTheOthers) {
  ASSERT_EQ(0, mkdir((out_ / "images").c_str(), 0755));
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'p');
  test::writeFile(out_ / "images/106.png", png);
  test::writeFile(out_ / "images/notes.txt", "ignored");

  const std::string branded = out_ / "branded";
  auto r =
      run({kBrand, "--in", kProbe, "--out", branded, "--config-url",
           "http://cfg.test/ConfigServer/AppConfig?channel=qh&platform=1", "--channel-id", "qh360",
           "--display-name", "\xE6\xB5\x8B\xE8\xAF\x95", "--auto-mode", "1", "--channel-name",
           "pcQihoo", "--report-360-url=http://r.test/t/game/common", "--images", out_ / "images"});
  ASSERT_EQ(0, r.exitStatus) << r.err;
  struct stat st;
  ASSERT_EQ(0, stat(branded.c_str(), &st));
  EXPECT_EQ(0755u, st.st_mode & 0777);

  auto s = settingsOf(branded);
  EXPECT_EQ("http://cfg.test/ConfigServer/AppConfig?channel=qh&platform=1", s["configUrl"]);
  EXPECT_EQ("qh360", s["channelId"]);
  EXPECT_EQ("\xE6\xB5\x8B\xE8\xAF\x95", s["displayName"]);
  EXPECT_EQ("pcQihoo", s["channelName"]);
  EXPECT_EQ("1", s["autoMode"]);
  EXPECT_EQ("130", s["backgroundImageId"]);
  EXPECT_EQ("http://r.test/t/game/common", s["resource157"]);
  EXPECT_EQ("tidalharvests", s["folderName"]);  // not given: kept
  EXPECT_EQ("http://127.0.0.1:18151/appstartServer/appstartController/pcdownload",
            s["resource158"]);
  EXPECT_EQ("IMAGE/106.png 108", s["image"]);

  // Branding the branded copy again changes only what is given; a GBK name arrives as UTF-8.
  const std::string again = out_ / "again";
  r = run({kBrand, "--in", branded, "--out", again, "--display-name", "\xB3\xB1\xCF\xAB",
           "--auto-mode", "0"});
  ASSERT_EQ(0, r.exitStatus) << r.err;
  s = settingsOf(again);
  EXPECT_EQ("\xE6\xBD\xAE\xE6\xB1\x90", s["displayName"]);
  EXPECT_EQ("0", s["autoMode"]);
  EXPECT_EQ("qh360", s["channelId"]);
  EXPECT_EQ("IMAGE/106.png 108", s["image"]);
}

TEST_F(BrandTest, BadInputIsRefusedWithOneLineAndNoOutput) {
  test::writeFile(out_ / "script", "#!/bin/sh\necho hi\n");
  ASSERT_EQ(0, mkdir((out_ / "badimages").c_str(), 0755));
  test::writeFile(out_ / "badimages/105.png", "GIF89a not a png");
  const std::string target = out_ / "never";
  const std::vector<std::vector<std::string>> cases = {
      {kBrand, "--in", out_ / "script", "--out", target},
      {kBrand, "--in", kBuild + "/bare/zid-settings-probe", "--out", target},  // no pack
      {kBrand, "--in", out_ / "missing", "--out", target},
      {kBrand, "--in", kProbe, "--out", target, "--images", out_ / "no-such-folder"},
      {kBrand, "--in", kProbe, "--out", target, "--images", out_ / "badimages"},
      {kBrand, "--in", kProbe, "--out", target, "--colour", "red"},
      {kBrand, "--in", kProbe, "--out", target, "--auto-mode", "2"},
      {kBrand, "--in", kProbe, "--out", target, "--channel-id"},
      {kBrand, "--in", kProbe},
      {kBrand, "--in", kProbe, "--out", out_ / "no-such-folder/out"},
  };
  for (const auto& argv : cases) {
    std::string shown;
    for (const auto& a : argv) shown += a + " ";
    auto r = run(argv);
    EXPECT_EQ(2, r.exitStatus) << shown;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << shown << r.err;
    EXPECT_EQ(0u, r.err.find("zid-brand: ")) << r.err;
    EXPECT_FALSE(test::fileExists(target)) << shown;
  }
}

TEST_F(BrandTest, ASecondDownloaderExitsAtOnceWhileTheFirstHoldsTheLock) {
  const std::string downloader = kBuild + "/zid-downloader";
  auto first = run({downloader});
  EXPECT_EQ(0, first.exitStatus);
  // Without a display the manual build says why it cannot go on; a second copy says nothing.
  EXPECT_NE(std::string::npos, first.err.find("zid-downloader: no display")) << first.err;

  // The running copy is stood in for by this process holding the same lock.
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", home_.path().c_str());
  InstanceLock running;
  ASSERT_EQ(InstanceLock::Result::kAcquired, running.acquire(kInstanceLockName));
  auto second = run({downloader});
  EXPECT_EQ(0, second.exitStatus);
  EXPECT_EQ("", second.out);
  EXPECT_EQ("", second.err);
}

}  // namespace
}  // namespace zid
