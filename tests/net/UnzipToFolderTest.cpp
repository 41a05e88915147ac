#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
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

uint32_t read32(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
         static_cast<unsigned char>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
unsigned read16(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
void write32(std::string* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i));
}

// Where one entry of a zip file lies, for damaging it on purpose.
struct EntrySpot {
  size_t eocd = 0;     // end of central directory record
  size_t central = 0;  // the entry's central header
  size_t local = 0;    // its local header
  size_t data = 0;     // its first data byte
  uint32_t compressed = 0;
};

EntrySpot findEntry(const std::string& zip, const std::string& name) {
  EntrySpot spot;
  spot.eocd = zip.rfind(std::string("PK\x05\x06", 4));
  EXPECT_NE(std::string::npos, spot.eocd);
  size_t at = read32(zip, spot.eocd + 16);
  for (unsigned i = 0; i < read16(zip, spot.eocd + 10); ++i) {
    size_t nameLength = read16(zip, at + 28);
    if (zip.compare(at + 46, nameLength, name) == 0) {
      spot.central = at;
      spot.local = read32(zip, at + 42);
      spot.compressed = read32(zip, at + 20);
      spot.data = spot.local + 30 + read16(zip, spot.local + 26) + read16(zip, spot.local + 28);
      return spot;
    }
    at += 46 + nameLength + read16(zip, at + 30) + read16(zip, at + 32);
  }
  ADD_FAILURE() << name << " not in the archive";
  return spot;
}

enum class Damage { kNone, kCutData, kFlipDataByte, kFlipCrc, kLongerSize, kShorterSize };

// Damages the entry |name|, which must be the last before the central directory.
void damage(std::string* zip, const std::string& name, Damage how) {
  EntrySpot spot = findEntry(*zip, name);
  const uint32_t cut = 100;
  switch (how) {
    case Damage::kNone:
      break;
    case Damage::kCutData:
      // The sizes in both headers and the directory's offset are made to agree with the
      // shorter data, so that only the data itself ends early.
      ASSERT_EQ(read32(*zip, spot.eocd + 16), spot.data + spot.compressed);
      write32(zip, spot.local + 18, spot.compressed - cut);
      write32(zip, spot.central + 20, spot.compressed - cut);
      write32(zip, spot.eocd + 16, read32(*zip, spot.eocd + 16) - cut);
      zip->erase(spot.data + spot.compressed - cut, cut);
      break;
    case Damage::kFlipDataByte:
      (*zip)[spot.data + spot.compressed / 2] ^= 0x5a;
      break;
    case Damage::kFlipCrc:
      (*zip)[spot.local + 14] ^= 0x01;
      (*zip)[spot.central + 16] ^= 0x01;
      break;
    case Damage::kLongerSize:
    case Damage::kShorterSize: {
      // The declared unpacked size, in both headers, against the data that stays as it was.
      const uint32_t size = read32(*zip, spot.central + 24);
      const uint32_t declared = how == Damage::kLongerSize ? size + cut : size - cut;
      write32(zip, spot.local + 22, declared);
      write32(zip, spot.central + 24, declared);
      break;
    }
  }
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class UnzipToFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    src_ = dir_ / "src";
    dest_ = dir_ / "dest";
    archive_ = dir_ / "a.zip";
    ASSERT_EQ(0, mkdir(src_.c_str(), 0755));
  }

  // Zips the given paths of src/ in that order into a.zip.
  void zip(const std::vector<std::string>& options, const std::vector<std::string>& paths,
           const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {"zip", "-q"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(archive_);
    argv.insert(argv.end(), paths.begin(), paths.end());
    test::RunResult run = test::runIn(src_, argv, env);
    ASSERT_EQ(0, run.exitStatus) << run.err;
  }

  int unzip(const char* folder) {
    items_.clear();
    return UnzipToFolder(archive_.c_str(), folder, &items_, test::collectItem);
  }

  std::string src(const std::string& name) const { return src_ + "/" + name; }
  std::string dest(const std::string& name) const { return dest_ + "/" + name; }

  test::TempDir dir_;
  std::string src_, dest_, archive_;
  std::vector<UnzipItem> items_;
};

