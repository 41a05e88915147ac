#include "platform/resources/ExecutableFile.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/fs/FileIo.h"

namespace zid {
namespace {

template <typename T>
bool readAt(const std::string& bytes, uint64_t offset, T* value) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(value, bytes.data() + offset, sizeof(T));
  return true;
}

// The end of the ELF image: the furthest byte that a program header, a section or the two
// header tables reach. Whatever follows was appended after linking.
bool elfLength(const std::string& bytes, uint64_t* length) {
  static const char kMagic[] = {0x7f, 'E', 'L', 'F', 2 /* 64-bit */, 1 /* little-endian */};
  if (bytes.size() < 64 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
  uint64_t phoff, shoff;
  uint16_t phentsize, phnum, shentsize, shnum;
  if (!readAt(bytes, 0x20, &phoff) || !readAt(bytes, 0x28, &shoff) ||
      !readAt(bytes, 0x36, &phentsize) || !readAt(bytes, 0x38, &phnum) ||
      !readAt(bytes, 0x3A, &shentsize) || !readAt(bytes, 0x3C, &shnum)) {
    return false;
  }
  uint64_t end = 64;
  auto reach = [&](uint64_t offset, uint64_t size) {
    if (offset > bytes.size() || size > bytes.size() - offset) return false;
    if (offset + size > end) end = offset + size;
    return true;
  };
  if (!reach(phoff, uint64_t(phentsize) * phnum) || !reach(shoff, uint64_t(shentsize) * shnum)) {
    return false;
  }
  for (uint16_t i = 0; i < phnum; ++i) {
    uint64_t offset, filesz;
    uint64_t at = phoff + uint64_t(i) * phentsize;
    if (!readAt(bytes, at + 0x08, &offset) || !readAt(bytes, at + 0x20, &filesz) ||
        !reach(offset, filesz)) {
      return false;
    }
  }
  const uint32_t kNoBits = 8;  // SHT_NOBITS sections take no room in the file
  for (uint16_t i = 0; i < shnum; ++i) {
    uint32_t type;
    uint64_t offset, size;
    uint64_t at = shoff + uint64_t(i) * shentsize;
    if (!readAt(bytes, at + 0x04, &type) || !readAt(bytes, at + 0x18, &offset) ||
        !readAt(bytes, at + 0x20, &size)) {
      return false;
    }
    if (type != kNoBits && !reach(offset, size)) return false;
  }
  *length = end;
  return true;
}

// Far beyond any build of the downloader, sanitizer builds included; a file this large is
// not the program.
constexpr size_t kMaxProgramBytes = size_t{1} << 30;

}  // namespace

bool ExecutableFile::load(const std::string& path, std::string* error) {
  program_.clear();
  hasPack_ = false;
  pack_ = ResourcePack();
  std::string bytes;
  if (!FileIo::readWhole(path, &bytes, kMaxProgramBytes)) {
    *error = "cannot read " + path;
    return false;
  }
  uint64_t length = 0;
  if (!elfLength(bytes, &length)) {
    *error = path + " is not a program built for this machine";
    return false;
  }
  if (length < bytes.size()) {
    std::string why;
    if (!pack_.open(path, &why)) {
      *error = path + ": data after the program is not a resource pack (" + why + ")";
      return false;
    }
    hasPack_ = true;
  }
  bytes.resize(length);
  program_ = std::move(bytes);
  return true;
}

}  // namespace zid
