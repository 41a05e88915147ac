#include "net/BlockWriter.h"

#include <algorithm>
#include <system_error>

#include "net/Sha256.h"
#include "platform/fs/FileIo.h"

namespace zid {

BlockWriter::BlockWriter(int fd, size_t pieceSize, Sha256* digest, std::function<void()> afterBlock)
    : fd_(fd),
      pieceSize_(std::max<size_t>(pieceSize, 1)),
      digest_(digest),
      afterBlock_(std::move(afterBlock)) {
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
    changed_.wait(lock, [this] { return idle(); });
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  if (hashThread_.joinable()) hashThread_.join();
}

bool BlockWriter::write(const char* data, size_t length, uint64_t offset) {
  const Block block{data, length, offset};
  if (!thread_.joinable()) {
    if (failed_) return false;
    failed_ = !writeNow(block, digest_ != nullptr);
    return !failed_;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return idle(); });
    if (failed_) return false;
    block_ = block;
    writing_ = true;
    hashing_ = hashThread_.joinable();
  }
  changed_.notify_all();
  return true;
}

bool BlockWriter::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return idle(); });
  return !failed_;
}

void BlockWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Each turn writes one handed-over block or ends; the owner stops it when done.
  while (true) {
    changed_.wait(lock, [this] { return writing_ || stopping_; });
    if (!writing_) return;
    const Block block = block_;
    const bool hash = digest_ && !hashThread_.joinable();
    lock.unlock();
    const bool written = writeNow(block, hash);
    lock.lock();
    if (!written) failed_ = true;
    writing_ = false;
    changed_.notify_all();
  }
}

void BlockWriter::hashRun() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return hashing_ || stopping_; });
    if (!hashing_) return;
    const Block block = block_;
    lock.unlock();
    digest_->update(block.data, block.length);
    lock.lock();
    hashing_ = false;
    changed_.notify_all();
  }
}

bool BlockWriter::writeNow(const Block& block, bool hash) {
  bool written = true;
  for (size_t done = 0; done < block.length && written; done += pieceSize_) {
    const size_t piece = std::min(pieceSize_, block.length - done);
    written = FileIo::writeAllAt(fd_, block.data + done, piece, block.offset + done);
    if (written && hash) digest_->update(block.data + done, piece);
  }
  afterBlock_();
  return written;
}

}  // namespace zid
