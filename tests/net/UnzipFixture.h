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
#include "tests/support/Subprocess.h"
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

// Runs |argv| (looked up on PATH) inside |folder|: zip stores names as given, relative to its
// working folder.
inline RunResult runIn(const std::string& folder, const std::vector<std::string>& argv,
                       const std::vector<std::string>& env = {}) {
  std::vector<std::string> shell = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder};
  shell.insert(shell.end(), argv.begin(), argv.end());
  return runProgram(shell, env);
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
