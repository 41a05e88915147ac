// Nothing an archive holds, and no link already in the destination, puts a file outside the
// destination folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "net/unzip/UnzipToFolder.h"
#include "tests/net/UnzipFixture.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

using test::UnzipItem;

// The Unix mode sits in the high 16 bits of the external attributes: 0100644 is a regular file,
// 0120777 a symbolic link.
const uint32_t kUnixFile = 0100644u << 16;
const uint32_t kUnixLink = 0120777u << 16;

class UnzipConfinementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // The destination sits two levels down, so that a write one or two levels too high
    // still lands inside the temporary folder, where the test can see it.
    dest_ = dir_ / "top/dest";
    outside_ = dir_ / "outside";
    archive_ = zips_ / "a.zip";
    ASSERT_EQ(0, mkdir((dir_ / "top").c_str(), 0755));
    ASSERT_EQ(0, mkdir(dest_.c_str(), 0755));
    ASSERT_EQ(0, mkdir(outside_.c_str(), 0755));
  }

  // Clears items_ first, so that it holds only this extraction's callback calls, in the order
  // collectItem received them.
  int unzip() {
    items_.clear();
    return UnzipToFolder(archive_.c_str(), dest_.c_str(), &items_, test::collectItem);
  }

  test::TempDir dir_, zips_;
  std::string dest_, outside_, archive_;
  std::vector<UnzipItem> items_;
};

TEST_F(UnzipConfinementTest, EscapingNamesAreCleanedOrRefused) {
  struct Case {
    std::string stored;
    int code;
    std::string reported;  // the cleaned name
  };
  // Each stored name is cleaned to a relative name or refused. As traced by these cases, drive
  // letters, leading slashes and ".." steps are dropped and a backslash counts as a separator, so
  // "C:\\win\\x" becomes "win/x". A name that cleans to nothing or ends in ".." is refused.
  const Case cases[] = {
      {"../evil", 0, "evil"},
      {"a/../../evil2", 0, "evil2"},
      {"..//etc/passwd", 0, "etc/passwd"},
      {"/abs/x", 0, "abs/x"},
      {"C:\\win\\x", 0, "win/x"},
      {"..\\up", 0, "up"},
      {"x/../y", 0, "y"},
      {"a/b/../c", 0, "c"},
      {"a/..", kUnzipCannotCreate, "a/.."},
      {"..", kUnzipCannotCreate, ".."},
      {"../", kUnzipCannotCreate, ""},
      {"nameXhidden", kUnzipCannotCreate, "name"},  // X becomes a NUL below
      {"ok", 0, "ok"},
      {"/", kUnzipCannotCreate, ""},
  };
  std::vector<test::CraftedEntry> entries;
  std::vector<UnzipItem> expected;
  std::set<std::string> tree = {"top/", "top/dest/", "outside/"};
  // 14 entries: every callback call reports this total.
  const int count = static_cast<int>(sizeof cases / sizeof cases[0]);
  for (const Case& c : cases) {
    entries.push_back({c.stored, 3, kUnixFile, "stored as " + c.stored});
    // The index is the vector's size before the push, so expected indexes run 0 to 13 in archive
    // order.
    expected.push_back({c.code, count, static_cast<int>(expected.size()), c.reported});
    if (c.code == 0) {
      tree.insert("top/dest/" + c.reported);
      // Adds each parent folder with a trailing "/", the form treeBelow reports, so "etc/passwd"
      // also adds "top/dest/etc/".
      for (size_t slash = c.reported.find('/'); slash != std::string::npos;
           slash = c.reported.find('/', slash + 1)) {
        tree.insert("top/dest/" + c.reported.substr(0, slash + 1));
      }
    }
  }
  ASSERT_TRUE(test::craftZip(archive_, entries));
  // Python cuts names at a NUL, so the NUL goes into the bytes afterwards.
  std::string bytes = test::readFile(archive_);
  // The search restarts at the patched spot, which no longer matches once its fifth byte is NUL,
  // so every copy of the name is patched.
  for (size_t at = bytes.find("nameXhidden"); at != std::string::npos;
       at = bytes.find("nameXhidden", at)) {
    bytes[at + 4] = '\0';
  }
  test::writeFile(archive_, bytes);

  // Some entries are refused, so the whole call reports kUnzipCannotCreate, yet the other entries
  // are still written.
  EXPECT_EQ(kUnzipCannotCreate, unzip());
  EXPECT_EQ(expected, items_);
  // Checking the whole temporary folder shows that nothing landed in "top" or "outside".
  EXPECT_EQ(tree, test::treeBelow(dir_.path()));
  for (const Case& c : cases) {
    if (c.code == 0) {
      EXPECT_EQ("stored as " + c.stored, test::readFile(dest_ + "/" + c.reported)) << c.stored;
    }
  }
}

