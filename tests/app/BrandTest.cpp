// Branding a built program and reading the values back from the branded copy, and the
// refusals of zid-brand. The settings probe is a packed program like the downloader that
// prints what it loads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <sstream>

#include "app/AppSettings.h"
#include "app/design/DesignPictures.h"
#include "platform/lock/InstanceLock.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

using test::runProgram;
using test::TempDir;

// Every program and built file the tests touch lies under this folder; kBrand and kProbe can be
// formed from kBuild because constants of one file are initialised in the order they are written.
const std::string kBuild = ZID_BUILD_DIR;
const std::string kBrand = kBuild + "/zid-brand";
const std::string kProbe = kBuild + "/zid-settings-probe";

// A picture of the default skin, drawn at build time at the size its design takes.
std::string skinPicture(int id) {
  // Returns the PNG bytes as a string, so tests can write a valid picture under another id, cut it
  // or pad it, and so get pictures that fit or deliberately do not fit a design.
  return test::readFile(kBuild + "/skin/IMAGE/" + std::to_string(id) + ".png");
}

// Each test gets two fresh temporary folders: home_ stands in for the user's home and runtime
// folder, and out_ holds the inputs the test writes and the outputs zid-brand makes.
class BrandTest : public testing::Test {
 protected:
  // Runs a program with a home of its own, so no real registry or folder is read.
  test::RunResult run(const std::vector<std::string>& argv) {
    // HOME and XDG_RUNTIME_DIR point at home_, so the install folder shown and the instance lock
    // both land there, which the lock tests later rely on; DISPLAY, XDG_STATE_HOME and ZID_BACKEND
    // are emptied so the downloader finds no display and no state of the machine running the
    // tests.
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
  // The shown install folder follows HOME: home_'s path, then "/Games/", then folderName, with a
  // trailing slash.
  EXPECT_EQ(home_.path() + "/Games/tidalharvests/", s["installFolderShown"]);
}

TEST_F(BrandTest, BrandedCopyLoadsTheNewValuesAndKeepsTheOthers) {
  ASSERT_EQ(0, mkdir((out_ / "images").c_str(), 0755));
  const std::string png = skinPicture(106);
  // The probe prints an image entry as its resource path and byte size, so this line is what the
  // replaced picture should show.
  const std::string imageLine = "IMAGE/106.png " + std::to_string(png.size());
  test::writeFile(out_ / "images/106.png", png);
  // A file not named as a picture sits among the pictures; branding is still expected to succeed,
  // so such files are passed over rather than refused.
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
  // Only the permission bits are compared; the branded copy must stay executable as 0755.
  EXPECT_EQ(0755u, st.st_mode & 0777);

  auto s = settingsOf(branded);
  EXPECT_EQ("http://cfg.test/ConfigServer/AppConfig?channel=qh&platform=1", s["configUrl"]);
  EXPECT_EQ("qh360", s["channelId"]);
  EXPECT_EQ("\xE6\xB5\x8B\xE8\xAF\x95", s["displayName"]);
  EXPECT_EQ("pcQihoo", s["channelName"]);
  EXPECT_EQ("1", s["autoMode"]);
  // Auto-mode 1 makes the probe report background 130 instead of the default 105, so the mode
  // chooses which design's background is loaded.
  EXPECT_EQ("130", s["backgroundImageId"]);
  EXPECT_EQ("http://r.test/t/game/common", s["resource157"]);
  EXPECT_EQ("tidalharvests", s["folderName"]);  // not given: kept
  EXPECT_EQ("http://127.0.0.1:18151/appstartServer/appstartController/pcdownload",
            s["resource158"]);
  EXPECT_EQ(imageLine, s["image"]);
  // The fallback font of the run-time text goes along, as every entry not given does.
  const std::string font = settingsOf(kProbe)["font"];
  EXPECT_EQ(0u, font.find("FONT/fallback.ttf ")) << font;
  EXPECT_EQ(font, s["font"]);

  // Branding the branded copy again changes only what is given; a GBK name arrives as UTF-8.
  const std::string again = out_ / "again";
  // The display name is given as raw GBK bytes and the probe is expected to print UTF-8: four GBK
  // bytes (two characters) come back as six UTF-8 bytes, while the values not given, such as
  // channelId and the image, stay from the first branding.
  r = run({kBrand, "--in", branded, "--out", again, "--display-name", "\xB3\xB1\xCF\xAB",
           "--auto-mode", "0"});
  ASSERT_EQ(0, r.exitStatus) << r.err;
  s = settingsOf(again);
  EXPECT_EQ("\xE6\xBD\xAE\xE6\xB1\x90", s["displayName"]);
  EXPECT_EQ("0", s["autoMode"]);
  EXPECT_EQ("qh360", s["channelId"]);
  EXPECT_EQ(imageLine, s["image"]);
  EXPECT_EQ(font, s["font"]);
}

// Every case must exit with status 2, print exactly one stderr line starting with "zid-brand: ",
// and leave no file at the target path.
TEST_F(BrandTest, BadInputIsRefusedWithOneLineAndNoOutput) {
  test::writeFile(out_ / "script", "#!/bin/sh\necho hi\n");
  ASSERT_EQ(0, mkdir((out_ / "badimages").c_str(), 0755));
  // A file named as a PNG whose bytes are not a PNG.
  test::writeFile(out_ / "badimages/105.png", "GIF89a not a png");
  ASSERT_EQ(0, mkdir((out_ / "twice").c_str(), 0755));
  // Only the eight PNG signature bytes; the two copies carry names that differ only in the case of
  // the extension, so picture 107 arrives twice.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8);
  test::writeFile(out_ / "twice/107.png", png);
  test::writeFile(out_ / "twice/107.PNG", png);
  const std::string target = out_ / "never";
  // In order: a script rather than a program, a bare build without pack, a missing input, a
  // missing and a bad pictures folder, a duplicate picture, an unknown option, an auto-mode out of
  // range, an option without value, no --out, and an output folder that does not exist.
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
    // The whole command is joined for the failure message, so a failing case can be told apart
    // from the others.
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
  // One byte over the 64 MiB the downloader's reader takes for one resource: a picture of
  // the right size with zeros after its end.
  std::string huge = skinPicture(105);
  // 64 MiB is 67108864 bytes; resizing to 67108865 pads the real picture with zeros up to one byte
  // over what the reader takes.
  huge.resize((64u << 20) + 1, '\0');
  test::writeFile(out_ / "huge/105.PNG", huge);
  // The buffer is emptied once written, so its 64 MiB is not held for the rest of the test.
  huge.clear();
  // The minimise button's strip where the browse button's belongs (120x30, not 4 x 68x22), a
  // window background of the other design, and a picture no design loads.
  for (const char* folder : {"wrongsize", "otherdesign", "unused"}) {
    ASSERT_EQ(0, mkdir((out_ / folder).c_str(), 0755));
  }
  // Picture 107's strip is written under id 108, whose slot needs a different size, so only the
  // size check can refuse it.
  test::writeFile(out_ / "wrongsize/108.png", skinPicture(107));
  test::writeFile(out_ / "otherdesign/105.png", skinPicture(130));
  test::writeFile(out_ / "unused/999.png", skinPicture(106));
  // The 44 GBK bytes fit the 63-byte limit as given, but the 66 UTF-8 bytes do not, so the limit
  // must be checked on the converted name.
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
      {{"--images", out_ / "wrongsize"},
       "picture 108 is 120x30, but the browse button of the manual design must be 272x22 (4 "
       "frames of 68x22 side by side)"},
      {{"--images", out_ / "otherdesign"},
       "picture 105 is 1036x635, but the window background of the manual design must be 821x531"},
      {{"--images", out_ / "unused"},
       "picture 999 is used by no design (they use 105-114, 130-137)"},
      // A name that selects no channel: the program would report nowhere.
      {{"--channel-name", "pcQQgame"},
       "--channel-name \"pcQQgame\" selects no channel: give a name beginning with pcQihoo, "
       "pcQQGame, or none"},
      {{"--channel-name", "qihoo"}, "selects no channel"},
      // Addresses the program could not ask as they are.
      {{"--config-url", "ftp://cfg.test/c"}, "--config-url must be an http:// or https:// address"},
      {{"--config-url", "cfg.test/ConfigServer"}, "--config-url must be an http:// or https://"},
      {{"--config-url", "http:///ConfigServer"}, "--config-url must be an http:// or https://"},
      {{"--config-url", "https://:443/c"}, "--config-url must be an http:// or https://"},
      {{"--config-url", "http://cfg.test/a b"}, "--config-url must be an http:// or https://"},
      {{"--config-url", "http://cfg.test/a\nb"}, "not \"http://cfg.test/a\\nb\""},
      {{"--config-url", "http://cfg.test:99999/c"}, "--config-url must be an http:// or https://"},
      {{"--config-url", "http://h/" + std::string(255, 'u')}, "path under 256 bytes"},
      {{"--report-360-url", "http://" + std::string(256, 'h') + "/t"}, "host and path under 256"},
      {{"--report-360-url", "mailto:r@test"}, "--report-360-url must be an http:// or https://"},
      {{"--report-qq-url", "//r.test/x"}, "--report-qq-url must be an http:// or https://"},
  };
  // Each case's options follow a command that alone would succeed, so the refusal comes from those
  // options; the message must hold the case's text and no target may appear.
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
  EXPECT_EQ("huge\notherdesign\nunused\nwrongsize\n",
            test::runProgram({"/usr/bin/ls", "-A", out_.path()}).out);
}

