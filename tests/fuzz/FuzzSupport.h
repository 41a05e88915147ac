#pragma once

// What the fuzz targets share: a loud stop that libFuzzer records as a crash, and a UTF-8
// check of their own, so that the codec under test is never its own judge.
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace zid {
namespace fuzz {

// Standard error as it was before libFuzzer started: with -close_fd_mask it closes the
// target's own, and the reason for a failure must still reach the log.
inline const int kReportFd = dup(2);

// Prints why and aborts: libFuzzer keeps the input that got here.
[[noreturn]] inline void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void fail(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const std::string line = "fuzz check failed: " +
                           std::string(text, std::min<size_t>(length, sizeof text - 1)) + "\n";
  if (write(kReportFd, line.data(), line.size()) < 0) std::perror("fuzz check failed");
  std::abort();
}

// The process's own scratch folder below $TMPDIR, made on first use and removed at exit;
// after a crash it stays for a look.
inline const test::TempDir& scratch() {
  static const test::TempDir folder;
  if (folder.path().empty()) fail("cannot make a scratch folder");
  return folder;
}

// Writes |bytes| to |path| as a new file. Not over the old one: ext4 flushes a file that was
// cut to nothing and written again when it is closed, and every run would wait for the disk.
inline void writeNewFile(const std::string& path, const std::string& bytes) {
  unlink(path.c_str());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) fail("cannot write %s", path.c_str());
}

// Well-formed UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing past
// U+10FFFF.
inline bool wellFormedUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (c < 0x80) {
      extra = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (s.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (cc < low || cc > high) : (cc & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// The pieces of |bytes| between |separator| bytes, at most |count| of them: the last one
// keeps the rest, separators included.
inline std::vector<std::string> split(const std::string& bytes, char separator, size_t count) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (parts.size() + 1 < count) {
    const size_t end = bytes.find(separator, at);
    if (end == std::string::npos) break;
    parts.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  parts.push_back(bytes.substr(at));
  return parts;
}

}  // namespace fuzz
}  // namespace zid
