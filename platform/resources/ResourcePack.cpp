/*
 * Loads a program's resource pack into a name-to-bytes map. open() looks for the pack section
 * through ElfImage, reads it into memory and opens it with minizip through ZipMemory; without such
 * a section it lets minizip look for an archive in the file itself. readEntries() then inflates
 * every entry, and entries_ is replaced only when all of them read cleanly. self() keeps a single
 * read of the running program.
 */
#include "platform/resources/ResourcePack.h"

#include <fcntl.h>
#include <unistd.h>
#include <unzip.h>

#include <cerrno>
#include <memory>

#include "platform/fs/ScopedFd.h"
#include "platform/resources/ElfImage.h"
#include "platform/resources/ZipMemory.h"
#include "platform/text/TextCodec.h"

namespace zid {
namespace {

// Sets the reason only when a pointer was given, as self() gives none.
bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

std::string ResourcePack::configName(int id) { return "CONFIG/" + std::to_string(id); }

std::string ResourcePack::imageName(int id) { return "IMAGE/" + std::to_string(id) + ".png"; }

std::string ResourcePack::configText(std::string bytes) {
  // "ab\r\n" gives "ab"; any byte after that CR is dropped with it.
  if (bytes.size() >= 2 && bytes[bytes.size() - 2] == '\r') bytes.resize(bytes.size() - 2);
  size_t nul = bytes.find('\0');
  if (nul != std::string::npos) bytes.resize(nul);
  return TextCodec::toUtf8(bytes);
}

namespace {

using ZipHandle = std::unique_ptr<void, int (*)(unzFile)>;

// Every entry of |zip|, read whole and checked; false, with |error|, at the first fault.
bool readEntries(unzFile zip, const std::string& path, ResourcePack::Entries* read,
                 std::string* error) {
  // An archive with no entries skips the loop and opens as an empty pack.
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    char name[256];
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      return fail(error, "damaged resource pack in " + path);
    }
    // Checked before the buffer is made, so a size claimed in a damaged header allocates nothing.
    if (info.uncompressed_size > ResourcePack::kMaxEntryBytes) {  // not one of ours
      return fail(error, std::string("resource too large: ") + name);
    }
    std::string bytes(static_cast<size_t>(info.uncompressed_size), '\0');
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
      return fail(error, std::string("unreadable resource: ") + name);
    }
    int got =
        bytes.empty() ? 0 : unzReadCurrentFile(zip, &bytes[0], static_cast<unsigned>(bytes.size()));
    // Closing checks the CRC once all bytes were read.
    int closed = unzCloseCurrentFile(zip);
    // The close reports a CRC mismatch, so a short read and a bad checksum both count as damage.
    if (got != static_cast<int>(bytes.size()) || closed != UNZ_OK) {
      return fail(error, std::string("damaged resource: ") + name);
    }
    (*read)[name] = std::move(bytes);
  }
  return true;
}

// The bytes of |section|, whose extent ElfImage checked against the file.
bool readSection(int fd, const Elf64_Shdr& section, std::string* bytes) {
  bytes->resize(static_cast<size_t>(section.sh_size));
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t got = ::pread(fd, &(*bytes)[done], bytes->size() - done,
                                static_cast<off_t>(section.sh_offset + done));
    // pread may return fewer bytes than asked: the loop goes on from the offset reached, and a 0
    // before the section ends fails.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

bool ResourcePack::open(const std::string& path, std::string* error) {
  entries_.clear();
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(error, "cannot read " + path);
  ElfImage elf;
  std::string why;
  const ElfImage::Result kind = elf.read(fd.get(), &why);
  if (kind == ElfImage::Result::kDamaged) {
    return fail(error, "damaged program headers in " + path + " (" + why + ")");
  }
  // Only kDamaged ends the open; any other result than kOk skips the section search and falls to
  // the appended-archive path, which is how a file that is nothing but a zip still opens.
  const int section = kind == ElfImage::Result::kOk ? elf.find(kSectionName) : -1;
  Entries read;
  if (section >= 0) {
    const Elf64_Shdr& header = elf.sections()[static_cast<size_t>(section)];
    std::string bytes;
    if (header.sh_type != SHT_PROGBITS || !readSection(fd.get(), header, &bytes)) {
      return fail(error, "damaged resource pack section in " + path);
    }
    ZipMemory memory(std::move(bytes));
    // memory is declared before zip, so the handle closes before the buffer it reads goes away;
    // the archive's offsets count from the section's start.
    ZipHandle zip(unzOpen2_64(path.c_str(), memory.functions()), unzClose);
    if (!zip) return fail(error, "damaged resource pack in " + path);
    if (!readEntries(zip.get(), path, &read, error)) return false;
  } else {
    // Packs written by earlier builds: a zip archive appended after the program.
    ZipHandle zip(unzOpen64(path.c_str()), unzClose);
    if (!zip) return fail(error, "no resource pack in " + path);
    if (!readEntries(zip.get(), path, &read, error)) return false;
  }
  // Kept only after every entry read, so a failed open leaves the pack empty.
  entries_ = std::move(read);
  return true;
}

const ResourcePack& ResourcePack::self() {
  // Built once, on the first call; the open result is ignored, so a program without a pack gets an
  // empty one.
  static const ResourcePack pack = [] {
    ResourcePack p;
    p.open("/proc/self/exe");
    return p;
  }();
  return pack;
}

bool ResourcePack::find(const std::string& name, std::string* bytes) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  *bytes = it->second;
  return true;
}

}  // namespace zid
