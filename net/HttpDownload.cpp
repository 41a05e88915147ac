#include "net/HttpDownload.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "net/ArrivingFile.h"
#include "net/BlockWriter.h"
#include "net/PartState.h"
#include "net/SegmentedTransfer.h"
#include "net/SessionFailure.h"
#include "net/Sha256.h"
#include "platform/clock/Clock.h"
#include "platform/fs/Directories.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/FreeSpace.h"
#include "platform/log/RunLog.h"
#include "platform/text/FixedText.h"

namespace zid {

namespace {

uint64_t monotonicNs() { return Clock::system().monotonicNs(); }

// A decimal number at the start of |text|, 0 when there is none; never overflows.
int leadingNumber(const char* text) {
  long value = strtol(text, nullptr, 10);
  return static_cast<int>(std::clamp(value, -1L, 1000000L));
}

int monthNumber(const char* name) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) {
    if (strncasecmp(name, kMonths[i], 3) == 0) return i + 1;
  }
  return 0;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// One Content-Length value: digits only, at most 63 bits.
bool parseLength(const char* text, size_t length, uint64_t* value) {
  while (length > 0 && (*text == ' ' || *text == '\t')) ++text, --length;
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) --length;
  if (length == 0) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (v > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

// The folder's pieces, each followed by "/", then the file name. A leading "/" stays, so an
// absolute folder stays absolute; empty pieces ("a//b", a trailing "/") are dropped.
std::string buildPath(const char* folder, const char* fileName) {
  std::string path = folder[0] == '/' ? "/" : "";
  for (const char* piece = folder; *piece;) {
    const char* end = strchr(piece, '/');
    size_t length = end ? static_cast<size_t>(end - piece) : strlen(piece);
    if (length > 0) path.append(piece, length).push_back('/');
    piece += length + (end ? 1 : 0);
  }
  return path + fileName;
}

// Opens the file at |path| for reading and writing, creating it when missing (mode 0644 less
// the umask). |existed| tells whether it was there before.
ScopedFd openReadWrite(const std::string& path, bool* existed) {
  struct stat st;
  // A read-only file is made writable, as the program owns what it downloads.
  if (stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) {
    chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    ScopedFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.valid()) {
      *existed = true;
      return fd;
    }
    if (errno != ENOENT) return ScopedFd();
    fd.reset(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.valid()) {
      *existed = false;
      return fd;
    }
    if (errno != EEXIST) return ScopedFd();
  }
  return ScopedFd();
}

}  // namespace

// The server time as seconds for a file's modification time. False for a time that is no
// calendar date (month 0 for an unknown name, 31 November, ...): such a time cannot stamp a
// file, never equals a file's time, and so the file is always fetched whole.
bool HttpDownload::fileTimeOf(const ServerTime& time, int64_t* seconds) {
  if (time.year < 1601 || time.year > 30827 || time.month < 1 || time.month > 12 || time.day < 1 ||
      time.day > daysInMonth(time.year, time.month) || time.hour < 0 || time.hour > 23 ||
      time.minute < 0 || time.minute > 59 || time.second < 0 || time.second > 59) {
    return false;
  }
  tm t = {};
  t.tm_year = time.year - 1900;
  t.tm_mon = time.month - 1;
  t.tm_mday = time.day;
  t.tm_hour = time.hour;
  t.tm_min = time.minute;
  t.tm_sec = time.second;
  *seconds = timegm(&t);
  return true;
}

bool HttpDownload::ServerTime::operator==(const ServerTime& o) const {
  return year == o.year && month == o.month && day == o.day && hour == o.hour &&
         minute == o.minute && second == o.second;
}

HttpDownload::HttpDownload() = default;

HttpDownload::~HttpDownload() { Close(); }

void HttpDownload::Close() {
  session_.closeRequest();
  session_.closeConnection();
  session_.close();
  tag_ = 0;
}

