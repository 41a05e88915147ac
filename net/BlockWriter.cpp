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
  } catch (const std::system_error&) {
    // Written in place, one block after the other: slower, the same file.
  }
}

BlockWriter::~BlockWriter() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool BlockWriter::write(const char* data, size_t length, uint64_t offset) {
  const Block block{data, length, offset};
  if (!thread_.joinable()) {
    if (failed_) return false;
    failed_ = !writeNow(block);
    return !failed_;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    if (failed_) return false;
    block_ = block;
    busy_ = true;
  }
  changed_.notify_all();
  return true;
}

bool BlockWriter::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  return !failed_;
}

void BlockWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Each turn writes one handed-over block or ends; the owner stops it when done.
  while (true) {
    changed_.wait(lock, [this] { return busy_ || stopping_; });
    if (!busy_) return;
    const Block block = block_;
    lock.unlock();
    const bool written = writeNow(block);
    lock.lock();
    if (!written) failed_ = true;
    busy_ = false;
    changed_.notify_all();
  }
}

bool BlockWriter::writeNow(const Block& block) {
  bool written = true;
  for (size_t done = 0; done < block.length && written; done += pieceSize_) {
    const size_t piece = std::min(pieceSize_, block.length - done);
    written = FileIo::writeAllAt(fd_, block.data + done, piece, block.offset + done);
    if (written && digest_) digest_->update(block.data + done, piece);
  }
  afterBlock_();
  return written;
}

}  // namespace zid
