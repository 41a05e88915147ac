// Starting the game: a detached program in its folder with its environment, and the launcher
// files of the desktop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/process/ProcessLauncher.h"
#include "platform/shell/DesktopEntry.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

using test::TempDir;

// A script that writes its arguments, one per line, its working folder and $ZID_PROBE to
// |record|.
void writeRecorder(const std::string& path, const std::string& record) {
  // The script writes to record.part and renames it into place, so awaitRecord, which only checks
  // that the record exists, never reads half of the output. `${ZID_PROBE-unset}` prints "unset"
  // only when the variable is unset; an empty value prints as empty.
  test::writeFile(path,
                  "#!/bin/sh\n{ for a in \"$@\"; do echo \"arg:$a\"; done; echo \"cwd:$(pwd)\"; "
                  "echo \"probe:${ZID_PROBE-unset}\"; } > '" +
                      record + ".part' && mv '" + record + ".part' '" + record + "'\n");
  // The launcher runs the script directly through its #! line, so it needs execute bits; 0755 is
  // read, write and execute for the owner and read and execute for others.
  chmod(path.c_str(), 0755);
}

// The recorder's file once it is complete (the child runs on its own), or "".
std::string awaitRecord(const std::string& record) {
  // Checks every 10 ms, at most 500 times, so about 5 s in all. If the record never appears, the
  // comparison fails rather than the test hanging.
  for (int i = 0; i < 500 && !test::fileExists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return test::readFile(record);
}

TEST(ProcessLauncher, StartsTheProgramInItsFolderWithItsArguments) {
  TempDir dir;
  // The space in the folder name checks that the working folder reaches the child as one path.
  mkdir((dir / "game folder").c_str(), 0755);
  const std::string program = dir / "game folder/tidal.exe";
  writeRecorder(program, dir / "record");
  std::string error;
  ASSERT_TRUE(
      ProcessLauncher::startDetached({program, "ID=p1", "两个"}, {}, dir / "game folder", &error))
      << error;
  // Each argument comes back on its own line and unchanged, including the non-ASCII one. "ID=p1"
  // is an argument, not an environment entry. probe:unset holds only while the test itself runs
  // without ZID_PROBE, since the empty list adds nothing.
  EXPECT_EQ("arg:ID=p1\narg:两个\ncwd:" + (dir / "game folder") + "\nprobe:unset\n",
            awaitRecord(dir / "record"));
}

// A name the caller sets replaces ours; the rest of our environment goes along.
TEST(ProcessLauncher, SetsTheGivenEnvironmentOnTopOfOurs) {
  TempDir dir;
  const std::string program = dir / "game";
  writeRecorder(program, dir / "record");
  // Sets ZID_PROBE in this process for the rest of the test; the child inherits it unless the
  // given list overrides it.
  test::ScopedEnv ours("ZID_PROBE", "ours");
  std::string error;
  // An entry that is no assignment changes nothing of ours.
  ASSERT_TRUE(ProcessLauncher::startDetached({program}, {"Z"}, dir.path(), &error)) << error;
  EXPECT_NE(std::string::npos, awaitRecord(dir / "record").find("probe:ours\n"));
  // awaitRecord returns as soon as the record exists, so without this the second wait would return
  // the first run's output.
  unlink((dir / "record").c_str());
  ASSERT_TRUE(
      ProcessLauncher::startDetached({program}, {"ZID_PROBE=the game's = own"}, dir.path(), &error))
      << error;
  // The name ends at the first '=': the value keeps the later " = " and the quote.
  EXPECT_NE(std::string::npos, awaitRecord(dir / "record").find("probe:the game's = own\n"));
}

TEST(ProcessLauncher, SaysWhyAProgramCannotStart) {
  TempDir dir;
  std::string error;
  // A missing program must fail inside the call, and the message must name the file.
  EXPECT_FALSE(ProcessLauncher::startDetached({dir / "missing.exe"}, {}, dir.path(), &error));
  EXPECT_NE(std::string::npos, error.find("missing.exe")) << error;
  error.clear();
  test::writeFile(dir / "game", "#!/bin/sh\n");
  chmod((dir / "game").c_str(), 0755);
  // The program exists and can run, so only the missing working folder can make this call fail;
  // any message is accepted.
  EXPECT_FALSE(ProcessLauncher::startDetached({dir / "game"}, {}, dir / "no such folder", &error));
  EXPECT_FALSE(error.empty());
}

TEST(DesktopEntry, QuotesExecAndEscapesValues) {
  struct Case {
    std::string target;
    std::string folder;
    const char* exec;
    const char* path;
  } cases[] = {
      {"/home/p/Games/tidal/tidal.exe", "/home/p/Games/tidal",
       R"(Exec="/home/p/Games/tidal/tidal.exe")", "Path=/home/p/Games/tidal"},
      {"/g/a b/t.exe", "/g/a b", R"(Exec="/g/a b/t.exe")", "Path=/g/a b"},
      {"/g/$HOME \"q\" `x`/t.exe", "/g/$HOME \"q\" `x`",
       R"(Exec="/g/\\$HOME \\"q\\" \\`x\\`/t.exe")", "Path=/g/$HOME \"q\" `x`"},
      {"/g/100%/t.exe", "/g/100%", R"(Exec="/g/100%%/t.exe")", "Path=/g/100%"},
      {"/g/back\\slash/t.exe", "/g/back\\slash", R"(Exec="/g/back\\\\slash/t.exe")",
       R"(Path=/g/back\\slash)"},
      {"/游戏/潮汐收获/tidal.exe", "/游戏/潮汐收获", R"(Exec="/游戏/潮汐收获/tidal.exe")",
       "Path=/游戏/潮汐收获"},
  };
  for (const Case& c : cases) {
    const std::string text = DesktopEntry::text("潮汐收获", {c.target}, c.folder, "");
    // The trailing "\n" makes each match end at the end of a line, so extra text after the value
    // fails.
    EXPECT_NE(std::string::npos, text.find(std::string(c.exec) + "\n")) << text;
    EXPECT_NE(std::string::npos, text.find(std::string(c.path) + "\n")) << text;
  }
  // Each argument quoted on its own; the icon and the category written as values.
  const std::string wine =
      DesktopEntry::text("n", {"env", "WINEPREFIX=/p q/x", "wine", "/g/t.exe"}, "/g", "zid-t");
  // Every word is quoted on its own, even plain ones like "env". The WINEPREFIX entry with a space
  // stays one word.
  EXPECT_NE(std::string::npos,
            wine.find("Exec=\"env\" \"WINEPREFIX=/p q/x\" \"wine\" \"/g/t.exe\"\n"))
      << wine;
  // The leading "\n" anchors the key at the start of a line, so a match inside another value does
  // not count.
  EXPECT_NE(std::string::npos, wine.find("\nIcon=zid-t\n")) << wine;
  EXPECT_NE(std::string::npos, wine.find("\nCategories=Game;\n")) << wine;
  // An empty icon means no Icon key is written at all.
  EXPECT_EQ(std::string::npos, DesktopEntry::text("n", {"/g/t"}, "/g", "").find("Icon="));
}

TEST(DesktopEntry, WritesFilesTheDesktopAccepts) {
  TempDir dir;
  // One folder holds a single quote, $, double quotes, %, a backslash and non-ASCII text, so a
  // single validated file exercises every escape.
  const std::string folder = dir / "it's $a \"b\" 100% \\c 潮汐";
  mkdir(folder.c_str(), 0755);
  const std::string file = dir / "潮汐收获.desktop";
  std::string error;
  ASSERT_TRUE(DesktopEntry::write(file, " 潮汐收获",
                                  {"env", "WINEPREFIX=" + folder, "wine", folder + "/tidal.exe"},
                                  folder, folder + "/icon.png", &error))
      << error;
  struct stat st;
  ASSERT_EQ(0, stat(file.c_str(), &st));
  // The written file must be executable; only the permission bits are compared.
  EXPECT_EQ(0755u, st.st_mode & 0777);
  const test::RunResult check = test::runProgram({"desktop-file-validate", file});
  // An exit status of -1 is taken to mean the validator could not be run, which skips the test
  // rather than failing it.
  if (check.exitStatus == -1) GTEST_SKIP() << "desktop-file-validate is not installed";
  EXPECT_EQ(0, check.exitStatus) << check.out << check.err;
  // Warnings can leave the exit status at 0, so any output at all also fails the test.
  EXPECT_EQ("", check.out + check.err);
}

// The format has no escape for other control characters: no shortcut rather than a broken one.
TEST(DesktopEntry, RefusesAPathWithAControlCharacterItCannotWrite) {
  TempDir dir;
  // \x01 is the control character. The cases place it in the program path, the working folder, an
  // env argument and the icon path in turn.
  const std::string folder = dir / "a\x01b";
  const std::string program = folder + "/tidal.exe";
  const std::string plain = dir / "ab";
  struct Case {
    std::vector<std::string> command;
    std::string folder;
    std::string icon;
  } cases[] = {{{program}, folder, ""},
               {{plain + "/tidal.exe"}, folder, ""},
               {{"env", "WINEPREFIX=" + folder, "wine", plain + "/tidal.exe"}, plain, ""},
               {{plain + "/tidal.exe"}, plain, folder + "/icon.png"}};
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(DesktopEntry::write(dir / "x.desktop", "n", c.command, c.folder, c.icon, &error));
    EXPECT_NE(std::string::npos, error.find("control character")) << error;
    // The same target is used for every case, so this also shows that no partial file is left by
    // any refusal.
    EXPECT_FALSE(test::fileExists(dir / "x.desktop"));
  }
}

}  // namespace
}  // namespace zid