int HttpDownload::Connect(const char* host, const char* user, const char* password, int tag) {
  session_.closeRequest();
  session_.closeConnection();
  session_.close();
  // Cleared before connecting, so that a Cancel during the connection check is kept.
  cancel_.store(0);
  elapsedMs_ = 0;
  elapsedNs_ = 0;
  received_ = 0;
  failure_ = FailureCause::of(FailureCause::Kind::kConnect);
  if (!host || !session_.open()) return 0;
  session_.setTimeouts(kTimeoutMs, kTimeoutMs);
  session_.setInterrupt(&cancel_);

  char name[256] = {};
  const bool secure = strncasecmp(host, "https://", 8) == 0;
  int port = secure ? 443 : 80;
  if (secure || strncasecmp(host, "http://", 7) == 0) {
    sscanf(host, "%*[^/]//%255[^:]:%d", name, &port);
  } else {
    sscanf(host, "%255[^:]:%d", name, &port);
  }
  hostName_ = name;
  port_ = port;
  secure_ = secure;
  user_ = user ? user : "";
  password_ = password ? password : "";
  if (!session_.connect(name, port, user_, password_, secure)) {
    noteSessionTrouble();
    return 0;
  }
  failure_ = FailureCause();
  tag_ = tag;
  return 1;
}

bool HttpDownload::sendRequest(const char* path, const char* header) {
  if (!session_.sendRequest(path, header)) return false;
  // A 206 to a request without a range holds a piece that would pass for the whole file.
  return session_.status() == 200 || (header && session_.status() == 206);
}

bool HttpDownload::lastModified(ServerTime* time, char* text) const {
  if (!session_.queryHeader("Last-Modified", 0, text, kHeaderText)) return false;
  // "Sun, 06 Nov 1994 08:49:37 GMT": skip the weekday, take day, month, year and clock; the
  // zone is not read and the time counts as UTC.
  char day[8] = {}, month[8] = {}, year[8] = {}, clock[16] = {};
  sscanf(text, "%*s%7s%7s%7s%15s", day, month, year, clock);
  time->day = leadingNumber(day);
  time->month = monthNumber(month);
  time->year = leadingNumber(year);
  time->hour = leadingNumber(clock);
  time->minute = leadingNumber(clock + 3);
  time->second = leadingNumber(clock + 6);
  return true;
}

bool HttpDownload::contentLength(uint64_t* total) const {
  const int count = session_.headerCount("Content-Length");
  bool have = false;
  for (int i = 0; i < count; ++i) {
    char text[kHeaderText];
    if (!session_.queryHeader("Content-Length", i, text, sizeof text)) return false;
    // A list ("5, 5") or repeated lines are fine as long as every value is the same.
    for (const char* item = text;;) {
      const char* comma = strchr(item, ',');
      size_t length = comma ? static_cast<size_t>(comma - item) : strlen(item);
      uint64_t value;
      if (!parseLength(item, length, &value) || (have && value != *total)) return false;
      *total = value;
      have = true;
      if (!comma) break;
      item = comma + 1;
    }
  }
  return have;
}

bool HttpDownload::wholeFileReply(uint64_t total, const char* stamp) const {
  char text[kHeaderText];
  uint64_t length = 0;
  return session_.status() == 200 && session_.queryHeader("Last-Modified", 0, text, sizeof text) &&
         strcmp(text, stamp) == 0 && contentLength(&length) && length == total;
}

int HttpDownload::requestFailed() {
  if (cancel_.load()) return kCancelled;
  if (session_.tlsFailed()) {
    failure_ = FailureCause::of(FailureCause::Kind::kTls);
    return kTlsFailed;
  }
  const int status = session_.status();
  if (status >= 400) {
    failure_ = FailureCause::status(status);
  } else if (status != 0) {
    failure_ = FailureCause::of(FailureCause::Kind::kBadReply);
  } else {
    noteSessionTrouble();
  }
  return kRequestFailed;
}

void HttpDownload::noteSessionTrouble() { failure_ = sessionFailure(session_); }

int HttpDownload::fileFailed(const std::string& path) {
  const int error = errno;
  const size_t cut = path.find_last_of('/');
  failure_ = FailureCause::notWritable(
      error, cut == std::string::npos ? path.c_str() : path.substr(0, cut + 1).c_str());
  return kFileFailed;
}

