// The log of a run: where it is, who may read it, what goes to it and to the terminal, and
// how many are kept.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/log/RunLog.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

using test::ScopedEnv;

// Returns every entry not starting with a dot as a full path, sorted so the list compares equal to
// an expected one whatever order readdir gives; a folder that cannot be opened yields an empty
// list.
std::vector<std::string> logsIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  for (dirent* e = readdir(dir); e; e = readdir(dir)) {
    if (e->d_name[0] != '.') names.emplace_back(folder + "/" + e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps the setuid, setgid and sticky bits too (07777), and returns -1 when stat fails, so a
// missing file shows as a mismatch rather than as mode 0.
int modeOf(const std::string& path) {
  struct stat st = {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A relative XDG_STATE_HOME is ignored just as an unset one is, so the folder falls back to
// HOME/.local/state; only an absolute value replaces that base.
TEST(RunLog, FolderFollowsTheStateHome) {
  ScopedEnv home("HOME", "/home/player");
  ScopedEnv state("XDG_STATE_HOME", nullptr);
  EXPECT_EQ("/home/player/.local/state/zid/log", RunLog::folder());
  state.set("relative/not/allowed");
  EXPECT_EQ("/home/player/.local/state/zid/log", RunLog::folder());
  state.set("/var/state");
  EXPECT_EQ("/var/state/zid/log", RunLog::folder());
}

TEST(RunLog, DebugGoesToTheLogAndToStandardErrorOnlyWithZidDebug) {
  test::TempDir dir;
  ScopedEnv state("XDG_STATE_HOME", dir.path().c_str());
  ScopedEnv debug("ZID_DEBUG", nullptr);
  // A folder made too open by someone else is closed again.
  ASSERT_EQ(0, system(("mkdir -p -m 0755 " + dir.path() + "/zid/log").c_str()));
  // The folder was made 0755 beforehand; open is expected to narrow it to 0700 and to create the
  // run's file as 0600.
  ASSERT_TRUE(RunLog::open());
  const std::string path = RunLog::path();
  // rfind starting at position 0 can only match at index 0, so this checks that the path begins
  // with the log folder and "run-".
  EXPECT_EQ(0, path.rfind(dir.path() + "/zid/log/run-", 0)) << path;
  EXPECT_EQ(0600, modeOf(path));
  EXPECT_EQ(0700, modeOf(dir.path() + "/zid/log"));

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  RunLog::debug("OnEvent iEventID = %d\n", 3);
  RunLog::say("zid-downloader: download %d%%\n", 42);
  RunLog::error("错误: %s\n", "下载失败[-3]");
  // The test expects ZID_DEBUG to be read on each debug call, not once at open: only the line
  // written while it is "1" reaches stderr, and "0" counts as off.
  debug.set("1");
  RunLog::debug("content=%s\n", "openid-of-the-player");
  debug.set("0");
  RunLog::debug("quiet again\n");
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  RunLog::close();

  // Only say goes to stdout; errors always go to stderr; the file gets all five lines in order,
  // whatever ZID_DEBUG was.
  EXPECT_EQ("zid-downloader: download 42%\n", out);
  EXPECT_EQ("错误: 下载失败[-3]\ncontent=openid-of-the-player\n", err);
  EXPECT_EQ(
      "OnEvent iEventID = 3\n"
      "zid-downloader: download 42%\n"
      "错误: 下载失败[-3]\n"
      "content=openid-of-the-player\n"
      "quiet again\n",
      test::readFile(path));
}

TEST(RunLog, KeepsTheLastFiveRuns) {
  test::TempDir dir;
  ScopedEnv state("XDG_STATE_HOME", dir.path().c_str());
  ScopedEnv debug("ZID_DEBUG", nullptr);
  const std::string folder = dir.path() + "/zid/log";
  // Someone else's file in the folder is not a run's log and stays.
  ASSERT_EQ(0, system(("mkdir -p " + folder + " && touch " + folder + "/notes.txt").c_str()));
  std::vector<std::string> runs;
  // Seven opens without a close: each must start a new file, the earlier path changing to the
  // next.
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(RunLog::open()) << i;
    runs.push_back(RunLog::path());
    RunLog::debug("run %d\n", i);
  }
  RunLog::close();
  // With five runs kept, runs 0 and 1 must be gone; notes.txt stays because it is not one of the
  // run logs.
  std::vector<std::string> kept(runs.begin() + 2, runs.end());
  kept.push_back(folder + "/notes.txt");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, logsIn(folder));
  // The newest file holds only its own line, so debug writes go to the file most recently opened.
  EXPECT_EQ("run 6\n", test::readFile(runs.back()));
}

TEST(RunLog, WithoutAHomeTheProgramGoesOnWithoutALog) {
  ScopedEnv home("HOME", nullptr);
  ScopedEnv state("XDG_STATE_HOME", nullptr);
  // With neither HOME nor XDG_STATE_HOME there is no folder, so open fails and path is empty.
  EXPECT_FALSE(RunLog::open());
  EXPECT_EQ("", RunLog::path());
  testing::internal::CaptureStdout();
  RunLog::say("still %s\n", "said");
  EXPECT_EQ("still said\n", testing::internal::GetCapturedStdout());
}

}  // namespace
}  // namespace zid
