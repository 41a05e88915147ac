#include "net/unzip/ItemExtractor.h"

#include <zlib.h>

#include "net/unzip/EntryData.h"
#include "net/unzip/PendingFile.h"
#include "net/unzip/UnzipToFolder.h"
#include "platform/fs/FileIo.h"

namespace zid {
namespace {

// Writes of at most 128 KiB. Larger writes save few calls more and, on this kernel, cost
// more: from 256 KiB on the page cache takes large folios, and copying into them costs
// several times more per byte (bench/README-unzip.md).
const size_t kWriteBytes = 128 << 10;
// What deflated data is inflated into, written out when full. zlib copies the output of each
// inflate call (its last 32 KiB at most) into its window: large blocks mean fewer calls and
// copies; of 16, 64, 128 and 256 KiB, 256 KiB measured fastest (bench/README-unzip.md).
const size_t kBlockBytes = 256 << 10;
// Deflated data read from the archive per read. minizip hands inflate 16 KiB at a time; with
// 256 KiB, each inflate call fills the whole block and zlib copies its window once per block.
const size_t kInputBytes = 256 << 10;
const size_t kMaxExtraBytes = 0xffff;

uint64_t smaller(uint64_t a, uint64_t b) { return a < b ? a : b; }

}  // namespace

// From an archive still arriving, items come as fast as the link brings them: smaller
// buffers do, and leave the memory to the download beside the extraction. The block still
// holds one write of a stored item.
ItemExtractor::ItemExtractor(ArchiveFile& file)
    : file_(file),
      block_(file.arriving() ? kWriteBytes : kBlockBytes),
      input_(file.arriving() ? kInputBytes / 4 : kInputBytes),
      localExtra_(kMaxExtraBytes) {}

ItemExtractor::~ItemExtractor() {
  if (inflateReady_) inflateEnd(&inflate_);
}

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

  // The data is read here, not through minizip: opened raw, minizip sets up no inflate
  // state of its own. Ours is made once, for the first deflated entry; without it the entry
  // fails as minizip's opening would.
  if (entry.method() == Z_DEFLATED && !inflateReady_) {
    inflateReady_ = inflateInit2(&inflate_, -MAX_WBITS) == Z_OK;
    if (!inflateReady_) return kUnzipDataError;
  }
  // The local header usually carries the access time that the central one leaves out.
  uint64_t at = 0;
  if (!EntryData::find(zip, file_, entry, &localExtra_, &at)) return kUnzipDataError;

  // Written under no name until complete: a run that fails or is killed on the way leaves no
  // half-written file, zero-filled where its ranges were not copied yet, under the item's name.
  PendingFile file;
  if (!file.create(folderFd, fileName, entry.fileMode())) return kUnzipCannotCreate;
  // Both copies check the CRC themselves: minizip, having read nothing, checks none.
  int code =
      entry.method() == 0 ? copyStored(entry, at, file.fd()) : copyDeflated(entry, at, file.fd());
  if (code != kUnzipOk) return code;
  FileIo::setTimes(file.fd(), entry.accessed(), entry.modified());
  return file.publish() ? kUnzipOk : kUnzipWriteFailed;
}

int ItemExtractor::copyDeflated(const ZipEntry& entry, uint64_t at, int fd) {
  // As minizip has it: the input is the compressed size, the output stops at the
  // uncompressed size; input that runs out before the end mark, or an end mark before the
  // uncompressed size, is data that ended early.
  uint64_t inputLeft = entry.compressedSize();
  uint64_t outputLeft = entry.uncompressedSize();
  if (inflateReset(&inflate_) != Z_OK) return kUnzipDataError;
  inflate_.avail_in = 0;
  uLong crc = crc32_z(0, nullptr, 0);
  size_t filled = 0;
  // Each turn consumes input or produces output, both bounded by the entry's sizes.
  while (outputLeft > 0) {
    if (inflate_.avail_in == 0) {
      if (inputLeft == 0) return kUnzipDataEndedEarly;
      const size_t wanted = static_cast<size_t>(smaller(inputLeft, input_.size()));
      if (file_.readDirect(at, input_.data(), wanted) != wanted) return kUnzipDataError;
      at += wanted;
      inputLeft -= wanted;
      inflate_.next_in = reinterpret_cast<Bytef*>(input_.data());
      inflate_.avail_in = static_cast<uInt>(wanted);
    }
    const size_t room = static_cast<size_t>(smaller(block_.size() - filled, outputLeft));
    inflate_.next_out = reinterpret_cast<Bytef*>(block_.data() + filled);
    inflate_.avail_out = static_cast<uInt>(room);
    const int status = inflate(&inflate_, Z_NO_FLUSH);
    const size_t produced = room - inflate_.avail_out;
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(block_.data() + filled), produced);
    filled += produced;
    outputLeft -= produced;
    if (filled == block_.size()) {
      if (!writeOut(fd, filled)) return kUnzipWriteFailed;
      filled = 0;
    }
    if (status == Z_STREAM_END) {
      if (outputLeft > 0) return kUnzipDataEndedEarly;
      break;
    }
    if (status != Z_OK) return kUnzipDataError;
  }
  if (!writeOut(fd, filled)) return kUnzipWriteFailed;
  return crc == entry.crc() ? kUnzipOk : kUnzipDataError;
}

int ItemExtractor::copyStored(const ZipEntry& entry, uint64_t at, int fd) {
  // minizip copies stored data a byte at a time through a 16 KiB buffer; read straight from
  // the file, it costs one read, one CRC pass and one write per 128 KiB. As minizip has it,
  // the data runs for the uncompressed size and ends early when the compressed size is
  // smaller.
  const uint64_t size = entry.uncompressedSize();
  const uint64_t available = entry.compressedSize() < size ? entry.compressedSize() : size;
  // Data said to run past the archive's end cannot be read, whoever copies it; refused before
  // it is split in ranges, whose count would follow the declared size.
  if (at > file_.size() || available > file_.size() - at) return kUnzipDataError;
  uLong crc;
  // Shared: disjoint ranges written at their offsets, their CRCs combined.
  const int code =
      ranges_ != nullptr && available > ranges_->rangeBytes()
          ? ranges_->copy(&file_, block_.data(), kWriteBytes, at, available, fd, &crc)
          : StoredRanges::copyPlain(&file_, block_.data(), kWriteBytes, at, 0, available, fd, &crc);
  if (code != kUnzipOk) return code;
  if (available < size) return kUnzipDataEndedEarly;
  return crc == entry.crc() ? kUnzipOk : kUnzipDataError;
}

bool ItemExtractor::helpWithRanges() {
  return ranges_ != nullptr && ranges_->help(&file_, block_.data(), kWriteBytes);
}

bool ItemExtractor::writeOut(int fd, size_t size) {
  for (size_t at = 0; at < size; at += kWriteBytes) {
    const size_t n = size - at < kWriteBytes ? size - at : kWriteBytes;
    if (!FileIo::writeAll(fd, block_.data() + at, n)) return false;
  }
  return true;
}

}  // namespace zid
