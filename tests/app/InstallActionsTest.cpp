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

TEST(InstallActions, LaunchSplitsTheCommandLineAtSpaces) {
  TempDir dir;
  const std::string folder = dir.path() + "/";
  test::writeFile(folder + "tidal.exe",
                  "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > args.part && mv args.part "
                  "args\n");
  chmod((folder + "tidal.exe").c_str(), 0755);
  std::string error;
  ASSERT_TRUE(InstallActions::launchGame(folder.c_str(), "ID=p1  key=2 PORT=9", &error)) << error;
  for (int i = 0; i < 500 && !test::fileExists(folder + "args"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ("[ID=p1]\n[key=2]\n[PORT=9]\n", test::readFile(folder + "args"));
}

TEST(InstallActions, LaunchRefusesACommandThatDoesNotFitItsField) {
  TempDir dir;
  const std::string folder = dir.path() + "/";
  test::writeFile(folder + "tidal.exe", "#!/bin/sh\ntouch ran\n");
  chmod((folder + "tidal.exe").c_str(), 0755);
  const std::string tail(InstallActions::kPathField - folder.size(), 'x');
  std::string error;
  EXPECT_FALSE(InstallActions::launchGame(folder.c_str(), tail.c_str(), &error));
  EXPECT_NE(std::string::npos, error.find("longer than 259 bytes")) << error;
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
