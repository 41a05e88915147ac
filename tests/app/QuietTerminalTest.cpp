// What a headless run says on the terminal: the progress and the outcome only, the rest (the
// channel's events, report bodies and replies, the configuration) in the log of the run and,
// with ZID_DEBUG=1, on standard error; on a terminal the progress is one line in place.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/app/InstallHarness.h"

namespace zid {
namespace {

using namespace test;

// Every line of |text| (a last one without its end too).
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

int modeOf(const std::string& path) {
  struct stat st = {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  for (dirent* e = readdir(dir); e; e = readdir(dir)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  closedir(dir);
  return names;
}

// What only the log (and ZID_DEBUG=1) may show: an event line, a QQGame report body, the
// configuration dump.
const char* const kDebugMarks[] = {"OnEvent iEventID = 8\n", "__time=", "\"zipbin\""};

class QuietRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(makeDemoPackages(home_.packages()));
    ASSERT_TRUE(service_.start(home_.packages(), home_.dir() / "service.log",
                               {"--no-extra", "--pace", "100,60"}));
    ASSERT_TRUE(brandDownloader(program(), service_, true, "pcQQGame"));
  }
  std::string program() const { return home_.bin() + "/zid-downloader"; }
  std::string logFolder() const { return home_.home() + "/.local/state/zid/log"; }
  std::vector<std::string> arguments() const {
    return {"ID=player1", "KEY=k1", "SIG=s2", "PORT=" + std::to_string(service_.hallPort())};
  }
  std::vector<std::string> environment(bool debug) const {
    // The harness's own ZID_DEBUG=1 is replaced, not followed by another entry.
    std::vector<std::string> env;
    for (const std::string& entry : home_.environment()) {
      if (entry.rfind("ZID_DEBUG=", 0) != 0) env.push_back(entry);
    }
    env.push_back(debug ? "ZID_DEBUG=1" : "ZID_DEBUG=");
    return env;
  }

  IsolatedHome home_;
  DemoService service_;
};

// Parameter: ZID_DEBUG=1 is set.
class QuietTerminal : public QuietRun, public testing::WithParamInterface<bool> {};

TEST_P(QuietTerminal, TheTerminalShowsProgressAndOutcomeTheLogTheRest) {
  const bool debug = GetParam();
  const RunResult run = runDownloader(program(), arguments(), environment(debug));
  ASSERT_EQ(0, run.exitStatus) << run.err;

  // Standard output: nothing but the lines scripts read, ending with the started game.
  const std::vector<std::string> lines = linesOf(run.out);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_EQ(0u, line.find("zid-downloader: ")) << line;
  EXPECT_EQ(0u, lines.back().find("zid-downloader: game started: ")) << run.out;
  for (const char* mark : kDebugMarks) {
    EXPECT_EQ(std::string::npos, run.out.find(mark)) << mark;
    EXPECT_EQ(debug, run.err.find(mark) != std::string::npos) << mark << "\n" << run.err;
  }

  // The log of the run: the player's alone, with all of it.
  EXPECT_EQ(0700, modeOf(logFolder()));
  const std::vector<std::string> logs = filesIn(logFolder());
  ASSERT_EQ(1u, logs.size());
  const std::string log = logFolder() + "/" + logs[0];
  EXPECT_EQ(0600, modeOf(log));
  const std::string logged = readFile(log);
  for (const char* mark : kDebugMarks) EXPECT_NE(std::string::npos, logged.find(mark)) << mark;
  EXPECT_EQ(std::vector<int>({0, 1, 2, 5, 8}), eventsRaised(logged));
  EXPECT_NE(std::string::npos, logged.find(lines.back())) << "the outcome is in the log too";
}

INSTANTIATE_TEST_SUITE_P(ZidDebug, QuietTerminal, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Set" : "Unset";
                         });

TEST_F(QuietRun, OnATerminalTheProgressIsOneLineRewrittenInPlace) {
  // script(1) gives the run a pseudo-terminal and copies what it shows to our pipe.
  std::string command = "'" + program() + "'";
  for (const std::string& argument : arguments()) command += " '" + argument + "'";
  const RunResult run = runProgram(
      {"timeout", "-k", "5", "90", "script", "-qfec", command, "/dev/null"}, environment(false));
  ASSERT_EQ(0, run.exitStatus) << run.out << run.err;

  // The step, percentage, bytes of the 1.7 KB package and, once measured, the speed, each
  // time from the line's start with the rest of the old line cleared.
  EXPECT_NE(std::string::npos, run.out.find("\r下载 0%")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find(" / 1.7 KB\033[K")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("B/s · 剩余 ")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\r安装 ")) << run.out;
  // The line the player is left with says the installation is whole.
  const size_t whole = run.out.find("\r安装 100%\033[K");
  ASSERT_NE(std::string::npos, whole) << run.out;
  EXPECT_LT(whole, run.out.find("zid-downloader: installed in ")) << run.out;
  // The lines for scripts are not there; the outcome is, on a line of its own.
  EXPECT_EQ(std::string::npos, run.out.find("zid-downloader: download ")) << run.out;
  EXPECT_EQ(std::string::npos, run.out.find("zid-downloader: install ")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\nzid-downloader: installed in ")) << run.out;
  EXPECT_EQ(std::string::npos, run.out.find("OnEvent")) << run.out;
}

}  // namespace
}  // namespace zid
