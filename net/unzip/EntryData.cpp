#include "net/unzip/EntryData.h"

#include "net/unzip/LittleEndian.h"

namespace zid {
namespace {

const uint32_t kLocalHeaderSignature = 0x04034b50;
const size_t kLocalHeaderBytes = 30;
}  // namespace

bool EntryData::find(unzFile zip, ArchiveFile& file, ZipEntry& entry,
                     std::vector<unsigned char>* extra, uint64_t* start) {
  if (entry.hasZip64Offset()) return findPastFourGiB(file, entry, extra, start);
  // Raw: minizip reads and checks the local header and sets up no inflate state.
  if (unzOpenCurrentFile2(zip, nullptr, nullptr, 1) != UNZ_OK) return false;
  if (extra != nullptr) {
    const int size =
        unzGetLocalExtrafield(zip, extra->data(), static_cast<unsigned>(extra->size()));
    if (size > 0) entry.applyExtraField(extra->data(), static_cast<size_t>(size));
  }
  *start = unzGetCurrentFileZStreamPos64(zip);
  unzCloseCurrentFile(zip);
  return true;
}

bool EntryData::findPastFourGiB(ArchiveFile& file, ZipEntry& entry,
                                std::vector<unsigned char>* extra, uint64_t* start) {
  // The offset counts from the start of the file: minizip finds the zip64 end record, which
  // every archive this large has, at its own offset from the start too.
  const uint64_t at = entry.localHeader();
  unsigned char header[kLocalHeaderBytes];
  if (file.readDirect(at, reinterpret_cast<char*>(header), sizeof header) != sizeof header ||
      little32(header) != kLocalHeaderSignature ||
      static_cast<int>(little16(header + 8)) != entry.method()) {
    return false;
  }
  const size_t nameBytes = little16(header + 26);
  const size_t extraBytes = little16(header + 28);
  const uint64_t extraAt = at + sizeof header + nameBytes;
  if (extra != nullptr && extraBytes > 0) {
    const size_t wanted = extraBytes < extra->size() ? extraBytes : extra->size();
    if (file.readDirect(extraAt, reinterpret_cast<char*>(extra->data()), wanted) != wanted) {
      return false;
    }
    entry.applyExtraField(extra->data(), wanted);
  }
  *start = extraAt + extraBytes;
  return true;
}

}  // namespace zid
