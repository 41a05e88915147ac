#include "net/unzip/UnzipToFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/unzip/ArchiveFile.h"
#include "net/unzip/DestinationFolder.h"
#include "net/unzip/EntryName.h"
#include "net/unzip/ItemExtractor.h"
#include "net/unzip/OverlappingData.h"
#include "net/unzip/ZipEntry.h"
#include "platform/fs/Directories.h"
#include "platform/fs/ScopedFd.h"

namespace zid {
namespace {

using ZipHandle = std::unique_ptr<void, int (*)(unzFile)>;

// minizip 1.1 takes an end record found at offset 0 for none found, so it cannot open the
// archive without items that is nothing but its end record (what zipfile and zip write for
// no files). True for exactly that: an end record at the start of |archive| declaring no
// items and an empty directory, followed by its comment and nothing else.
bool isBareEndRecord(const char* archive) {
  ScopedFd fd(open(archive, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  unsigned char record[22];
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      pread(fd.get(), record, sizeof record, 0) != static_cast<ssize_t>(sizeof record)) {
    return false;
  }
  static const unsigned char kEmpty[20] = {'P', 'K', 5, 6};
  const size_t comment = record[20] | record[21] << 8;
  return std::memcmp(record, kEmpty, sizeof kEmpty) == 0 &&
         static_cast<uint64_t>(st.st_size) == sizeof record + comment;
}

// Opens |archive| and tells how many items it declares (capped at INT_MAX); -1 when it is no
// readable zip. |file| (may be null) gets the file minizip reads, or null.
int openZip(const char* archive, ZipHandle* zip, ArchiveFile** file = nullptr) {
  zlib_filefunc64_def files = ArchiveFile::functions(file);
  zip->reset(unzOpen2_64(archive, &files));
  unz_global_info64 info;
  if (!*zip || unzGetGlobalInfo64(zip->get(), &info) != UNZ_OK) {
    zip->reset();
    if (file != nullptr) *file = nullptr;
    return isBareEndRecord(archive) ? 0 : -1;
  }
  return info.number_entry > static_cast<ZPOS64_T>(INT_MAX) ? INT_MAX
                                                            : static_cast<int>(info.number_entry);
}

}  // namespace

int UnzipToFolder(const char* archive, const char* folder, void* user, UnzipItemCallback callback) {
  if (archive == nullptr || access(archive, F_OK) != 0) return kUnzipCannotCreate;
  ArchiveFile* file = nullptr;
  ZipHandle zip(nullptr, unzClose);
  const int count = openZip(archive, &zip, &file);
  if (count < 0) return kUnzipNotAnArchive;
  // A folder that cannot be made or opened shows up as every item failing with 0x200.
  if (folder != nullptr) Directories::create(folder);
  DestinationFolder destination;
  destination.open(folder);

  const std::vector<bool> overlapping = OverlappingData::find(zip.get(), count);
  ZipEntry entry;
  ItemExtractor extractor(file);
  int result = kUnzipOk;
  for (int index = 0; index < count; ++index) {
    const int moved = index == 0 ? unzGoToFirstFile(zip.get()) : unzGoToNextFile(zip.get());
    if (moved != UNZ_OK || !entry.read(zip.get())) {
      // The directory holds no more records: none after this one can be reached either.
      if (callback != nullptr) callback(kUnzipBadIndex, count, index, "", user);
      return kUnzipBadIndex;
    }
    std::string name;
    int code;
    if (!EntryName::clean(EntryName::toUtf8(entry.name(), entry.hasUtf8Name()), &name)) {
      code = kUnzipCannotCreate;
    } else if (static_cast<size_t>(index) < overlapping.size() && overlapping[index]) {
      code = kUnzipOverlappingData;
    } else {
      code = extractor.extract(zip.get(), entry, name, destination);
    }
    result = code;
    // An item whose data ended early is reported as what it is: its file was removed, so
    // a caller watching the callback must not take it for extracted.
    if (callback != nullptr) callback(code, count, index, name.c_str(), user);
  }
  return result;
}

int UnzipItemCount(const char* archive) {
  if (archive == nullptr) return -1;
  ZipHandle zip(nullptr, unzClose);
  return openZip(archive, &zip);
}

}  // namespace zid
