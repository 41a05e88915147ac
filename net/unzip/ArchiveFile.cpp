#include "net/unzip/ArchiveFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "net/ArrivingFile.h"

namespace zid {
namespace {

const size_t kWindowBytes = 256 << 10;
// A file still arriving is read as its bytes come, a few entries at a time: small windows do,
// and leave the memory to the download running beside the extraction.
const size_t kArrivingWindowBytes = 64 << 10;

// pread that retries interrupted calls; -1 on error, 0 at the end of the file.
ssize_t readFully(int fd, char* buffer, size_t size, uint64_t at) {
  ssize_t got;
  do {
    got = pread(fd, buffer, size, static_cast<off_t>(at));
  } while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace

zlib_filefunc64_def ArchiveFile::functions(const Opening* opening) {
  zlib_filefunc64_def f = {};
  f.opaque = const_cast<Opening*>(opening);
  f.zopen64_file = open;
  f.zread_file = read;
  f.zwrite_file = write;
  f.ztell64_file = tell;
  f.zseek64_file = seek;
  f.zclose_file = close;
  f.zerror_file = error;
  return f;
}

int ArchiveFile::openRegular(const char* path, uint64_t* size) {
  // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer; a regular
  // file reads the same with it.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

ArchiveFile::ArchiveFile(int fd, uint64_t size, ArrivingFile* arriving)
    : fd_(fd), size_(size), arriving_(arriving) {
  for (Window& w : windows_)
    w.bytes.resize(arriving != nullptr ? kArrivingWindowBytes : kWindowBytes);
}

ArchiveFile::~ArchiveFile() { ::close(fd_); }

voidpf ArchiveFile::open(voidpf opaque, const void* path, int mode) {
  if (path == nullptr || (mode & ZLIB_FILEFUNC_MODE_WRITE) != 0) return nullptr;
  const Opening* opening = static_cast<const Opening*>(opaque);
  ArrivingFile* arriving = opening != nullptr ? opening->arriving : nullptr;
  uint64_t size = 0;
  const int fd = openRegular(static_cast<const char*>(path), &size);
  if (fd < 0) return nullptr;
  // On disk the file is shorter, or holds holes, until the download is done.
  if (arriving != nullptr && !arriving->waitForLength(&size)) {
    ::close(fd);
    return nullptr;
  }
  ArchiveFile* file = new ArchiveFile(fd, size, arriving);
  if (opening != nullptr && opening->opened != nullptr) *opening->opened = file;
  return file;
}

bool ArchiveFile::ready(uint64_t at, size_t size) {
  if (arriving_ == nullptr || at >= size_) return true;
  const uint64_t end = size > size_ - at ? size_ : at + size;
  return arriving_->waitFor(at, end);
}

uLong ArchiveFile::read(voidpf, voidpf stream, void* buffer, uLong size) {
  return static_cast<ArchiveFile*>(stream)->readAt(static_cast<char*>(buffer), size);
}

uLong ArchiveFile::write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ArchiveFile::tell(voidpf, voidpf stream) {
  return static_cast<ArchiveFile*>(stream)->position_;
}

long ArchiveFile::seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  ArchiveFile* file = static_cast<ArchiveFile*>(stream);
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      file->position_ = offset;
      return 0;
    case ZLIB_FILEFUNC_SEEK_CUR:
      file->position_ += offset;
      return 0;
    case ZLIB_FILEFUNC_SEEK_END:
      file->position_ = file->size_ + offset;
      return 0;
  }
  return -1;
}

int ArchiveFile::close(voidpf, voidpf stream) {
  delete static_cast<ArchiveFile*>(stream);
  return 0;
}

int ArchiveFile::error(voidpf, voidpf stream) {
  return static_cast<ArchiveFile*>(stream)->failed_ ? 1 : 0;
}

size_t ArchiveFile::readAt(char* buffer, size_t size) {
  // minizip reads headers a byte or two at a time: those come from the window used last.
  if (last_ != nullptr && position_ >= last_->start && position_ - last_->start < last_->length &&
      size <= last_->length - (position_ - last_->start)) {
    std::memcpy(buffer, last_->bytes.data() + (position_ - last_->start), size);
    position_ += size;
    return size;
  }
  // Waited for at once, not window by window as the bytes trickle in.
  if (arriving_ != nullptr && !ready(position_, size)) return 0;
  size_t done = 0;
  // Every round copies at least one byte or stops.
  while (done < size && position_ < size_) {
    size_t wanted = size - done;
    if (wanted >= windows_[0].bytes.size()) {
      // Large reads go straight to the caller.
      if (!ready(position_, wanted)) break;
      ssize_t got = readFully(fd_, buffer + done, wanted, position_);
      if (got <= 0) break;
      done += static_cast<size_t>(got);
      position_ += static_cast<uint64_t>(got);
      continue;
    }
    Window* window = windowFor(position_);
    if (window == nullptr) break;
    size_t offset = static_cast<size_t>(position_ - window->start);
    size_t n = std::min(wanted, window->length - offset);
    std::memcpy(buffer + done, window->bytes.data() + offset, n);
    done += n;
    position_ += n;
  }
  return done;
}

size_t ArchiveFile::readDirect(uint64_t at, char* buffer, size_t size) {
  // A small item's data mostly lies in the window its header was read from.
  for (const Window& w : windows_) {
    if (at >= w.start && at - w.start <= w.length && size <= w.length - (at - w.start)) {
      std::memcpy(buffer, w.bytes.data() + (at - w.start), size);
      return size;
    }
  }
  if (!ready(at, size)) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t got = readFully(fd_, buffer + done, size - done, at + done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

ArchiveFile::Window* ArchiveFile::windowFor(uint64_t at) {
  Window* oldest = &windows_[0];
  for (Window& w : windows_) {
    if (at >= w.start && at - w.start < w.length) {
      w.lastUse = ++uses_;
      last_ = &w;
      return &w;
    }
    if (w.lastUse < oldest->lastUse) oldest = &w;
  }
  // A window of a file still arriving holds only bytes on disk: those after them may be a
  // hole now and data later.
  size_t fill = oldest->bytes.size();
  if (arriving_ != nullptr) {
    if (!ready(at, 1)) return nullptr;
    const uint64_t run = arriving_->runFrom(at) - at;
    if (run < fill) fill = static_cast<size_t>(run);
  }
  ssize_t got = readFully(fd_, oldest->bytes.data(), fill, at);
  if (got <= 0) {
    failed_ = got < 0;
    oldest->length = 0;
    return nullptr;
  }
  oldest->start = at;
  oldest->length = static_cast<size_t>(got);
  oldest->lastUse = ++uses_;
  last_ = oldest;
  return oldest;
}

}  // namespace zid
