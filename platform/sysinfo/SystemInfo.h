#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zid {

// Read-only facts about the machine, from the kernel and the usual system files. Any thread
// may call.
class SystemInfo {
 public:
  // The longest processor name kept, in bytes.
  static constexpr size_t kMaxProcessorName = 127;

  // Total physical memory in bytes; 0 when the kernel does not answer.
  static uint64_t totalMemoryBytes();

  // The first "model name" of |cpuinfoPath| (a /proc/cpuinfo file): everything after the ':'
  // and the one blank that follows it, blanks otherwise kept, cut to kMaxProcessorName bytes
  // on a UTF-8 boundary. False when the file or the line is missing or the value is empty.
  static bool processorName(const std::string& cpuinfoPath, std::string* out);

  // PRETTY_NAME of the first file of |paths| that exists (os-release format), unquoted.
  // Later files are not read once one exists. False when no file exists or the value is
  // missing or empty.
  static bool osPrettyName(const std::vector<std::string>& paths, std::string* out);

  // The value of one os-release assignment (the text after '='), quotes and escapes resolved
  // as a shell would for the quoting that os-release allows.
  static std::string unquoteOsReleaseValue(const std::string& raw);
};

}  // namespace zid
