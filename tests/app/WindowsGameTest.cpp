// A Windows game (a program beginning with "MZ"): started through wine with a prefix of its own
// unless the user has one, the same from the shortcuts, which carry the game's category and
// icon, and a message that says how to get wine when there is none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "app/GameCommand.h"
#include "app/GameIcon.h"
#include "app/InstallActions.h"
#include "app/design/DesignPictures.h"
#include "platform/resources/ResourcePack.h"
#include "tests/app/InstallHarness.h"
#include "tests/support/DesktopEntryText.h"
#include "tests/support/ScopedEnv.h"

namespace zid {
namespace {

using namespace test;

const char kPrefixName[] = "tidalharvests";

// A fake wine: writes WINEPREFIX, its working folder and its arguments, a line each, to
// |record| (whole, once done: it runs on its own).
void writeFakeWine(const std::string& path, const std::string& record) {
  writeFile(path,
            "#!/bin/sh\n{ echo \"prefix:${WINEPREFIX-unset}\"; echo \"cwd:$(pwd)\"; "
            "for a in \"$@\"; do echo \"arg:$a\"; done; } > '" +
                record + ".part' && mv '" + record + ".part' '" + record + "'\n");
  chmod(path.c_str(), 0755);
}

std::string recordOf(const std::string& folder, const std::string& program,
                     const std::vector<std::string>& arguments, const std::string& prefix) {
  std::string record = "prefix:" + prefix + "\ncwd:" + folder + "\narg:" + program + "\n";
  for (const std::string& argument : arguments) record += "arg:" + argument + "\n";
  return record;
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// "@" in a case stands for the test's folder.
struct CommandCase {
  const char* name;
  bool windows;           // the program begins with "MZ"
  bool wineOnPath;        // a "wine" in a folder of PATH
  const char* wine;       // $WINE; null: unset
  const char* ownPrefix;  // the user's WINEPREFIX; null: unset
  GameCommand::Result result;
  const char* loader;  // the command's first word before the program; null: none
  bool prefixMade;     // WINEPREFIX set to the game's prefix, which exists
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const CommandCase kCommandCases[] = {
    {"NativeProgram", false, true, nullptr, nullptr, GameCommand::Result::kReady, nullptr, false},
    {"WineOnPath", true, true, nullptr, nullptr, GameCommand::Result::kReady, "wine", true},
    {"EmptyWineVariable", true, true, "", nullptr, GameCommand::Result::kReady, "wine", true},
    {"WineVariableWins", true, true, "@/other/wine", nullptr, GameCommand::Result::kReady,
     "@/other/wine", true},
    // The user named a loader: it is not swapped for another one behind their back.
    {"WineVariableMissing", true, true, "@/nowhere/wine", nullptr, GameCommand::Result::kNoWine,
     "@/nowhere/wine", true},
    {"UsersOwnPrefix", true, true, nullptr, "/elsewhere/prefix", GameCommand::Result::kReady,
     "wine", false},
    // Without wine the command is still whole: a shortcut written now works once it comes.
    {"NoWine", true, false, nullptr, nullptr, GameCommand::Result::kNoWine, "wine", true},
};
// clang-format on

class GameCommandCase : public testing::TestWithParam<CommandCase> {};

TEST_P(GameCommandCase, ChoosesLoaderAndPrefix) {
  const CommandCase& c = GetParam();
  TempDir dir;
  auto at = [&](const char* text) {
    const std::string s = text;
    return !s.empty() && s[0] == '@' ? dir.path() + s.substr(1) : s;
  };
  for (const char* folder : {"bin", "other"}) mkdir((dir / folder).c_str(), 0755);
  if (c.wineOnPath) writeFakeWine(dir / "bin/wine", dir / "record");
  writeFakeWine(dir / "other/wine", dir / "record");
  const std::string program = dir / "tidal.exe";
  writeFile(program, c.windows ? std::string("MZ\x90\0", 4) : std::string("#!/bin/sh\n"));
  const std::string data = dir / "data home";
  std::map<std::string, std::string> env = {
      {"HOME", dir / "home"}, {"XDG_DATA_HOME", data}, {"PATH", "/nowhere:" + (dir / "bin")}};
  if (c.wine) env["WINE"] = at(c.wine);
  if (c.ownPrefix) env["WINEPREFIX"] = c.ownPrefix;

  GameCommand command;
  std::string error;
  const GameCommand::Result result = GameCommand::make(
      program, kPrefixName,
      [&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
      },
      &command, &error);
  EXPECT_EQ(c.result, result) << error;
  if (result == GameCommand::Result::kNoWine) {
    EXPECT_NE(std::string::npos, error.find("wine")) << error;
  }

  std::vector<std::string> argv = {program};
  if (c.loader) argv.insert(argv.begin(), at(c.loader));
  EXPECT_EQ(argv, command.argv());
  const std::string prefix = data + "/zid/prefixes/" + kPrefixName;
  EXPECT_EQ(c.prefixMade ? "WINEPREFIX=" + prefix : "", command.environment());
  if (c.prefixMade) {
    EXPECT_TRUE(S_ISDIR(modeOf(prefix))) << prefix;
    EXPECT_EQ(0700u, modeOf(prefix) & 0777);
    argv.insert(argv.begin(), {"env", "WINEPREFIX=" + prefix});
  } else {
    EXPECT_FALSE(fileExists(data + "/zid")) << "no prefix of ours is made";
  }
  EXPECT_EQ(argv, command.launcherArgv());
}

INSTANTIATE_TEST_SUITE_P(Cases, GameCommandCase, testing::ValuesIn(kCommandCases),
                         [](const testing::TestParamInfo<CommandCase>& info) {
                           return std::string(info.param.name);
                         });

// The automatic design headless, with the demo game as a Windows program.
class WindowsGame : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(makeDemoPackages(home_.packages(), {"--windows"}));
    mkdir((home_.dir() / "wine bin").c_str(), 0755);
    mkdir((home_.dir() / "empty bin").c_str(), 0755);
    writeFakeWine(home_.dir() / "wine bin/wine", home_.dir() / "path-wine.record");
    writeFakeWine(home_.dir() / "other wine", home_.dir() / "other-wine.record");
  }

  // Runs the installation to its end with PATH |path|, standard error in standard output
  // (the order of the message and the events shows) and the |extra| environment entries.
  RunResult run(const std::string& channel, const std::string& path,
                const std::vector<std::string>& extra) {
    EXPECT_TRUE(service_.start(home_.packages(), home_.dir() / "service.log", {"--no-extra"}));
    EXPECT_TRUE(brandDownloader(program(), service_, true, channel));
    std::vector<std::string> env = home_.environment();
    env.insert(env.end(), {"WINE=", "WINEPREFIX=", "ZID_DEBUG=1"});
    env.insert(env.end(), extra.begin(), extra.end());
    return runProgram({"sh", "-c", "exec timeout -k 5 90 env PATH=\"$0\" \"$@\" 2>&1", path,
                       program(), "first", "second"},
                      env);
  }

  std::string program() const { return home_.bin() + "/zid-downloader"; }
  std::string folder() const { return home_.bin() + "/tidalharvests"; }
  std::string ourPrefix() const {
    return home_.home() + "/.local/share/zid/prefixes/" + kPrefixName;
  }

  IsolatedHome home_;
  DemoService service_;
};

struct LaunchCase {
  const char* name;
  bool wineVariable;  // $WINE names "other wine" beside a wine on PATH
  bool userPrefix;    // the user has a WINEPREFIX of their own
};

void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class WindowsGameLaunch : public WindowsGame, public testing::WithParamInterface<LaunchCase> {};

TEST_P(WindowsGameLaunch, StartsThroughWineWithThePrefix) {
  const LaunchCase& c = GetParam();
  std::vector<std::string> extra;
  if (c.wineVariable) extra.push_back("WINE=" + (home_.dir() / "other wine"));
  const std::string own = home_.dir() / "my prefix";
  if (c.userPrefix) extra.push_back("WINEPREFIX=" + own);
  const RunResult r = run("none", (home_.dir() / "wine bin") + ":/usr/bin:/bin", extra);
  EXPECT_EQ(0, r.exitStatus) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("game started")) << r.out;

