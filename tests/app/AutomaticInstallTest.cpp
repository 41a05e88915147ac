// The automatic design end to end, without a display: the demo service on loopback, a branded
// build, a home of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>

#include "channel/Base64.h"
#include "channel/MachineFacts.h"
#include "channel/Md5.h"
#include "net/unzip/UnzipToFolder.h"
#include "platform/text/FixedText.h"
#include "tests/app/InstallHarness.h"

namespace zid {
namespace {

using namespace test;

const char kUninstallKey[] =
    "/HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/Newtidalharvests/";
const char kConfigRequest[] = "config channel=tdhpcgw&platform=1 ";
const char kMainZip[] = "tidal-main_tdhpcgw_v1.0.3.zip";
const char kExtraTempZip[] = "temp_tidal-extra_tdhpcgw_v1.0.3.zip";

// The percentages of the "zid-downloader: <stage> N%" lines, in order.
std::vector<int> progressOf(const std::string& out, const std::string& stage) {
  std::vector<int> percents;
  for (const std::string& line : linesStartingWith(out, "zid-downloader: " + stage + " ")) {
    percents.push_back(std::atoi(line.c_str()));
  }
  return percents;
}

bool strictlyRising(const std::vector<int>& values) {
  return std::adjacent_find(values.begin(), values.end(), std::greater_equal<int>()) ==
         values.end();
}

std::vector<std::string> desktopFilesBelow(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().extension() == ".desktop") found.push_back(it->path());
  }
  return found;
}

int64_t nowMs() {
  timeval now;
  gettimeofday(&now, nullptr);
  return int64_t(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

// "2026-01-02 03:04:05" in local time as seconds since 1970; -1 when it is no such text.
int64_t localSeconds(const std::string& text) {
  std::tm parts = {};
  const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &parts);
  if (!end || *end) return -1;
  parts.tm_isdst = -1;
  return mktime(&parts);
}

// |text| as a JSON string's content (the machine texts here need no more than this).
std::string jsonText(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The machine facts the reports carry, as this machine gives them.
std::string macText() {
  FixedText<64> mac;
  return MachineFacts().getMacText(mac) > 0 ? mac.str() : "xxxx";
}

std::string systemText() {
  FixedText<256> system;
  MachineFacts().getSystemText(system);
  return system.str();
}

class AutomaticInstall : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(makeDemoPackages(home_.packages())); }

  std::string program() const { return home_.bin() + "/zid-downloader"; }
  std::string folder() const { return home_.bin() + "/tidalharvests/"; }
  std::string serviceLog() const { return home_.dir() / "service.log"; }
  std::string uninstallValue(const std::string& name) const {
    return readFile(home_.registry() + kUninstallKey + name);
  }
  // The demo game's record of its start; it may land just after the downloader has gone.
  std::string gameLog() const { return waitForText(folder() + "tidal-started.log", "\nfolder "); }

  IsolatedHome home_;
  DemoService service_;
};

TEST_F(AutomaticInstall, OnePackageEndsWithTheGameStarted) {
  ASSERT_TRUE(service_.start(home_.packages(), home_.dir() / "service.log", {"--no-extra"}));
  const std::string program = home_.bin() + "/zid-downloader";
  ASSERT_TRUE(brandDownloader(program, service_, true, "none"));

  const RunResult run = runDownloader(program, {"first", "second"}, home_.environment());
  EXPECT_EQ(0, run.exitStatus) << run.err;
  const std::string folder = home_.bin() + "/tidalharvests/";
  EXPECT_NE(std::string::npos, run.out.find("game started")) << run.out << run.err;
  EXPECT_TRUE(fileExists(folder + "tidal.exe"));
  // The game runs on its own and may write after the downloader has gone.
  const std::string started = waitForText(folder + "tidal-started.log", "\nfolder ");
  EXPECT_NE(std::string::npos, started.find("argument \"first\"\nargument \"second\"\n"))
      << started;
  EXPECT_NE(std::string::npos, started.find("folder " + home_.bin() + "/tidalharvests"));
}

// Parameter: the configuration reply comes chunked.
class TwoPackageInstall : public AutomaticInstall, public testing::WithParamInterface<bool> {};

