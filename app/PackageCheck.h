#pragma once

#include <string>

#include "net/ExpectedFile.h"

namespace zid {

// The check of a package file that no download looked at in this run (a main package kept by
// a run that did not finish the installation) against what the configuration reply says of
// it: its size, then its SHA-256, each only when the reply gives it.
class PackageCheck {
 public:
  // 0 when the file at |path| is what |expected| says (or nothing is expected); the download
  // engine's HttpDownload::kSizeMismatch or kDigestMismatch when it is not, the file then
  // deleted; HttpDownload::kFileFailed when it cannot be read (the file is kept). Reads the
  // whole file when a digest is expected.
  static int verify(const std::string& path, const ExpectedFile& expected);
};

}  // namespace zid
