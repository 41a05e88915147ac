#include "net/BlockWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/fs/ScopedFd.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

TEST(BlockWriter, BlocksLandAtTheirOffsetsWhileTheCallerGoesOn) {
  test::TempDir dir;
  const std::string path = dir / "file";
  ScopedFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd.valid());
  // Pieces of 7 bytes: a block whose length is no multiple of them ends with a short one.
  const std::string data = test::patternBytes(3 * 100 + 33, 5);
  std::string first = data.substr(0, 100), second = data.substr(100, 100),
              third = data.substr(200, 133);
  int afterBlocks = 0;
  {
    BlockWriter writer(fd.get(), 7, [&] { ++afterBlocks; });
    ASSERT_TRUE(writer.write(first.data(), first.size(), 0));
    // The second block goes out only once the first is written, so the first's bytes may be
    // reused from here on.
    ASSERT_TRUE(writer.write(second.data(), second.size(), 100));
    first.assign(first.size(), 'x');
    ASSERT_TRUE(writer.write(third.data(), third.size(), 200));
    EXPECT_TRUE(writer.wait());
    EXPECT_EQ(3, afterBlocks);
  }
  EXPECT_EQ(data, test::readFile(path));
}

TEST(BlockWriter, AFailedWriteRefusesWhatFollows) {
  test::TempDir dir;
  const std::string path = dir / "file";
  test::writeFile(path, "");
  ScopedFd readOnly(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(readOnly.valid());
  const std::string block(64, 'b');
  int afterBlocks = 0;
  BlockWriter writer(readOnly.get(), 16, [&] { ++afterBlocks; });
  // Handed over before the failure is known.
  EXPECT_TRUE(writer.write(block.data(), block.size(), 0));
  EXPECT_FALSE(writer.wait());
  EXPECT_FALSE(writer.write(block.data(), block.size(), 64));
  EXPECT_FALSE(writer.wait());
  // The stamp goes back after the failed block too; the refused one was never written.
  EXPECT_EQ(1, afterBlocks);
  EXPECT_EQ("", test::readFile(path));
}

}  // namespace
}  // namespace zid
