#include "net/unzip/UnzipToFolder.h"

#include <unistd.h>
#include <unzip.h>

#include <climits>
#include <memory>
#include <string>

#include "net/unzip/ArchiveFile.h"
#include "net/unzip/DestinationFolder.h"
#include "net/unzip/EntryName.h"
#include "net/unzip/ItemExtractor.h"
#include "net/unzip/ZipEntry.h"
#include "platform/fs/Directories.h"

namespace zid {
namespace {

int itemCount(unzFile zip) {
  unz_global_info64 info;
  if (zip == nullptr || unzGetGlobalInfo64(zip, &info) != UNZ_OK) return 0;
  return info.number_entry > static_cast<ZPOS64_T>(INT_MAX) ? INT_MAX
                                                            : static_cast<int>(info.number_entry);
}

}  // namespace

int UnzipToFolder(const char* archive, const char* folder, void* user, UnzipItemCallback callback) {
  if (archive == nullptr || access(archive, F_OK) != 0) return kUnzipCannotCreate;
  // A folder that cannot be made or opened shows up as every item failing with 0x200.
  if (folder != nullptr) Directories::create(folder);
  DestinationFolder destination;
  destination.open(folder);

  zlib_filefunc64_def files = ArchiveFile::functions();
  std::unique_ptr<void, int (*)(unzFile)> zip(unzOpen2_64(archive, &files), unzClose);
  const int count = itemCount(zip.get());
  ZipEntry entry;
  ItemExtractor extractor;
  int result = kUnzipOk;
  bool positioned = false;
  for (int index = 0; index < count; ++index) {
    // Once the central directory stops yielding records, the rest cannot be reached.
    positioned = index == 0 ? unzGoToFirstFile(zip.get()) == UNZ_OK
                            : positioned && unzGoToNextFile(zip.get()) == UNZ_OK;
    std::string name;
    int code = kUnzipBadIndex;
    if (positioned && entry.read(zip.get())) {
      code = EntryName::clean(entry.name(), &name)
                 ? extractor.extract(zip.get(), entry, name, destination)
                 : kUnzipCannotCreate;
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
  zlib_filefunc64_def files = ArchiveFile::functions();
  std::unique_ptr<void, int (*)(unzFile)> zip(unzOpen2_64(archive, &files), unzClose);
  unz_global_info64 info;
  if (!zip || unzGetGlobalInfo64(zip.get(), &info) != UNZ_OK) return -1;
  return itemCount(zip.get());
}

}  // namespace zid
