#include <dirent.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/resources/ExecutableFile.h"
#include "platform/resources/PackWriter.h"
#include "platform/resources/ResourcePack.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

using test::TempDir;

// The test binary itself is a real program to pack: the pack tools never care what it does.
ExecutableFile ownProgram() {
  ExecutableFile self;
  std::string error;
  EXPECT_TRUE(self.load("/proc/self/exe", &error)) << error;
  return self;
}

// |packed| is |program| but for the ELF header's section table fields, which now name the
// table that lists the pack.
void expectSameProgram(const std::string& program, const std::string& packed) {
  ASSERT_EQ(program.size(), packed.size());
  const size_t table = offsetof(Elf64_Ehdr, e_shoff), count = offsetof(Elf64_Ehdr, e_shnum);
  EXPECT_EQ(program.substr(0, table), packed.substr(0, table));
  EXPECT_EQ(program.substr(table + 8, count - table - 8),
            packed.substr(table + 8, count - table - 8));
  EXPECT_EQ(program.substr(count + 2), packed.substr(count + 2));
}

const ResourcePack::Entries kEntries = {
    {"CONFIG/151", "http://127.0.0.1:1/ConfigServer/AppConfig?channel=x&platform=1"},
    {"CONFIG/153", "\xE6\xBD\xAE\xE6\xB1\x90\r\n"},
    {"CONFIG/155", ""},
    {"IMAGE/105.png", std::string("\x89PNG\r\n\x1a\n\0\x01\x02", 11)},
};

TEST(ResourcePack, WrittenPackReadsBackAndProgramBytesStayIntact) {
  TempDir dir;
  const ExecutableFile self = ownProgram();
  const std::string& program = self.program();
  std::string error;
  ASSERT_TRUE(PackWriter::write(self, kEntries, dir / "packed", &error)) << error;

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
  expectSameProgram(program, packed.program());
  const std::string firstPacking = packed.program();
  ResourcePack::Entries changed = packed.pack().entries();
  changed["CONFIG/155"] = "1";
  ASSERT_TRUE(PackWriter::write(packed, changed, dir / "again", &error)) << error;
  ASSERT_TRUE(pack.open(dir / "again", &error)) << error;
  EXPECT_EQ(changed, pack.entries());
  ASSERT_TRUE(packed.load(dir / "again", &error));
  EXPECT_EQ(firstPacking, packed.program());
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
  // Flip one byte of the stored data: the CRC check must refuse the entry. The archive's
  // directory names the entry last; its local header, before the data, comes first.
  const size_t central = bytes.rfind("CONFIG/152");
  ASSERT_NE(std::string::npos, central);
  const size_t local = bytes.rfind("CONFIG/152", central - 1);
  ASSERT_NE(std::string::npos, local);
  bytes[local + 12] ^= 0x55;
  test::writeFile(dir / "damaged", bytes);
  EXPECT_FALSE(pack.open(dir / "damaged", &error));
  EXPECT_TRUE(pack.entries().empty());
}

