// The installation steps that decide on their own: what fits a path field and how the game's
// command line is taken apart.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "app/InstallActions.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

using test::TempDir;

// The game records its arguments, one per line in brackets, in "args" of its folder.
std::string launchAndReadArguments(const std::string& folder, const std::string& commandLine) {
  test::writeFile(folder + "tidal.exe",
                  "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > args.part && mv args.part "
                  "args\n");
  chmod((folder + "tidal.exe").c_str(), 0755);
  std::string error;
  EXPECT_EQ(InstallActions::Launch::kStarted,
            InstallActions::launchGame(folder.c_str(), commandLine.c_str(), "tidal", &error))
      << error;
  for (int i = 0; i < 500 && !test::fileExists(folder + "args"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return test::readFile(folder + "args");
}

TEST(InstallActions, LaunchSplitsTheCommandLineAtSpaces) {
  TempDir dir;
  EXPECT_EQ("[ID=p1]\n[key=2]\n[PORT=9]\n",
            launchAndReadArguments(dir.path() + "/", "ID=p1  key=2 PORT=9"));
}

TEST(InstallActions, LaunchPassesALongChannelCommandLineWhole) {
  // A game hall's line of a few hundred bytes up to the 1,023 the window keeps.
  TempDir dir;
  const std::string token(400, 'k');
  const std::string head = "ID=" + token + " KEY=" + token + " Z=";
  const std::string longest(1023 - head.size(), 'z');
  const std::string line = head + longest;
  EXPECT_EQ("[ID=" + token + "]\n[KEY=" + token + "]\n[Z=" + longest + "]\n",
            launchAndReadArguments(dir.path() + "/", line));
}

TEST(InstallActions, ADisplayNameThatIsNoFileNameGetsNoShortcuts) {
  TempDir dir;
  const std::string home = dir.path() + "/home";
  ASSERT_EQ(0, mkdir(home.c_str(), 0700));
  ASSERT_EQ(0, mkdir((home + "/Desktop").c_str(), 0700));
  const ShellFolders shell([&](const char* name) -> const char* {
    return std::string(name) == "HOME" ? home.c_str() : nullptr;
  });
  AppSettings settings;
  settings.installDir.assign(dir.path() + "/game/");
  ASSERT_EQ(0, mkdir(settings.installDir.c_str(), 0700));
  test::writeFile(settings.installDir.str() + "tidal.exe", "#!/bin/sh\n");
  for (const char* name : {"../../escaped", "a/b", ".."}) {
    settings.displayName.assign(name);
    InstallActions::createDesktopShortcut(settings, shell);
    InstallActions::createStartMenuShortcut(settings, shell);
  }
  settings.displayName.assign("潮汐收获");
  InstallActions::createDesktopShortcut(settings, shell);
  // Only the plain name's shortcut exists, in the desktop folder.
  EXPECT_TRUE(test::fileExists(home + "/Desktop/潮汐收获.desktop"));
  EXPECT_FALSE(test::fileExists(dir.path() + "/escaped.desktop"));
  EXPECT_FALSE(test::fileExists(home + "/escaped.desktop"));
  EXPECT_FALSE(test::fileExists(home + "/Desktop/a"));
  EXPECT_FALSE(test::fileExists(home + "/.local/share/applications"));
}

TEST(InstallActions, PathsFitOnlyWhenTheLongestNameFits) {
  AppSettings settings;
  settings.mainPackage.tempFileName.assign("temp_tidal-main_tdhpcgw_v1.0.3.zip");  // 34 bytes
  settings.installDir.assign(std::string(InstallActions::kPathField - 1 - 34, 'd'));
  EXPECT_TRUE(InstallActions::pathsFit(settings));
  settings.installDir.append("d");
  EXPECT_FALSE(InstallActions::pathsFit(settings));
}

}  // namespace
}  // namespace zid
