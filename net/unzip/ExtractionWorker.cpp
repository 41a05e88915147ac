#include "net/unzip/ExtractionWorker.h"

#include <exception>

#include "net/unzip/UnzipToFolder.h"

namespace zid {

ExtractionWorker::ExtractionWorker() = default;

ExtractionWorker::~ExtractionWorker() {
  if (zip_ != nullptr) unzClose(zip_);
}

bool ExtractionWorker::open(const char* archive, const char* folder, StoredRanges* ranges,
                            ArrivingFile* arriving) {
  ArchiveFile::Opening opening;
  opening.opened = &file_;
  opening.arriving = arriving;
  zlib_filefunc64_def files = ArchiveFile::functions(&opening);
  zip_ = unzOpen2_64(archive, &files);
  if (zip_ == nullptr || file_ == nullptr) return false;
  extractor_.reset(new ItemExtractor(*file_));
  extractor_->shareRanges(ranges);
  return destination_.open(folder);
}

int ExtractionWorker::extract(const ExtractionPlan::Item& item) {
  unz64_file_pos position = item.position;
  // The plan read this record already; failing now is a read error.
  if (unzGoToFilePos64(zip_, &position) != UNZ_OK || !entry_.read(zip_)) return kUnzipDataError;
  try {
    // A pending item's name was not refused when the plan read it.
    if (!ExtractionPlan::nameOf(entry_, &name_)) return kUnzipCannotCreate;
    return extractor_->extract(zip_, entry_, name_, destination_);
  } catch (const std::exception&) {
    // Out of memory for the item's names or ranges: it could not be written, and the thread
    // goes on, as the items it took must still be reported.
    return kUnzipWriteFailed;
  }
}

}  // namespace zid
