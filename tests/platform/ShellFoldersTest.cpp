/*
 * Tests ShellFolders against a temporary home and a lookup function over a map that stands in for
 * the environment, so each case sets exactly the variables it names. One table checks how the
 * desktop is read from XDG_DESKTOP_DIR lines in user-dirs.dirs: quoting and escapes, $HOME
 * expansion, the last valid line winning, and values the rules reject falling back to
 * HOME/Desktop. A second table varies HOME, XDG_CONFIG_HOME and XDG_DATA_HOME and checks
 * programFiles, desktop and programs together, including failure without a usable HOME. A snapshot
 * taken before and after shows that none of these lookups creates anything on disk.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "platform/shell/ShellFolders.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

// A temp folder with a home inside it, and an environment that the test fills in.
class ShellFoldersTest : public ::testing::Test {
 protected:
  // home/.config and cfg exist so user-dirs.dirs files can be written into both; no "missing"
  // folder is made, because some cases rely on it being absent.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    temp_ = dir_.path();
    home_ = temp_ + "/home";
    std::filesystem::create_directories(home_ + "/.config");
    std::filesystem::create_directories(temp_ + "/cfg");
  }

  // "~" at the start stands for the test's home, "@" for its temp folder.
  std::string expand(const char* text) const {
    // Only a leading marker is replaced: "~" alone becomes the home, "~/x" becomes home plus "/x",
    // and other text is returned unchanged.
    std::string s = text;
    if (!s.empty() && s[0] == '~') return home_ + s.substr(1);
    if (!s.empty() && s[0] == '@') return temp_ + s.substr(1);
    return s;
  }

  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before the next lookup reads it.
  void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  // Unset variables are absent from |env_|.
  ShellFolders folders() {
    // The returned pointer points into env_'s own string and stays valid only while that entry is
    // left alone; each case refills env_ before building a new ShellFolders.
    return ShellFolders([this](const char* name) -> const char* {
      auto it = env_.find(name);
      return it == env_.end() ? nullptr : it->second.c_str();
    });
  }

  // Records every file and folder beneath, used as a before-and-after snapshot.
  std::set<std::string> everythingUnder(const std::string& folder) {
    std::set<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      paths.insert(entry.path().string());
    }
    return paths;
  }

  test::TempDir dir_;
  std::string temp_;
  std::string home_;
  std::map<std::string, std::string> env_;
};

TEST_F(ShellFoldersTest, DesktopComesFromAValidUserDirsLineElseHomeDesktop) {
  struct Case {
    const char* userDirs;  // null: no file
    const char* desktop;
  };
  // A trailing slash is dropped, escaped quotes are unescaped, and a later invalid line does not
  // override an earlier valid one; a value must be absolute or start with "$HOME/", so "$HOME"
  // alone, "$HOMEX", other variables, empty, unquoted or unterminated values all fall back.
  const Case cases[] = {
      {nullptr, "~/Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "~/Schreibtisch"},
      {"XDG_DESKTOP_DIR=\"/data/桌面\"\n", "/data/桌面"},
      {"# XDG_DESKTOP_DIR=\"$HOME/commented\"\n"
       "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
       "\n"
       "  XDG_DESKTOP_DIR = \"$HOME/桌面\"  # trailing words\n",
       "~/桌面"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desk/\"\n", "~/Desk"},
      {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"\n", "~/My \"Desk\""},
      {"XDG_DESKTOP_DIR=\"$HOME/first\"\nXDG_DESKTOP_DIR=\"$HOME/second\"\n", "~/second"},
      {"XDG_DESKTOP_DIR=\"$HOME/valid\"\nXDG_DESKTOP_DIR=\"relative\"\n", "~/valid"},
      // Values the file's rules do not allow, and lines that only look like the key.
      {"XDG_DESKTOP_DIR=\"Desktop2\"\n", "~/Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOME\"\n", "~/Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOMEX/d\"\n", "~/Desktop"},
      {"XDG_DESKTOP_DIR=\"$XDG_DATA_HOME/d\"\n", "~/Desktop"},
      {"XDG_DESKTOP_DIR=\"\"\n", "~/Desktop"},
      {"XDG_DESKTOP_DIR=$HOME/unquoted\n", "~/Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOME/unterminated\n", "~/Desktop"},
      {"XDG_DESKTOP_DIRX=\"/x\"\nMY_XDG_DESKTOP_DIR=\"/y\"\n", "~/Desktop"},
  };
  env_["HOME"] = home_;
  const std::string file = home_ + "/.config/user-dirs.dirs";
  for (const Case& c : cases) {
    // Removed on each round so a case with no text really has no file, not the previous case's.
    std::filesystem::remove(file);
    if (c.userDirs != nullptr) writeFile(file, c.userDirs);
    std::string desktop;
    ASSERT_TRUE(folders().desktop(&desktop));
    EXPECT_EQ(expand(c.desktop), desktop) << (c.userDirs ? c.userDirs : "(no file)");
  }
}

TEST_F(ShellFoldersTest, FoldersFollowHomeAndTheXdgVariables) {
  struct Case {
    const char* home;  // null: unset; the XDG variables too
    const char* configHome;
    const char* dataHome;
    const char* programFiles;  // null: the call fails
    const char* desktop;
    const char* programs;
  };
  // A trailing slash on HOME or an XDG variable gives no doubled slash; XDG_CONFIG_HOME pointing
  // at a missing folder yields HOME/Desktop rather than HOME/.config's entry; unset or empty HOME
  // fails all three queries even with both XDG variables set.
  const Case cases[] = {
      {"~", nullptr, nullptr, "~/Games", "~/HomeDesk", "~/.local/share/applications"},
      {"~/", nullptr, nullptr, "~/Games", "~/HomeDesk", "~/.local/share/applications"},
      {"~", "@/cfg", "@/data", "~/Games", "~/CfgDesk", "@/data/applications"},
      {"~", "@/cfg/", "@/data/", "~/Games", "~/CfgDesk", "@/data/applications"},
      // Empty or relative XDG variables are ignored.
      {"~", "", "", "~/Games", "~/HomeDesk", "~/.local/share/applications"},
      {"~", "cfg", "data", "~/Games", "~/HomeDesk", "~/.local/share/applications"},
      {"~", "@/missing", nullptr, "~/Games", "~/Desktop", "~/.local/share/applications"},
      {"/", "@/missing", nullptr, "/Games", "/Desktop", "/.local/share/applications"},
      {nullptr, "@/cfg", "@/data", nullptr, nullptr, nullptr},
      {"", "@/cfg", "@/data", nullptr, nullptr, nullptr},
  };
  // Two different names show which config folder was read: HomeDesk from HOME/.config, CfgDesk
  // from XDG_CONFIG_HOME.
  writeFile(home_ + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/HomeDesk\"\n");
  writeFile(temp_ + "/cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/CfgDesk\"\n");
  const std::set<std::string> before = everythingUnder(temp_);
  for (const Case& c : cases) {
    env_.clear();
    if (c.home != nullptr) env_["HOME"] = expand(c.home);
    if (c.configHome != nullptr) env_["XDG_CONFIG_HOME"] = expand(c.configHome);
    if (c.dataHome != nullptr) env_["XDG_DATA_HOME"] = expand(c.dataHome);
    const ShellFolders shell = folders();
    struct Query {
      // A pointer to a const member function lets one loop run all three queries against the same
      // case.
      bool (ShellFolders::*call)(std::string*) const;
      const char* expected;
    };
    const Query queries[] = {{&ShellFolders::programFiles, c.programFiles},
                             {&ShellFolders::desktop, c.desktop},
                             {&ShellFolders::programs, c.programs}};
    for (const Query& q : queries) {
      // Seeded with a marker so a call that reports success without writing would fail the
      // comparison.
      std::string path = "unchanged";
      const bool found = (shell.*q.call)(&path);
      SCOPED_TRACE(std::string("HOME=") + (c.home ? c.home : "(unset)") + " expected " +
                   (q.expected ? q.expected : "(none)"));
      EXPECT_EQ(q.expected != nullptr, found);
      if (q.expected != nullptr) {
        EXPECT_EQ(expand(q.expected), path);
      }
    }
  }
  EXPECT_EQ(before, everythingUnder(temp_)) << "looking folders up must not create them";
}

}  // namespace
}  // namespace zid