bool HttpDownload::roomFor(const std::string& path, const char* folder, const Version& version,
                           int resumeAllowed) {
  uint64_t available = 0;
  // A file system that cannot be measured is left to the writes to find out.
  if (!FreeSpace::available(folder, &available)) return true;
  uint64_t kept = 0;
  struct stat st = {};
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const bool sameVersion =
        haveStamp_ && st.st_mtim.tv_sec == stampSeconds_ && size <= version.total;
    // A resumed file keeps its bytes; any other is cut to nothing before the body comes.
    if (sameVersion && (resumeAllowed == 1 || size == version.total)) {
      kept = size;
    } else {
      available += size;
    }
  }
  const uint64_t needed = version.total - kept;
  if (needed <= available) return true;
  failure_ = FailureCause::noSpace(needed, available, folder);
  return false;
}

HttpDownload::RangeReply HttpDownload::acceptRange(const char* path, uint64_t size, uint64_t total,
                                                   const char* stamp) {
  if (session_.status() == 206) {
    char range[64] = {}, text[kHeaderText] = {}, whole[24] = {};
    unsigned long long first = 0, last = 0;
    // A Last-Modified missing or other than the first reply's cannot vouch that the file did
    // not change in between; splicing two versions would pass for a whole file.
    bool sameVersion =
        session_.queryHeader("Last-Modified", 0, text, sizeof text) && strcmp(text, stamp) == 0;
    if (sameVersion && session_.queryHeader("Content-Range", 0, range, sizeof range) &&
        sscanf(range, "bytes %llu-%llu/%23s", &first, &last, whole) == 3 && first == size &&
        last + 1 == total && (strcmp(whole, "*") == 0 || strtoull(whole, nullptr, 10) == total)) {
      return RangeReply::kContinue;
    }
    // Data from somewhere else than the end of our file: start over without a range.
    if (!sendRequest(path, nullptr)) return RangeReply::kFailed;
  }
  // The server ignored the range and sends the whole file; use it only if it is the same
  // version as the first reply announced.
  return wholeFileReply(total, stamp) ? RangeReply::kWhole : RangeReply::kFailed;
}

void HttpDownload::SetConnections(int connections) {
  connections_ = std::clamp(connections, 1, kMostConnections);
}

int HttpDownload::Download(const char* path, const char* fileName, const char* folder,
                           int resumeAllowed) {
  const int result = downloadOnce(path, fileName, folder, resumeAllowed, true);
  if (result != SegmentedTransfer::kOneConnection && result != SegmentedTransfer::kChanged) {
    return result;
  }
  // Over again with one connection, from a new first reply: the file changed on the server,
  // or the only connection left found ranges answered with the whole file.
  return downloadOnce(path, fileName, folder, resumeAllowed, false);
}

bool HttpDownload::acceptsRanges() const {
  char text[kHeaderText];
  return session_.queryHeader("Accept-Ranges", 0, text, sizeof text) &&
         strcasestr(text, "bytes") != nullptr;
}