TEST_P(TwoPackageInstall, InstallsBothRegistersAndStartsTheGame) {
  const bool chunked = GetParam();
  ASSERT_TRUE(
      service_.start(home_.packages(), serviceLog(),
                     chunked ? std::vector<std::string>{"--chunked"} : std::vector<std::string>{}));
  ASSERT_TRUE(brandDownloader(program(), service_, true, "none"));

  const RunResult run = runDownloader(program(), {"first", "--second=2"}, home_.environment());
  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ(std::vector<std::string>{}, linesStartingWith(run.err, "错误: "));
  EXPECT_EQ(std::vector<int>{}, eventsRaised(run.err)) << "no channel, no events";
  EXPECT_EQ(kConfigRequest + std::string(chunked ? "chunked" : "plain") +
                "\npackage tidal-extra.zip 200 range=-\npackage tidal-main.zip 200 range=-\n",
            service_.log());

  // One pass of download progress, the main package's: the extra one downloads in silence.
  const std::vector<int> download = progressOf(run.out, "download");
  ASSERT_FALSE(download.empty()) << run.out;
  EXPECT_TRUE(strictlyRising(download)) << run.out;
  EXPECT_EQ(100, download.back());
  // Install progress item by item of the main archive only. The extraction may have begun
  // while the package arrived: what it did by the end of the download shows at once (the
  // last item done), the rest item by item.
  const int items = UnzipItemCount((home_.packages() + "/tidal-main.zip").c_str());
  ASSERT_GT(items, 1);
  std::vector<std::string> expected = {"installing into " + folder()};
  for (int percent : download) expected.push_back("download " + std::to_string(percent) + "%");
  std::vector<std::string> install;
  for (int i = 0; i < items; ++i)
    install.push_back("install " + std::to_string(i * 100 / items) + "%");
  const std::vector<std::string> lines = linesStartingWith(run.out, "zid-downloader: ");
  size_t shown = 0;
  for (const std::string& line : lines) shown += line.rfind("install ", 0) == 0;
  ASSERT_GE(shown, 1u) << run.out;
  ASSERT_LE(shown, install.size()) << run.out;
  expected.insert(expected.end(), install.end() - static_cast<long>(shown), install.end());
  expected.push_back("installed in " + folder());
  expected.push_back("game started: " + folder() + "tidal.exe");
  EXPECT_EQ(expected, lines);

  const std::string dir = folder();
  EXPECT_EQ(0, access((dir + "tidal.exe").c_str(), X_OK));
  EXPECT_EQ("这里保存游戏进度。\n", readFile(dir + "存档/说明.txt"));
  EXPECT_EQ("欢迎来到潮汐收获。\n", readFile(dir + "voice/zh-cn/intro.txt"));
  EXPECT_EQ("zh-cn voice pack 1.0\n", readFile(dir + "voice/zh-cn/VERSION"));
  EXPECT_FALSE(fileExists(dir + kMainZip));
  EXPECT_FALSE(fileExists(dir + "temp_" + kMainZip));
  EXPECT_TRUE(fileExists(dir + kExtraTempZip));

  EXPECT_EQ("tdhpcgw", readFile(dir + "_zid_write_data.conf"));
  EXPECT_FALSE(fileExists(dir + "_macinfo_write_data.conf"));
  const std::string uninstaller = home_.bin() + "/tidalharvests//unins000.exe";
  EXPECT_EQ(uninstaller, uninstallValue("UninstallString"));
  EXPECT_EQ(uninstaller, uninstallValue("DisplayIcon"));
  EXPECT_EQ("潮汐收获", uninstallValue("DisplayName"));
  EXPECT_EQ("v1.0.3", uninstallValue("DisplayVersion"));
  // The automatic design remembers no install folder and makes no shortcuts.
  EXPECT_FALSE(fileExists(home_.registry() + "/HKEY_LOCAL_MACHINE/SOFTWARE/KESTRAVO"));
  EXPECT_EQ(std::vector<std::string>{}, desktopFilesBelow(home_.home()));

  const std::string started = gameLog();
  EXPECT_EQ(0u, started.find("tidal started ")) << started;
  EXPECT_EQ(started.find("tidal started "), started.rfind("tidal started ")) << "started once";
  EXPECT_NE(std::string::npos,
            started.find("\nargument \"first\"\nargument \"--second=2\"\nfolder " + home_.bin() +
                         "/tidalharvests\n"))
      << started;
}

INSTANTIATE_TEST_SUITE_P(Automatic, TwoPackageInstall, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Chunked" : "Plain";
                         });

