#include "net/unzip/ZipTail.h"

#include "net/unzip/LittleEndian.h"

namespace zid {
namespace {

constexpr size_t kEndRecord = 22;
constexpr size_t kZip64Locator = 20;
constexpr size_t kZip64EndRecord = 56;

// The bytes of |tail| from |offset| on, as the little-endian readers take them.
const unsigned char* bytesAt(const std::string& tail, size_t offset) {
  return reinterpret_cast<const unsigned char*>(tail.data()) + offset;
}

}  // namespace

bool ZipTail::directoryStart(const std::string& tail, uint64_t total, uint64_t* begin) {
  if (tail.size() < kEndRecord || tail.size() > total) return false;
  const uint64_t tailAt = total - tail.size();
  // The last end record whose comment runs exactly to the end of the file.
  for (size_t at = tail.size() - kEndRecord + 1; at-- > 0;) {
    if (tail.compare(at, 4, "PK\x05\x06", 4) != 0) continue;
    if (at + kEndRecord + little16(bytesAt(tail, at + 20)) != tail.size()) continue;
    uint64_t size = little32(bytesAt(tail, at + 12));
    uint64_t records = at;  // where the records after the directory begin, in |tail|
    const bool zip64 = size == 0xFFFFFFFFu || little32(bytesAt(tail, at + 16)) == 0xFFFFFFFFu;
    if (zip64) {
      if (at < kZip64Locator + kZip64EndRecord) return false;
      const size_t locator = at - kZip64Locator;
      const size_t end64 = locator - kZip64EndRecord;
      if (tail.compare(locator, 4, "PK\x06\x07", 4) != 0 ||
          tail.compare(end64, 4, "PK\x06\x06", 4) != 0) {
        return false;
      }
      size = little64(bytesAt(tail, end64 + 40));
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
