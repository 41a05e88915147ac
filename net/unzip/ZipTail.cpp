#include "net/unzip/ZipTail.h"

namespace zid {
namespace {

constexpr size_t kEndRecord = 22;
constexpr size_t kZip64Locator = 20;
constexpr size_t kZip64EndRecord = 56;

uint64_t little(const std::string& bytes, size_t at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

bool ZipTail::directoryStart(const std::string& tail, uint64_t total, uint64_t* begin) {
  if (tail.size() < kEndRecord || tail.size() > total) return false;
  const uint64_t tailAt = total - tail.size();
  // The last end record whose comment runs exactly to the end of the file.
  for (size_t at = tail.size() - kEndRecord + 1; at-- > 0;) {
    if (tail.compare(at, 4, "PK\x05\x06", 4) != 0) continue;
    if (at + kEndRecord + little(tail, at + 20, 2) != tail.size()) continue;
    uint64_t size = little(tail, at + 12, 4);
    uint64_t records = at;  // where the records after the directory begin, in |tail|
    const bool zip64 = size == 0xFFFFFFFFu || little(tail, at + 16, 4) == 0xFFFFFFFFu;
    if (zip64) {
      if (at < kZip64Locator + kZip64EndRecord) return false;
      const size_t locator = at - kZip64Locator;
      const size_t end64 = locator - kZip64EndRecord;
      if (tail.compare(locator, 4, "PK\x06\x07", 4) != 0 ||
          tail.compare(end64, 4, "PK\x06\x06", 4) != 0) {
        return false;
      }
      size = little(tail, end64 + 40, 8);
      records = end64;
    }
    const uint64_t recordsAt = tailAt + records;
    if (size > recordsAt) return false;
    *begin = recordsAt - size;
    return true;
  }
  return false;
}

}  // namespace zid