TEST_F(BrandTest, ValuesAtTheLimitsOfTheirFieldsLoadWhole) {
  ASSERT_EQ(0, mkdir((out_ / "images").c_str(), 0755));
  const std::string png = skinPicture(107);
  test::writeFile(out_ / "images/107.PNG", png);
  // 21 characters of 3 UTF-8 bytes each make exactly the 63 bytes the display name takes.
  std::string display;  // 21 characters of 3 bytes: 63 bytes
  for (int i = 0; i < 21; ++i) display += "\xE6\xBD\xAE";
  // The longest address the downloader's client asks: its path (with the "/") under 256
  // bytes. The fields would hold 511.
  const std::string url = "http://h/" + std::string(254, 'u');
  struct Given {
    const char* option;
    std::string value;
    const char* setting;  // as the probe prints it
  };
  // Each value sits at its limit: channelId 127 bytes, folderName 6 + 57 = 63, channelName 7 + 120
  // = 127.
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
  // Every option and its value go onto one command, so all limits are written into the same
  // branded copy.
  for (const Given& g : given) argv.insert(argv.end(), {g.option, g.value});
  auto r = run(argv);
  ASSERT_EQ(0, r.exitStatus) << r.err;
  auto s = settingsOf(branded);
  // The probe must print each value back unchanged, byte for byte, under its own setting name.
  for (const Given& g : given) EXPECT_EQ(g.value, s[g.setting]) << g.option;
  EXPECT_EQ("IMAGE/107.png " + std::to_string(png.size()), s["image"]);
}

