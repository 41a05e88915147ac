#include "net/unzip/OverlappingData.h"

#include <algorithm>
#include <cstdint>

namespace zid {
namespace {

// Where one entry's data lies in the archive file.
struct Span {
  uint64_t start;
  uint64_t end;
  uint32_t record;
};

}  // namespace

std::vector<bool> OverlappingData::find(unzFile zip, int count) {
  std::vector<Span> spans;
  // One span per record: reserved once for the usual archive, which declares what it holds.
  spans.reserve(static_cast<size_t>(std::min(count, 1 << 16)));
  uint32_t records = 0;
  for (int index = 0; index < count; ++index) {
    int moved = index == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip);
    unz_file_info64 info;
    if (moved != UNZ_OK ||
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
      break;
    }
    const uint32_t record = records++;
    if (info.compressed_size == 0) continue;
    // Raw: reads the local header, and sets up no inflate state.
    if (unzOpenCurrentFile2(zip, nullptr, nullptr, 1) != UNZ_OK) continue;
    const uint64_t start = unzGetCurrentFileZStreamPos64(zip);
    unzCloseCurrentFile(zip);
    const uint64_t end = start + info.compressed_size;
    spans.push_back({start, end < start ? UINT64_MAX : end, record});
  }

  std::vector<bool> overlapping(records, false);
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  // In order of their starts, a span that starts before the furthest end reached so far
  // overlaps the span that reached it. That marks every overlapping span: one that is
  // overlapped by a later one either starts inside an earlier span itself, or is the
  // furthest reach when the first later span starting inside it comes.
  uint64_t reach = 0;
  const Span* furthest = nullptr;
  for (const Span& span : spans) {
    if (furthest != nullptr && span.start < reach) {
      overlapping[span.record] = true;
      overlapping[furthest->record] = true;
    }
    if (span.end > reach) {
      reach = span.end;
      furthest = &span;
    }
  }
  return overlapping;
}

}  // namespace zid
