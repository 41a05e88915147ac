/*
 * Checks that Directories::create makes each missing level of a path, returns true for a path that
 * already exists, and returns false when a level is a regular file or the path is empty.
 */
#include "platform/fs/Directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TempDir.h"

namespace zid {
namespace {

// Gives false both when stat fails (missing path) and when the entry exists but is not a
// directory.
bool isFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(Directories, CreatesEveryMissingLevelAndAcceptsExistingOnes) {
  test::TempDir dir;
  EXPECT_TRUE(Directories::create(dir / "a/b/c"));
  EXPECT_TRUE(isFolder(dir / "a/b/c"));
  EXPECT_TRUE(Directories::create(dir / "a/b/c"));
  // A doubled slash and a trailing slash must not count as an empty or extra level.
  EXPECT_TRUE(Directories::create(dir / "a//d/"));
  EXPECT_TRUE(isFolder(dir / "a/d"));
}

TEST(Directories, ALevelThatIsAFileFails) {
  test::TempDir dir;
  test::writeFile(dir / "file", "x");
  EXPECT_FALSE(Directories::create(dir / "file"));
  EXPECT_FALSE(Directories::create(dir / "file/sub"));
  EXPECT_FALSE(Directories::create(""));
}

}  // namespace
}  // namespace zid
