#include "platform/registry/RegistryStore.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <utility>

#include "platform/fs/FileIo.h"
#include "platform/fs/ScopedFd.h"

namespace zid {
namespace {

// Temp files start with "%tmp.": an encoded value name never does, because every "%" in one
// is followed by two hex digits. So a half-written temp can never be read as a value.
const char kTempPrefix[] = "%tmp.";
const int kMaxTempAttempts = 100;

bool isStorablePiece(const std::string& piece) {
  return !piece.empty() && piece != "." && piece != ".." && piece.size() <= NAME_MAX &&
         piece.find('\0') == std::string::npos;
}

// "A\B/C" -> "A/B/C"; false for a path that has an empty, "." or ".." piece.
bool keyFolder(const std::string& keyPath, std::string* folder) {
  folder->clear();
  size_t start = 0;
  while (true) {
    size_t end = keyPath.find_first_of("\\/", start);
    std::string piece =
        keyPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!isStorablePiece(piece)) return false;
    if (!folder->empty()) folder->push_back('/');
    folder->append(piece);
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

bool encodeValueName(const std::string& name, std::string* file) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  if (name == ".") {
    *file = "%2E";
  } else if (name == "..") {
    *file = "%2E%2E";
  } else {
    file->clear();
    for (char c : name) {
      if (c == '%') {
        file->append("%25");
      } else if (c == '/') {
        file->append("%2F");
      } else {
        file->push_back(c);
      }
    }
  }
  return file->size() <= NAME_MAX;
}

RegResult openFailure(int error) {
  return (error == ENOENT || error == ENOTDIR) ? RegResult::kNotFound : RegResult::kIoError;
}

// mkdir that treats an existing folder (made by us or by a racing writer) as success.
bool makeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0) return true;
  struct stat st;
  return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool readAll(int fd, std::string* data) {
  char buffer[65536];
  while (true) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    data->append(buffer, static_cast<size_t>(n));
  }
}

// Creates a temp file of a name unique among this process's threads and other processes.
// A name can still be taken by a temp that a killed writer of a reused pid left behind.
int createTemp(int dirFd, std::string* tempName) {
  static std::atomic<unsigned long> counter{0};
  for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
    *tempName = kTempPrefix + std::to_string(getpid()) + "." + std::to_string(counter++);
    int fd = openat(dirFd, tempName->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes the temp file fully and durably, then puts it in place of the value.
bool replaceValue(int dirFd, const std::string& file, const std::string& data) {
  std::string tempName;
  ScopedFd temp(createTemp(dirFd, &tempName));
  if (temp.get() < 0) return false;
  bool ok = FileIo::writeAll(temp.get(), data.data(), data.size()) && fsync(temp.get()) == 0;
  ok = close(temp.release()) == 0 && ok;
  if (ok) ok = renameat(dirFd, tempName.c_str(), dirFd, file.c_str()) == 0;
  if (!ok) {
    unlinkat(dirFd, tempName.c_str(), 0);
    return false;
  }
  // The rename only survives a crash once the folder itself is on disk.
  return fsync(dirFd) == 0;
}

}  // namespace

RegistryStore::RegistryStore(std::string root) : root_(std::move(root)) {}

std::string RegistryStore::defaultRoot() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return std::string();
    base = std::string(home) + "/.local/state";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base == "/") base.clear();
  return base + "/zid/registry";
}

RegResult RegistryStore::openKey(const std::string& keyPath) const {
  std::string folder;
  if (!keyFolder(keyPath, &folder)) return RegResult::kInvalid;
  if (root_.empty()) return RegResult::kNotFound;
  struct stat st;
  if (stat((root_ + "/" + folder).c_str(), &st) != 0) return openFailure(errno);
  return S_ISDIR(st.st_mode) ? RegResult::kOk : RegResult::kNotFound;
}

RegResult RegistryStore::createKey(const std::string& keyPath) {
  std::string folder;
  if (!keyFolder(keyPath, &folder)) return RegResult::kInvalid;
  if (root_.empty()) return RegResult::kIoError;
  std::string path = root_ + "/" + folder;
  // Every level, the root's own included: the first key of a new user makes the whole tree.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (path[slash - 1] != '/' && !makeFolder(path.substr(0, slash))) return RegResult::kIoError;
  }
  return makeFolder(path) ? RegResult::kOk : RegResult::kIoError;
}

RegResult RegistryStore::readValue(const std::string& keyPath, const std::string& name,
                                   std::string* data) const {
  std::string folder, file;
  if (!keyFolder(keyPath, &folder) || !encodeValueName(name, &file)) return RegResult::kInvalid;
  if (root_.empty()) return RegResult::kNotFound;
  ScopedFd dir(open((root_ + "/" + folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return openFailure(errno);
  ScopedFd value(openat(dir.get(), file.c_str(), O_RDONLY | O_CLOEXEC));
  if (value.get() < 0) return openFailure(errno);
  struct stat st;
  if (fstat(value.get(), &st) != 0) return RegResult::kIoError;
  // A subkey's folder under the same name is not a value.
  if (!S_ISREG(st.st_mode)) return RegResult::kNotFound;
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  if (!readAll(value.get(), &bytes)) return RegResult::kIoError;
  data->swap(bytes);
  return RegResult::kOk;
}

RegResult RegistryStore::writeValue(const std::string& keyPath, const std::string& name,
                                    const std::string& data) {
  std::string folder, file;
  if (!keyFolder(keyPath, &folder) || !encodeValueName(name, &file)) return RegResult::kInvalid;
  if (root_.empty()) return RegResult::kNotFound;
  ScopedFd dir(open((root_ + "/" + folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return openFailure(errno);
  return replaceValue(dir.get(), file, data) ? RegResult::kOk : RegResult::kIoError;
}

RegResult RegistryStore::deleteValue(const std::string& keyPath, const std::string& name) {
  std::string folder, file;
  if (!keyFolder(keyPath, &folder) || !encodeValueName(name, &file)) return RegResult::kInvalid;
  if (root_.empty()) return RegResult::kNotFound;
  ScopedFd dir(open((root_ + "/" + folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return openFailure(errno);
  if (unlinkat(dir.get(), file.c_str(), 0) != 0) return openFailure(errno);
  // The removal lasts through a crash, as a write does.
  fsync(dir.get());
  return RegResult::kOk;
}

}  // namespace zid
