#include "platform/resources/ElfImage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zid {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the headers are read into the C library's structures as they lie in the file");

// Far more than the names of any program's sections; a larger table is not a real one.
constexpr uint64_t kMaxNamesBytes = 1u << 20;

// Reads exactly |size| bytes at |offset|.
bool readAt(int fd, uint64_t offset, void* data, size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::pread(fd, at, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool within(uint64_t offset, uint64_t size, uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

ElfImage::Result damaged(std::string* why, const std::string& what) {
  *why = what;
  return ElfImage::Result::kDamaged;
}

// Reads the table of |count| records of |T| at |offset|, each |size| bytes as the header
// says; |what| names the table in a refusal.
template <typename T>
ElfImage::Result readTable(int fd, uint64_t fileSize, uint64_t offset, uint16_t count,
                           uint16_t size, const char* what, std::vector<T>* records,
                           std::string* why) {
  if (count == 0) return ElfImage::Result::kOk;
  if (size != sizeof(T)) return damaged(why, std::string(what) + " header size");
  if (!within(offset, uint64_t(count) * size, fileSize)) {
    return damaged(why, std::string(what) + " header table outside the file");
  }
  records->resize(count);
  return readAt(fd, offset, records->data(), count * sizeof(T)) ? ElfImage::Result::kOk
                                                                : ElfImage::Result::kNotElf;
}

}  // namespace

ElfImage::Result ElfImage::read(int fd, std::string* why) {
  *this = ElfImage();
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Result::kNotElf;
  fileSize_ = static_cast<uint64_t>(st.st_size);
  static const unsigned char kMagic[] = {ELFMAG0, ELFMAG1,    ELFMAG2,
                                         ELFMAG3, ELFCLASS64, ELFDATA2LSB};
  if (fileSize_ < sizeof header_ || !readAt(fd, 0, &header_, sizeof header_) ||
      std::memcmp(header_.e_ident, kMagic, sizeof kMagic) != 0) {
    return Result::kNotElf;
  }
  const Elf64_Ehdr& h = header_;
  Result result =
      readTable(fd, fileSize_, h.e_phoff, h.e_phnum, h.e_phentsize, "program", &segments_, why);
  if (result != Result::kOk) return result;
  for (const Elf64_Phdr& segment : segments_) {
    if (!within(segment.p_offset, segment.p_filesz, fileSize_)) {
      return damaged(why, "segment outside the file");
    }
  }
  // A count of 0 with a table is the numbering of files with tens of thousands of sections,
  // which no program of ours has.
  if (h.e_shnum == 0 && h.e_shoff != 0) return damaged(why, "extended section numbering");
  result =
      readTable(fd, fileSize_, h.e_shoff, h.e_shnum, h.e_shentsize, "section", &sections_, why);
  if (result != Result::kOk) return result;
  if (h.e_shnum > 0) {
    for (const Elf64_Shdr& section : sections_) {
      if (section.sh_type != SHT_NOBITS && !within(section.sh_offset, section.sh_size, fileSize_)) {
        return damaged(why, "section outside the file");
      }
    }
    if (h.e_shstrndx >= h.e_shnum) return damaged(why, "section name table index");
    if (h.e_shstrndx != SHN_UNDEF) {
      const Elf64_Shdr& table = sections_[h.e_shstrndx];
      if (table.sh_type == SHT_NOBITS || table.sh_size > kMaxNamesBytes) {
        return damaged(why, "section name table");
      }
      names_.resize(table.sh_size);
      if (!names_.empty() && !readAt(fd, table.sh_offset, &names_[0], names_.size())) {
        return Result::kNotElf;
      }
      namesIndex_ = h.e_shstrndx;
    }
  }
  return Result::kOk;
}

bool ElfImage::isName(const std::string& names, uint64_t at, const std::string& name) {
  // The name and its terminating NUL must lie within the table.
  const size_t length = name.size() + 1;
  return at < names.size() && names.size() - at >= length &&
         names.compare(static_cast<size_t>(at), length, name.c_str(), length) == 0;
}

int ElfImage::find(const std::string& name) const {
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (isName(names_, sections_[i].sh_name, name)) return static_cast<int>(i);
  }
  return -1;
}

uint64_t ElfImage::reach(int skipA, int skipB, bool withSectionTable) const {
  uint64_t end = sizeof header_;
  auto reachTo = [&end](uint64_t offset, uint64_t size) {
    if (offset + size > end) end = offset + size;  // every extent was checked to fit the file
  };
  // Only tables that exist were checked against the file.
  if (header_.e_phnum > 0) {
    reachTo(header_.e_phoff, uint64_t(header_.e_phnum) * header_.e_phentsize);
  }
  for (const Elf64_Phdr& segment : segments_) reachTo(segment.p_offset, segment.p_filesz);
  if (withSectionTable && header_.e_shnum > 0) {
    reachTo(header_.e_shoff, uint64_t(header_.e_shnum) * header_.e_shentsize);
  }
  for (size_t i = 0; i < sections_.size(); ++i) {
    const int index = static_cast<int>(i);
    if (index == skipA || index == skipB || sections_[i].sh_type == SHT_NOBITS) continue;
    reachTo(sections_[i].sh_offset, sections_[i].sh_size);
  }
  return end;
}

}  // namespace zid
