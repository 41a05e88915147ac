#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "net/unzip/UnzipToFolder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace test {

// One callback call of UnzipToFolder.
struct UnzipItem {
  int code;
  int count;
  int index;
  std::string name;
  bool operator==(const UnzipItem& o) const {
    return code == o.code && count == o.count && index == o.index && name == o.name;
  }
};

inline void PrintTo(const UnzipItem& item, std::ostream* out) {
  *out << "{0x" << std::hex << item.code << std::dec << ", " << item.count << ", " << item.index
       << ", \"" << item.name << "\"}";
}

// A callback that appends every call to the std::vector<UnzipItem> passed as the user value.
inline void collectItem(int code, int count, int index, const char* name, void* user) {
  static_cast<std::vector<UnzipItem>*>(user)->push_back({code, count, index, name});
}

// A temporary folder holding an archive path ("a.zip") and a destination ("dest"), and the
// calls of the last extraction. For fixtures: their SetUp checks that dir_ was made.
class ArchiveScratch {
 protected:
  // Extracts archive_ into dest_ with |options|, the calls into items_.
  int unzip(const UnzipOptions& options = UnzipOptions()) {
    items_.clear();
    return UnzipToFolder(archive_.c_str(), dest_.c_str(), &items_, collectItem, options);
  }

  TempDir dir_;
  std::string archive_ = dir_ / "a.zip";
  std::string dest_ = dir_ / "dest";
  std::vector<UnzipItem> items_;
};

// Runs |argv| (looked up on PATH) inside |folder|: zip stores names as given, relative to its
// working folder.
inline RunResult runIn(const std::string& folder, const std::vector<std::string>& argv,
                       const std::vector<std::string>& env = {}) {
  return runProgram(argv, env, folder);
}

// One entry of an archive written by Python's zipfile, which keeps any name as given.
struct CraftedEntry {
  std::string name;
  int hostSystem;         // 0 = MS-DOS, 3 = Unix
  uint32_t externalAttr;  // Unix mode << 16 | DOS attributes
  std::string data;
};

// Writes |entries| into the zip |path| (deflated, dated 2020-01-02 03:04:06). False when
// Python fails.
inline bool craftZip(const std::string& path, const std::vector<CraftedEntry>& entries) {
  static const char kScript[] =
      "import sys, zipfile\n"
      "a = sys.argv[2:]\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for i in range(0, len(a), 4):\n"
      "        info = zipfile.ZipInfo(a[i], date_time=(2020, 1, 2, 3, 4, 6))\n"
      "        info.create_system = int(a[i + 1])\n"
      "        info.external_attr = int(a[i + 2])\n"
      "        info.compress_type = zipfile.ZIP_DEFLATED\n"
      "        z.writestr(info, a[i + 3])\n";
  std::vector<std::string> argv = {"/usr/bin/env", "python3", "-c", kScript, path};
  for (const CraftedEntry& e : entries) {
    argv.insert(argv.end(),
                {e.name, std::to_string(e.hostSystem), std::to_string(e.externalAttr), e.data});
  }
  RunResult run = runProgram(argv);
  EXPECT_EQ(0, run.exitStatus) << run.err;
  return run.exitStatus == 0;
}

// CRC-32 as zip records it, a bit at a time: enough for the few bytes of a test archive.
inline uint32_t zipCrc(const std::string& data) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A zip written byte by byte, for archives no archiver makes: central records that point
// at any local header, names in any encoding, any declared number of entries. Entries are
// stored (method 0), dated 2020-01-02 03:04:06.
class RawZip {
 public:
  // Appends the local header of |name| (its bytes as given) and |data|; returns the header's
  // offset. |flags| is the general-purpose bit flag (0x800: the name is UTF-8).
  size_t addLocal(const std::string& name, const std::string& data, unsigned flags = 0) {
    const size_t at = bytes_.size();
    put32(0x04034b50);
    put16(20);
    put16(flags);
    putCommon(name, data);
    put16(0);  // extra field length
    bytes_ += name;
    bytes_ += data;
    return at;
  }

