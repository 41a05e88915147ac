/*
 * Keeps ranges_ sorted, disjoint and with no two touching, and each operation relies on that: add
 * and runFrom find their place by binary search, remove rebuilds the vector, and missingFrom
 * starts from the whole span and removes each held range. parse checks every rule before it
 * replaces the set.
 */
#include "net/ByteRanges.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace zid {

void ByteRanges::add(uint64_t begin, uint64_t end) {
  if (begin >= end) return;
  // The first range that ends at or after |begin| may merge, and every one after it that
  // starts at or before |end|.
  auto first = std::lower_bound(ranges_.begin(), ranges_.end(), begin,
                                [](const Range& r, uint64_t at) { return r.end < at; });
  auto last = first;
  // Ranges that only touch |end| merge too: adding [5,10) to {[0,5),[10,12)} leaves {[0,12)}.
  while (last != ranges_.end() && last->begin <= end) {
    begin = std::min(begin, last->begin);
    end = std::max(end, last->end);
    ++last;
  }
  first = ranges_.erase(first, last);
  ranges_.insert(first, Range{begin, end});
}

void ByteRanges::remove(uint64_t begin, uint64_t end) {
  if (begin >= end) return;
  std::vector<Range> kept;
  kept.reserve(ranges_.size() + 1);
  for (const Range& r : ranges_) {
    if (r.end <= begin || r.begin >= end) {
      kept.push_back(r);
      continue;
    }
    // A range straddling the removed span keeps its outside parts: removing [3,6) from [0,10)
    // leaves [0,3) and [6,10).
    if (r.begin < begin) kept.push_back({r.begin, begin});
    if (r.end > end) kept.push_back({end, r.end});
  }
  ranges_.swap(kept);
}

bool ByteRanges::contains(uint64_t begin, uint64_t end) const {
  if (begin >= end) return true;
  return runFrom(begin) >= end;
}

uint64_t ByteRanges::bytes() const {
  uint64_t sum = 0;
  for (const Range& r : ranges_) sum += r.size();
  return sum;
}

uint64_t ByteRanges::runFrom(uint64_t from) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), from,
                             [](uint64_t at, const Range& r) { return at < r.begin; });
  // |it| is the first range starting after |from|, so only the one before it can hold |from|: in
  // {[0,5),[8,12)}, from 3 gives 5 and from 6 gives 6.
  if (it == ranges_.begin()) return from;
  --it;
  return it->end > from ? it->end : from;
}

ByteRanges ByteRanges::missingFrom(uint64_t begin, uint64_t end) const {
  ByteRanges missing(begin, end);
  for (const Range& r : ranges_) missing.remove(r.begin, r.end);
  return missing;
}

std::string ByteRanges::text() const {
  std::string out;
  for (const Range& r : ranges_) {
    if (!out.empty()) out += ',';
    out += std::to_string(r.begin) + '-' + std::to_string(r.end);
  }
  return out;
}

namespace {

// A decimal number at |*at|, digits only, moving |*at| past it.
bool number(const char** at, uint64_t* value) {
  if (**at < '0' || **at > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(*at, &end, 10);
  // A number past the uint64 range sets ERANGE and fails the parse rather than taking the clamped
  // value.
  if (errno != 0) return false;
  *at = end;
  *value = v;
  return true;
}

}  // namespace

bool ByteRanges::parse(const std::string& text, uint64_t limit) {
  std::vector<Range> read;
  const char* at = text.c_str();
  while (*at) {
    Range r;
    if (!number(&at, &r.begin) || *at++ != '-' || !number(&at, &r.end)) return false;
    if (r.begin >= r.end || r.end > limit) return false;
    // Touching ranges are refused as well, since add would have merged them: "0-5,5-9" fails.
    if (!read.empty() && r.begin <= read.back().end) return false;
    read.push_back(r);
    if (*at == ',') {
      ++at;
      if (!*at) return false;
    } else if (*at) {
      return false;
    }
  }
  ranges_.swap(read);
  return true;
}

}  // namespace zid
