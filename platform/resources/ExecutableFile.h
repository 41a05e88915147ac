#pragma once

#include <elf.h>

#include <string>
#include <vector>

#include "platform/resources/ResourcePack.h"

namespace zid {

// A built program as the pack tools see it: the program's own bytes and its resource pack, if
// any. The pack lies in the ELF section ResourcePack::kSectionName, written after the program
// with a copy of the section name table and a section header table of one more entry; files
// packed by earlier builds carry it appended after the ELF image instead, and read as well.
class ExecutableFile {
 public:
  // Reads |path|. False, with a one-line reason in |error|, when it is not a 64-bit
  // little-endian ELF file, its headers or its pack are damaged, or it cannot be read.
  bool load(const std::string& path, std::string* error);

  // Everything before the pack, kept byte for byte when the pack is replaced (also whatever
  // lies between the ELF image and the pack): the whole file when it carries no pack.
  const std::string& program() const { return program_; }
  bool hasPack() const { return hasPack_; }
  const ResourcePack& pack() const { return pack_; }
  // Whether the program still has its symbol table: a linked program that was never packed
  // has one, a stripped one has not. For telling a person what a file without a pack is.
  bool hasSymbols() const { return hasSymbols_; }

  // The file's bytes with |zip| as its pack: program(), the archive in the pack section, the
  // name table and the section header table. Packing such a file again replaces the
  // section, so it never grows. False, with |error|, for a program without a section table.
  bool withPack(const std::string& zip, std::string* file, std::string* error) const;

 private:
  std::string program_;
  bool hasPack_ = false;
  bool hasSymbols_ = false;
  ResourcePack pack_;
  std::vector<Elf64_Shdr> sections_;
  std::string names_;
  int namesIndex_ = -1;
  int packIndex_ = -1;  // the pack section's entry, -1 when there is none
};

}  // namespace zid
