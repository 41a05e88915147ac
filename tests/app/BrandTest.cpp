// Branding a built program and reading the values back from the branded copy, and the
// refusals of zid-brand. The settings probe is a packed program like the downloader that
// prints what it loads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <sstream>

#include "app/AppSettings.h"
#include "platform/lock/InstanceLock.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedEnv.h"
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
  // The fallback font of the run-time text goes along, as every entry not given does.
  const std::string font = settingsOf(kProbe)["font"];
  EXPECT_EQ(0u, font.find("FONT/fallback.ttf ")) << font;
  EXPECT_EQ(font, s["font"]);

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
  EXPECT_EQ(font, s["font"]);
}

TEST_F(BrandTest, BadInputIsRefusedWithOneLineAndNoOutput) {
  test::writeFile(out_ / "script", "#!/bin/sh\necho hi\n");
  ASSERT_EQ(0, mkdir((out_ / "badimages").c_str(), 0755));
  test::writeFile(out_ / "badimages/105.png", "GIF89a not a png");
  ASSERT_EQ(0, mkdir((out_ / "twice").c_str(), 0755));
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8);
  test::writeFile(out_ / "twice/107.png", png);
  test::writeFile(out_ / "twice/107.PNG", png);
  const std::string target = out_ / "never";
  const std::vector<std::vector<std::string>> cases = {
      {kBrand, "--in", out_ / "script", "--out", target},
      {kBrand, "--in", kBuild + "/bare/zid-settings-probe", "--out", target},  // no pack
      {kBrand, "--in", out_ / "missing", "--out", target},
      {kBrand, "--in", kProbe, "--out", target, "--images", out_ / "no-such-folder"},
      {kBrand, "--in", kProbe, "--out", target, "--images", out_ / "badimages"},
      {kBrand, "--in", kProbe, "--out", target, "--images", out_ / "twice"},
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

TEST_F(BrandTest, ValuesTheDownloaderWouldNotLoadAsGivenAreRefused) {
  ASSERT_EQ(0, mkdir((out_ / "huge").c_str(), 0755));
  // One byte over the 64 MiB the downloader's reader takes for one resource.
  std::string huge = std::string("\x89PNG\r\n\x1a\n", 8);
  huge.resize((64u << 20) + 1, '\0');
  test::writeFile(out_ / "huge/105.PNG", huge);
  huge.clear();
  std::string gbk22;  // 22 characters: 44 bytes of GBK, 66 once loaded as UTF-8
  for (int i = 0; i < 22; ++i) gbk22 += "\xB3\xB1";

  const std::string target = out_ / "never";
  struct Case {
    std::vector<std::string> options;
    const char* says;
  };
  const Case cases[] = {
      {{"--config-url", ""}, "--config-url must not be empty"},
      {{"--channel-id="}, "--channel-id must not be empty"},
      {{"--display-name", "\r\n"}, "--display-name must not be empty"},
      {{"--folder-name", ""}, "--folder-name must not be empty"},
      {{"--channel-name", ""}, "--channel-name must not be empty"},
      {{"--folder-name", "games/tidal"}, "--folder-name must be one folder name"},
      {{"--folder-name", ".."}, "--folder-name must be one folder name"},
      {{"--folder-name", "."}, "--folder-name must be one folder name"},
      {{"--folder-name", "tidal..x"}, "--folder-name must be one folder name"},
      {{"--folder-name", "a\\b"}, "--folder-name must be one folder name"},
      {{"--channel-id", "../../x"}, "--channel-id must be one name"},
      {{"--channel-id", "a\\b"}, "--channel-id must be one name"},
      {{"--channel-id", ".."}, "--channel-id must be one name"},
      {{"--channel-id", "a\tb"}, "--channel-id must be one name"},
      {{"--display-name", "游戏/x"}, "--display-name must be one name"},
      {{"--display-name", "."}, "--display-name must be one name"},
      {{"--display-name", "a\x01"}, "--display-name must be one name"},
      {{"--config-url", "http://h/" + std::string(503, 'u')}, "--config-url takes at most 511 "},
      {{"--channel-id", std::string(128, 'c')}, "--channel-id takes at most 127 "},
      {{"--display-name", std::string(64, 'd')}, "--display-name takes at most 63 "},
      {{"--display-name", gbk22}, "--display-name takes at most 63 "},
      {{"--folder-name", std::string(64, 'f')}, "--folder-name takes at most 63 "},
      {{"--channel-name", "pcQihoo" + std::string(121, 'n')}, "--channel-name takes at most 127 "},
      {{"--report-360-url", "http://r/" + std::string(503, 'u')},
       "--report-360-url takes at most 511 "},
      {{"--report-qq-url", "http://r/" + std::string(503, 'u')},
       "--report-qq-url takes at most 511 "},
      {{"--images", out_ / "huge"}, "IMAGE/105.png"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kBrand, "--in", kProbe, "--out", target};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    auto r = run(argv);
    EXPECT_EQ(2, r.exitStatus) << c.says;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    EXPECT_EQ(0u, r.err.find("zid-brand: ")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
    EXPECT_FALSE(test::fileExists(target)) << c.says;
  }
  // Nothing but the pictures' folder: no output, no temporary file beside it.
  EXPECT_EQ("huge\n", test::runProgram({"/usr/bin/ls", "-A", out_.path()}).out);
}

TEST_F(BrandTest, ValuesAtTheLimitsOfTheirFieldsLoadWhole) {
  ASSERT_EQ(0, mkdir((out_ / "images").c_str(), 0755));
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "upper-case suffix";
  test::writeFile(out_ / "images/107.PNG", png);
  std::string display;  // 21 characters of 3 bytes: 63 bytes
  for (int i = 0; i < 21; ++i) display += "\xE6\xBD\xAE";
  const std::string url = "http://h/" + std::string(502, 'u');
  struct Given {
    const char* option;
    std::string value;
    const char* setting;  // as the probe prints it
  };
  const Given given[] = {
      {"--config-url", url, "configUrl"},
      {"--channel-id", std::string(127, 'c'), "channelId"},
      {"--display-name", display, "displayName"},
      {"--folder-name", "tidal-" + std::string(57, 'f'), "folderName"},
      {"--channel-name", "pcQihoo" + std::string(120, 'n'), "channelName"},
      {"--report-360-url", url, "resource157"},
      {"--report-qq-url", url, "resource158"},
  };
  const std::string branded = out_ / "branded";
  std::vector<std::string> argv = {kBrand,  "--in",     kProbe,         "--out",
                                   branded, "--images", out_ / "images"};
  for (const Given& g : given) argv.insert(argv.end(), {g.option, g.value});
  auto r = run(argv);
  ASSERT_EQ(0, r.exitStatus) << r.err;
  auto s = settingsOf(branded);
  for (const Given& g : given) EXPECT_EQ(g.value, s[g.setting]) << g.option;
  EXPECT_EQ("IMAGE/107.png " + std::to_string(png.size()), s["image"]);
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

TEST_F(BrandTest, ALockThatCannotBeTrustedIsReportedAndTheDownloaderRunsAnyway) {
  // Something at the lock's place that is not a lock file of ours.
  ASSERT_EQ(0, mkfifo((home_ / (std::string(kInstanceLockName) + ".lock")).c_str(), 0600));
  auto r = run({kBuild + "/zid-downloader"});
  EXPECT_EQ(0, r.exitStatus);
  const std::string said = "zid-downloader: running without the single-instance lock: ";
  EXPECT_EQ(0u, r.err.find(said + home_.path() + "/")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("zid-downloader: no display")) << r.err;
}

}  // namespace
}  // namespace zid
