// Archive extraction on any bytes. Layout below a scratch folder of the process:
//   in.zip           the input
//   a/               the working folder, where a write that missed the destination's
//                    descriptor would land
//   a/b/out/         the destination, fresh for every input
// After each extraction the whole scratch folder is walked: nothing may exist but these, and
// below out/ only plain files and folders (no links, whatever the archive holds). The item
// reports must be in order and complete (up to an unreadable record, which ends them), the
// result must be the last item's code (or say "not an archive", with no folder made), a failed
// item must leave no file, and each extracted file must hold what a plain minizip read of
// the same entry gives.
//
// Bounds: inputs over 16 KiB are skipped, and no file may grow past 256 KiB (RLIMIT_FSIZE,
// with SIGXFSZ ignored, so such a write fails like a full disk). A central directory of 16 KiB
// has at most 356 records, so one input can never write more than 89 MiB, however its
// entries overlap.
#include <ftw.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/unzip/UnzipToFolder.h"
#include "tests/fuzz/FuzzSupport.h"

namespace zid {
namespace {

using fuzz::fail;

constexpr size_t kMaxInput = 16 << 10;
constexpr rlim_t kMaxFile = 256 << 10;

const test::TempDir* scratch = nullptr;
std::string archive, destination;

struct Item {
  int code, count, index;
  std::string name;
};

void collect(int code, int count, int index, const char* name, void* user) {
  static_cast<std::vector<Item>*>(user)->push_back({code, count, index, name ? name : ""});
}

// "a//./b/" and "a/b" name the same place.
std::string normalized(const std::string& name) {
  std::string out;
  for (const std::string& level : fuzz::split(name, '/', name.size() + 1)) {
    if (level.empty() || level == ".") continue;
    out += (out.empty() ? "" : "/") + level;
  }
  return out;
}

bool escapes(const std::string& name) {
  if (!name.empty() && name[0] == '/') return true;
  for (const std::string& level : fuzz::split(name, '/', name.size() + 1)) {
    if (level == "..") return true;
  }
  return false;
}

// Entry |index| read with minizip's own file functions, or false when it cannot be read.
bool plainRead(int index, std::string* bytes) {
  std::unique_ptr<void, int (*)(unzFile)> zip(unzOpen64(archive.c_str()), unzClose);
  if (!zip || unzGoToFirstFile(zip.get()) != UNZ_OK) return false;
  for (int i = 0; i < index; ++i) {
    if (unzGoToNextFile(zip.get()) != UNZ_OK) return false;
  }
  if (unzOpenCurrentFile(zip.get()) != UNZ_OK) return false;
  bytes->clear();
  char piece[16384];
  int got;
  while ((got = unzReadCurrentFile(zip.get(), piece, sizeof piece)) > 0) {
    bytes->append(piece, static_cast<size_t>(got));
    if (bytes->size() > kMaxFile) break;
  }
  return unzCloseCurrentFile(zip.get()) == UNZ_OK && got == 0;
}

int visit(const char* path, const struct stat* st, int, struct FTW*) {
  const std::string p = path;
  const std::string out = destination + "/";
  if (p.compare(0, out.size(), out) == 0) {
    if (!S_ISREG(st->st_mode) && !S_ISDIR(st->st_mode)) {
      fail("%s is neither a file nor a folder (mode %o)", path, st->st_mode);
    }
  } else if (p != scratch->path() && p != archive && p != *scratch / "a" &&
             p != *scratch / "a/b" && p != destination) {
    fail("written outside the destination: %s", path);
  }
  return 0;
}

int removeOne(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void checkItems(const std::vector<Item>& items, int result, int itemCount) {
  static const std::set<int> kCodes = {
      kUnzipOk,        kUnzipCannotCreate,   kUnzipWriteFailed,    kUnzipPasswordProtected,
      kUnzipBadIndex,  kUnzipDataError,      kUnzipDataEndedEarly, kUnzipOverlappingData};
  struct stat st;
  const bool made = stat(destination.c_str(), &st) == 0;
  if (itemCount < 0) {
    if (!items.empty() || result != kUnzipNotAnArchive || made) {
      fail("not an archive, yet %zu reports, result %#x, folder made %d", items.size(), result,
           made);
    }
    return;
  }
  if (itemCount == 0) {
    if (!items.empty() || result != kUnzipOk) fail("no items, yet reports or result %#x", result);
    return;
  }
  if (!made) fail("the destination was not made");
  // Every item is reported, unless a record that cannot be read ends the extraction.
  if (static_cast<int>(items.size()) != itemCount &&
      (items.empty() || items.back().code != kUnzipBadIndex)) {
    fail("%zu reports for %d items", items.size(), itemCount);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    if (item.count != itemCount || item.index != static_cast<int>(i)) {
      fail("report %zu says item %d of %d", i, item.index, item.count);
    }
    if (!kCodes.count(item.code)) fail("item %zu has code %#x", i, item.code);
    if (item.code == kUnzipOk && (item.name.empty() || escapes(item.name))) {
      fail("item %zu extracted under the name '%s'", i, item.name.c_str());
    }
  }
  if (result != items.back().code) fail("result %#x, last item %#x", result, items.back().code);
}

// Failed items leave no file; extracted ones hold the entry's bytes. Only names that no other
// item shares or reaches below are judged: the others may be replaced or in the way.
void checkFiles(const std::vector<Item>& items) {
  std::map<std::string, int> uses;
  for (const Item& item : items) {
    std::string name = normalized(item.name);
    while (!name.empty()) {
      ++uses[name];
      const size_t slash = name.rfind('/');
      name = slash == std::string::npos ? "" : name.substr(0, slash);
    }
  }
  for (const Item& item : items) {
    const std::string name = normalized(item.name);
    if (name.empty() || escapes(name) || uses[name] != 1 || item.code == kUnzipBadIndex) continue;
    const std::string path = destination + "/" + name;
    struct stat st;
    const bool exists = lstat(path.c_str(), &st) == 0;
    if (item.code != kUnzipOk) {
      if (exists && !S_ISDIR(st.st_mode)) fail("failed item %d left %s", item.index, path.c_str());
      continue;
    }
    if (!exists) fail("extracted item %d is missing: %s", item.index, path.c_str());
    if (!S_ISREG(st.st_mode)) continue;
    std::string expected;
    if (!plainRead(item.index, &expected)) {
      fail("item %d extracted, yet minizip cannot read it", item.index);
    }
    // A read-only entry may come out unreadable to its owner.
    if (chmod(path.c_str(), 0600) != 0 || test::readFile(path) != expected) {
      fail("item %d does not hold the entry's bytes", item.index);
    }
  }
}

}  // namespace
}  // namespace zid

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace zid;
  umask(022);
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {kMaxFile, kMaxFile};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) fail("cannot limit file sizes");
  scratch = &fuzz::scratch();
  archive = *scratch / "in.zip";
  destination = *scratch / "a/b/out";
  if (mkdir((*scratch / "a").c_str(), 0755) != 0 || mkdir((*scratch / "a/b").c_str(), 0755) != 0 ||
      chdir((*scratch / "a").c_str()) != 0) {
    fail("cannot lay out %s", scratch->path().c_str());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zid;
  if (size > kMaxInput) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::writeNewFile(archive, bytes);

  std::vector<Item> items;
  const int result = UnzipToFolder(archive.c_str(), destination.c_str(), &items, collect);
  const int itemCount = UnzipItemCount(archive.c_str());

  nftw(scratch->path().c_str(), visit, 16, FTW_PHYS);
  checkItems(items, result, itemCount);
  checkFiles(items);

  nftw(destination.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
  if (access(destination.c_str(), F_OK) == 0) fail("cannot empty %s", destination.c_str());
  return 0;
}