TEST_F(AutomaticInstall, MainPackageAlreadyThereIsInstalledWithoutDownloading) {
  ASSERT_TRUE(service_.start(home_.packages(), serviceLog()));
  ASSERT_TRUE(brandDownloader(program(), service_, true, "none"));
  ASSERT_EQ(0, mkdir(folder().c_str(), 0755));
  writeFile(folder() + kMainZip, readFile(home_.packages() + "/tidal-main.zip"));

  const RunResult run = runDownloader(program(), {"first"}, home_.environment());
  EXPECT_EQ(0, run.exitStatus) << run.err;
  // The main package is not fetched again; the extra one is, as a kept main package means
  // the installation before did not end (and its extra part may be what failed).
  EXPECT_EQ(kConfigRequest + std::string("plain\npackage tidal-extra.zip 200 range=-\n"),
            service_.log());
  EXPECT_EQ(std::vector<int>{}, progressOf(run.out, "download"));
  EXPECT_NE(std::string::npos, run.out.find("zid-downloader: installed in " + folder() + "\n"))
      << run.out;
  EXPECT_EQ("name=潮汐收获\nversion=1.0.3\n", readFile(folder() + "data/game.ini"));
  EXPECT_TRUE(fileExists(folder() + "voice/zh-cn/intro.txt"));
  EXPECT_FALSE(fileExists(folder() + kMainZip));
  EXPECT_EQ("v1.0.3", uninstallValue("DisplayVersion"));
  EXPECT_NE(std::string::npos, gameLog().find("\nargument \"first\"\nfolder ")) << gameLog();
}

TEST_F(AutomaticInstall, InstalledGameIsStartedWithoutDownloadOrInstallation) {
  ASSERT_TRUE(service_.start(home_.packages(), serviceLog()));
  ASSERT_TRUE(brandDownloader(program(), service_, true, "none"));
  const RunResult first = runDownloader(program(), {}, home_.environment());
  ASSERT_NE(std::string::npos, first.out.find("zid-downloader: installed in ")) << first.out;
  // A game of our own, so that what starts is the copy found there; and the traces of the
  // first installation removed, to see that nothing of one is written again.
  writeFile(folder() + "tidal.exe", "#!/bin/sh\necho \"$@\" > installed-game.log\n");
  ASSERT_EQ(0, chmod((folder() + "tidal.exe").c_str(), 0755));
  ASSERT_EQ(0, unlink((folder() + "_zid_write_data.conf").c_str()));
  std::filesystem::remove_all(home_.registry() + kUninstallKey);
  const std::string logBefore = service_.log();

  const RunResult run = runDownloader(program(), {"first", "second"}, home_.environment());
  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ(logBefore + kConfigRequest + std::string("plain\n"), service_.log());
  EXPECT_EQ(
      (std::vector<std::string>{"installing into " + folder(), "潮汐收获 is installed already",
                                "game started: " + folder() + "tidal.exe"}),
      linesStartingWith(run.out, "zid-downloader: "));
  EXPECT_EQ("first second\n", waitForText(folder() + "installed-game.log", "\n"));
  EXPECT_FALSE(fileExists(folder() + "_zid_write_data.conf"));
  EXPECT_FALSE(fileExists(home_.registry() + kUninstallKey));
}

// Reports, byte for byte. A one-package run raises 0, 1, 2, 5 and 8, each reported before
// the next step.
const std::vector<int> kSuccessEvents = {0, 1, 2, 5, 8};

// What a one-package run of a channel's build left: its reports of one kind, in order, and
// the wall clock in milliseconds around the run.
struct ReportedRun {
  RunResult run;
  std::vector<std::string> reports;
  int64_t startMs = 0;
  int64_t endMs = 0;
};

class AutomaticReports : public AutomaticInstall {
 protected:
  void serveBuildFor(const std::string& channelName) {
    ASSERT_TRUE(service_.start(home_.packages(), serviceLog(), {"--no-extra"}));
    ASSERT_TRUE(brandDownloader(program(), service_, true, channelName));
  }
  // Runs the build with |arguments|; |kind| is the log's name for the reports ("report360").
  ReportedRun runReporting(const std::vector<std::string>& arguments, const std::string& kind) {
    ReportedRun result;
    result.startMs = nowMs();
    result.run = runDownloader(program(), arguments, home_.environment());
    result.endMs = nowMs();
    EXPECT_EQ(0, result.run.exitStatus) << result.run.err;
    EXPECT_EQ(kSuccessEvents, eventsRaised(result.run.err));
    result.reports = linesStartingWith(service_.log(), kind + " ");
    EXPECT_EQ(kSuccessEvents.size(), result.reports.size()) << service_.log();
    result.reports.resize(std::min(result.reports.size(), kSuccessEvents.size()));
    return result;
  }