int HttpDownload::downloadOnce(const char* path, const char* fileName, const char* folder,
                               int resumeAllowed, bool split) {
  failure_ = FailureCause();
  if (!fileName) return kComplete;
  if (!sendRequest(path, nullptr)) return requestFailed();
  Version version;
  if (!lastModified(&version.time, version.stamp) || !contentLength(&version.total)) {
    failure_ = FailureCause::of(FailureCause::Kind::kBadReply);
    return kRequestFailed;
  }
  haveStamp_ = fileTimeOf(version.time, &stampSeconds_);
  digest_.reset();
  if (expected_.hasSize && version.total != expected_.size) {
    // Bytes of another size are not the package, and neither is what an earlier run kept.
    const std::string filePath = buildPath(folder ? folder : "", fileName);
    if (filePath.size() < PATH_MAX) unlink(filePath.c_str());
    failure_ = FailureCause::of(FailureCause::Kind::kSizeMismatch);
    return kSizeMismatch;
  }
  // Before the file is opened or a body byte read: a disk that cannot take the package is
  // told now, not when it fills up, and a partial file stays as it is for a later run.
  const std::string filePath = buildPath(folder ? folder : "", fileName);
  if (filePath.size() < PATH_MAX &&
      !roomFor(filePath, folder ? folder : "", version, resumeAllowed)) {
    return kFileFailed;
  }

  Target target;
  const int opened = openTarget(folder ? folder : "", fileName, &target);
  if (opened != kComplete) return opened;
  const std::string statePath = PartState::pathFor(target.path);
  ByteRanges done;
  const bool kept = keptBytes(target, version, resumeAllowed, statePath, &done);
  if (arrivals_ != nullptr) arrivals_->begin(version.total);
  // One connection first: a link that brings 100 MB/s on it is left to it, as more would
  // only cost memory and processor time; a slower one hands the rest over after 100 ms.
  mayHandOver_ = split && (connections_ > 1 || arrivals_ != nullptr) && acceptsRanges();
  if (mayHandOver_ && kept && version.total - done.bytes() >= kSplitFrom) {
    // Holes only the state can tell apart from data: several connections fill them.
    return fillSegmented(path, &target, version, done, statePath, 0);
  }
  if (kept && !foldState(&target, done, statePath)) return fileFailed(target.path);
  uint64_t position = 0;
  int result = kComplete;
  if (target.existed && !resumePoint(path, target, version, resumeAllowed, &position, &result)) {
    if (result != kNothingToDo) return result;
    if (!digestPrefix(target.file.get(), target.size)) return fileFailed(target.path);
    return verdict(target, result);
  }
  const int filled = fill(target, position, version.total);
  if (filled != kHandOver) return filled;
  return fillSegmented(path, &target, version, ByteRanges(0, handOverAt_), statePath, handOverAt_);
}

bool HttpDownload::keptBytes(const Target& target, const Version& version, int resumeAllowed,
                             const std::string& statePath, ByteRanges* done) {
  done->clear();
  PartState state;
  const bool readable = target.existed && state.read(statePath);
  if (!readable) {
    PartState::remove(statePath);
  } else if (resumeAllowed != 1 || state.size != version.total || state.stamp != version.stamp) {
    // Another version's bytes: what they were is of no use now.
    PartState::remove(statePath);
    return false;
  } else {
    *done = state.done;
    return true;
  }
  // No state: a file of one connection, whose stamp says whose bytes it holds.
  if (target.existed && resumeAllowed == 1 && haveStamp_ && target.modified == stampSeconds_ &&
      target.size <= version.total) {
    done->add(0, target.size);
  }
  return false;
}

bool HttpDownload::foldState(Target* target, const ByteRanges& done, const std::string& statePath) {
  const uint64_t prefix = done.runFrom(0);
  if (arrivals_ != nullptr) arrivals_->cut(prefix);
  if (ftruncate(target->file.get(), static_cast<off_t>(prefix)) != 0) return false;
  stamp(target->file.get());
  PartState::remove(statePath);
  target->size = prefix;
  // Stamped, the prefix is a partial file of this version; without a stamp it is not.
  target->modified = haveStamp_ ? stampSeconds_ : 0;
  return true;
}

