#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "platform/resources/ExecutableFile.h"
#include "platform/resources/PackWriter.h"
#include "platform/resources/ResourcePack.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

using test::TempDir;

// The test binary itself is a real program to pack: the pack tools never care what it does.
std::string ownProgram() {
  ExecutableFile self;
  std::string error;
  EXPECT_TRUE(self.load("/proc/self/exe", &error)) << error;
  return self.program();
}

const ResourcePack::Entries kEntries = {
    {"CONFIG/151", "http://127.0.0.1:1/ConfigServer/AppConfig?channel=x&platform=1"},
    {"CONFIG/153", "\xE6\xBD\xAE\xE6\xB1\x90\r\n"},
    {"CONFIG/155", ""},
    {"IMAGE/105.png", std::string("\x89PNG\r\n\x1a\n\0\x01\x02", 11)},
};

TEST(ResourcePack, WrittenPackReadsBackAndProgramBytesStayIntact) {
  TempDir dir;
  const std::string program = ownProgram();
  std::string error;
  ASSERT_TRUE(PackWriter::write(program, kEntries, dir / "packed", &error)) << error;

  struct stat st;
  ASSERT_EQ(0, stat((dir / "packed").c_str(), &st));
  EXPECT_EQ(0755u, st.st_mode & 0777);

  ResourcePack pack;
  ASSERT_TRUE(pack.open(dir / "packed", &error)) << error;
  EXPECT_EQ(kEntries, pack.entries());
  std::string bytes;
  EXPECT_TRUE(pack.config(153, &bytes));
  EXPECT_EQ("\xE6\xBD\xAE\xE6\xB1\x90\r\n", bytes);
  EXPECT_TRUE(pack.image(105, &bytes));
  EXPECT_EQ(11u, bytes.size());
  EXPECT_FALSE(pack.config(152, &bytes));

  // Packing a packed program replaces its pack instead of stacking a second one.
  ExecutableFile packed;
  ASSERT_TRUE(packed.load(dir / "packed", &error)) << error;
  EXPECT_TRUE(packed.hasPack());
  EXPECT_EQ(program, packed.program());
  ResourcePack::Entries changed = packed.pack().entries();
  changed["CONFIG/155"] = "1";
  ASSERT_TRUE(PackWriter::write(packed.program(), changed, dir / "again", &error)) << error;
  ASSERT_TRUE(pack.open(dir / "again", &error)) << error;
  EXPECT_EQ(changed, pack.entries());
  ASSERT_TRUE(packed.load(dir / "again", &error));
  EXPECT_EQ(program, packed.program());
}

TEST(ResourcePack, FilesWithoutAPackOrWithADamagedOneReadAsNoPack) {
  TempDir dir;
  std::string error;
  ResourcePack pack;
  EXPECT_FALSE(pack.open(dir / "missing", &error));
  EXPECT_FALSE(pack.open("/proc/self/exe", &error));  // the test binary carries none
  EXPECT_TRUE(pack.entries().empty());

  ASSERT_TRUE(PackWriter::write(ownProgram(), {{"CONFIG/152", std::string(4000, 'x')}},
                                dir / "packed", &error));
  std::string bytes = test::readFile(dir / "packed");
  // Flip one byte of the stored data: the CRC check must refuse the entry.
  size_t local = bytes.rfind("CONFIG/152", bytes.size() - 60);
  ASSERT_NE(std::string::npos, local);
  bytes[local + 12] ^= 0x55;
  test::writeFile(dir / "damaged", bytes);
  EXPECT_FALSE(pack.open(dir / "damaged", &error));
  EXPECT_TRUE(pack.entries().empty());
}

TEST(ExecutableFile, RefusesWhatIsNotAProgramOfOurs) {
  TempDir dir;
  const std::string program = ownProgram();
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"text", "#!/bin/sh\necho hello\n"},
      {"empty", ""},
      {"truncated", program.substr(0, program.size() / 2)},
      {"junk-after-program", program + "not a zip archive at all"},
  };
  for (const Case& c : cases) {
    test::writeFile(dir / c.name, c.bytes);
    ExecutableFile file;
    std::string error;
    EXPECT_FALSE(file.load(dir / c.name, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  ExecutableFile plain;
  std::string error;
  test::writeFile(dir / "plain", program);
  ASSERT_TRUE(plain.load(dir / "plain", &error)) << error;
  EXPECT_FALSE(plain.hasPack());
}

TEST(PackWriter, AFailedWriteLeavesNothingBehind) {
  TempDir dir;
  std::string error;
  // The target is a folder: the rename fails after all the data was written.
  ASSERT_EQ(0, mkdir((dir / "taken").c_str(), 0755));
  EXPECT_FALSE(PackWriter::write(ownProgram(), kEntries, dir / "taken", &error));
  EXPECT_FALSE(error.empty());
  // Written whole, but past what the program's reader takes for one entry.
  std::string huge(ResourcePack::kMaxEntryBytes + 1, 'x');
  EXPECT_FALSE(PackWriter::write(ownProgram(), {{"IMAGE/105.png", huge}}, dir / "huge", &error));
  EXPECT_NE(std::string::npos, error.find("IMAGE/105.png")) << error;
  if (geteuid() != 0) {
    ASSERT_EQ(0, mkdir((dir / "ro").c_str(), 0555));
    EXPECT_FALSE(PackWriter::write(ownProgram(), kEntries, dir / "ro/out", &error));
  }
  std::vector<std::string> left;
  DIR* folder = opendir(dir.path().c_str());
  ASSERT_NE(nullptr, folder);
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "taken" && name != "ro") left.push_back(name);
  }
  closedir(folder);
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
}  // namespace zid
