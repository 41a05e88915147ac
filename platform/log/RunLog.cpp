#include "platform/log/RunLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/fs/Directories.h"
#include "platform/text/FixedText.h"

namespace zid {
namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}
FILE* logFile = nullptr;
std::string logPath;

// Writes |format| with |args| to |out| and, when open, to the log; both flushed, so that a
// process ended by FatalError or a signal loses nothing already said.
void emit(FILE* out, const char* format, va_list args) {
  std::lock_guard<std::mutex> guard(lock());
  if (out) {
    va_list copy;
    va_copy(copy, args);
    std::vfprintf(out, format, copy);
    va_end(copy);
    std::fflush(out);
  }
  if (logFile) {
    std::vfprintf(logFile, format, args);
    std::fflush(logFile);
  }
}

bool isRunLog(const char* name) {
  const size_t length = std::strlen(name);
  return std::strncmp(name, "run-", 4) == 0 && length > 8 &&
         std::strcmp(name + length - 4, ".log") == 0;
}

// Removes the oldest run logs of |folder| until |keep| remain. The names start with the date
// and time, so their order is the order of the runs.
void prune(const std::string& folder, size_t keep) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  // Bounded: a folder of ours never holds more than a handful, and a flooded one is cut.
  for (dirent* entry = readdir(dir); entry && names.size() < 10000; entry = readdir(dir)) {
    if (isRunLog(entry->d_name)) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i + keep < names.size(); ++i) unlink((folder + "/" + names[i]).c_str());
}

}  // namespace

std::string RunLog::folder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state == '/') return std::string(state) + "/zid/log";
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return "";
  return std::string(home) + "/.local/state/zid/log";
}

bool RunLog::open() {
  close();
  const std::string dir = folder();
  if (dir.empty() || !Directories::create(dir)) return false;
  // Made by us or not, the folder is the player's alone.
  chmod(dir.c_str(), 0700);

  // Date, time and microseconds first, so that the names sort as the runs came.
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local = {};
  localtime_r(&now.tv_sec, &local);
  std::string file;
  int fd = -1;
  // A name taken (a run of the same microsecond) gets a number; a few tries are plenty.
  for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
    FixedText<96> name;
    name.format("run-%04d%02d%02d-%02d%02d%02d.%06ld-%d-%d.log", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long>(now.tv_nsec / 1000), static_cast<int>(getpid()), attempt);
    file = dir + "/" + name.str();
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  fchmod(fd, 0600);
  FILE* stream = fdopen(fd, "w");
  if (!stream) {
    ::close(fd);
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(lock());
    logFile = stream;
    logPath = file;
  }
  prune(dir, kKeptRuns);
  return true;
}

std::string RunLog::path() {
  std::lock_guard<std::mutex> guard(lock());
  return logPath;
}

void RunLog::close() {
  std::lock_guard<std::mutex> guard(lock());
  if (logFile) std::fclose(logFile);
  logFile = nullptr;
  logPath.clear();
}

bool RunLog::debugging() {
  const char* value = std::getenv("ZID_DEBUG");
  return value && std::strcmp(value, "1") == 0;
}

void RunLog::say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  emit(stdout, format, args);
  va_end(args);
}

void RunLog::debug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  emit(debugging() ? stderr : nullptr, format, args);
  va_end(args);
}

void RunLog::error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  emit(stderr, format, args);
  va_end(args);
}

}  // namespace zid
