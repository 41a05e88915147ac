#include "net/unzip/ZipEntry.h"

#include <sys/stat.h>

#include <algorithm>

namespace zid {
namespace {

// A name or an extra field is at most 65,535 bytes: its length is a 16-bit field.
const size_t kMaxFieldBytes = 0xffff;
const unsigned kExtendedTimestampTag = 0x5455;  // "UT"
const unsigned kZip64Tag = 0x0001;
// A 32-bit size or offset field that says "in the zip64 field".
const uint64_t kInZip64Field = 0xffffffffu;

unsigned little16(const unsigned char* p) { return p[0] | (p[1] << 8); }

uint32_t little32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t little64(const unsigned char* p) {
  return little32(p) | static_cast<uint64_t>(little32(p + 4)) << 32;
}

// Hosts whose external attributes are DOS attributes in the low byte: MS-DOS (0),
// Macintosh (7), NTFS (11) and VFAT (14).
bool isDosHost(unsigned host) { return host == 0 || host == 7 || host == 11 || host == 14; }

}  // namespace

ZipEntry::ZipEntry() : nameBuffer_(kMaxFieldBytes), extra_(kMaxFieldBytes) {}

bool ZipEntry::read(unzFile zip) {
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(zip, &info, nameBuffer_.data(), nameBuffer_.size(), extra_.data(),
                              extra_.size(), nullptr, 0) != UNZ_OK) {
    return false;
  }
  name_.assign(nameBuffer_.data(), std::min<size_t>(info.size_filename, nameBuffer_.size()));
  setAttributes(static_cast<uint32_t>(info.version), static_cast<uint32_t>(info.external_fa));
  // A name ending in a separator is a folder whatever its attributes say.
  if (!name_.empty() && (name_.back() == '/' || name_.back() == '\\')) attributes_ |= kDirectory;
  flags_ = static_cast<uint32_t>(info.flag);
  method_ = static_cast<int>(info.compression_method);
  uncompressedSize_ = info.uncompressed_size;
  compressedSize_ = info.compressed_size;
  crc_ = static_cast<uint32_t>(info.crc);
  dosTime_ = static_cast<uint32_t>(info.dosDate);
  dosLocalKnown_ = false;
  for (bool& known : fromField_) known = false;
  size_t extraSize = info.size_file_extra < extra_.size() ? info.size_file_extra : extra_.size();
  applyZip64Field(extra_.data(), extraSize);
  applyExtraField(extra_.data(), extraSize);
  return true;
}

void ZipEntry::setAttributes(uint32_t versionMadeBy, uint32_t external) {
  unsigned host = (versionMadeBy >> 8) & 0xff;
  unixMode_ = isDosHost(host) ? 0 : external >> 16;
  // Some archivers name a Unix host but record no mode; their low byte is still DOS.
  if (unixMode_ == 0) {
    attributes_ = external & 0x37;
    return;
  }
  attributes_ = kArchive;
  if (external & 0x40000000) attributes_ |= kDirectory;
  if ((external & 0x00800000) == 0) attributes_ |= kReadOnly;
}

bool ZipEntry::isSymlink() const { return (unixMode_ & S_IFMT) == S_IFLNK; }

mode_t ZipEntry::fileMode() const {
  if (unixMode_ == 0) return (attributes_ & kReadOnly) ? 0444 : 0644;
  // setuid, setgid and sticky are dropped: an installer has no business handing them out.
  mode_t mode = unixMode_ & 0777;
  if (attributes_ & kReadOnly) mode &= ~0222;
  return mode;
}

void ZipEntry::applyExtraField(const unsigned char* data, size_t size) {
  size_t at = 0;
  while (size - at >= 4) {
    unsigned tag = little16(data + at);
    size_t length = little16(data + at + 2);
    at += 4;
    if (length > size - at) return;
    if (tag == kExtendedTimestampTag && length >= 1) {
      // The central copy of the field usually announces more times than it holds (only the
      // modification time), so each value is taken only when it is really there.
      unsigned flags = data[at];
      size_t value = at + 1;
      const size_t end = at + length;
      // Bits 0, 1 and 2 announce the modification, access and creation times, in order.
      for (int which = 0; which < kTimes && end - value >= 4; ++which) {
        if ((flags & (1u << which)) == 0) continue;
        fieldTimes_[which] = static_cast<int32_t>(little32(data + value));
        fromField_[which] = true;
        value += 4;
      }
    }
    at += length;
  }
}

void ZipEntry::applyZip64Field(const unsigned char* data, size_t size) {
  hasZip64Offset_ = false;
  localHeader_ = 0;
  // minizip 1.1 as this system ships it takes nothing from this field (it seems to compare
  // the 32-bit fields with (unsigned long)-1, 2^64-1 here): the sizes it gives are
  // 0xFFFFFFFF, and it looks for the local header at that offset.
  size_t at = 0;
  while (size - at >= 4) {
    const unsigned tag = little16(data + at);
    const size_t length = little16(data + at + 2);
    at += 4;
    if (length > size - at) return;
    if (tag == kZip64Tag) {
      // The field holds, in this order, only the values whose 32-bit field is 0xFFFFFFFF.
      size_t value = at;
      const size_t end = at + length;
      for (uint64_t* field : {&uncompressedSize_, &compressedSize_}) {
        if (*field != kInZip64Field || end - value < 8) continue;
        *field = little64(data + value);
        value += 8;
      }
      if (end - value >= 8) {
        localHeader_ = little64(data + value);
        hasZip64Offset_ = true;
      }
      return;
    }
    at += length;
  }
}

time_t ZipEntry::time(Which which) const {
  if (fromField_[which]) return fieldTimes_[which];
  if (!dosLocalKnown_) {
    dosLocal_ = fromDosTime(dosTime_);
    dosLocalKnown_ = true;
  }
  return dosLocal_;
}

time_t ZipEntry::fromDosTime(uint32_t dosDateTime) {
  struct tm local = {};
  local.tm_year = static_cast<int>((dosDateTime >> 25) & 0x7f) + 80;
  local.tm_mon = static_cast<int>((dosDateTime >> 21) & 0x0f) - 1;
  local.tm_mday = static_cast<int>((dosDateTime >> 16) & 0x1f);
  local.tm_hour = static_cast<int>((dosDateTime >> 11) & 0x1f);
  local.tm_min = static_cast<int>((dosDateTime >> 5) & 0x3f);
  local.tm_sec = static_cast<int>(dosDateTime & 0x1f) * 2;
  local.tm_isdst = -1;
  return mktime(&local);
}

}  // namespace zid
