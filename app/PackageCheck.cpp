#include "app/PackageCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include "net/HttpDownload.h"
#include "net/Sha256.h"

namespace zid {

int PackageCheck::verify(const std::string& path, const ExpectedFile& expected) {
  if (!expected.any()) return 0;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return HttpDownload::kFileFailed;
  int result = 0;
  if (expected.hasSize && static_cast<uint64_t>(info.st_size) != expected.size) {
    result = HttpDownload::kSizeMismatch;
  } else if (expected.hasDigest) {
    Sha256::Digest digest{};
    if (!Sha256::ofFile(path, &digest)) return HttpDownload::kFileFailed;
    if (digest != expected.sha256) result = HttpDownload::kDigestMismatch;
  }
  // Bytes that are not the package are no use to keep: the next start fetches it anew.
  if (result != 0) unlink(path.c_str());
  return result;
}

}  // namespace zid
