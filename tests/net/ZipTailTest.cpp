#include <gtest/gtest.h>

#include <string>

#include "net/unzip/ZipTail.h"
#include "tests/net/UnzipFixture.h"

namespace zid {
namespace {

// Where the central directory of the zip |bytes| begins: its first central record.
uint64_t firstCentralRecord(const std::string& bytes) {
  return bytes.find(std::string("PK\x01\x02", 4));
}

std::string little(uint64_t value, int size) {
  std::string out;
  for (int i = 0; i < size; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

class ZipTailTest : public testing::Test, protected test::ArchiveScratch {};

// Archives made by zip, plain, with a comment and behind other bytes: the directory is found
// from the last bytes alone, from 22 of them up.
TEST_F(ZipTailTest, FindsTheDirectoryOfRealArchives) {
  const std::string src = dir_ / "src";
  test::runIn(dir_.path(), {"mkdir", "-p", "src/a"});
  test::writeFile(src + "/a/one.txt", std::string(5000, 'x'));
  test::writeFile(src + "/two.txt", "two");
  ASSERT_EQ(0, test::runIn(src, {"zip", "-q", "-r", archive_, "a", "two.txt"}).exitStatus);
  const std::string plain = test::readFile(archive_);
  ASSERT_EQ(0,
            test::runIn(src, {"sh", "-c", "echo 'a comment' | zip -q -z " + archive_}).exitStatus);
  const std::string commented = test::readFile(archive_);
  const std::string prefixed = std::string(1000, 'p') + plain;
  struct Case {
    const char* name;
    const std::string* zip;
    uint64_t expected;
  } cases[] = {
      {"plain", &plain, firstCentralRecord(plain)},
      {"comment", &commented, firstCentralRecord(commented)},
      {"prefixed", &prefixed, firstCentralRecord(prefixed)},
  };
  for (const Case& c : cases) {
    for (size_t tail : {size_t{22} + 30, c.zip->size(), size_t{200}}) {
      if (tail > c.zip->size()) continue;
      uint64_t begin = 0;
      const bool found =
          ZipTail::directoryStart(c.zip->substr(c.zip->size() - tail), c.zip->size(), &begin);
      // The end record (and the comment) must be in the tail.
      if (tail == 52 && c.zip == &commented) continue;
      EXPECT_TRUE(found) << c.name << " " << tail;
      EXPECT_EQ(c.expected, begin) << c.name << " " << tail;
    }
  }
}

TEST(ZipTail, ReadsZip64RecordsAndRefusesWhatIsNoEnd) {
  // A directory of 100 bytes before a zip64 end record, its locator and an end record that
  // points to them.
  const std::string zip64End = std::string("PK\x06\x06", 4) + little(44, 8) + little(45, 2) +
                               little(45, 2) + little(0, 8) + little(1, 8) + little(1, 8) +
                               little(100, 8) + little(1000, 8);
  const std::string locator =
      std::string("PK\x06\x07", 4) + little(0, 4) + little(1100, 8) + little(1, 4);
  const std::string end = std::string("PK\x05\x06", 4) + little(0, 4) + little(0xFFFF, 2) +
                          little(0xFFFF, 2) + little(0xFFFFFFFFu, 4) + little(0xFFFFFFFFu, 4) +
                          little(0, 2);
  const std::string file = std::string(1100, 'd') + zip64End + locator + end;
  uint64_t begin = 0;
  ASSERT_TRUE(ZipTail::directoryStart(file.substr(900), file.size(), &begin));
  EXPECT_EQ(1000u, begin);

  const std::string noEnd(300, 'x');
  EXPECT_FALSE(ZipTail::directoryStart(noEnd, noEnd.size(), &begin));
  // An end record whose comment would run past the file's end is no end record.
  std::string cut = std::string(100, 'x') + end.substr(0, 20) + little(5, 2);
  EXPECT_FALSE(ZipTail::directoryStart(cut, cut.size(), &begin));
  // A directory said to be larger than what comes before it.
  const std::string plainEnd = std::string("PK\x05\x06", 4) + little(0, 4) + little(1, 2) +
                               little(1, 2) + little(5000, 4) + little(0, 4) + little(0, 2);
  const std::string tooBig = std::string(100, 'x') + plainEnd;
  EXPECT_FALSE(ZipTail::directoryStart(tooBig, tooBig.size(), &begin));
}

}  // namespace
}  // namespace zid