TEST_F(UnzipToFolderTest, FoldersAndFilesArriveBelowANewDestination) {
  ASSERT_EQ(0, mkdir(src("game").c_str(), 0755));
  ASSERT_EQ(0, mkdir(src("game/empty").c_str(), 0755));
  ASSERT_EQ(0, mkdir(src("game/data").c_str(), 0755));
  // Larger than one write block, and not a multiple of the inflate piece.
  const std::string level = test::patternBytes((3 << 20) + 12345, 7);
  test::writeFile(src("game/data/level.bin"), level);
  test::writeFile(src("game/data/zero"), "");
  test::writeFile(src("game/readme.txt"), "read me\n");
  zip({}, {"game/", "game/empty/", "game/data/", "game/data/level.bin", "game/data/zero",
           "game/readme.txt"});

  dest_ = dir_ / "deep/er/dest";
  EXPECT_EQ(0, unzip(dest_.c_str()));

  const std::vector<UnzipItem> expected = {
      {0, 6, 0, "game/"},          {0, 6, 1, "game/empty/"},
      {0, 6, 2, "game/data/"},     {0, 6, 3, "game/data/level.bin"},
      {0, 6, 4, "game/data/zero"}, {0, 6, 5, "game/readme.txt"},
  };
  EXPECT_EQ(expected, items_);
  EXPECT_EQ((std::set<std::string>{"game/", "game/empty/", "game/data/", "game/data/level.bin",
                                   "game/data/zero", "game/readme.txt"}),
            test::treeBelow(dest_));
  EXPECT_TRUE(level == test::readFile(dest("game/data/level.bin")));
  EXPECT_EQ("", test::readFile(dest("game/data/zero")));
  EXPECT_EQ("read me\n", test::readFile(dest("game/readme.txt")));

  // A second run over the same folder replaces the files in place.
  test::writeFile(dest("game/readme.txt"), "changed locally, and longer than before");
  EXPECT_EQ(0, unzip(dest_.c_str()));
  EXPECT_EQ("read me\n", test::readFile(dest("game/readme.txt")));
}

TEST_F(UnzipToFolderTest, StoredAndDeflatedEntriesBehindOtherBytes) {
  // Larger than any read piece, and not a multiple of one.
  const std::string stored = test::patternBytes((5 << 20) + 4321, 11);
  const std::string deflated = test::patternBytes((2 << 20) + 99, 12);
  test::writeFile(src("stored.bin"), stored);
  test::writeFile(src("empty"), "");
  test::writeFile(src("deflated.bin"), deflated);
  zip({"-0"}, {"stored.bin", "empty"});
  zip({}, {"deflated.bin"});
  const std::string archive = test::readFile(archive_);
  // The same archive as it is, and behind a program it is appended to (its offsets still
  // counted from its own start, as in a self-extracting archive or a resource pack).
  for (const std::string& before : {std::string(), test::patternBytes(100000, 13)}) {
    SCOPED_TRACE(before.size());
    test::writeFile(archive_, before + archive);
    test::TempDir out;
    dest_ = out.path();
    EXPECT_EQ(0, unzip(dest_.c_str()));
    const std::vector<UnzipItem> expected = {
        {0, 3, 0, "stored.bin"}, {0, 3, 1, "empty"}, {0, 3, 2, "deflated.bin"}};
    EXPECT_EQ(expected, items_);
    EXPECT_TRUE(stored == test::readFile(dest("stored.bin")));
    EXPECT_EQ("", test::readFile(dest("empty")));
    EXPECT_TRUE(deflated == test::readFile(dest("deflated.bin")));
  }
}

TEST_F(UnzipToFolderTest, FilesCarryTheArchivedTimes) {
  // A zone with summer time, and a summer and a winter date: DOS times are local times, so
  // reading them as UTC or in the wrong season shows. Both zip and the extraction (through
  // zid-unzip, so that this process keeps its zone) run in it.
  const std::string zone = "TZ=EST5EDT,M3.2.0,M11.1.0";
  const time_t summer = 1246464000;  // 2009-07-01 12:00:00 EDT, an even second
  const time_t winter = 1233504000;  // 2009-02-01 11:00:00 EST, an even second
  struct File {
    const char* name;
    time_t modified, accessed;  // set on the source file
  };
  const File files[] = {{"first", summer, 1111111111}, {"second", winter, 1111111113}};
  // Per file, in order: whether zip keeps its extra fields ("UT": both times to the second)
  // or leaves them out (-X: the DOS time for both). Each entry's times are its own.
  const std::vector<bool> cases[] = {{true, false}, {false, false}, {true, true}};
  for (const std::vector<bool>& withField : cases) {
    SCOPED_TRACE(::testing::PrintToString(withField));
    unlink(archive_.c_str());
    for (size_t i = 0; i < 2; ++i) {
      const File& f = files[i];
      test::writeFile(src(f.name), f.name);
      const struct timespec times[2] = {{f.accessed, 0}, {f.modified, 0}};
      ASSERT_EQ(0, utimensat(AT_FDCWD, src(f.name).c_str(), times, 0));
      zip(withField[i] ? std::vector<std::string>{} : std::vector<std::string>{"-X"}, {f.name},
          {zone});
    }

    test::RunResult run = test::runProgram({ZID_BUILD_DIR "/zid-unzip", archive_, dest_}, {zone});
    EXPECT_EQ(0, run.exitStatus) << run.out;
    for (size_t i = 0; i < 2; ++i) {
      const File& f = files[i];
      struct stat st;
      ASSERT_EQ(0, stat(dest(f.name).c_str(), &st));
      EXPECT_EQ(f.modified, st.st_mtime) << f.name;
      EXPECT_EQ(withField[i] ? f.accessed : f.modified, st.st_atime) << f.name;
    }
  }
}

