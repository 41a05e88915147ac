// The resource pack reader and the pack tools' program reader on any file: a pack reads
// whole or not at all, and the program reader splits the file into a prefix and the very
// pack the reader finds.
#include <cstdint>
#include <string>

#include "platform/resources/ExecutableFile.h"
#include "platform/resources/ResourcePack.h"
#include "tests/fuzz/FuzzSupport.h"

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
  if (program.hasPack() != (prefix.size() < bytes.size())) {
    fail("bytes after the program but no pack, or a pack with none");
  }
  if (program.hasPack() && (!opened || program.pack().entries() != pack.entries())) {
    fail("the program reader found another pack than the pack reader");
  }
  return 0;
}