int HttpDownload::fillSegmented(const char* path, Target* target, const Version& version,
                                const ByteRanges& done, const std::string& statePath,
                                uint64_t streamAt) {
  const int file = target->file.get();
  if (done.contains(0, version.total)) {
    // A whole file whose state was not yet removed when the last run ended.
    if (arrivals_ != nullptr) arrivals_->arrived(0, version.total);
    target->size = version.total;
    if (ftruncate(file, static_cast<off_t>(version.total)) != 0) return fileFailed(target->path);
    stamp(file);
    PartState::remove(statePath);
    OnTransfer(file, 0, elapsedMs_, received_, version.total, version.total, tag_);
    if (!digestPrefix(file, version.total)) return fileFailed(target->path);
    return verdict(*target, kNothingToDo);
  }
  if (done.empty() && target->size != 0) {
    if (arrivals_ != nullptr) arrivals_->cut(0);
    if (ftruncate(file, 0) != 0) return fileFailed(target->path);
  }
  if (arrivals_ != nullptr) {
    for (const ByteRanges::Range& r : done.ranges()) arrivals_->arrived(r.begin, r.end);
  }
  // A file with holes must never pass for a one-connection partial file by its stamp: only
  // the state says what it holds, and it is written before the first byte.
  FileIo::setModified(file, 0);
  PartState state;
  state.stamp = version.stamp;
  state.size = version.total;
  state.done = done;
  if (!state.write(statePath)) return fileFailed(statePath);

  SegmentedTransfer::Source source;
  source.host = hostName_;
  source.port = port_;
  source.secure = secure_;
  source.user = user_;
  source.password = password_;
  source.path = path;
  source.stamp = version.stamp;
  source.total = version.total;
  source.connectMs = kTimeoutMs;
  source.receiveMs = kTimeoutMs;
  SegmentedTransfer transfer(source, file, &cancel_, connections_);
  if (arrivals_ != nullptr) {
    // The package is an archive read as it arrives: its directory first. The tail holds
    // its end record, a comment of up to 64 KiB and the zip64 records.
    transfer.directoryFirst(kTailBytes);
    transfer.reportTo(arrivals_);
  }
  const uint64_t receivedBefore = received_;
  const uint64_t start = monotonicNs(), elapsedBefore = elapsedNs_;
  auto report = [&](uint64_t position, uint64_t received) {
    received_ = receivedBefore + received;
    elapsedNs_ = elapsedBefore + (monotonicNs() - start);
    elapsedMs_ = static_cast<uint32_t>(elapsedNs_ / 1000000u);
    OnTransfer(file, 1, elapsedMs_, received_, version.total, position, tag_);
  };
  // The digest follows the part of the file that is whole from its start while the rest
  // comes, so that little is left to read back at the end.
  // A digest of what one connection fetched before goes on; any other starts over.
  if (!expected_.hasDigest || !digest_ || digested_ != done.runFrom(0)) {
    digest_.reset(expected_.hasDigest ? new Sha256 : nullptr);
    digested_ = 0;
  }
  std::atomic<bool> transferring{true};
  bool followFailed = false;  // the follower's digest took part of a range: it is spoilt
  std::thread follower;
  if (expected_.hasDigest) {
    try {
      follower = std::thread([&] {
        while (transferring.load()) {
          const uint64_t whole = transfer.onDiskFromStart();
          if (whole > digested_ + SegmentedTransfer::kReadSize) {
            if (!digest_->updateFromFile(file, digested_, whole)) {
              followFailed = true;
              break;
            }
            digested_ = whole;
          } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }
      });
    } catch (const std::system_error&) {
      // Without the thread the digest reads the whole file once it is there.
    }
  }
  const int result = transfer.run(&session_, streamAt, done, statePath, report);
  transferring.store(false);
  if (follower.joinable()) follower.join();
  // Read again whole at the end.
  if (followFailed) digest_.reset();
  RunLog::debug("download: %d connection(s) at most, result %d\n", transfer.peakConnections(),
                result);
  switch (result) {
    case kComplete:
      report(version.total, transfer.received());
      stamp(file);
      PartState::remove(statePath);
      if (!digestOnTo(file, version.total)) return fileFailed(target->path);
      return verdict(*target, kComplete);
    case SegmentedTransfer::kOneConnection:
      return foldState(target, transfer.done(), statePath) ? result : fileFailed(target->path);
    case SegmentedTransfer::kChanged:
      PartState::remove(statePath);
      if (arrivals_ != nullptr) arrivals_->cut(0);
      return ftruncate(file, 0) == 0 ? result : fileFailed(target->path);
    case kFileFailed:
      errno = transfer.writeError();
      return fileFailed(target->path);
    default:
      failure_ = transfer.failure();
      return result;
  }
}

