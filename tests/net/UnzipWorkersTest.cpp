// Extraction on several workers must give what extraction in order gives: the same calls, in
// the same order, and the same files with the same contents, times and modes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "net/unzip/UnzipToFolder.h"
#include "tests/net/UnzipFixture.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

using test::UnzipItem;

// A source file for zip: its name, size, mode and modification time.
struct Source {
  std::string name;
  size_t size;
  mode_t mode;
  time_t modified;
};

// Writes |files| below |folder|, made with the given modes and times.
void writeSources(const std::string& folder, const std::vector<Source>& files) {
  uint32_t seed = 1;
  for (const Source& file : files) {
    const std::string path = folder + "/" + file.name;
    for (size_t slash = path.find('/', folder.size() + 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      mkdir(path.substr(0, slash).c_str(), 0755);
    }
    test::writeFile(path, test::patternBytes(file.size, seed++));
    chmod(path.c_str(), file.mode);
    const struct timespec times[2] = {{file.modified - 60, 0}, {file.modified, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
}

// Zips |names| of |folder| into |archive|, deflated or stored.
void zipInto(const std::string& folder, const std::string& archive,
             const std::vector<std::string>& names, bool stored = false) {
  std::vector<std::string> argv = {"zip", "-q", "-r", stored ? "-0" : "-6", archive};
  argv.insert(argv.end(), names.begin(), names.end());
  const test::RunResult run = test::runIn(folder, argv);
  ASSERT_EQ(0, run.exitStatus) << run.err;
}

// Many small files in folders, with the folder entries.
void manySmallFiles(const std::string& work, const std::string& archive) {
  std::vector<Source> files;
  for (int i = 0; i < 160; ++i) {
    files.push_back({"d" + std::to_string(i % 4) + "/s" + std::to_string(i / 4) + "/f" +
                         std::to_string(i),
                     static_cast<size_t>(i * 37 % 3000), i % 3 ? 0644u : 0755u,
                     1500000000 + i * 3601});
  }
  writeSources(work, files);
  zipInto(work, archive, {"d0", "d1", "d2", "d3"});
}

// A few large files, deflated and stored, and a small one between them.
void largeFiles(const std::string& work, const std::string& archive) {
  writeSources(work, {{"big/a", 700000, 0644, 1500000000},
                      {"big/b", 1200000, 0600, 1510000000},
                      {"small", 10, 0644, 1520000000},
                      {"raw/c", 900000, 0755, 1530000000},
                      {"raw/d", 1300001, 0444, 1540000000}});
  zipInto(work, archive, {"big", "small"});
  zipInto(work, archive, {"raw"}, true);
}

// Files around one whose data was damaged: its CRC no longer matches.
void damagedInTheMiddle(const std::string& work, const std::string& archive) {
  writeSources(work, {{"m/a", 5000, 0644, 1500000000}, {"m/z", 9000, 0644, 1500000000}});
  test::writeFile(work + "/m/bad", "a marker of the damaged entry, stored as it is");
  zipInto(work, archive, {"m/a"});
  zipInto(work, archive, {"m/bad"}, true);
  zipInto(work, archive, {"m/z"});
  std::string bytes = test::readFile(archive);
  const size_t marker = bytes.find("marker of the damaged");
  ASSERT_NE(std::string::npos, marker);
  bytes[marker] ^= 1;
  test::writeFile(archive, bytes);
}

// Crafted archives: overlapping data, names to clean or refuse, a link entry.
void hostile(const std::string&, const std::string& archive) {
  const std::string shared = test::patternBytes(4096, 5);
  test::RawZip raw;
  raw.add("before", "before");
  const size_t local = raw.addLocal("k", shared);
  raw.add("../../escaped", "cleaned");
  for (const char* name : {"x", "y"}) raw.addCentral(name, shared, local);
  raw.add("a/../..", "refused");
  raw.add("link", "target", 0, 3, 0120777u << 16);
  raw.add("c:\\dos\\name", "dos");
  raw.add("after", "after");
  test::writeFile(archive, raw.finish());
}

// Items whose result depends on their order: the same name twice (the later one wins), and
// a file that a later item needs as a folder.
void orderMatters(const std::string&, const std::string& archive) {
  test::RawZip raw;
  raw.add("dup", "first");
  raw.add("f", "a file");
  raw.add("other", "other");
  raw.add("dup", "second");
  raw.add("f/g", "cannot be made: f is a file");
  raw.add("./dup", "third");
  test::writeFile(archive, raw.finish());
}

// Fewer records than the directory declares.
void endsEarly(const std::string&, const std::string& archive) {
  test::RawZip raw;
  for (const char* name : {"a", "b", "c"}) raw.add(name, test::patternBytes(3000, name[0]));
  test::writeFile(archive, raw.finish(5));
}

struct ArchiveCase {
  const char* name;
  std::function<void(const std::string& work, const std::string& archive)> make;
  // A folder made in the destination before extracting, in some item's way ("" for none).
  const char* obstacle;
  // The range size stored items are shared in (0: the default).
  uint64_t rangeBytes;
};

void PrintTo(const ArchiveCase& archiveCase, std::ostream* out) { *out << archiveCase.name; }

const ArchiveCase kArchives[] = {
    {"ManySmallFiles", manySmallFiles, "", 0},
    {"SmallFilesOneInTheWay", manySmallFiles, "d2/s7/f30", 0},
    {"LargeFiles", largeFiles, "", 0},
    {"LargeFilesInRanges", largeFiles, "", 64 << 10},
    {"LargeFilesInOddRanges", largeFiles, "", 100000},
    {"DamagedInTheMiddle", damagedInTheMiddle, "", 0},
    {"DamagedInRanges", damagedInTheMiddle, "", 16},
    {"Hostile", hostile, "", 0},
    {"OrderMatters", orderMatters, "", 0},
    {"EndsEarly", endsEarly, "", 0},
};

// What an extraction did: its result, its calls and the tree it left.
struct Outcome {
  int result = 0;
  std::vector<UnzipItem> items;
  // Each path below the destination with its size, a hash of its contents (a failure prints
  // this, not megabytes), its mode and times.
  std::map<std::string, std::tuple<size_t, size_t, mode_t, time_t, time_t>> tree;
};

Outcome extract(const std::string& archive, const std::string& dest,
                const ArchiveCase& archiveCase, int workers) {
  Outcome outcome;
  if (*archiveCase.obstacle != '\0') {
    test::runIn("/", {"mkdir", "-p", dest + "/" + archiveCase.obstacle});
  }
  UnzipOptions options;
  options.workers = workers;
  options.rangeBytes = archiveCase.rangeBytes;
  outcome.result =
      UnzipToFolder(archive.c_str(), dest.c_str(), &outcome.items, test::collectItem, options);
  for (const std::string& path : test::treeBelow(dest)) {
    struct stat st = {};
    lstat((dest + "/" + path).c_str(), &st);
    const bool file = S_ISREG(st.st_mode);
    const std::string bytes = file ? test::readFile(dest + "/" + path) : "";
    outcome.tree[path] = std::make_tuple(bytes.size(), std::hash<std::string>()(bytes),
                                         st.st_mode, file ? st.st_mtime : 0,
                                         file ? st.st_atime : 0);
  }
  return outcome;
}

class UnzipWorkersTest : public ::testing::TestWithParam<std::tuple<ArchiveCase, int>> {};

TEST_P(UnzipWorkersTest, GivesWhatExtractionInOrderGives) {
  const ArchiveCase& archiveCase = std::get<0>(GetParam());
  const int workers = std::get<1>(GetParam());
  test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  mkdir((dir / "work").c_str(), 0755);
  const std::string archive = dir / "a.zip";
  archiveCase.make(dir / "work", archive);
  if (HasFatalFailure()) return;

  const Outcome inOrder = extract(archive, dir / "one", archiveCase, 1);
  const Outcome shared = extract(archive, dir / "many", archiveCase, workers);
  ASSERT_FALSE(inOrder.items.empty());
  EXPECT_EQ(inOrder.result, shared.result);
  EXPECT_EQ(inOrder.items, shared.items);
  EXPECT_EQ(inOrder.tree, shared.tree);
}

INSTANTIATE_TEST_SUITE_P(
    ArchivesAndWorkers, UnzipWorkersTest,
    ::testing::Combine(::testing::ValuesIn(kArchives), ::testing::Values(2, 4)),
    [](const ::testing::TestParamInfo<UnzipWorkersTest::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) + "On" +
             std::to_string(std::get<1>(info.param));
    });

}  // namespace
}  // namespace zid
