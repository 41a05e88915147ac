#include "platform/resources/ExecutableFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/fs/FileIo.h"
#include "platform/fs/ScopedFd.h"
#include "platform/resources/ElfImage.h"

namespace zid {
namespace {

template <typename T>
bool readAt(const std::string& bytes, uint64_t offset, T* value) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(value, bytes.data() + offset, sizeof(T));
  return true;
}

template <typename T>
void writeAt(std::string* bytes, size_t offset, T value) {
  std::memcpy(&(*bytes)[offset], &value, sizeof(T));
}

// Where a zip archive at the end of |bytes| begins: at its first entry's local header (or its
// central directory, when it has no entries). Its offsets may count from the archive's start
// or from the file's (earlier builds wrote the latter): the end record's position less the
// directory's size and offset is what precedes the archive in the first case, 0 in the second.
bool zipStart(const std::string& bytes, uint64_t* start) {
  const size_t kEndRecord = 22;
  if (bytes.size() < kEndRecord) return false;
  const size_t lowest = bytes.size() - kEndRecord > 0xFFFF ? bytes.size() - kEndRecord - 0xFFFF : 0;
  for (size_t at = bytes.size() - kEndRecord + 1; at-- > lowest;) {
    if (bytes.compare(at, 4, "PK\5\6", 4) != 0) continue;
    uint16_t entries = 0;
    uint32_t directorySize = 0, directoryOffset = 0;
    readAt(bytes, at + 10, &entries);
    readAt(bytes, at + 12, &directorySize);
    readAt(bytes, at + 16, &directoryOffset);
    if (uint64_t(directorySize) + directoryOffset > at) return false;
    const uint64_t before = at - directorySize - directoryOffset;
    uint64_t first = directoryOffset;
    uint64_t entry = before + directoryOffset;
    for (uint16_t i = 0; i < entries; ++i) {
      uint32_t signature, localOffset;
      uint16_t nameLength, extraLength, commentLength;
      if (!readAt(bytes, entry, &signature) || signature != 0x02014b50 ||
          !readAt(bytes, entry + 28, &nameLength) || !readAt(bytes, entry + 30, &extraLength) ||
          !readAt(bytes, entry + 32, &commentLength) || !readAt(bytes, entry + 42, &localOffset)) {
        return false;
      }
      first = std::min<uint64_t>(first, localOffset);
      entry += 46u + nameLength + extraLength + commentLength;
    }
    if (before + first > at) return false;
    *start = before + first;
    return true;
  }
  return false;
}

// Far beyond any build of the downloader, sanitizer builds included; a file this large is
// not the program.
constexpr size_t kMaxProgramBytes = size_t{1} << 30;

}  // namespace

bool ExecutableFile::load(const std::string& path, std::string* error) {
  *this = ExecutableFile();
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ElfImage elf;
  std::string why;
  const ElfImage::Result kind = fd.valid() ? elf.read(fd.get(), &why) : ElfImage::Result::kNotElf;
  std::string bytes;
  if (!fd.valid() || !FileIo::readWhole(path, &bytes, kMaxProgramBytes)) {
    *error = "cannot read " + path;
    return false;
  }
  if (kind == ElfImage::Result::kNotElf) {
    *error = path + " is not a program built for this machine";
    return false;
  }
  if (kind == ElfImage::Result::kDamaged || bytes.size() != elf.fileSize()) {
    *error = path + " is a damaged program (" + (why.empty() ? "changed while read" : why) + ")";
    return false;
  }
  packIndex_ = elf.find(ResourcePack::kSectionName);
  uint64_t end = elf.reach(-1, -1, true);
  if (packIndex_ >= 0) {
    if (!pack_.open(path, &why)) {
      *error = path + " carries a damaged resource pack (" + why + ")";
      return false;
    }
    // The program ends where the pack begins, unless a tool put more of it behind the pack:
    // then that stays too, with the old pack in it.
    const Elf64_Shdr& section = elf.sections()[static_cast<size_t>(packIndex_)];
    end = std::max(section.sh_offset, elf.reach(packIndex_, elf.namesIndex(), false));
    hasPack_ = true;
  } else if (end < bytes.size()) {
    uint64_t start = 0;
    if (!pack_.open(path, &why)) {
      *error = path + ": data after the program is not a resource pack (" + why + ")";
      return false;
    }
    if (!zipStart(bytes, &start) || start < end) {
      *error = path + " carries a damaged resource pack (it overlaps the program)";
      return false;
    }
    end = start;
    hasPack_ = true;
  }
  hasSymbols_ = elf.find(".symtab") >= 0;
  sections_ = elf.sections();
  names_ = elf.names();
  namesIndex_ = elf.namesIndex();
  bytes.resize(static_cast<size_t>(end));
  program_ = std::move(bytes);
  return true;
}

bool ExecutableFile::withPack(const std::string& zip, std::string* file, std::string* error) const {
  if (sections_.empty() || namesIndex_ < 0) {
    *error = "the program has no section table to hold the pack";
    return false;
  }
  std::vector<Elf64_Shdr> sections = sections_;
  int packIndex = packIndex_;
  if (packIndex < 0) {
    packIndex = static_cast<int>(sections.size());
    sections.push_back(Elf64_Shdr{});
  }
  if (sections.size() >= SHN_LORESERVE) {
    *error = "the program has too many sections";
    return false;
  }
  // The section's name: where the pack section found it, else in the table or added to it.
  std::string names = names_;
  size_t nameAt = packIndex_ >= 0 ? sections[static_cast<size_t>(packIndex_)].sh_name : 0;
  if (packIndex_ < 0) {
    const std::string name(ResourcePack::kSectionName, sizeof ResourcePack::kSectionName);
    nameAt = names.find(name);
    while (nameAt != std::string::npos && nameAt > 0 && names[nameAt - 1] != '\0') {
      nameAt = names.find(name, nameAt + 1);
    }
    if (nameAt == std::string::npos) {
      if (names.empty()) names += '\0';  // a name at 0 would be the name of every unnamed one
      nameAt = names.size();
      names += name;
    }
    // The pack is found by its name: no other section may answer to it.
    for (size_t i = 0; i < sections_.size(); ++i) {
      if (ElfImage::isName(names, sections_[i].sh_name, ResourcePack::kSectionName)) {
        *error = "the program's section names are damaged";
        return false;
      }
    }
  }

  *file = program_;
  Elf64_Shdr& pack = sections[static_cast<size_t>(packIndex)];
  pack = Elf64_Shdr{};
  pack.sh_name = static_cast<Elf64_Word>(nameAt);
  pack.sh_type = SHT_PROGBITS;  // not SHF_ALLOC: nothing of it is mapped when the program runs
  pack.sh_offset = file->size();
  pack.sh_size = zip.size();
  pack.sh_addralign = 1;
  *file += zip;
  Elf64_Shdr& table = sections[static_cast<size_t>(namesIndex_)];
  table.sh_offset = file->size();
  table.sh_size = names.size();
  *file += names;
  file->resize((file->size() + 7) & ~size_t{7}, '\0');  // the header table is 8-byte aligned
  const uint64_t tableOffset = file->size();
  file->append(reinterpret_cast<const char*>(sections.data()),
               sections.size() * sizeof(Elf64_Shdr));
  writeAt(file, offsetof(Elf64_Ehdr, e_shoff), Elf64_Off{tableOffset});
  writeAt(file, offsetof(Elf64_Ehdr, e_shnum), static_cast<Elf64_Half>(sections.size()));
  return true;
}

}  // namespace zid
