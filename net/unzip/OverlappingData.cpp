#include "net/unzip/OverlappingData.h"

#include <algorithm>
#include <cstdint>

#include "net/unzip/EntryData.h"
#include "net/unzip/LittleEndian.h"
#include "net/unzip/ZipEntry.h"

namespace zid {
namespace {

constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint64_t kLocalHeaderBytes = 30;
}  // namespace

template <typename StartOf>
std::vector<bool> OverlappingData::walk(unzFile zip, int count, StartOf startOf) {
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
    if (!startOf(entry, &start)) continue;
    const uint64_t end = start + entry.compressedSize();
    spans.push_back({start, end < start ? UINT64_MAX : end, record});
  }
  return flagOverlaps(&spans, records);
}

std::vector<bool> OverlappingData::find(unzFile zip, ArchiveFile& file, int count) {
  return walk(zip, count, [&](ZipEntry& entry, uint64_t* start) {
    return EntryData::find(zip, file, entry, nullptr, start);
  });
}

std::vector<bool> OverlappingData::findByDirectory(unzFile zip, ArchiveFile& file, int count) {
  return walk(zip, count, [&](ZipEntry& entry, uint64_t* start) {
    unz64_file_pos position;
    unsigned char record[46];
    if (unzGetFilePos64(zip, &position) != UNZ_OK ||
        file.readDirect(position.pos_in_zip_directory, reinterpret_cast<char*>(record),
                        sizeof record) != sizeof record ||
        little32(record) != kCentralSignature) {
      return EntryData::find(zip, file, entry, nullptr, start);
    }
    const uint64_t header = entry.hasZip64Offset() ? entry.localHeader() : little32(record + 42);
    *start = header + kLocalHeaderBytes + little16(record + 28);
    return true;
  });
}

std::vector<bool> OverlappingData::flagOverlaps(std::vector<Span>* list, uint32_t records) {
  std::vector<Span>& spans = *list;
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