TEST(ExecutableFile, RefusesWhatIsNotAProgramOfOurs) {
  TempDir dir;
  const std::string program = ownProgram().program();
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

// Header fields of a packed program set to values that point outside the file or make no
// sense: each is refused with a reason by both readers, never read past the file.
TEST(ExecutableFile, DamagedHeadersAreRefusedWithAReason) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(PackWriter::write(ownProgram(), kEntries, dir / "packed", &error)) << error;
  const std::string good = test::readFile(dir / "packed");
  Elf64_Ehdr header;
  std::memcpy(&header, good.data(), sizeof header);
  ExecutableFile packed;
  ASSERT_TRUE(packed.load(dir / "packed", &error)) << error;
  const size_t packEntry = header.e_shoff + (header.e_shnum - 1) * sizeof(Elf64_Shdr);
  const size_t namesEntry = header.e_shoff + header.e_shstrndx * sizeof(Elf64_Shdr);
  struct Case {
    const char* name;
    size_t at;       // where a field starts
    size_t width;    // its bytes
    uint64_t value;  // what it becomes
  };
  const uint64_t huge = ~uint64_t{0};
  const Case cases[] = {
      {"table-offset", offsetof(Elf64_Ehdr, e_shoff), 8, good.size() - 10},
      {"table-offset-wraps", offsetof(Elf64_Ehdr, e_shoff), 8, huge - 100},
      {"section-count", offsetof(Elf64_Ehdr, e_shnum), 2, 0xFFFF},
      {"extended-count", offsetof(Elf64_Ehdr, e_shnum), 2, 0},
      {"section-header-size", offsetof(Elf64_Ehdr, e_shentsize), 2, 40},
      {"names-index", offsetof(Elf64_Ehdr, e_shstrndx), 2, header.e_shnum},
      {"segment-table-offset", offsetof(Elf64_Ehdr, e_phoff), 8, huge},
      {"segment-header-size", offsetof(Elf64_Ehdr, e_phentsize), 2, 8},
      {"pack-offset", packEntry + offsetof(Elf64_Shdr, sh_offset), 8, good.size()},
      {"pack-size", packEntry + offsetof(Elf64_Shdr, sh_size), 8, huge},
      {"pack-nobits", packEntry + offsetof(Elf64_Shdr, sh_type), 4, SHT_NOBITS},
      {"pack-cut-short", packEntry + offsetof(Elf64_Shdr, sh_size), 8, 30},
      {"names-size", namesEntry + offsetof(Elf64_Shdr, sh_size), 8, good.size()},
      {"names-offset", namesEntry + offsetof(Elf64_Shdr, sh_offset), 8, huge - 4},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    ASSERT_LE(c.at + c.width, bytes.size()) << c.name;
    std::memcpy(&bytes[c.at], &c.value, c.width);
    test::writeFile(dir / c.name, bytes);
    ExecutableFile file;
    error.clear();
    EXPECT_FALSE(file.load(dir / c.name, &error)) << c.name;
    EXPECT_NE(std::string::npos, error.find(dir / c.name)) << c.name << ": " << error;
    ResourcePack pack;
    error.clear();
    EXPECT_FALSE(pack.open(dir / c.name, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_TRUE(pack.entries().empty()) << c.name;
  }
}

// Bytes between the program and its pack belong to the program: packing again keeps them,
// whether the pack is a section or an archive appended by an earlier build, and a packed
// program packed again is as long as before.
TEST(ExecutableFile, BytesBetweenProgramAndPackAreKept) {
  TempDir dir;
  std::string error;
  const ExecutableFile self = ownProgram();
  // 352 bytes: the section header table behind them stays 8-byte aligned.
  const std::string between = std::string("signature block\0\x01\xff", 19) + std::string(333, 'b');

  // An earlier build's file: program, the bytes, then an archive made by zip. Whether its
  // offsets count from the file's start (zip -A) or from the archive's, the archive is found.
  const std::string res = dir / "res";
  ASSERT_EQ(0, mkdir(res.c_str(), 0755));
  ASSERT_EQ(0, mkdir((res + "/CONFIG").c_str(), 0755));
  test::writeFile(res + "/CONFIG/151", "http://old.test/cfg");
  ASSERT_EQ(0,
            test::runProgram({"/bin/sh", "-c", "cd '" + res + "' && zip -qrD ../pack.zip CONFIG"})
                .exitStatus);
  const std::string zip = test::readFile(dir / "pack.zip");
  test::writeFile(dir / "relative", self.program() + between + zip);
  test::writeFile(dir / "absolute", self.program() + between + zip);
  ASSERT_EQ(0, test::runProgram({"/usr/bin/zip", "-qA", dir / "absolute"}).exitStatus);
  ASSERT_NE(test::readFile(dir / "relative"), test::readFile(dir / "absolute"));

  // The section: bytes slipped in before it, its offset and the tables' moved to match.
  ASSERT_TRUE(PackWriter::write(self, kEntries, dir / "packed", &error)) << error;
  std::string sectioned = test::readFile(dir / "packed");
  Elf64_Ehdr header;
  std::memcpy(&header, sectioned.data(), sizeof header);
  Elf64_Shdr* table = reinterpret_cast<Elf64_Shdr*>(&sectioned[header.e_shoff]);
  Elf64_Shdr& pack = table[header.e_shnum - 1];
  const size_t packAt = pack.sh_offset;
  pack.sh_offset += between.size();
  table[header.e_shstrndx].sh_offset += between.size();
  header.e_shoff += between.size();
  std::memcpy(&sectioned[0], &header, sizeof header);
  sectioned.insert(packAt, between);
  test::writeFile(dir / "sectioned", sectioned);

  for (const char* name : {"relative", "absolute", "sectioned"}) {
    SCOPED_TRACE(name);
    ExecutableFile file;
    ASSERT_TRUE(file.load(dir / name, &error)) << error;
    ASSERT_TRUE(file.hasPack());
    const std::string program = file.program();
    ASSERT_GE(program.size(), between.size());
    EXPECT_EQ(between, program.substr(program.size() - between.size()));
    ResourcePack::Entries entries = file.pack().entries();
    entries["CONFIG/155"] = "1";
    ASSERT_TRUE(PackWriter::write(file, entries, dir / "once", &error)) << error;
    ExecutableFile once;
    ASSERT_TRUE(once.load(dir / "once", &error)) << error;
    expectSameProgram(program, once.program());
    EXPECT_EQ(entries, once.pack().entries());
    ASSERT_TRUE(PackWriter::write(once, entries, dir / "twice", &error)) << error;
    EXPECT_EQ(test::readFile(dir / "once"), test::readFile(dir / "twice"));
  }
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