TEST_F(UnzipToFolderTest, FileModesAreTheEntrysLessTheUmask) {
  struct Mode {
    const char* name;
    mode_t source;  // of the file zipped
    mode_t entry;   // what the archive's entry grants: no setuid, setgid or sticky bit
  };
  const Mode fromUnix[] = {
      {"script.sh", 0755, 0755},
      {"private", 0640, 0640},
      {"readonly", 0444, 0444},
      {"setuid", 04755, 0755},
      {"shared", 0777, 0777},
      {"world-writable", 0666, 0666},
      {"sticky", 01644, 0644},
      // Read-only (no owner write) takes every write bit away.
      {"group-writable", 0464, 0444},
  };
  std::vector<std::string> names;
  for (const Mode& m : fromUnix) {
    test::writeFile(src(m.name), m.name);
    ASSERT_EQ(0, chmod(src(m.name).c_str(), m.source));
    names.push_back(m.name);
  }
  zip({}, names);
  // DOS attributes: read-only (0x01) or not; and a Unix host that recorded no mode.
  const std::string dosArchive = dir_ / "dos.zip";
  ASSERT_TRUE(test::craftZip(dosArchive, {{"dos-readonly", 0, 0x21, "r"},
                                          {"dos-normal", 0, 0x20, "w"},
                                          {"unix-without-mode", 3, 0x20, "u"}}));
  const Mode fromDos[] = {
      {"dos-readonly", 0, 0444}, {"dos-normal", 0, 0644}, {"unix-without-mode", 0, 0644}};

  // The process's umask takes its bits away as from any file a program makes.
  for (mode_t mask : {022, 027, 077, 0}) {
    SCOPED_TRACE(mask);
    test::TempDir out;
    dest_ = out.path();
    // A file already there keeps no bits of its own.
    test::writeFile(dest("private"), "old");
    ASSERT_EQ(0, chmod(dest("private").c_str(), 0606));
    const mode_t previous = umask(mask);
    const int result = unzip(dest_.c_str());
    const int dosResult = UnzipToFolder(dosArchive.c_str(), dest_.c_str(), nullptr, nullptr);
    umask(previous);
    EXPECT_EQ(0, result);
    EXPECT_EQ(0, dosResult);
    for (const Mode& m : fromUnix) {
      EXPECT_EQ(m.entry & ~mask, modeOf(dest(m.name))) << m.name;
    }
    for (const Mode& m : fromDos) {
      EXPECT_EQ(m.entry & ~mask, modeOf(dest(m.name))) << m.name;
    }
  }
}

