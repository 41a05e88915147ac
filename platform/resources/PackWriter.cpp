#include "platform/resources/PackWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/fs/FileIo.h"
#include "platform/fs/ScopedFd.h"
#include "platform/resources/ZipMemory.h"

namespace zid {
namespace {

// The archive of |entries|, made in memory: its offsets count from its own start, so it reads
// the same wherever the section lies in the file.
bool makeZip(const ResourcePack::Entries& entries, ZipMemory* memory) {
  zipFile zip = zipOpen2_64("pack", APPEND_STATUS_CREATE, nullptr, memory->functions());
  if (!zip) return false;
  bool ok = true;
  for (const auto& entry : entries) {
    // A fixed stamp keeps packs of the same content byte-identical.
    zip_fileinfo info;
    std::memset(&info, 0, sizeof info);
    info.tmz_date.tm_year = 1980;
    info.tmz_date.tm_mday = 1;
    // Pictures are compressed already: stored, they cost no inflating at every start.
    const bool picture = entry.first.size() > 4 &&
                         entry.first.compare(entry.first.size() - 4, 4, ".png") == 0;
    ok = zipOpenNewFileInZip64(zip, entry.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                               picture ? 0 : Z_DEFLATED,
                               picture ? Z_NO_COMPRESSION : Z_BEST_COMPRESSION, 0) == ZIP_OK &&
         (entry.second.empty() ||
          zipWriteInFileInZip(zip, entry.second.data(),
                              static_cast<unsigned>(entry.second.size())) == ZIP_OK) &&
         zipCloseFileInZip(zip) == ZIP_OK;
    if (!ok) break;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// The program reads its pack with ResourcePack: a pack it would refuse, or read otherwise
// than written, must not be delivered.
bool readsBack(const std::string& path, const ResourcePack::Entries& entries, std::string* why) {
  ResourcePack pack;
  if (!pack.open(path, why)) return false;
  if (pack.entries() != entries) {
    *why = "the pack reads back other than it was written";
    return false;
  }
  return true;
}

}  // namespace

bool PackWriter::makeArchive(const ResourcePack::Entries& entries, std::string* zip) {
  ZipMemory memory;
  if (!makeZip(entries, &memory)) return false;
  *zip = memory.bytes();
  return true;
}

bool PackWriter::write(const ExecutableFile& program, const ResourcePack::Entries& entries,
                       const std::string& outPath, std::string* error) {
  std::string zip;
  std::string file;
  if (!makeArchive(entries, &zip)) {
    *error = "cannot write " + outPath + ": the resource pack could not be made";
    return false;
  }
  if (!program.withPack(zip, &file, error)) {
    *error = "cannot write " + outPath + ": " + *error;
    return false;
  }
  std::vector<char> temp(outPath.begin(), outPath.end());
  const char kSuffix[] = ".partial-XXXXXX";
  temp.insert(temp.end(), kSuffix, kSuffix + sizeof kSuffix);
  ScopedFd fd(mkstemp(temp.data()));
  if (!fd.valid()) {
    *error = "cannot write " + outPath + ": " + std::strerror(errno);
    return false;
  }
  const std::string tempPath(temp.data());
  bool ok = FileIo::writeAll(fd.get(), file.data(), file.size());
  ok = fd.close() && ok;
  if (ok) {
    fd.reset(::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC));
    ok = fd.valid() && ::fchmod(fd.get(), 0755) == 0 && ::fsync(fd.get()) == 0;
    fd.reset();
  }
  std::string unreadable;
  if (ok && !readsBack(tempPath, entries, &unreadable)) {
    *error = "cannot write " + outPath + ": the program would not load its resources (" +
             unreadable + ")";
    ::unlink(tempPath.c_str());
    return false;
  }
  ok = ok && ::rename(tempPath.c_str(), outPath.c_str()) == 0;
  if (!ok) {
    *error = "cannot write " + outPath + ": " + std::strerror(errno ? errno : EIO);
    ::unlink(tempPath.c_str());
    return false;
  }
  return true;
}

}  // namespace zid
