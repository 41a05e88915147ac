/*
 * Stores and loads the resume state of a download as a small text file: a heading line, then a
 * "size", a "stamp" and a "done" line, in that order. read parses everything into locals and
 * assigns the members only after every check has passed, so a failed read leaves the object as it
 * was. write builds the whole text first, writes it under the temporary name and renames that over
 * the target. remove deletes both names.
 */
#include "net/PartState.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/fs/FileIo.h"

namespace zid {

namespace {

constexpr const char kHeading[] = "zid-parts 1\n";
// Far more than any state holds: a few dozen ranges at most.
constexpr size_t kReadLimit = 1u << 20;

// The value of the line "|name| value" starting at |at| (moved past the line).
bool line(const std::string& text, size_t* at, const char* name, std::string* value) {
  // Example: with *at at 0 in "size 42\n" and name "size", the lead "size " matches, end is 7,
  // value becomes "42" and *at becomes 8.
  const std::string lead = std::string(name) + " ";
  // *at never passes text.size(), so at the end of the text this compares an empty piece and fails
  // instead of throwing.
  if (text.compare(*at, lead.size(), lead) != 0) return false;
  const size_t end = text.find('\n', *at);
  // A last line without a line break is rejected.
  if (end == std::string::npos) return false;
  *value = text.substr(*at + lead.size(), end - *at - lead.size());
  *at = end + 1;
  return true;
}

}  // namespace

bool PartState::read(const std::string& path) {
  std::string text;
  if (!FileIo::readWhole(path, &text, kReadLimit)) return false;
  if (text.compare(0, sizeof kHeading - 1, kHeading) != 0) return false;
  size_t at = sizeof kHeading - 1;
  std::string sizeText, stampText, doneText;
  // Text left over after the done line makes the file malformed.
  if (!line(text, &at, "size", &sizeText) || !line(text, &at, "stamp", &stampText) ||
      !line(text, &at, "done", &doneText) || at != text.size()) {
    return false;
  }
  // strtoull alone would accept leading blanks or a sign.
  if (sizeText.empty() || sizeText.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  // errno is cleared so that a value past the range of unsigned long long shows up as ERANGE.
  errno = 0;
  const unsigned long long parsedSize = std::strtoull(sizeText.c_str(), nullptr, 10);
  if (errno != 0 || stampText.empty()) return false;
  ByteRanges parsedDone;
  // The ranges are checked against the size just parsed, not against the member.
  if (!parsedDone.parse(doneText, parsedSize)) return false;
  size = parsedSize;
  stamp = stampText;
  done = parsedDone;
  return true;
}

bool PartState::write(const std::string& path) const {
  // A stamp with a line break would end its line early and make the file unreadable.
  if (stamp.find('\n') != std::string::npos) return false;
  const std::string text = std::string(kHeading) + "size " + std::to_string(size) + "\nstamp " +
                           stamp + "\ndone " + done.text() + "\n";
  const std::string temporary = temporaryFor(path);
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = FileIo::writeAll(fd, text.data(), text.size());
  // close runs even when the write failed, so the descriptor is never leaked, and its own error
  // also counts.
  ok = close(fd) == 0 && ok;
  // Within one file system, rename replaces the target in a single step.
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

void PartState::remove(const std::string& path) {
  // Errors are ignored: a missing file is simply already gone.
  unlink(path.c_str());
  unlink(temporaryFor(path).c_str());
}

}  // namespace zid
