/*
 * Serves minizip's 64-bit file callbacks from a std::string. Each callback gets the object back
 * through opaque, and one position_ is shared by reads, writes, seeks and tells. The stream handle
 * open() returns is the object itself and the other callbacks ignore it.
 */
#include "platform/resources/ZipMemory.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zid {

ZipMemory::ZipMemory(std::string bytes) : bytes_(std::move(bytes)) {
  std::memset(&functions_, 0, sizeof functions_);
  functions_.zopen64_file = &ZipMemory::open;
  functions_.zread_file = &ZipMemory::read;
  functions_.zwrite_file = &ZipMemory::write;
  functions_.ztell64_file = &ZipMemory::tell;
  functions_.zseek64_file = &ZipMemory::seek;
  functions_.zclose_file = &ZipMemory::close;
  functions_.zerror_file = &ZipMemory::error;
  functions_.opaque = this;
}

voidpf ZipMemory::open(voidpf opaque, const void*, int) {
  // Opening rewinds, so both reading and writing start at byte 0.
  static_cast<ZipMemory*>(opaque)->position_ = 0;
  return opaque;
}

uLong ZipMemory::read(voidpf opaque, voidpf, void* data, uLong size) {
  ZipMemory* self = static_cast<ZipMemory*>(opaque);
  // At or past the end a read yields 0 bytes, which minizip takes as a short read.
  if (self->position_ >= self->bytes_.size()) return 0;
  const uint64_t count = std::min<uint64_t>(size, self->bytes_.size() - self->position_);
  std::memcpy(data, self->bytes_.data() + self->position_, count);
  self->position_ += count;
  return static_cast<uLong>(count);
}

uLong ZipMemory::write(voidpf opaque, voidpf, const void* data, uLong size) {
  ZipMemory* self = static_cast<ZipMemory*>(opaque);
  // The writer goes back to finish local headers: overwrite there, grow at the end.
  if (self->position_ > self->bytes_.size()) return 0;
  const size_t at = static_cast<size_t>(self->position_);
  // Writing 10 bytes at 95 into 100 bytes grows the buffer to 105; 5 bytes at 20 overwrite in
  // place.
  if (at + size > self->bytes_.size()) self->bytes_.resize(at + size);
  std::memcpy(&self->bytes_[at], data, size);
  self->position_ += size;
  return size;
}

ZPOS64_T ZipMemory::tell(voidpf opaque, voidpf) {
  return static_cast<ZipMemory*>(opaque)->position_;
}

long ZipMemory::seek(voidpf opaque, voidpf, ZPOS64_T offset, int origin) {
  ZipMemory* self = static_cast<ZipMemory*>(opaque);
  uint64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
    base = self->position_;
  } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
    base = self->bytes_.size();
  } else if (origin != ZLIB_FILEFUNC_SEEK_SET) {
    return -1;
  }
  // Nowhere beyond the end: a damaged offset must fail here, not read as an empty stretch.
  if (offset > self->bytes_.size() || base > self->bytes_.size() - offset) return -1;
  // On 200 bytes, SEEK_CUR from 150 by 50 lands at 200, the end; by 51 it fails.
  self->position_ = base + offset;
  return 0;
}

int ZipMemory::close(voidpf, voidpf) { return 0; }

int ZipMemory::error(voidpf, voidpf) { return 0; }

}  // namespace zid
