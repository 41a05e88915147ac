// The last bytes of a package as a server sends them, before the rest: where its central
// directory begins is computed from them alone, and that place becomes the next range asked
// for. Whatever the bytes, the place lies inside the file, before the end record the search
// found, and the same bytes always give the same place.
//
// Input: eight bytes of how much of the file comes before the tail (little-endian, up to
// 2^40), then the tail.
#include <cstdint>
#include <string>

#include "net/unzip/ZipTail.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint64_t before = 0;
  for (int i = 7; i >= 0; --i) before = before << 8 | data[i];
  before &= (uint64_t(1) << 40) - 1;
  const std::string tail(reinterpret_cast<const char*>(data) + 8, size - 8);
  const uint64_t total = before + tail.size();

  uint64_t begin = ~uint64_t(0);
  const bool found = zid::ZipTail::directoryStart(tail, total, &begin);
  if (!found) {
    if (begin != ~uint64_t(0)) zid::fuzz::fail("a tail without a directory set its start");
    return 0;
  }
  // The smallest end record is 22 bytes, at the end of the file or before its comment.
  if (tail.size() < 22 || begin > total - 22) {
    zid::fuzz::fail("directory start %llu past the end record of a %llu-byte file",
                    static_cast<unsigned long long>(begin), static_cast<unsigned long long>(total));
  }
  uint64_t again = 0;
  if (!zid::ZipTail::directoryStart(tail, total, &again) || again != begin) {
    zid::fuzz::fail("the same tail gave another directory start");
  }
  return 0;
}