  const std::string mac_ = macText();
  const std::string system_ = jsonText(systemText());
};

TEST_F(AutomaticReports, Channel360ReportsEveryStepToItsReceiver) {
  ASSERT_NO_FATAL_FAILURE(serveBuildFor("pcQihoo"));
  const ReportedRun r = runReporting({"pid=7", "qid=u123", "sig=abc"}, "report360");
  for (size_t i = 0; i < r.reports.size(); ++i) {
    // The time is the one field that changes from run to run: read, judged, then put into
    // the expected text.
    const size_t at = r.reports[i].find("\"time_str\":\"");
    ASSERT_NE(std::string::npos, at) << r.reports[i];
    const std::string time = r.reports[i].substr(at + 12, 19);
    const int64_t seconds = localSeconds(time);
    EXPECT_LE(r.startMs / 1000, seconds) << time;
    EXPECT_GE(r.endMs / 1000, seconds) << time;
    // The log writes the body's closing newline as "\n".
    EXPECT_EQ(std::string("data={\"appkey\":\"jydxmx\",\"biz_plat\":\"term\","
                          "\"case_key\":\"pcgame_duan\",\"event_key\":\"") +
                  kEventNames[kSuccessEvents[i]] +
                  "\",\"log_name\":\"custom_event\",\"log_src\":\"client\",\"mid\":\"" + mac_ +
                  "\",\"os_version\":\"" + system_ + "\",\"time_str\":\"" + time +
                  "\",\"uid\":\"u123\"}\\n",
              r.reports[i]);
  }
  EXPECT_EQ(std::vector<std::string>{}, linesStartingWith(service_.log(), "reportqq "));
  EXPECT_EQ(std::string::npos, service_.log().find("hall "));
  EXPECT_FALSE(fileExists(folder() + "_macinfo_write_data.conf"));
}

TEST_F(AutomaticReports, QQGameSignsEveryReportAndOpensTheHallLink) {
  ASSERT_NO_FATAL_FAILURE(serveBuildFor("pcQQGame"));
  const std::string hallPort = "PORT=" + std::to_string(service_.hallPort());
  const ReportedRun r = runReporting({"ID=player1", "KEY=k1", "SIG=s2", hallPort}, "reportqq");
  for (size_t i = 0; i < r.reports.size(); ++i) {
    // "__time=T&__hex=H&content=C": T in milliseconds, judged, then the rest rebuilt.
    ASSERT_EQ(0u, r.reports[i].find("__time=")) << r.reports[i];
    ASSERT_EQ(20u, r.reports[i].find("&__hex=")) << "13 digits of time: " << r.reports[i];
    const std::string time = r.reports[i].substr(7, 13);
    EXPECT_LE(r.startMs, std::stoll(time));
    EXPECT_GE(r.endMs, std::stoll(time));
    const std::string json = std::string("{\"channel\":\"ixskopae\",\"flag\":\"") +
                             kEventNames[kSuccessEvents[i]] + "\",\"imei\":\"" + mac_ +
                             "\",\"openid\":\"player1\",\"system\":\"" + system_ + "\"}\n";
    const std::string content =
        base64Encode(reinterpret_cast<const unsigned char*>(json.data()), json.size());
    EXPECT_EQ("__time=" + time +
                  "&__hex=" + md5Hex(time + "a3f19c07e2d54b6890c1e7f24d8b6a15" + content) +
                  "&content=" + content,
              r.reports[i]);
  }
  EXPECT_EQ(std::vector<std::string>{}, linesStartingWith(service_.log(), "report360 "));
  const std::string hall = "hall /websocket/player1 host=localhost origin=localhost\n";
  EXPECT_NE(std::string::npos, waitForText(serviceLog(), hall).find(hall)) << service_.log();

  EXPECT_EQ(mac_, readFile(folder() + "_macinfo_write_data.conf"));
  EXPECT_EQ("tdhpcgw", readFile(folder() + "_zid_write_data.conf"));
  const std::string arguments =
      "\nargument \"ID=player1\"\nargument \"KEY=k1\"\nargument \"SIG=s2\"\nargument \"" + hallPort;
  EXPECT_NE(std::string::npos, gameLog().find(arguments + "\"\nfolder ")) << gameLog();
}

}  // namespace
}  // namespace zid
