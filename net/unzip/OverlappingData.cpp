#include "net/unzip/OverlappingData.h"

#include <algorithm>
#include <cstdint>

#include "net/unzip/EntryData.h"
#include "net/unzip/ZipEntry.h"

namespace zid {
namespace {

// Where one entry's data lies in the archive file.
struct Span {
  uint64_t start;
  uint64_t end;
  uint32_t record;
};

}  // namespace

std::vector<bool> OverlappingData::find(unzFile zip, ArchiveFile& file, int count) {
  std::vector<Span> spans;
  // One span per record: reserved once for the usual archive, which declares what it holds.
  spans.reserve(static_cast<size_t>(std::min(count, 1 << 16)));
  uint32_t records = 0;
  ZipEntry entry;
  for (int index = 0; index < count; ++index) {
    int moved = index == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip);
    if (moved != UNZ_OK || !entry.read(zip)) break;
    const uint32_t record = records++;
    if (entry.compressedSize() == 0) continue;
    uint64_t start = 0;
    if (!EntryData::find(zip, file, entry, nullptr, &start)) continue;
    const uint64_t end = start + entry.compressedSize();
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
