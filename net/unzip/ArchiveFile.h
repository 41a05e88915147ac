#pragma once

#include <ioapi.h>
#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace zid {

class ArrivingFile;

// The archive as minizip reads it. minizip seeks before every read and reads headers a few
// bytes at a time, alternating between the central directory and the entries' data; through
// stdio that costs several system calls per entry. Here reads are served from two cached
// windows of the file filled by pread, so seeks cost nothing and each window one call.
class ArchiveFile {
 public:
  // What an open is to know: where to store the ArchiveFile it makes (may be null), and the
  // download the file is still arriving from (null: a finished file).
  struct Opening {
    ArchiveFile** opened = nullptr;
    ArrivingFile* arriving = nullptr;
  };
  // Read-only file functions for unzOpen2_64; each open makes an ArchiveFile that the
  // matching close deletes. |opening| (may be null; read only during unzOpen2_64) stores
  // each ArchiveFile in opening->opened, valid until minizip closes the archive. With
  // opening->arriving the file's length is the download's and every read waits until its
  // bytes are on disk (asking for them first); a read whose bytes will not come reads short.
  static zlib_filefunc64_def functions(const Opening* opening = nullptr);

  // Opens |path| for reading when it is a regular file, without waiting: a FIFO, a device or
  // a folder is refused at once (opening a FIFO would wait for a writer). Returns the
  // descriptor (the caller closes it) and its size in |size|, or -1.
  static int openRegular(const char* path, uint64_t* size);

  // Reads up to |size| bytes at |at| into |buffer| without moving minizip's position: from
  // a cached window that holds them all, else straight from the file, past the windows (for
  // data read in large pieces). Returns how many bytes were read: fewer at the end of the
  // file, and on a read error.
  size_t readDirect(uint64_t at, char* buffer, size_t size);
  // The file's length when it was opened.
  uint64_t size() const { return size_; }
  // Whether the file is still arriving (its reads wait for its bytes).
  bool arriving() const { return arriving_ != nullptr; }

  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

 private:
  struct Window {
    uint64_t start = 0;
    size_t length = 0;
    uint64_t lastUse = 0;
    std::vector<char> bytes;
  };

  ArchiveFile(int fd, uint64_t size, ArrivingFile* arriving);
  // Whether [at, at + size) is there to read (waiting for a file still arriving); a short
  // read follows when it is not.
  bool ready(uint64_t at, size_t size);

  static voidpf open(voidpf opaque, const void* path, int mode);
  static uLong read(voidpf opaque, voidpf stream, void* buffer, uLong size);
  static uLong write(voidpf opaque, voidpf stream, const void* buffer, uLong size);
  static ZPOS64_T tell(voidpf opaque, voidpf stream);
  static long seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
  static int close(voidpf opaque, voidpf stream);
  static int error(voidpf opaque, voidpf stream);

  // Copies up to |size| bytes from the current position; returns how many.
  size_t readAt(char* buffer, size_t size);
  // The window holding |at|, loading the least recently used one with the bytes from |at|
  // on; null on a read error.
  Window* windowFor(uint64_t at);

  int fd_;
  uint64_t size_;
  ArrivingFile* arriving_;
  uint64_t position_ = 0;
  uint64_t uses_ = 0;
  bool failed_ = false;
  Window windows_[2];
  // The window used last (the most recently used), or null.
  Window* last_ = nullptr;
};

}  // namespace zid