TEST_F(UnzipToFolderTest, ItemsThatFailLeaveNoFile) {
  struct Case {
    const char* what;
    std::vector<std::string> zipOptions;
    Damage damage;
    int reported;  // in the callback
    int result;
  };
  const Case cases[] = {
      {"deflated data cut short", {}, Damage::kCutData, kUnzipDataEndedEarly, kUnzipDataEndedEarly},
      {"stored data cut short",
       {"-0"},
       Damage::kCutData,
       kUnzipDataEndedEarly,
       kUnzipDataEndedEarly},
      {"stored byte changed", {"-0"}, Damage::kFlipDataByte, kUnzipDataError, kUnzipDataError},
      {"deflated byte changed", {}, Damage::kFlipDataByte, kUnzipDataError, kUnzipDataError},
      // Data that ends before the declared size ended early; what goes past it is cut off
      // and fails the CRC.
      {"deflated, declared longer",
       {},
       Damage::kLongerSize,
       kUnzipDataEndedEarly,
       kUnzipDataEndedEarly},
      {"deflated, declared shorter", {}, Damage::kShorterSize, kUnzipDataError, kUnzipDataError},
      {"stored, declared longer",
       {"-0"},
       Damage::kLongerSize,
       kUnzipDataEndedEarly,
       kUnzipDataEndedEarly},
      {"stored, declared shorter", {"-0"}, Damage::kShorterSize, kUnzipDataError, kUnzipDataError},
      {"CRC changed", {}, Damage::kFlipCrc, kUnzipDataError, kUnzipDataError},
      {"bzip2, not supported", {"-Z", "bzip2"}, Damage::kNone, kUnzipDataError, kUnzipDataError},
      {"password",
       {"-P", "secret"},
       Damage::kNone,
       kUnzipPasswordProtected,
       kUnzipPasswordProtected},
  };
  test::writeFile(src("first"), "first item");
  test::writeFile(src("last"), test::patternBytes(200000, 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(archive_.c_str());
    // Added one at a time, so that the options (a password too) apply to "last" alone.
    zip({}, {"first"});
    zip(c.zipOptions, {"last"});
    std::string bytes = test::readFile(archive_);
    damage(&bytes, "last", c.damage);
    test::writeFile(archive_, bytes);

    test::TempDir out;
    dest_ = out.path();
    EXPECT_EQ(c.result, unzip(dest_.c_str()));
    const std::vector<UnzipItem> expected = {{0, 2, 0, "first"}, {c.reported, 2, 1, "last"}};
    EXPECT_EQ(expected, items_);
    EXPECT_EQ(std::set<std::string>{"first"}, test::treeBelow(dest_));
  }
}

TEST_F(UnzipToFolderTest, ExtractionStopsAtTheFirstRecordBeyondTheDirectory) {
  test::writeFile(src("a"), "a");
  test::writeFile(src("b"), "b");
  zip({}, {"a", "b"});
  // The end record claims six items where the central directory holds two: the third
  // record is reported once, and nothing is tried after it.
  std::string bytes = test::readFile(archive_);
  size_t eocd = bytes.rfind(std::string("PK\x05\x06", 4));
  bytes[eocd + 8] = bytes[eocd + 10] = 6;
  test::writeFile(archive_, bytes);

  EXPECT_EQ(kUnzipBadIndex, unzip(dest_.c_str()));
  const std::vector<UnzipItem> expected = {
      {0, 6, 0, "a"}, {0, 6, 1, "b"}, {kUnzipBadIndex, 6, 2, ""}};
  EXPECT_EQ(expected, items_);
}

TEST_F(UnzipToFolderTest, UnreadableArchivesFailAndEmptyOnesSucceed) {
  // A real archive to cut up.
  test::writeFile(src("one"), test::patternBytes(20000, 1));
  test::writeFile(src("two"), test::patternBytes(20000, 2));
  test::writeFile(src("three"), "three");
  zip({}, {"one", "two", "three"});
  const std::string real = test::readFile(archive_);
  const size_t eocd = real.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(std::string::npos, eocd);
  const size_t directory = read32(real, eocd + 16), directorySize = read32(real, eocd + 12);
  ASSERT_EQ(eocd, directory + directorySize);

  test::RunResult made = test::runProgram(
      {"/usr/bin/env", "python3", "-c",
       "import sys, zipfile\nzipfile.ZipFile(sys.argv[1], 'w').close()", dir_ / "py.zip"});
  ASSERT_EQ(0, made.exitStatus) << made.err;
  const std::string pythonEmpty = test::readFile(dir_ / "py.zip");
  const std::string endRecord("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);

  struct Case {
    const char* what;
    bool exists;
    std::string bytes;
    int result;
    bool folderMade;
  };
  const Case cases[] = {
      {"missing", false, "", kUnzipCannotCreate, false},
      {"end record alone", true, endRecord, 0, true},
      {"empty, by python's zipfile", true, pythonEmpty, 0, true},
      {"empty, with a comment", true, endRecord.substr(0, 20) + std::string("\x05\0hello", 7), 0,
       true},
      {"0 bytes", true, "", kUnzipNotAnArchive, false},
      {"text", true, "just some text", kUnzipNotAnArchive, false},
      {"an error page saved as zip", true,
       "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head>\n<body><h1>502 Bad "
       "Gateway</h1><hr><center>nginx</center></body></html>\n",
       kUnzipNotAnArchive, false},
      {"first half", true, real.substr(0, real.size() / 2), kUnzipNotAnArchive, false},
      {"cut in the end record", true, real.substr(0, real.size() - 5), kUnzipNotAnArchive, false},
      {"half a directory before its end record", true,
       real.substr(0, directory + directorySize / 2) + real.substr(eocd), kUnzipNotAnArchive,
       false},
      {"entries without a directory", true, real.substr(0, directory), kUnzipNotAnArchive, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(archive_.c_str());
    if (c.exists) test::writeFile(archive_, c.bytes);
    test::TempDir out;
    dest_ = out / "sub";
    EXPECT_EQ(c.result, unzip(dest_.c_str()));
    EXPECT_TRUE(items_.empty());
    EXPECT_EQ(c.folderMade, test::fileExists(dest_));
  }
}

TEST_F(UnzipToFolderTest, ArchivePathsThatAreNoRegularFileAreRefusedWithoutWaiting) {
  const std::string fifo = dir_ / "fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  for (const std::string& path : {fifo, src_, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    archive_ = path;
    std::future<int> result = std::async(std::launch::async, [this] { return unzip(nullptr); });
    // A reader waiting on the FIFO lets its write end open; opening it also releases that
    // reader, so a call that waits fails here rather than hanging the test.
    int waits = 0;
    for (int turn = 0; turn < 1000; ++turn) {
      if (result.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) break;
      const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) {
        ++waits;
        close(writer);
      }
    }
    EXPECT_EQ(0, waits);
    EXPECT_EQ(kUnzipNotAnArchive, result.get());
    EXPECT_TRUE(items_.empty());
  }
}

TEST_F(UnzipToFolderTest, NamesWithoutTheUtf8FlagAreReadAsGbk) {
  // What Windows tools write: the name in the system's code page (GBK), general-purpose flag
  // bit 11 clear. "奬" is 8A 5C in GBK: its second byte is a "\\", which must not split it.
  const std::string gbkFolder = "\xb4\xe6\xb5\xb5";         // 存档
  const std::string gbkFile = "\xcb\xb5\xc3\xf7.txt";       // 说明.txt
  const std::string gbkWithBackslash = "\x8a\x5c\xc0\xf8";  // 奬励
  struct Case {
    std::string stored;
    unsigned flags;
    unsigned host;
    std::string written;  // as reported and as found on disk
  };
  const Case cases[] = {
      {gbkFolder + "/" + gbkFile, 0, 0, "存档/说明.txt"},
      {gbkFolder + "\\" + gbkWithBackslash + ".dat", 0, 0, "存档/奬励.dat"},
      {gbkWithBackslash, 0, 3, "奬励"},
      // UTF-8 with the flag, and without it (Linux zip sets none): as they are.
      {"语音/介绍.txt", 0x800, 3, "语音/介绍.txt"},
      {"语音/版本", 0, 3, "语音/版本"},
      // The flag says UTF-8: the bytes are taken as they come, even when they are not.
      {"flagged-" + gbkFile, 0x800, 0, "flagged-" + gbkFile},
      {"plain.txt", 0, 0, "plain.txt"},
  };
  test::RawZip raw;
  std::vector<UnzipItem> expected;
  std::set<std::string> tree;
  const int count = static_cast<int>(sizeof cases / sizeof cases[0]);
  for (const Case& c : cases) {
    raw.add(c.stored, "bytes of " + c.written, c.flags, c.host,
            c.host == 0 ? 0x20 : 0100644u << 16);
    expected.push_back({0, count, static_cast<int>(expected.size()), c.written});
    tree.insert(c.written);
    for (size_t slash = c.written.find('/'); slash != std::string::npos;
         slash = c.written.find('/', slash + 1)) {
      tree.insert(c.written.substr(0, slash + 1));
    }
  }
  test::writeFile(archive_, raw.finish());

  EXPECT_EQ(0, unzip(dest_.c_str()));
  EXPECT_EQ(expected, items_);
  EXPECT_EQ(tree, test::treeBelow(dest_));
  for (const Case& c : cases) {
    EXPECT_EQ("bytes of " + c.written, test::readFile(dest(c.written))) << c.written;
  }
}

TEST_F(UnzipToFolderTest, NullFolderMeansTheCurrentFolder) {
  ASSERT_EQ(0, mkdir(src("d").c_str(), 0755));
  test::writeFile(src("d/f"), "here");
  zip({}, {"d/f"});
  ASSERT_EQ(0, mkdir(dest_.c_str(), 0755));
  char* previous = getcwd(nullptr, 0);
  ASSERT_NE(nullptr, previous);
  ASSERT_EQ(0, chdir(dest_.c_str()));
  int result = unzip(nullptr);
  ASSERT_EQ(0, chdir(previous));
  free(previous);
  EXPECT_EQ(0, result);
  EXPECT_EQ("here", test::readFile(dest("d/f")));
}

}  // namespace
}  // namespace zid