// What zid-brand --show prints, line by line, and those lines as a map from "config 151" or
// "image 106" to the rest, the escapes undone.
std::map<std::string, std::string> shownEntries(const std::string& shown) {
  std::map<std::string, std::string> entries;
  std::istringstream lines(shown);
  std::string line;
  while (std::getline(lines, line)) {
    // The key is the first two fields, up to the second space: for "image 106 68x22" the spaces
    // are at 5 and 9, giving key "image 106" and value "68x22"; with no space at all the first
    // find gives npos, npos + 1 wraps to 0, and the second find still returns npos, so the line is
    // reported.
    const size_t second = line.find(' ', line.find(' ') + 1);
    if (second == std::string::npos) {
      ADD_FAILURE() << "not two fields and a value: " << line;
      continue;
    }
    std::string value;
    for (size_t i = second + 1; i < line.size(); ++i) {
      // Escapes undone: "\xHH" with two hex digits becomes that byte, "\n", "\r" and "\t" their
      // control characters, any other escaped character itself (so "\\" gives one backslash); a
      // backslash at the end, or an "x" without two following characters, stays literal.
      if (line[i] != '\\' || i + 1 >= line.size()) {
        value += line[i];
        continue;
      }
      const char code = line[++i];
      if (code == 'x' && i + 2 < line.size()) {
        value += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        value += code == 'n' ? '\n' : code == 'r' ? '\r' : code == 't' ? '\t' : code;
      }
    }
    // A key shown twice keeps only its last value.
    entries[line.substr(0, second)] = value;
  }
  return entries;
}

