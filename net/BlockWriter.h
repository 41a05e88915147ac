#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace zid {

class Sha256;

// Writes the blocks of one file on a thread of its own, one block at a time, so that the next
// block is received while the last one is copied into the page cache: with two cores a
// download then takes about the longer of the two, not their sum. Each block is written at its
// offset in pieces of |pieceSize| bytes and followed by |afterBlock| (also after a failed
// write). When no thread can be started, blocks are written on the caller's thread as they are
// handed over.
//
// With a |digest| (not owned; null: none), each block is also fed to it, in the order the
// blocks were handed over, at no second pass over the file: on a thread of its own beside the
// writing one (the digest costs about as much as the write, and two cores do both at once), or
// piece by piece right after each write when that thread cannot be started. The caller reads
// the digest once wait() has returned.
class BlockWriter {
 public:
  BlockWriter(int fd, size_t pieceSize, Sha256* digest, std::function<void()> afterBlock);
  // Waits for the block in hand.
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Hands over |length| bytes at |data| for |offset| once the block before is written; the
  // bytes must stay as they are until the next write() or wait() returns. False, and nothing
  // written, when a write before failed.
  bool write(const char* data, size_t length, uint64_t offset);
  // Waits until the block in hand is written; false when any write failed.
  bool wait();

 private:
  struct Block {
    const char* data = nullptr;
    size_t length = 0;
    uint64_t offset = 0;
  };

  void run();
  void hashRun();
  // Writes |block|, feeding the digest piece by piece when |hash| is true.
  bool writeNow(const Block& block, bool hash);

  const int fd_;
  const size_t pieceSize_;
  Sha256* const digest_;
  const std::function<void()> afterBlock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool writing_ = false;  // the block in hand is not yet written
  bool hashing_ = false;  // the block in hand is not yet fed to the digest
  bool failed_ = false;   // a write failed
  bool stopping_ = false;
  Block block_;
  std::thread thread_;      // not joinable: blocks are written by the caller
  std::thread hashThread_;  // not joinable: the writing side feeds the digest
  bool idle() const { return !writing_ && !hashing_; }
};

}  // namespace zid