  const std::string used =
      home_.dir() / (c.wineVariable ? "other-wine.record" : "path-wine.record");
  const std::string unused =
      home_.dir() / (c.wineVariable ? "path-wine.record" : "other-wine.record");
  EXPECT_EQ(recordOf(folder(), folder() + "/tidal.exe", {"first", "second"},
                     c.userPrefix ? own : ourPrefix()),
            waitForText(used, "\ncwd:"));
  EXPECT_FALSE(fileExists(unused));
  if (c.userPrefix) {
    EXPECT_FALSE(fileExists(home_.home() + "/.local/share/zid/prefixes")) << "none of ours";
  } else {
    EXPECT_EQ(0700u, modeOf(ourPrefix()) & 0777) << "made on first use";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsGameLaunch,
                         testing::Values(LaunchCase{"WineOnPath", false, false},
                                         LaunchCase{"WineVariableWins", true, false},
                                         LaunchCase{"UsersPrefixKept", false, true}),
                         [](const testing::TestParamInfo<LaunchCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(WindowsGame, NoWineSaysHowToGetItBeforeTheFailedStart) {
  const RunResult r = run("pcQihoo", home_.dir() / "empty bin", {});
  EXPECT_EQ(0, r.exitStatus) << r.out;
  EXPECT_EQ(std::vector<std::string>{InstallActions::kNoWineMessage},
            linesStartingWith(r.out, "错误: "))
      << r.out;
  const std::string message = InstallActions::kNoWineMessage;
  EXPECT_NE(std::string::npos, message.find("Wine"));
  EXPECT_NE(std::string::npos, message.find("apt install wine"));
  const size_t box = r.out.find(message);
  const size_t failed = r.out.find("OnEvent iEventID = 9");
  ASSERT_NE(std::string::npos, failed) << r.out;
  EXPECT_LT(box, failed);
  EXPECT_EQ(std::string::npos, r.out.find("OnEvent iEventID = 8")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("game started")) << r.out;
  EXPECT_NE(std::string::npos, service_.log().find("\"event_key\":\"game_start_failed\""))
      << service_.log();
}

// PNG's width and height, from its header; 0 when the bytes are no PNG.
std::pair<int, int> pngSize(const std::string& png) {
  if (png.size() < 24 || png.compare(0, 4, "\x89PNG") != 0) return {0, 0};
  auto word = [&](size_t at) {
    int value = 0;
    for (size_t i = at; i < at + 4; ++i) value = value * 256 + static_cast<unsigned char>(png[i]);
    return value;
  };
  return {word(16), word(20)};
}

// The pack of the default skin with only the pictures named.
ResourcePack skinPack(const std::vector<int>& ids) {
  ResourcePack::Entries entries;
  for (int id : ids) {
    entries[ResourcePack::imageName(id)] =
        readFile(kBuildDir + "/skin/IMAGE/" + std::to_string(id) + ".png");
  }
  return ResourcePack(entries);
}

TEST(GameIcon, DrawsEverySizeFromEitherPicture) {
  for (const std::vector<int>& ids :
       {std::vector<int>{design::kManualBackground}, std::vector<int>{design::kAutoTitle}}) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(GameIcon::install(skinPack(ids), dir.path(), "zid-t", &error)) << error;
    EXPECT_TRUE(GameIcon::installed(dir.path(), "zid-t"));
    for (int size : GameIcon::kSizes) {
      const std::string png = readFile(GameIcon::path(dir.path(), "zid-t", size));
      EXPECT_EQ(std::make_pair(size, size), pngSize(png));
      // A square left clear would be a few hundred bytes: the picture is in it.
      EXPECT_LT(4000u, png.size()) << size;
    }
  }
  TempDir dir;
  std::string error;
  EXPECT_FALSE(GameIcon::install(skinPack({design::kManualTrack}), dir.path(), "zid-t", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(GameIcon::installed(dir.path(), "zid-t"));
}

// The shortcuts of a Windows game, read and run the way a launcher does.
TEST(WindowsGameShortcuts, StartTheGameThroughWineWithItsIcon) {
  TempDir dir;
  const std::string home = dir / "home";
  const std::string data = dir / "data home";
  for (const std::string& folder : {home, home + "/Desktop", dir / "bin", dir / "cfg"}) {
    mkdir(folder.c_str(), 0755);
  }
  writeFakeWine(dir / "bin/wine", dir / "record");
  ScopedEnv homeVariable("HOME", home.c_str());
  ScopedEnv dataVariable("XDG_DATA_HOME", data.c_str());
  ScopedEnv configVariable("XDG_CONFIG_HOME", (dir / "cfg").c_str());
  ScopedEnv wine("WINE", nullptr);
  ScopedEnv prefixVariable("WINEPREFIX", nullptr);

  AppSettings settings;
  // Characters the command line and the values must quote and escape.
  const std::string folder = dir / "游戏 $HOME \"q\" `x` 100%";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  settings.installDir.assign(folder + "/");
  settings.displayName.assign("潮汐收获");
  settings.folderName.assign(kPrefixName);
  writeFile(folder + "/tidal.exe", std::string("MZ\x90\0", 4));
  const ShellFolders shell;
  InstallActions::installIcon(settings, shell, skinPack({design::kManualBackground}));
  InstallActions::createDesktopShortcut(settings, shell);
  InstallActions::createStartMenuShortcut(settings, shell);

  const std::string prefix = data + "/zid/prefixes/" + kPrefixName;
  for (const std::string& entry :
       {home + "/Desktop/潮汐收获.desktop", data + "/applications/潮汐收获/潮汐收获.desktop"}) {
    SCOPED_TRACE(entry);
    const std::string text = readFile(entry);
    const RunResult valid = runProgram({"desktop-file-validate", entry});
    if (valid.exitStatus == -1) GTEST_SKIP() << "desktop-file-validate is not installed";
    EXPECT_EQ(0, valid.exitStatus) << valid.out << valid.err;
    EXPECT_EQ("", valid.out + valid.err);
    EXPECT_EQ("Game;", entryValue(text, "Categories")) << text;
    EXPECT_EQ(GameIcon::name(kPrefixName), entryValue(text, "Icon")) << text;
    for (int size : GameIcon::kSizes) {
      const std::string side = std::to_string(size);
      EXPECT_EQ(std::make_pair(size, size),
                pngSize(readFile(data + "/icons/hicolor/" + side + "x" + side + "/apps/" +
                                 entryValue(text, "Icon") + ".png")));
    }
    const std::vector<std::string> exec = execArguments(entryValue(text, "Exec"));
    EXPECT_EQ(
        (std::vector<std::string>{"env", "WINEPREFIX=" + prefix, "wine", folder + "/tidal.exe"}),
        exec)
        << text;
    // As a launcher runs it: in Path, the session's PATH (where wine is) and environment.
    unlink((dir / "record").c_str());
    std::vector<std::string> argv = {"env", "-C", entryValue(text, "Path")};
    argv.insert(argv.end(), exec.begin(), exec.end());
    EXPECT_EQ(0, runProgram(argv, {"PATH=" + (dir / "bin") + ":/usr/bin:/bin"}).exitStatus);
    EXPECT_EQ(recordOf(folder, folder + "/tidal.exe", {}, prefix),
              waitForText(dir / "record", "\ncwd:"));
  }
  EXPECT_EQ(0700u, modeOf(prefix) & 0777);
}

}  // namespace
}  // namespace zid
