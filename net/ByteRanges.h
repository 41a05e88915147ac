#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zid {

// A set of byte ranges of one file, [begin, end) each, kept sorted, disjoint and merged:
// what is on disk, what is still to fetch.
class ByteRanges {
 public:
  struct Range {
    uint64_t begin = 0;
    uint64_t end = 0;
    uint64_t size() const { return end - begin; }
    bool operator==(const Range& o) const { return begin == o.begin && end == o.end; }
  };

  ByteRanges() = default;
  // [begin, end), or nothing when it is empty.
  ByteRanges(uint64_t begin, uint64_t end) { add(begin, end); }

  void add(uint64_t begin, uint64_t end);
  void remove(uint64_t begin, uint64_t end);
  void clear() { ranges_.clear(); }

  bool empty() const { return ranges_.empty(); }
  // Whether every byte of [begin, end) is in the set (an empty range always is).
  bool contains(uint64_t begin, uint64_t end) const;
  // The bytes in the set.
  uint64_t bytes() const;
  // How far the set runs on without a gap from |from| (|from| itself when it lacks that byte).
  uint64_t runFrom(uint64_t from) const;
  // The ranges of [begin, end) that are not in the set.
  ByteRanges missingFrom(uint64_t begin, uint64_t end) const;
  const std::vector<Range>& ranges() const { return ranges_; }

  // "a-b,c-d" (ends exclusive), "" for none; parse() takes that form only, ranges sorted,
  // disjoint, non-empty and below |limit|. False (the set unchanged) on anything else.
  std::string text() const;
  bool parse(const std::string& text, uint64_t limit);

  bool operator==(const ByteRanges& o) const { return ranges_ == o.ranges_; }

 private:
  std::vector<Range> ranges_;
};

}  // namespace zid