TEST_F(BrandTest, ShowPrintsEveryValueAsBrandedAndEveryPictureWithItsSize) {
  ASSERT_EQ(0, mkdir((out_ / "images").c_str(), 0755));
  test::writeFile(out_ / "images/111.png", skinPicture(111));
  const std::string branded = out_ / "branded";
  // Keyed by config id; the address carries a backslash, a percent escape and non-ASCII bytes so
  // --show's escaping is exercised, and the two report addresses are empty.
  const std::map<int, std::pair<const char*, std::string>> given = {
      {151, {"--config-url", "https://cfg.test:8443/Config\\Server?q=a%20b&x=\xE6\xBD\xAE"}},
      {152, {"--channel-id", "qh-360"}},
      {153, {"--display-name", "\xE6\xBD\xAE\xE6\xB1\x90 \xE6\x94\xB6\xE8\x8E\xB7"}},
      {154, {"--folder-name", "tidal harvests"}},
      {155, {"--auto-mode", "1"}},
      {156, {"--channel-name", "none"}},
      {157, {"--report-360-url", ""}},
      {158, {"--report-qq-url", ""}},
  };
  std::vector<std::string> argv = {
      kBrand, "--in", kBuild + "/zid-downloader", "--out", branded, "--images", out_ / "images"};
  for (const auto& g : given) argv.insert(argv.end(), {g.second.first, g.second.second});
  auto r = run(argv);
  ASSERT_EQ(0, r.exitStatus) << r.err;
  // No warning line is expected: the config address is not this machine's and empty report
  // addresses are checked for nothing.
  EXPECT_EQ("", r.err);  // no address goes to this machine

  r = run({kBrand, "--show", branded});
  ASSERT_EQ(0, r.exitStatus) << r.err;
  auto shown = shownEntries(r.out);
  for (const auto& g : given) {
    EXPECT_EQ(g.second.second, shown["config " + std::to_string(g.first)]) << g.second.first;
  }
  // Every picture of the designs, at its size; the one given replaced the skin's.
  for (const design::PictureUse& p : design::kPictures) {
    // Every picture the designs use is listed as width x height; 111 is given here, yet its line
    // must match the design size like every other.
    EXPECT_EQ(std::to_string(p.width()) + "x" + std::to_string(p.height()),
              shown["image " + std::to_string(p.id)]);
  }
  // And the fallback font of the run-time text, kept as it was.
  EXPECT_EQ(std::to_string(test::readFile(kBuild + "/font/fallback.ttf").size()),
            shown["other FONT/fallback.ttf"])
      << r.out;
  // Eight config entries, one per picture of the designs, and the font: nothing else may be
  // listed.
  EXPECT_EQ(8u + std::size(design::kPictures) + 1u, shown.size()) << r.out;
  // Configuration texts first, then pictures, each by id.
  EXPECT_EQ(0u, r.out.find("config 151 https://cfg.test:8443/Config\\\\Server?q=a%20b")) << r.out;
  // The empty report address shows as "config 158 " with its trailing space, and configuration
  // lines come before any picture.
  EXPECT_LT(r.out.find("config 158 \n"), r.out.find("image 105 821x531\n"));
  // Pictures are ordered by numeric id, so 114 comes before 130.
  EXPECT_LT(r.out.find("image 114 "), r.out.find("image 130 "));
}

