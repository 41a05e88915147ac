#pragma once

#include <sys/types.h>
#include <time.h>
#include <unzip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zid {

// The record of one archive entry as extraction needs it. One object is meant to be reused
// for every entry of an archive: its buffers are allocated once.
class ZipEntry {
 public:
  // Windows file attributes, as the entry's record carries them.
  static const uint32_t kReadOnly = 0x01;
  static const uint32_t kDirectory = 0x10;
  static const uint32_t kArchive = 0x20;

  ZipEntry();

  // Reads the current entry of |zip| from the central directory. False when its record
  // cannot be read.
  bool read(unzFile zip);

  // Takes the times of an "UT" (extended timestamp) field found in the extra-field block
  // |data|: each time its flags announce and the field actually holds replaces the one read
  // so far. Other fields and a malformed block are ignored.
  void applyExtraField(const unsigned char* data, size_t size);

  // The stored name's bytes, NULs included.
  const std::string& name() const { return name_; }
  uint32_t attributes() const { return attributes_; }
  bool isDirectory() const { return (attributes_ & kDirectory) != 0; }
  bool isSymlink() const;
  bool isEncrypted() const { return (flags_ & 1) != 0; }
  // General-purpose flag bit 11: the name (and comment) are UTF-8.
  bool hasUtf8Name() const { return (flags_ & 0x800) != 0; }
  int method() const { return method_; }
  uint64_t uncompressedSize() const { return uncompressedSize_; }
  uint64_t compressedSize() const { return compressedSize_; }
  // The CRC-32 of the uncompressed data, as the central record gives it.
  uint32_t crc() const { return crc_; }
  // True when the local header's offset is in the record's zip64 field (it lies past what
  // 32 bits hold): minizip cannot open such an entry, localHeader() tells where it is.
  bool hasZip64Offset() const { return hasZip64Offset_; }
  // The local header's offset from the start of the archive file, when hasZip64Offset().
  uint64_t localHeader() const { return localHeader_; }
  // The permission bits an extracted file is created with; the umask takes its own away.
  mode_t fileMode() const;

  // Each time is the "UT" field's where it has one, else the DOS time.
  time_t modified() const { return time(kModified); }
  time_t accessed() const { return time(kAccessed); }
  time_t created() const { return time(kCreated); }

  // A DOS date (high 16 bits) and time (low 16 bits), read as local time.
  static time_t fromDosTime(uint32_t dosDateTime);

 private:
  enum Which { kModified, kAccessed, kCreated, kTimes };

  void setAttributes(uint32_t versionMadeBy, uint32_t external);
  // Takes the sizes and the local header's offset from the zip64 field (0x0001) of the
  // extra-field block |data|, for each of them whose 32-bit field reads 0xFFFFFFFF.
  void applyZip64Field(const unsigned char* data, size_t size);
  time_t time(Which which) const;

  std::string name_;
  // What minizip copies names and extra fields into: sized for the largest once.
  std::vector<char> nameBuffer_;
  std::vector<unsigned char> extra_;
  uint32_t attributes_ = 0;
  // The Unix st_mode bits, or 0 when the entry carries none.
  uint32_t unixMode_ = 0;
  uint32_t flags_ = 0;
  int method_ = 0;
  uint64_t uncompressedSize_ = 0;
  uint64_t compressedSize_ = 0;
  uint32_t crc_ = 0;
  bool hasZip64Offset_ = false;
  uint64_t localHeader_ = 0;
  bool fromField_[kTimes] = {};
  time_t fieldTimes_[kTimes] = {};
  uint32_t dosTime_ = 0;
  // mktime looks at the zone file on every call, so the DOS time is converted once, and
  // only for an entry that needs it.
  mutable bool dosLocalKnown_ = false;
  mutable time_t dosLocal_ = 0;
};

}  // namespace zid
