#include "net/unzip/ItemExtractor.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "net/unzip/UnzipToFolder.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/ScopedFd.h"

namespace zid {
namespace {

// What deflated data is inflated into per unzReadCurrentFile call. zlib copies the output
// of each inflate call (its last 32 KiB at most) into its window, and minizip calls inflate
// once per 16 KiB of input or per piece, whichever ends first: larger pieces mean fewer
// calls and copies, until the input bounds them. Of 16, 64, 128 and 256 KiB, 256 KiB
// measured fastest (bench/README-unzip.md).
const unsigned kPieceBytes = 256 << 10;
// Writes of at most 128 KiB. Larger writes save few calls more and, on this kernel, cost
// more: from 256 KiB on the page cache takes large folios, and copying into them costs
// several times more per byte (bench/README-unzip.md).
const size_t kWriteBytes = 128 << 10;
// What pieces are gathered in: whole writes, and at least one piece.
const size_t kBlockBytes = kPieceBytes > kWriteBytes ? kPieceBytes : kWriteBytes;
const size_t kMaxExtraBytes = 0xffff;

}  // namespace

ItemExtractor::ItemExtractor(ArchiveFile* file)
    : file_(file), block_(kBlockBytes), localExtra_(kMaxExtraBytes) {}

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

  ScopedFd fd(destination.createFile(folderFd, fileName, entry.fileMode()));
  if (!fd.valid()) {
    unzCloseCurrentFile(zip);
    return kUnzipCannotCreate;
  }
  int code = entry.method() == 0 && file_ != nullptr ? copyStored(zip, entry, fd.get())
                                                     : copyData(zip, entry, fd.get());
  // Closing the entry checks the CRC once minizip has read every byte (copyStored checks its
  // own: minizip read none).
  int closed = unzCloseCurrentFile(zip);
  if (code == kUnzipOk && closed != UNZ_OK) code = kUnzipDataError;
  if (code == kUnzipOk) FileIo::setTimes(fd.get(), entry.accessed(), entry.modified());
  if (!fd.close() && code == kUnzipOk) code = kUnzipWriteFailed;
  if (code != kUnzipOk) unlinkat(folderFd, fileName.c_str(), 0);
  return code;
}

int ItemExtractor::copyData(unzFile zip, const ZipEntry& entry, int fd) {
  size_t filled = 0;
  uint64_t total = 0;
  // Each read moves on through the entry's declared size, so this ends.
  while (true) {
    if (block_.size() - filled < kPieceBytes) {
      if (!writeOut(fd, filled)) return kUnzipWriteFailed;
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
  return writeOut(fd, filled) ? kUnzipOk : kUnzipWriteFailed;
}

int ItemExtractor::copyStored(unzFile zip, const ZipEntry& entry, int fd) {
  // minizip copies stored data a byte at a time through a 16 KiB buffer; read straight from
  // the file, it costs one read, one CRC pass and one write per 128 KiB. As minizip has it,
  // the data runs for the uncompressed size and ends early when the compressed size is
  // smaller.
  const uint64_t size = entry.uncompressedSize();
  const uint64_t available = entry.compressedSize() < size ? entry.compressedSize() : size;
  uint64_t at = unzGetCurrentFileZStreamPos64(zip);
  uLong crc = crc32_z(0, nullptr, 0);
  if (ranges_ != nullptr && available > ranges_->rangeBytes()) {
    // Shared: disjoint ranges written at their offsets, their CRCs combined.
    const int code = ranges_->copy(file_, block_.data(), kWriteBytes, at, available, fd, &crc);
    if (code != kUnzipOk) return code;
  } else {
    for (uint64_t left = available; left > 0;) {
      const size_t wanted = left < kWriteBytes ? static_cast<size_t>(left) : kWriteBytes;
      if (file_->readDirect(at, block_.data(), wanted) != wanted) return kUnzipDataError;
      crc = crc32_z(crc, reinterpret_cast<const Bytef*>(block_.data()), wanted);
      if (!FileIo::writeAll(fd, block_.data(), wanted)) return kUnzipWriteFailed;
      at += wanted;
      left -= wanted;
    }
  }
  if (available < size) return kUnzipDataEndedEarly;
  return crc == entry.crc() ? kUnzipOk : kUnzipDataError;
}

bool ItemExtractor::helpWithRanges() {
  return ranges_ != nullptr && file_ != nullptr && ranges_->help(file_, block_.data(), kWriteBytes);
}

bool ItemExtractor::writeOut(int fd, size_t size) {
  for (size_t at = 0; at < size; at += kWriteBytes) {
    const size_t n = size - at < kWriteBytes ? size - at : kWriteBytes;
    if (!FileIo::writeAll(fd, block_.data() + at, n)) return false;
  }
  return true;
}

}  // namespace zid
