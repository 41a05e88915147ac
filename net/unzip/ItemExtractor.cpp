#include "net/unzip/ItemExtractor.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "net/unzip/UnzipToFolder.h"
#include "platform/fs/FileIo.h"

namespace zid {
namespace {

const unsigned kPieceBytes = 16384;
// Eight pieces per write. Larger writes save few calls more and, on this kernel, cost more:
// from 256 KiB on the page cache takes large folios, and copying into them costs several
// times more per byte (bench/README-unzip.md).
const size_t kBlockBytes = 128 << 10;
const size_t kMaxExtraBytes = 0xffff;

}  // namespace

ItemExtractor::ItemExtractor() : block_(kBlockBytes), localExtra_(kMaxExtraBytes) {}

int ItemExtractor::extract(unzFile zip, ZipEntry& entry, const std::string& name,
                           DestinationFolder& destination) {
  if (entry.isSymlink()) return kUnzipCannotCreate;
  if (entry.isDirectory()) {
    return destination.folder(name) >= 0 ? kUnzipOk : kUnzipCannotCreate;
  }
  // Refused before anything is created, so that no empty file is left for them.
  if (entry.isEncrypted()) return kUnzipPasswordProtected;
  // minizip reads other methods as if stored; they would come out as garbage.
  if (entry.method() != 0 && entry.method() != Z_DEFLATED) return kUnzipDataError;

  size_t slash = name.rfind('/');
  std::string folderPart = slash == std::string::npos ? std::string() : name.substr(0, slash);
  std::string fileName = slash == std::string::npos ? name : name.substr(slash + 1);
  int folderFd = destination.folder(folderPart);
  if (folderFd < 0) return kUnzipCannotCreate;

  if (unzOpenCurrentFile(zip) != UNZ_OK) return kUnzipDataError;
  // The local header usually carries the access time that the central one leaves out.
  int extraSize =
      unzGetLocalExtrafield(zip, localExtra_.data(), static_cast<unsigned>(localExtra_.size()));
  if (extraSize > 0) entry.applyExtraField(localExtra_.data(), static_cast<size_t>(extraSize));

  bool hasMode = false;
  int fd = destination.createFile(folderFd, fileName, entry.fileMode(), &hasMode);
  if (fd < 0) {
    unzCloseCurrentFile(zip);
    return kUnzipCannotCreate;
  }
  int code = copyData(zip, entry, fd);
  // Closing the entry checks the CRC once every byte has been read.
  int closed = unzCloseCurrentFile(zip);
  if (code == kUnzipOk && closed != UNZ_OK) code = kUnzipDataError;
  if (code == kUnzipOk) {
    // The umask must not narrow the entry's bits.
    if (!hasMode) fchmod(fd, entry.fileMode());
    const struct timespec times[2] = {{entry.accessed(), 0}, {entry.modified(), 0}};
    futimens(fd, times);
  }
  if (close(fd) != 0 && code == kUnzipOk) code = kUnzipWriteFailed;
  if (code != kUnzipOk) unlinkat(folderFd, fileName.c_str(), 0);
  return code;
}

int ItemExtractor::copyData(unzFile zip, const ZipEntry& entry, int fd) {
  size_t filled = 0;
  uint64_t total = 0;
  // Each read moves on through the entry's declared size, so this ends.
  while (true) {
    if (block_.size() - filled < kPieceBytes) {
      if (!FileIo::writeAll(fd, block_.data(), filled)) return kUnzipWriteFailed;
      filled = 0;
    }
    int got = unzReadCurrentFile(zip, block_.data() + filled, kPieceBytes);
    if (got > 0) {
      filled += static_cast<size_t>(got);
      total += static_cast<uint64_t>(got);
      continue;
    }
    // minizip reports deflated data that runs out before its end mark as Z_BUF_ERROR, stored
    // data that runs out as an early end.
    if (got == Z_BUF_ERROR || (got == 0 && total < entry.uncompressedSize())) {
      return kUnzipDataEndedEarly;
    }
    if (got < 0) return kUnzipDataError;
    break;
  }
  return FileIo::writeAll(fd, block_.data(), filled) ? kUnzipOk : kUnzipWriteFailed;
}

}  // namespace zid