// strip and objcopy drop what they do not know of a program: the pack section stays.
TEST_F(BrandTest, StripLeavesThePackInPlace) {
  // The unstripped downloader's --show output is the reference each stripped copy must match.
  const auto shownOriginal = run({kBrand, "--show", kBuild + "/zid-downloader"});
  ASSERT_EQ(0, shownOriginal.exitStatus) << shownOriginal.err;
  const auto probeSettings = settingsOf(kProbe);
  const std::vector<std::vector<std::string>> tools = {
      {"/usr/bin/strip"}, {"/usr/bin/strip", "--strip-all"}, {"/usr/bin/objcopy", "--strip-debug"}};
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool.back());
    for (const std::string& program : {kBuild + "/zid-downloader", kProbe}) {
      const std::string stripped = out_ / "stripped";
      test::writeFile(stripped, test::readFile(program));
      ASSERT_EQ(0, chmod(stripped.c_str(), 0755));
      std::vector<std::string> argv = tool;
      argv.push_back(stripped);
      auto r = run(argv);
      ASSERT_EQ(0, r.exitStatus) << r.err;
      // A smaller file shows that the tool really removed something.
      ASSERT_LT(test::readFile(stripped).size(), test::readFile(program).size());
      // readelf -SW lists the section headers; the .zidpack section must still be among them.
      EXPECT_NE(std::string::npos, run({"/usr/bin/readelf", "-SW", stripped}).out.find(".zidpack"));
      if (program == kProbe) {
        // The stripped probe must load exactly the settings the unstripped one does.
        EXPECT_EQ(probeSettings, settingsOf(stripped));
        continue;
      }
      r = run({kBrand, "--show", stripped});
      EXPECT_EQ(0, r.exitStatus) << r.err;
      EXPECT_EQ(shownOriginal.out, r.out);
      // Branded again, and again: the same values, and no growth the second time.
      r = run({kBrand, "--in", stripped, "--out", out_ / "rebranded", "--auto-mode", "1"});
      ASSERT_EQ(0, r.exitStatus) << r.err;
      r = run({kBrand, "--in", out_ / "rebranded", "--out", out_ / "twice", "--auto-mode", "1"});
      ASSERT_EQ(0, r.exitStatus) << r.err;
      // Branding the rebranded copy with the same value must give a byte-identical file, so a
      // second branding adds nothing.
      EXPECT_EQ(test::readFile(out_ / "rebranded"), test::readFile(out_ / "twice"));
      EXPECT_NE(std::string::npos,
                run({kBrand, "--show", out_ / "twice"}).out.find("config 155 1\n"));
    }
  }
}

