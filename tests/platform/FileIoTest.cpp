/*
 * Checks the file helpers against a real temporary folder: ScopedFd's ownership of one descriptor
 * through moves, release, reset and close; FileIo's whole-file read with its size limit;
 * positioned writes and time stamps; and the system Clock. Results are checked with plain POSIX
 * calls (fcntl, lseek, fstat), so each assertion does not depend on the helper it tests.
 */
#include "platform/fs/FileIo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "platform/clock/Clock.h"
#include "platform/fs/ScopedFd.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

// F_GETFD fails on a descriptor number that is not open, which shows whether a close has already
// happened.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(ScopedFd, ClosesOnceWhateverPathOwnershipTakes) {
  test::TempDir dir;
  const std::string path = dir / "f";
  int raw = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  {
    ScopedFd first(raw);
    ScopedFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);
    ScopedFd third;
    third = std::move(second);
    // first and second were emptied by the moves, so third is the only owner and the close at the
    // end of this block must come from it.
    EXPECT_TRUE(isOpen(raw));
  }
  EXPECT_FALSE(isOpen(raw));

  ScopedFd kept(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const int released = kept.release();
  EXPECT_FALSE(kept.valid());
  EXPECT_TRUE(isOpen(released));
  // After release the object no longer closes the descriptor; reset gives it back so that close()
  // can be checked to close it.
  kept.reset(released);
  EXPECT_TRUE(kept.close());
  EXPECT_FALSE(isOpen(released));
  EXPECT_TRUE(kept.close()) << "closing nothing is no failure";
}

TEST(FileIo, ReadWholeTakesRegularFilesWithinTheLimitOnly) {
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(FileIo::replaceWhole(dir / "text", "0123456789", 0644, &error)) << error;
  ASSERT_TRUE(FileIo::replaceWhole(dir / "empty", "", 0644, &error)) << error;
  // The limit is inclusive: a 10-byte file reads with a limit of 10 and fails with 9, and an empty
  // file reads with a limit of 0. A missing path and a folder both fail.
  struct Case {
    std::string path;
    size_t limit;
    bool ok;
    std::string bytes;
  } cases[] = {
      {dir / "text", FileIo::kDefaultReadLimit, true, "0123456789"},
      {dir / "text", 10, true, "0123456789"},
      {dir / "text", 9, false, ""},
      {dir / "empty", 0, true, ""},
      {dir / "missing", FileIo::kDefaultReadLimit, false, ""},
      {dir.path(), FileIo::kDefaultReadLimit, false, ""},
  };
  for (const Case& c : cases) {
    std::string bytes;
    EXPECT_EQ(FileIo::readWhole(c.path, &bytes, c.limit), c.ok) << c.path << " " << c.limit;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

TEST(FileIo, WriteAllAtLeavesThePositionAndSetTimesStamps) {
  test::TempDir dir;
  ScopedFd fd(open((dir / "f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd.valid());
  ASSERT_TRUE(FileIo::writeAll(fd.get(), "abc", 3));
  // Writing "XY" at offset 5 past the 3-byte end leaves two zero bytes at offsets 3 and 4, which
  // the final read sees as "abc\0\0XY".
  ASSERT_TRUE(FileIo::writeAllAt(fd.get(), "XY", 2, 5));
  // The positioned write must not move the file offset, which stays at 3 after the first write.
  EXPECT_EQ(lseek(fd.get(), 0, SEEK_CUR), 3);

  ASSERT_TRUE(FileIo::setTimes(fd.get(), 1000000000, 1200000000));
  struct stat st;
  ASSERT_EQ(fstat(fd.get(), &st), 0);
  EXPECT_EQ(st.st_atime, 1000000000);
  EXPECT_EQ(st.st_mtime, 1200000000);
  // Only the modification time changes here; the access time of 1000000000 set above must survive.
  ASSERT_TRUE(FileIo::setModified(fd.get(), 1300000000));
  ASSERT_EQ(fstat(fd.get(), &st), 0);
  EXPECT_EQ(st.st_atime, 1000000000) << "setModified keeps the access time";
  EXPECT_EQ(st.st_mtime, 1300000000);
  ASSERT_TRUE(fd.close());

  std::string bytes;
  ASSERT_TRUE(FileIo::readWhole(dir / "f", &bytes));
  EXPECT_EQ(bytes, std::string("abc\0\0XY", 7));
}

TEST(Clock, MonotonicNeverGoesBackAndWallIsToday) {
  const Clock& clock = Clock::system();
  uint64_t last = clock.monotonicNs();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t now = clock.monotonicNs();
    ASSERT_GE(now, last);
    last = now;
  }
  const WallTime wall = clock.wallNow();
  EXPECT_GT(wall.seconds, 1700000000);  // after 2023: the clock is read, not left at zero
  EXPECT_GE(wall.microseconds, 0);
  EXPECT_LT(wall.microseconds, 1000000);
  EXPECT_NEAR(static_cast<double>(clock.wallSeconds()), static_cast<double>(time(nullptr)), 2);
}

}  // namespace
}  // namespace zid
