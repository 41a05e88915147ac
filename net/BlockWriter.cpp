/*
 * Hands blocks from the caller to a writing thread, and optionally a hashing thread, through a
 * ring of slots guarded by one mutex and condition variable. Counters number the blocks: handed_
 * by write(), written_ by run(), hashed_ by hashRun(); block n sits in slot n modulo the ring
 * size, reused only when inHand() shows both consumers past it. Both threads drop the lock while
 * working, so the caller can hand over the next block meanwhile.
 */
#include "net/BlockWriter.h"

#include <errno.h>

#include <algorithm>
#include <system_error>

#include "net/Sha256.h"
#include "platform/fs/FileIo.h"

namespace zid {

BlockWriter::BlockWriter(int fd, size_t pieceSize, Sha256* digest, AfterBlock afterBlock,
                         size_t depth)
    : fd_(fd),
      pieceSize_(std::max<size_t>(pieceSize, 1)),
      digest_(digest),
      afterBlock_(std::move(afterBlock)),
      ring_(std::max<size_t>(depth, 1)) {
  // When only the hashing thread fails to start, run() finds hashThread_ not joinable and digests
  // each block right after writing it.
  try {
    thread_ = std::thread(&BlockWriter::run, this);
    if (digest_) hashThread_ = std::thread(&BlockWriter::hashRun, this);
  } catch (const std::system_error&) {
    // Written (and digested) in place or by the writing thread: slower, the same file.
  }
}

BlockWriter::~BlockWriter() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return inHand() == 0; });
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  if (hashThread_.joinable()) hashThread_.join();
}

uint64_t BlockWriter::inHand() const {
  // Without a hashing thread hashed_ stays 0, so only written_ counts. Example: handed_ 5,
  // written_ 4, hashed_ 3 leaves 2 in hand.
  const uint64_t done = hashThread_.joinable() ? std::min(written_, hashed_) : written_;
  return handed_ - done;
}

bool BlockWriter::write(const char* data, size_t length, uint64_t offset) {
  const Block block{data, length, offset};
  if (!thread_.joinable()) {
    if (failed_) return false;
    // Without a thread a failure sticks: every later write returns false and writes nothing.
    failed_ = !writeNow(block, digest_ != nullptr);
    return !failed_;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return inHand() < ring_.size(); });
    if (failed_) return false;
    ring_[handed_ % ring_.size()] = block;
    ++handed_;
  }
  changed_.notify_all();
  return true;
}

bool BlockWriter::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return inHand() == 0; });
  return !failed_;
}

void BlockWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Each turn writes one handed-over block or ends; the owner stops it when done.
  while (true) {
    changed_.wait(lock, [this] { return written_ < handed_ || stopping_; });
    // The destructor sets stopping_ only after the ring drains, so this returns only when every
    // handed-over block was written.
    if (written_ == handed_) return;
    const Block block = ring_[written_ % ring_.size()];
    const bool hash = digest_ && !hashThread_.joinable();
    lock.unlock();
    const bool written = writeNow(block, hash);
    lock.lock();
    if (!written) failed_ = true;
    ++written_;
    changed_.notify_all();
  }
}

void BlockWriter::hashRun() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return hashed_ < handed_ || stopping_; });
    if (hashed_ == handed_) return;
    const Block block = ring_[hashed_ % ring_.size()];
    lock.unlock();
    digest_->update(block.data, block.length);
    lock.lock();
    ++hashed_;
    changed_.notify_all();
  }
}

bool BlockWriter::writeNow(const Block& block, bool hash) {
  bool written = true;
  for (size_t done = 0; done < block.length && written; done += pieceSize_) {
    const size_t piece = std::min(pieceSize_, block.length - done);
    written = FileIo::writeAllAt(fd_, block.data + done, piece, block.offset + done);
    // Kept before the stamp below can change errno; the first failure is the one to tell.
    if (!written && failedError_ == 0) failedError_ = errno != 0 ? errno : EIO;
    if (written && hash) digest_->update(block.data + done, piece);
  }
  afterBlock_(block.offset, written ? block.length : 0);
  return written;
}

}  // namespace zid
