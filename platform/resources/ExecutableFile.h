#pragma once

#include <string>

#include "platform/resources/ResourcePack.h"

namespace zid {

// A built program as the pack tools see it: the program's own bytes (the ELF file as the
// linker wrote it) and the resource pack appended behind them, if any.
class ExecutableFile {
 public:
  // Reads |path|. False, with a one-line reason in |error|, when it is not a 64-bit
  // little-endian ELF file or cannot be read.
  bool load(const std::string& path, std::string* error);

  // The bytes up to the end of the ELF image, without any appended pack.
  const std::string& program() const { return program_; }
  bool hasPack() const { return hasPack_; }
  const ResourcePack& pack() const { return pack_; }

 private:
  std::string program_;
  bool hasPack_ = false;
  ResourcePack pack_;
};

}  // namespace zid
