// The resource pack reader and the pack tools' program reader on any file: a pack reads
// whole or not at all, and the program reader splits the file into a prefix and the very
// pack the reader finds. A file the program reader takes is packed again (the pack section
// found through the section headers, or added): the result reads back as the same program
// with the new pack, and packing that once more gives the same bytes.
#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/resources/ExecutableFile.h"
#include "platform/resources/PackWriter.h"
#include "platform/resources/ResourcePack.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

const zid::ResourcePack::Entries kNewEntries = {{"CONFIG/151", "http://127.0.0.1:1/c"}};

// |a| and |b| are the same program but for the ELF header's section table fields.
bool sameProgram(const std::string& a, const std::string& b) {
  const size_t table = offsetof(Elf64_Ehdr, e_shoff), count = offsetof(Elf64_Ehdr, e_shnum);
  return a.size() == b.size() && a.size() >= sizeof(Elf64_Ehdr) &&
         a.compare(0, table, b, 0, table) == 0 &&
         a.compare(table + 8, count - table - 8, b, table + 8, count - table - 8) == 0 &&
         a.compare(count + 2, std::string::npos, b, count + 2, std::string::npos) == 0;
}

void repack(const zid::ExecutableFile& program) {
  using zid::fuzz::fail;
  static const std::string zip = [] {
    std::string bytes;
    if (!zid::PackWriter::makeArchive(kNewEntries, &bytes)) fail("no archive of the new pack");
    return bytes;
  }();
  std::string file, error;
  if (!program.withPack(zip, &file, &error)) {
    if (error.empty()) fail("a program that cannot be packed, without a reason");
    return;
  }
  const std::string path = zid::fuzz::scratch() / "repacked";
  zid::fuzz::writeNewFile(path, file);
  zid::ExecutableFile again;
  if (!again.load(path, &error)) fail("a packed program does not read back: %s", error.c_str());
  if (!again.hasPack() || again.pack().entries() != kNewEntries) {
    fail("a packed program reads back with another pack");
  }
  if (!sameProgram(program.program(), again.program())) {
    fail("packing changed the program's bytes");
  }
  std::string twice;
  if (!again.withPack(zip, &twice, &error) || twice != file) {
    fail("packing a packed program again gave other bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zid::fuzz::fail;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = zid::fuzz::scratch() / "program";
  zid::fuzz::writeNewFile(path, bytes);

  zid::ResourcePack pack;
  std::string error;
  const bool opened = pack.open(path, &error);
  if (!opened && (!pack.entries().empty() || error.empty())) {
    fail("a refused pack left entries or no reason");
  }
  for (const auto& entry : pack.entries()) {
    if (entry.second.size() > (64u << 20)) fail("an entry past the size limit was read");
  }

  zid::ExecutableFile program;
  error.clear();
  if (!program.load(path, &error)) {
    if (error.empty()) fail("a refused program without a reason");
    return 0;
  }
  const std::string& prefix = program.program();
  if (prefix.size() > bytes.size() || bytes.compare(0, prefix.size(), prefix) != 0) {
    fail("the program is not a prefix of the file");
  }
  // Without a pack nothing may be left out. (With one, a tool may have put more of the
  // program behind it: the program then runs past the pack.)
  if (!program.hasPack() && prefix.size() != bytes.size()) {
    fail("bytes after the program but no pack");
  }
  if (program.hasPack() && (!opened || program.pack().entries() != pack.entries())) {
    fail("the program reader found another pack than the pack reader");
  }
  repack(program);
  return 0;
}
