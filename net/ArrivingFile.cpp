/*
 * Keeps a download's length and arrived byte ranges under one mutex, with one condition variable
 * that every change notifies so each waiter re-checks its own condition. Waiting readers queue the
 * ranges they lack in wanted_, and asked_ keeps a range from being queued twice; the download
 * drains wanted_ through wanted(). Nothing here clears stale_, so once it is set every later wait
 * returns false.
 */
#include "net/ArrivingFile.h"

#include <utility>

namespace zid {

void ArrivingFile::begin(uint64_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A repeated begin with a different length drops every arrived range; the same length keeps
  // them.
  if (known_ && length != length_) {
    arrived_.clear();
    stale_ = true;
  }
  known_ = true;
  length_ = length;
  changed_.notify_all();
}

void ArrivingFile::arrived(uint64_t first, uint64_t end) {
  std::lock_guard<std::mutex> lock(mutex_);
  arrived_.add(first, end);
  changed_.notify_all();
}

void ArrivingFile::cut(uint64_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  // When no reported byte lies at or past |length|, no reader can have used lost bytes, so stale_
  // stays as it was.
  if (arrived_.empty() || arrived_.ranges().back().end <= length) return;
  arrived_.remove(length, UINT64_MAX);
  stale_ = true;
  changed_.notify_all();
}

void ArrivingFile::end() {
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

bool ArrivingFile::waitForLength(uint64_t* length) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return known_ || ended_ || stale_; });
  *length = length_;
  return known_ && !stale_;
}

bool ArrivingFile::waitFor(uint64_t first, uint64_t end) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!arrived_.contains(first, end)) {
    const ByteRanges missing = arrived_.missingFrom(first, end);
    for (const ByteRanges::Range& r : missing.ranges()) {
      if (!asked_.contains(r.begin, r.end)) {
        wanted_.add(r.begin, r.end);
        asked_.add(r.begin, r.end);
      }
    }
  }
  changed_.wait(lock, [&] { return stale_ || ended_ || arrived_.contains(first, end); });
  return !stale_ && arrived_.contains(first, end);
}

uint64_t ArrivingFile::runFrom(uint64_t at) {
  std::lock_guard<std::mutex> lock(mutex_);
  return arrived_.runFrom(at);
}

bool ArrivingFile::stale() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stale_;
}

bool ArrivingFile::whole() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_ && known_ && !stale_ && arrived_.contains(0, length_);
}

ByteRanges ArrivingFile::wanted() {
  std::lock_guard<std::mutex> lock(mutex_);
  ByteRanges out;
  std::swap(out, wanted_);
  return out;
}

}  // namespace zid