int HttpDownload::openTarget(const char* folder, const char* fileName, Target* target) {
  target->path = buildPath(folder, fileName);
  const std::string& filePath = target->path;
  if (filePath.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return fileFailed(filePath);
  }
  const size_t cut = filePath.find_last_of('/');
  if (cut != std::string::npos && cut > 0) Directories::create(filePath.substr(0, cut));
  target->file = openReadWrite(filePath, &target->existed);
  if (!target->file.valid()) return fileFailed(filePath);
  struct stat st = {};
  if (fstat(target->file.get(), &st) != 0) return fileFailed(filePath);
  if (!S_ISREG(st.st_mode)) {
    errno = EISDIR;
    return fileFailed(filePath);
  }
  target->size = static_cast<uint64_t>(st.st_size);
  target->modified = st.st_mtim.tv_sec;
  return kComplete;
}

bool HttpDownload::resumePoint(const char* path, const Target& target, const Version& version,
                               int resumeAllowed, uint64_t* position, int* result) {
  ServerTime fileTime;
  tm t = {};
  const time_t seconds = static_cast<time_t>(target.modified);
  if (gmtime_r(&seconds, &t)) {
    fileTime = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  }
  const bool sameVersion = fileTime == version.time;
  if (sameVersion && target.size == version.total) {
    if (arrivals_ != nullptr) arrivals_->arrived(0, target.size);
    OnTransfer(target.file.get(), 0, elapsedMs_, received_, version.total, target.size, tag_);
    *result = kNothingToDo;
    return false;
  }
  if (!sameVersion || resumeAllowed != 1 || target.size > version.total) return true;
  // Read back before the range request, so the reply does not wait on the disk.
  if (!digestPrefix(target.file.get(), target.size)) {
    *result = fileFailed(target.path);
    return false;
  }

  FixedText<48> header;
  header.format("range:bytes=%llu-", static_cast<unsigned long long>(target.size));
  if (!sendRequest(path, header.c_str())) {
    // A refused range leaves the file incomplete; calling that done would hand a partial
    // package on as if it were whole. Start over with the whole file instead.
    if (cancel_.load() || !sendRequest(path, nullptr) ||
        !wholeFileReply(version.total, version.stamp)) {
      *result = requestFailed();
      return false;
    }
    return true;
  }
  switch (acceptRange(path, target.size, version.total, version.stamp)) {
    case RangeReply::kContinue:
      *position = target.size;
      return true;
    case RangeReply::kWhole:
      return true;
    case RangeReply::kFailed:
      break;
  }
  *result = requestFailed();
  return false;
}

int HttpDownload::fill(const Target& target, uint64_t position, uint64_t total) {
  const int file = target.file.get();
  // Only cut what is there: truncating to zero makes ext4 write the whole file back when it
  // is closed (its guard for files rewritten in place), which a new file does not need.
  if (arrivals_ != nullptr) arrivals_->cut(position);
  if (target.size != position && ftruncate(file, static_cast<off_t>(position)) != 0) {
    return fileFailed(target.path);
  }
  if (arrivals_ != nullptr) arrivals_->arrived(0, position);
  stamp(file);
  // A range answered with the whole body rewrites from 0: the digest then starts again too.
  if (!digestPrefix(file, position)) return fileFailed(target.path);
  if (total == 0) {
    OnTransfer(file, 1, elapsedMs_, received_, total, position, tag_);
    return verdict(target, kComplete);
  }
  const int result = transfer(file, position, total, digest_.get());
  // Told once the transfer's blocks are gone: on one connection the archive's directory comes
  // last, and an extraction that began with the last block would hold its memory beside them.
  if (arrivals_ != nullptr && writtenTo_ > position) arrivals_->arrived(position, writtenTo_);
  if (cancel_.load()) return kCancelled;
  if (result == kHandOver) {
    if (digest_) digested_ = handOverAt_;
    return result;
  }
  if (result == kFileFailed) {
    errno = writeError_;
    return fileFailed(target.path);
  }
  return result == kComplete ? verdict(target, result) : result;
}

bool HttpDownload::digestPrefix(int file, uint64_t length) {
  if (!expected_.hasDigest || (digest_ && digested_ == length)) return true;
  digest_.reset(new Sha256);
  digested_ = length;
  return digest_->updateFromFile(file, length);
}

