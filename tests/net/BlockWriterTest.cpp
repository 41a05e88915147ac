#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "net/BlockWriter.h"
#include "net/Sha256.h"
#include "platform/fs/ScopedFd.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

// An empty file in a folder of its own, open for reading and writing.
struct NewFile {
  test::TempDir dir;
  const std::string path = dir / "file";
  ScopedFd fd{open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
};

TEST(BlockWriter, BlocksLandAtTheirOffsetsWhileTheCallerGoesOn) {
  NewFile file;
  ASSERT_TRUE(file.fd.valid());
  // Pieces of 7 bytes: a block whose length is no multiple of them ends with a short one.
  const std::string data = test::patternBytes(3 * 100 + 33, 5);
  std::string first = data.substr(0, 100), second = data.substr(100, 100),
              third = data.substr(200, 133);
  int afterBlocks = 0;
  {
    BlockWriter writer(file.fd.get(), 7, nullptr, [&](uint64_t, size_t) { ++afterBlocks; });
    ASSERT_TRUE(writer.write(first.data(), first.size(), 0));
    // The second block goes out only once the first is written, so the first's bytes may be
    // reused from here on.
    ASSERT_TRUE(writer.write(second.data(), second.size(), 100));
    first.assign(first.size(), 'x');
    ASSERT_TRUE(writer.write(third.data(), third.size(), 200));
    EXPECT_TRUE(writer.wait());
    EXPECT_EQ(3, afterBlocks);
  }
  EXPECT_EQ(data, test::readFile(file.path));
}

// The digest sees the file's bytes in file order, the caller's buffers being reused between
// blocks as the engine does.
TEST(BlockWriter, DigestCoversTheBlocksInOrder) {
  NewFile file;
  ASSERT_TRUE(file.fd.valid());
  const std::string data = test::patternBytes(5 * 64 + 9, 3);
  std::string buffers[2];
  Sha256 sum;
  {
    BlockWriter writer(file.fd.get(), 16, &sum, [](uint64_t, size_t) {});
    for (size_t offset = 0, turn = 0; offset < data.size(); offset += 64, turn ^= 1) {
      buffers[turn] = data.substr(offset, 64);
      ASSERT_TRUE(writer.write(buffers[turn].data(), buffers[turn].size(), offset));
    }
    ASSERT_TRUE(writer.wait());
  }
  Sha256::Digest written{}, expected{};
  ASSERT_TRUE(sum.finish(&written));
  ASSERT_TRUE(Sha256::ofFile(file.path, &expected));
  EXPECT_EQ(Sha256::toHex(expected), Sha256::toHex(written));
  EXPECT_EQ(data, test::readFile(file.path));
}

TEST(BlockWriter, AFailedWriteRefusesWhatFollows) {
  test::TempDir dir;
  const std::string path = dir / "file";
  test::writeFile(path, "");
  ScopedFd readOnly(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(readOnly.valid());
  const std::string block(64, 'b');
  int afterBlocks = 0;
  BlockWriter writer(readOnly.get(), 16, nullptr, [&](uint64_t, size_t) { ++afterBlocks; });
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