  // Adds a central record for |name| describing |data| at the local header |localOffset|,
  // made by |host| (0 = MS-DOS, 3 = Unix) with the external attributes |external|.
  void addCentral(const std::string& name, const std::string& data, size_t localOffset,
                  unsigned flags = 0, unsigned host = 3, uint32_t external = 0100644u << 16) {
    std::string record;
    std::swap(record, bytes_);
    put32(0x02014b50);
    put16(host << 8 | 20);
    put16(20);
    put16(flags);
    putCommon(name, data);
    put16(0);  // extra field length
    put16(0);  // comment length
    put16(0);  // disk number
    put16(0);  // internal attributes
    put32(external);
    put32(static_cast<uint32_t>(localOffset));
    bytes_ += name;
    std::swap(record, bytes_);
    central_ += record;
    ++records_;
  }

  // Both at once: an ordinary entry.
  void add(const std::string& name, const std::string& data, unsigned flags = 0, unsigned host = 3,
           uint32_t external = 0100644u << 16) {
    addCentral(name, data, addLocal(name, data, flags), flags, host, external);
  }

  // The archive: the local parts, the central directory and the end record, which declares
  // |declared| entries (-1: as many as there are records). Past 65,534 the count goes into
  // zip64 end records, as a zip64 archiver writes it.
  std::string finish(int64_t declared = -1) {
    const uint64_t count = declared < 0 ? records_ : static_cast<uint64_t>(declared);
    std::string out;
    std::swap(out, bytes_);
    const uint64_t directory = out.size();
    out += central_;
    std::swap(out, bytes_);
    if (count >= 0xffff) {
      const uint64_t zip64End = bytes_.size();
      put32(0x06064b50);
      put64(44);  // the size of the rest of this record
      put16(3 << 8 | 45);
      put16(45);
      put32(0);  // this disk
      put32(0);  // the disk with the directory
      put64(count);
      put64(count);
      put64(central_.size());
      put64(directory);
      put32(0x07064b50);  // the zip64 end locator
      put32(0);
      put64(zip64End);
      put32(1);  // disks in all
    }
    const bool zip64 = count >= 0xffff;
    put32(0x06054b50);
    put16(0);
    put16(0);
    put16(zip64 ? 0xffff : static_cast<unsigned>(count));
    put16(zip64 ? 0xffff : static_cast<unsigned>(count));
    put32(zip64 ? 0xffffffffu : static_cast<uint32_t>(central_.size()));
    put32(zip64 ? 0xffffffffu : static_cast<uint32_t>(directory));
    put16(0);  // comment length
    std::string archive;
    std::swap(archive, bytes_);
    return archive;
  }

 private:
  // What both headers hold alike, from the method to the name's length.
  void putCommon(const std::string& name, const std::string& data) {
    put16(0);       // method: stored
    put16(0x1883);  // 03:04:06 as DOS time
    put16(0x5022);  // 2020-01-02 as DOS date
    put32(zipCrc(data));
    put32(static_cast<uint32_t>(data.size()));
    put32(static_cast<uint32_t>(data.size()));
    put16(static_cast<unsigned>(name.size()));
  }
  void put16(unsigned v) {
    bytes_ += static_cast<char>(v & 0xff);
    bytes_ += static_cast<char>((v >> 8) & 0xff);
  }
  void put32(uint32_t v) {
    put16(v & 0xffff);
    put16(v >> 16);
  }
  void put64(uint64_t v) {
    put32(static_cast<uint32_t>(v));
    put32(static_cast<uint32_t>(v >> 32));
  }

  std::string bytes_;
  std::string central_;
  uint64_t records_ = 0;
};

// Every file, link and folder below |root| as "path" relative to it ("a/b"), folders with a
// trailing "/" and links with a trailing "@".
inline std::set<std::string> treeBelow(const std::string& root, const std::string& prefix = "") {
  std::set<std::string> found;
  DIR* dir = opendir((root + "/" + prefix).c_str());
  if (dir == nullptr) return found;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string relative = prefix + name;
    struct stat st;
    if (lstat((root + "/" + relative).c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      found.insert(relative + "@");
    } else if (S_ISDIR(st.st_mode)) {
      found.insert(relative + "/");
      std::set<std::string> below = treeBelow(root, relative + "/");
      found.insert(below.begin(), below.end());
    } else {
      found.insert(relative);
    }
  }
  closedir(dir);
  return found;
}

// Bytes that differ from position to position and do not compress to nothing.
inline std::string patternBytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = "abcdefghij \n"[(seed >> 16) % 12];
  }
  return bytes;
}

}  // namespace test
}  // namespace zid
