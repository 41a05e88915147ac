/*
 * Tests how the install folder is picked at startup and when it is recorded in the registry store.
 * The fixture gives each test its own registry under a temporary folder and a shell whose HOME
 * lookup reads home_ at each call. installFolderAtStartup returns the folder remembered under the
 * display name, or a default under HOME's Games folder, and fills installDir only in the first
 * case. rememberInstallFolder records installDir only when that folder exists afterwards as a
 * directory, and on failure removes any earlier record, so the next start offers the default
 * again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/InstallFolder.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

class InstallFolderTest : public testing::Test {
 protected:
  // The lambda captures this rather than home_'s value, so a test that sets home_ to nullptr after
  // construction makes HOME look unset.
  InstallFolderTest()
      : registry_(dir_ / "registry"), shell_([this](const char* name) {
          return std::string(name) == "HOME" && home_ ? home_ : nullptr;
        }) {
    settings_.displayName.assign("\xE6\xBD\xAE\xE6\xB1\x90\xE6\x94\xB6\xE8\x8E\xB7");
    settings_.folderName.assign("tidalharvests");
  }

  // The value is named by the display name, so only this game's entry under the shared key counts;
  // createKey must succeed even when the key already exists, as rows call this repeatedly.
  void remember(const std::string& folder) {
    ASSERT_EQ(RegResult::kOk, registry_.createKey(kInstallRegistryKey));
    ASSERT_EQ(RegResult::kOk,
              registry_.writeValue(kInstallRegistryKey, settings_.displayName.str(), folder));
  }

  test::TempDir dir_;
  const char* home_ = "/home/player";
  RegistryStore registry_;
  ShellFolders shell_;
  AppSettings settings_;
};

TEST_F(InstallFolderTest, WithoutARememberedFolderOffersOneUnderProgramFiles) {
  EXPECT_EQ("/home/player/Games/tidalharvests/",
            installFolderAtStartup(settings_, registry_, shell_));
  EXPECT_TRUE(settings_.installDir.empty());  // set only when the installation starts
}

TEST_F(InstallFolderTest, ARememberedFolderIsShownUnchangedAndBecomesTheInstallFolder) {
  remember("/data/\xE6\xB8\xB8\xE6\x88\x8F/tidalharvests/");
  EXPECT_EQ("/data/\xE6\xB8\xB8\xE6\x88\x8F/tidalharvests/",
            installFolderAtStartup(settings_, registry_, shell_));
  EXPECT_STREQ("/data/\xE6\xB8\xB8\xE6\x88\x8F/tidalharvests/", settings_.installDir.c_str());
}

TEST_F(InstallFolderTest, AnEmptyValueOrAnotherGamesValueFallsBackToTheDefault) {
  remember("");
  EXPECT_EQ("/home/player/Games/tidalharvests/",
            installFolderAtStartup(settings_, registry_, shell_));
  // The game's own value is still empty here, so a neighbouring entry under the same key is not
  // taken as a fallback.
  ASSERT_EQ(RegResult::kOk, registry_.writeValue(kInstallRegistryKey, "Other game", "/x/"));
  EXPECT_EQ("/home/player/Games/tidalharvests/",
            installFolderAtStartup(settings_, registry_, shell_));
}

TEST_F(InstallFolderTest, ARememberedFolderLongerThanItsFieldCountsAsNotRemembered) {
  // "/" + name + "/": the field holds 259 bytes of text.
  const auto folderOf = [](size_t bytes) { return "/" + std::string(bytes - 2, 'd') + "/"; };
  struct Case {
    std::string stored;
    std::string shown;
  };
  // Third row: 1 + 255 + 3 + 1 = 260 bytes with only 258 characters, so the limit counts bytes.
  const Case cases[] = {
      {folderOf(259), folderOf(259)},
      {folderOf(260), "/home/player/Games/tidalharvests/"},
      {"/" + std::string(255, 'd') + "\xE6\xBD\xAE/", "/home/player/Games/tidalharvests/"},
      {folderOf(1500), "/home/player/Games/tidalharvests/"},
  };
  for (const Case& c : cases) {
    remember(c.stored);
    // A fresh copy per row keeps an installDir accepted in one row from leaking into the next; the
    // registry value itself is simply overwritten by remember.
    AppSettings settings = settings_;
    EXPECT_EQ(c.shown, installFolderAtStartup(settings, registry_, shell_)) << c.stored.size();
    // A rejected value leaves installDir empty rather than filled with the default.
    EXPECT_EQ(c.shown == c.stored ? c.stored : "", settings.installDir.str()) << c.stored.size();
  }
}

TEST_F(InstallFolderTest, NoProgramFilesFolderOffersNothing) {
  home_ = nullptr;
  EXPECT_EQ("", installFolderAtStartup(settings_, registry_, shell_));
  remember("/srv/games/");  // a remembered folder still works without HOME
  EXPECT_EQ("/srv/games/", installFolderAtStartup(settings_, registry_, shell_));
}

// The folder is remembered once the installation may write in it, and only then: a folder that
// failed is not offered again at the next start, even when an earlier start remembered it.
struct Remembering {
  const char* name;
  const char* folder;   // below the test's folder; "file/..." lies under a regular file
  bool readOnlyParent;  // the folder's parent exists with mode 0500
  bool rememberedBefore;
  bool remembered;
};

class RememberingFolders : public InstallFolderTest,
                           public testing::WithParamInterface<Remembering> {};

TEST_P(RememberingFolders, OnlyAFolderThatWasMadeAndIsWritableIsRemembered) {
  const Remembering row = GetParam();
  // A root user may write anywhere: the read-only case means nothing then.
  if (row.readOnlyParent && geteuid() == 0) GTEST_SKIP() << "running as root";
  test::writeFile(dir_ / "file", "not a folder");
  ASSERT_EQ(0, mkdir((dir_ / "locked").c_str(), 0500));
  // For "file/tidal/" the parent is a regular file, so the folder cannot be made.
  const std::string folder = dir_ / row.folder;
  settings_.installDir.assign(folder);
  if (row.rememberedBefore) remember(folder);

  // In rows with rememberedBefore, a false result must also have removed the earlier value, as the
  // kNotFound check below shows.
  EXPECT_EQ(row.remembered, rememberInstallFolder(settings_, registry_));
  std::string stored;
  const RegResult read =
      registry_.readValue(kInstallRegistryKey, settings_.displayName.str(), &stored);
  if (row.remembered) {
    EXPECT_EQ(RegResult::kOk, read);
    EXPECT_EQ(folder, stored);
    struct stat st;
    // games/tidal/ did not exist beforehand, so a directory here means remembering created it.
    EXPECT_TRUE(stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  } else {
    EXPECT_EQ(RegResult::kNotFound, read) << stored;
    AppSettings next;
    next.displayName.assign(settings_.displayName.str());
    next.folderName.assign("tidalharvests");
    // A start after a failed remember falls back to the default under HOME.
    EXPECT_EQ("/home/player/Games/tidalharvests/", installFolderAtStartup(next, registry_, shell_));
  }
  chmod((dir_ / "locked").c_str(), 0700);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RememberingFolders,
    testing::Values(Remembering{"NewFolderIsMadeAndRemembered", "games/tidal/", false, false, true},
                    Remembering{"UnderAFile", "file/tidal/", false, false, false},
                    Remembering{"UnderAFileRememberedBefore", "file/tidal/", false, true, false},
                    Remembering{"InAReadOnlyFolder", "locked/tidal/", true, false, false},
                    Remembering{"AReadOnlyFolderItself", "locked/", true, true, false}),
    [](const testing::TestParamInfo<Remembering>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zid
