#pragma once

#include <string>

#include "platform/resources/ExecutableFile.h"
#include "platform/resources/ResourcePack.h"

namespace zid {

// Writes a program with a resource pack: |program|'s bytes before its pack, then a zip
// archive of |entries| in the pack section (ExecutableFile::withPack). The output appears
// whole or not at all: it is written to a temporary file beside |outPath|, made executable
// (0755), synced, read back with ResourcePack::open (which must give exactly |entries|: an
// entry over the reader's size limit fails here) and renamed into place.
class PackWriter {
 public:
  // False, with a one-line reason in |error|, when the output could not be written; no
  // output file (or the old one, untouched) is left behind in that case.
  static bool write(const ExecutableFile& program, const ResourcePack::Entries& entries,
                    const std::string& outPath, std::string* error);
  // The zip archive of |entries| that write() puts in the pack section. False when minizip
  // could not make it.
  static bool makeArchive(const ResourcePack::Entries& entries, std::string* zip);
};

}  // namespace zid