bool HttpDownload::digestOnTo(int file, uint64_t length) {
  if (!expected_.hasDigest) return true;
  if (!digest_ || digested_ > length) return digestPrefix(file, length);
  if (!digest_->updateFromFile(file, digested_, length)) return false;
  digested_ = length;
  return true;
}

int HttpDownload::verdict(const Target& target, int result) {
  if (!expected_.hasDigest) return result;
  Sha256::Digest digest{};
  if (!digest_ || !digest_->finish(&digest)) return kFileFailed;
  if (digest == expected_.sha256) return result;
  unlink(target.path.c_str());
  failure_ = FailureCause::of(FailureCause::Kind::kDigestMismatch);
  return kDigestMismatch;
}

int HttpDownload::transfer(int file, uint64_t position, uint64_t total, Sha256* digest) {
  // Two blocks, one filling while the other is written; with a digest, whose thread and the
  // writing one each fall behind the other at times, kDigestDepth blocks in hand and one
  // filling. Held for this transfer only, so a finished download leaves the memory to what
  // comes next (extraction).
  const size_t depth = digest ? kDigestDepth : 1;
  std::vector<std::unique_ptr<char[]>> blocks;
  for (size_t i = 0; i <= depth; ++i) blocks.emplace_back(new char[kBlockSize]);
  // Writing moves the modification time; the server's stamp goes back after every block, so
  // a process killed from there on still leaves a file the next run continues.
  writtenTo_ = position;
  BlockWriter writer(
      file, kWriteSize, digest, [this, file](uint64_t, size_t) { stamp(file); }, depth);
  size_t current = 0;
  size_t fill = 0;
  uint64_t blockOffset = position;
  const uint64_t started = monotonicNs(), startedAt = position;
  bool judged = !mayHandOver_;
  int result = kReadFailed;
  uint64_t mark = monotonicNs();
  while (cancel_.load() == 0) {
    // Reads land straight in the block; never ask for more than the file still lacks.
    char* block = blocks[current].get();
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(kBlockSize - fill, total - position));
    const long count = session_.read(block + fill, want);
    if (count <= 0) {
      noteSessionTrouble();
      break;
    }
    elapsedNs_ += monotonicNs() - mark;
    elapsedMs_ = static_cast<uint32_t>(elapsedNs_ / 1000000u);
    position += static_cast<uint64_t>(count);
    received_ += static_cast<uint64_t>(count);
    fill += static_cast<size_t>(count);
    if (fill >= kBlockSize) {
      // Written while the other block fills.
      if (!writer.write(block, fill, blockOffset)) {
        fill = 0;
        result = kFileFailed;
        break;
      }
      blockOffset += fill;
      fill = 0;
      current = (current + 1) % blocks.size();
      const uint64_t spent = monotonicNs() - started;
      if (!judged && spent >= SegmentedTransfer::kRateWindowNs) {
        judged = true;
        const double rate =
            static_cast<double>(position - startedAt) / (static_cast<double>(spent) / 1e9);
        if (rate < SegmentedTransfer::kFastEnough && total - position >= kSplitFrom) {
          OnTransfer(file, 1, elapsedMs_, received_, total, position, tag_);
          handOverAt_ = position;
          result = kHandOver;
          break;
        }
      }
    }
    OnTransfer(file, 1, elapsedMs_, received_, total, position, tag_);
    if (position == total) {
      result = kComplete;
      break;
    }
    mark = monotonicNs();
  }
  // What arrived before a failure or a cancel is good data: keep it for the next run.
  if (fill > 0 && !writer.write(blocks[current].get(), fill, blockOffset)) result = kFileFailed;
  if (!writer.wait()) result = kFileFailed;
  writeError_ = writer.failedError() != 0 ? writer.failedError() : EIO;
  stamp(file);
  if (result != kFileFailed) writtenTo_ = blockOffset + fill;
  return result;
}

void HttpDownload::stamp(int file) const {
  if (haveStamp_) FileIo::setModified(file, stampSeconds_);
}

}  // namespace zid
