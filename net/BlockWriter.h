#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zid {

class Sha256;

// Writes the blocks of one file on a thread of its own, so that the next block is received
// while the last ones are copied into the page cache: with two cores a download then takes
// about the longer of the two, not their sum. Each block is written at its offset in pieces of
// |pieceSize| bytes and followed by |afterBlock| with the block's offset and the bytes written
// (0 after a failed write). Up to |depth|
// handed-over blocks may be in hand at once, so the caller fills |depth| + 1 buffers in turn.
// When no thread can be started, blocks are written on the caller's thread as they are handed
// over.
//
// With a |digest| (not owned; null: none), every block is also fed to it, in the order the
// blocks were handed over, at no second pass over the file: on a thread of its own beside the
// writing one (the digest costs about as much as the write, and two cores do both at once; a
// depth above 1 lets either one fall behind the other for a while), or piece by piece right
// after each write when that thread cannot be started. The caller reads the digest once wait()
// has returned.
class BlockWriter {
 public:
  using AfterBlock = std::function<void(uint64_t offset, size_t written)>;

  BlockWriter(int fd, size_t pieceSize, Sha256* digest, AfterBlock afterBlock, size_t depth = 1);
  // Waits for the blocks in hand.
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Hands over |length| bytes at |data| for |offset| once fewer than |depth| blocks are in
  // hand; the bytes must stay as they are until |depth| more write() calls, or wait(), have
  // returned. False, and nothing written, when a write before failed.
  bool write(const char* data, size_t length, uint64_t offset);
  // Waits until every block in hand is written (and digested); false when any write failed.
  bool wait();
  // The errno of the first write that failed (0 while none has); read after wait().
  int failedError() const { return failedError_; }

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
  // Blocks handed over and not yet written or digested.
  uint64_t inHand() const;

  const int fd_;
  const size_t pieceSize_;
  Sha256* const digest_;
  const AfterBlock afterBlock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Block> ring_;  // the blocks in hand, by their number modulo the depth
  uint64_t handed_ = 0;      // blocks handed over so far
  uint64_t written_ = 0;     // ... and written
  uint64_t hashed_ = 0;      // ... and digested (by the digest's own thread)
  bool failed_ = false;      // a write failed
  int failedError_ = 0;      // ... with this errno
  bool stopping_ = false;
  std::thread thread_;      // not joinable: blocks are written by the caller
  std::thread hashThread_;  // not joinable: the writing side feeds the digest
};

}  // namespace zid
