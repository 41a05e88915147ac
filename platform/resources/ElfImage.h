#pragma once

#include <elf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zid {

// The header tables of a 64-bit little-endian ELF file, every field checked against the
// file's size before it is used: where the sections lie, what they are called and how far
// the image reaches. The pack reader and the pack tools find the resource pack's section
// through it.
class ElfImage {
 public:
  enum class Result {
    kOk,
    kNotElf,   // unreadable, or not a 64-bit little-endian ELF file
    kDamaged,  // an ELF file whose headers point outside it or are not of this machine's form
  };

  // Reads the headers of the open file |fd|. On kDamaged |why| says which field is wrong.
  Result read(int fd, std::string* why);

  uint64_t fileSize() const { return fileSize_; }
  const Elf64_Ehdr& header() const { return header_; }
  const std::vector<Elf64_Shdr>& sections() const { return sections_; }
  // The index of the section name table, -1 when the file names no sections.
  int namesIndex() const { return namesIndex_; }
  // The section name table's bytes.
  const std::string& names() const { return names_; }
  // The index of the first section called |name|, -1 when there is none.
  int find(const std::string& name) const;
  // Whether the name at |at| of the name table |names| is |name| (with its NUL in the table).
  static bool isName(const std::string& names, uint64_t at, const std::string& name);
  // The furthest byte that the ELF header, the program headers and their segments, and the
  // sections reach, leaving out the sections |skipA| and |skipB| (-1: none), and with the
  // section header table unless |withSectionTable| is false.
  uint64_t reach(int skipA, int skipB, bool withSectionTable) const;

 private:
  uint64_t fileSize_ = 0;
  Elf64_Ehdr header_{};
  std::vector<Elf64_Phdr> segments_;
  std::vector<Elf64_Shdr> sections_;
  int namesIndex_ = -1;
  std::string names_;
};

}  // namespace zid