// An address of the finished file that goes to this machine is written, with a warning: the
// demo and the tests use such builds on purpose.
TEST_F(BrandTest, AddressesOfThisMachineAreWrittenWithAWarning) {
  // The configuration address |url| with report addresses elsewhere.
  auto withPublicReports = [](const std::string& url) {
    // Report addresses that point elsewhere, so only the config address can draw a warning.
    return std::vector<std::string>{"--config-url",     url,
                                    "--report-360-url", "http://r.test/t",
                                    "--report-qq-url",  "https://r.test/q"};
  };
  struct Case {
    std::vector<std::string> options;
    std::vector<int> warned;
  };
  const Case cases[] = {
      {{"--config-url", "http://cfg.test/c"}, {157, 158}},  // the reports kept from the input
      {{"--config-url", "http://cfg.test/c", "--report-360-url", "", "--report-qq-url", ""}, {}},
      {withPublicReports("http://127.8.9.10:81/c"), {151}},
      {withPublicReports("https://LocalHost/c"), {151}},
      {withPublicReports("http://[::1]:8080/c"), {151}},
      {withPublicReports("http://localhost.test/c"), {}},
      {withPublicReports("http://128.0.0.1/c"), {}},
      {{"--config-url", "http://cfg.test/c", "--report-360-url", "http://r.test/t",
        "--report-qq-url", "http://localhost/q"},
       {158}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kBrand, "--in", kProbe, "--out", out_ / "branded"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    auto r = run(argv);
    EXPECT_EQ(0, r.exitStatus) << r.err;
    // Each warning is one line, so the line count must equal the number of ids expected.
    EXPECT_EQ(c.warned.size(), size_t(std::count(r.err.begin(), r.err.end(), '\n'))) << r.err;
    for (int id : c.warned) {
      // A warning names the config id and then its option, as in "(151, --".
      EXPECT_NE(std::string::npos, r.err.find("(" + std::to_string(id) + ", --")) << id << r.err;
    }
    if (!c.warned.empty()) {
      EXPECT_EQ(0u, r.err.find("zid-brand: warning: ")) << r.err;
    }
    EXPECT_TRUE(test::fileExists(out_ / "branded"));
    // The output is removed so the next case's existence check sees only its own file.
    unlink((out_ / "branded").c_str());
  }
}

// A file without a pack is named for what it is, with what to use instead.
TEST_F(BrandTest, InputsWithoutAPackAreNamedForWhatTheyAre) {
  const std::string bare = kBuild + "/bare/zid-settings-probe";
  const std::string stripped = out_ / "stripped-bare";
  test::writeFile(stripped, test::readFile(bare));
  // A stripped copy of a bare build, to be told apart from a stripped packed one.
  ASSERT_EQ(0, run({"/usr/bin/strip", stripped}).exitStatus);
  ASSERT_EQ(0, mkdir((out_ / "res").c_str(), 0755));
  ASSERT_EQ(0, mkdir((out_ / "res/CONFIG").c_str(), 0755));
  // A resource folder whose CONFIG holds only 153, so it lacks the 151 entry zid-pack needs.
  test::writeFile(out_ / "res/CONFIG/153", "no address");
  const std::string target = out_ / "never";
  const std::string zidPack = kBuild + "/zid-pack";
  struct Case {
    std::vector<std::string> argv;
    const char* says;
  };
  // Pointing --res at CONFIG itself leaves no CONFIG folder inside it, which zid-pack refuses as
  // no resource pack.
  const Case cases[] = {
      {{kBrand, "--in", bare, "--out", target},
       "is a bare build without resources: use the packed"},
      {{kBrand, "--show", bare}, "is a bare build without resources"},
      {{kBrand, "--in", stripped, "--out", target},
       "carries no resources: a stripped or damaged copy of a packed program"},
      {{kBrand, "--show", stripped}, "use the packed program as built (build/zid-downloader)"},
      {{zidPack, "--in", bare, "--res", out_ / "res", "--out", target},
       "holds no downloader configuration (no CONFIG/151"},
      {{zidPack, "--in", bare, "--res", out_ / "res/CONFIG", "--out", target},
       "holds no resource pack (no CONFIG folder)"},
  };
  for (const Case& c : cases) {
    auto r = run(c.argv);
    EXPECT_EQ(2, r.exitStatus) << c.says;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_FALSE(test::fileExists(target)) << c.says;
  }
  // Pictures only, on purpose.
  auto r = run({zidPack, "--in", bare, "--res", out_ / "res", "--no-config", "--out", target});
  // With --no-config the missing configuration is accepted, so a pack of pictures alone can be
  // made.
  EXPECT_EQ(0, r.exitStatus) << r.err;
}

TEST_F(BrandTest, ASecondDownloaderExitsAtOnceWhileTheFirstHoldsTheLock) {
  const std::string downloader = kBuild + "/zid-downloader";
  // Here no lock is held, so the downloader runs on until it finds no display, and still exits
  // with status 0.
  auto first = run({downloader});
  EXPECT_EQ(0, first.exitStatus);
  // Without a display the manual build says why it cannot go on; a second copy says nothing.
  EXPECT_NE(std::string::npos, first.err.find("zid-downloader: no display")) << first.err;

  // The running copy is stood in for by this process holding the same lock.
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", home_.path().c_str());
  // runtime gives this process the same XDG_RUNTIME_DIR that run() gives the child, so both look
  // for the lock in one place, and this process takes it first.
  InstanceLock running;
  ASSERT_EQ(InstanceLock::Result::kAcquired, running.acquire(kInstanceLockName));
  auto second = run({downloader});
  EXPECT_EQ(0, second.exitStatus);
  // The second copy must stop before printing anything, even the no-display message.
  EXPECT_EQ("", second.out);
  EXPECT_EQ("", second.err);
}

TEST_F(BrandTest, ALockThatCannotBeTrustedIsReportedAndTheDownloaderRunsAnyway) {
  // Something at the lock's place that is not a lock file of ours.
  ASSERT_EQ(0, mkfifo((home_ / (std::string(kInstanceLockName) + ".lock")).c_str(), 0600));
  auto r = run({kBuild + "/zid-downloader"});
  EXPECT_EQ(0, r.exitStatus);
  const std::string said = "zid-downloader: running without the single-instance lock: ";
  // The message must start with the lock's folder path; the downloader then carries on to the
  // no-display message.
  EXPECT_EQ(0u, r.err.find(said + home_.path() + "/")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("zid-downloader: no display")) << r.err;
}

}  // namespace
}  // namespace zid