TEST_F(UnzipConfinementTest, LinkEntryFromZipIsNotCreated) {
  test::TempDir src;
  // The link's target does not exist yet; "-y" makes zip store the link itself rather than what it
  // points to.
  ASSERT_EQ(0, symlink((outside_ + "/target").c_str(), (src / "link").c_str()));
  test::writeFile(src / "plain", "plain");
  test::RunResult run = test::runIn(src.path(), {"zip", "-q", "-y", archive_, "link", "plain"});
  ASSERT_EQ(0, run.exitStatus) << run.err;

  EXPECT_EQ(0, unzip());
  // The link entry is reported as refused, though the call as a whole returns 0.
  const std::vector<UnzipItem> expected = {{kUnzipCannotCreate, 2, 0, "link"}, {0, 2, 1, "plain"}};
  EXPECT_EQ(expected, items_);
  EXPECT_EQ((std::set<std::string>{"plain"}), test::treeBelow(dest_));
  EXPECT_FALSE(test::fileExists(outside_ + "/target"));
}

TEST_F(UnzipConfinementTest, LinkEntryCannotRedirectALaterItem) {
  // "d" is a link entry whose data is the outside folder's path; "d/x" would go through it if that
  // link were made.
  ASSERT_TRUE(test::craftZip(
      archive_, {{"d", 3, kUnixLink, outside_}, {"d/x", 3, kUnixFile, "through the link?"}}));

  EXPECT_EQ(0, unzip());
  const std::vector<UnzipItem> expected = {{kUnzipCannotCreate, 2, 0, "d"}, {0, 2, 1, "d/x"}};
  EXPECT_EQ(expected, items_);
  // "d" must be a real folder holding "x", not a link.
  EXPECT_EQ((std::set<std::string>{"d/", "d/x"}), test::treeBelow(dest_));
  EXPECT_TRUE(test::treeBelow(outside_).empty());
}

TEST_F(UnzipConfinementTest, LinksAlreadyInTheDestinationAreNotFollowed) {
  test::writeFile(outside_ + "/file", "keep");
  ASSERT_EQ(0, mkdir((outside_ + "/dir").c_str(), 0755));
  // Three links: to a file outside, to a folder outside, and to an outside path that does not
  // exist.
  ASSERT_EQ(0, symlink((outside_ + "/file").c_str(), (dest_ + "/victim").c_str()));
  ASSERT_EQ(0, symlink((outside_ + "/dir").c_str(), (dest_ + "/sub").c_str()));
  ASSERT_EQ(0, symlink((outside_ + "/new").c_str(), (dest_ + "/dangling").c_str()));
  test::TempDir src;
  test::writeFile(src / "victim", "overwritten");
  ASSERT_EQ(0, mkdir((src / "sub").c_str(), 0755));
  test::writeFile(src / "sub/x", "planted");
  test::writeFile(src / "dangling", "created");
  test::RunResult run =
      test::runIn(src.path(), {"zip", "-q", archive_, "victim", "sub/x", "dangling"});
  ASSERT_EQ(0, run.exitStatus) << run.err;

  EXPECT_EQ(kUnzipCannotCreate, unzip());
  const std::vector<UnzipItem> expected = {{kUnzipCannotCreate, 3, 0, "victim"},
                                           {kUnzipCannotCreate, 3, 1, "sub/x"},
                                           {kUnzipCannotCreate, 3, 2, "dangling"}};
  EXPECT_EQ(expected, items_);
  // Outside is unchanged: no "new" file and no "dir/x".
  EXPECT_EQ((std::set<std::string>{"file", "dir/"}), test::treeBelow(outside_));
  EXPECT_EQ("keep", test::readFile(outside_ + "/file"));
  // The links themselves stay in place, and no file replaces them.
  EXPECT_EQ((std::set<std::string>{"victim@", "sub@", "dangling@"}), test::treeBelow(dest_));
}

TEST_F(UnzipConfinementTest, HardLinksInTheDestinationAreReplacedNotWrittenThrough) {
  test::writeFile(outside_ + "/file", "keep");
  // The hard link shares the outside file's inode, so writing into it would change "keep"; a new
  // file must replace the name instead.
  ASSERT_EQ(0, link((outside_ + "/file").c_str(), (dest_ + "/victim").c_str()));
  test::TempDir src;
  test::writeFile(src / "victim", "new");
  test::RunResult run = test::runIn(src.path(), {"zip", "-q", archive_, "victim"});
  ASSERT_EQ(0, run.exitStatus) << run.err;

  EXPECT_EQ(0, unzip());
  EXPECT_EQ("new", test::readFile(dest_ + "/victim"));
  EXPECT_EQ("keep", test::readFile(outside_ + "/file"));
}

}  // namespace
}  // namespace zid
