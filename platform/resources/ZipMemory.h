#pragma once

#include <minizip/ioapi.h>

#include <cstdint>
#include <string>

namespace zid {

// A zip archive in memory for minizip: the pack is read from its section into memory and
// opened there, and written there before it is placed in the program. Pass functions() to
// unzOpen2_64 or zipOpen2_64 (the file name they are given is not used). One archive at a
// time; the object must outlive it.
class ZipMemory {
 public:
  explicit ZipMemory(std::string bytes = std::string());
  ZipMemory(const ZipMemory&) = delete;
  ZipMemory& operator=(const ZipMemory&) = delete;

  zlib_filefunc64_def* functions() { return &functions_; }
  const std::string& bytes() const { return bytes_; }

 private:
  static voidpf open(voidpf opaque, const void* name, int mode);
  static uLong read(voidpf opaque, voidpf stream, void* data, uLong size);
  static uLong write(voidpf opaque, voidpf stream, const void* data, uLong size);
  static ZPOS64_T tell(voidpf opaque, voidpf stream);
  static long seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
  static int close(voidpf opaque, voidpf stream);
  static int error(voidpf opaque, voidpf stream);

  std::string bytes_;
  uint64_t position_ = 0;
  zlib_filefunc64_def functions_;
};

}  // namespace zid
