/*
 * Computes SHA-256 through OpenSSL's EVP digest, whose context is kept behind an untyped pointer.
 * Any library failure frees that context and leaves it null, so later update() calls do nothing
 * and finish() reports false. Files are fed by pread in fixed pieces, and digests convert to and
 * from hexadecimal text.
 */
#include "net/Sha256.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/fs/ScopedFd.h"

namespace zid {
namespace {

// Read-back of a file already on disk: pieces large enough that the calls cost nothing next
// to the digest, small enough to add little to the memory of the extraction running beside it.
constexpr size_t kReadPiece = 256 * 1024;

EVP_MD_CTX* contextOf(void* context) { return static_cast<EVP_MD_CTX*>(context); }

// Returns -1 for any character that is not a hexadecimal digit, which parseHex treats as a
// rejection.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Sha256::Sha256() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    context = nullptr;
  }
  context_ = context;
}

Sha256::~Sha256() { EVP_MD_CTX_free(contextOf(context_)); }

void Sha256::update(const void* data, size_t size) {
  // An empty feed never calls the library; a failed one drops the context, so valid() turns false
  // from then on.
  if (context_ && size > 0 && EVP_DigestUpdate(contextOf(context_), data, size) != 1) {
    EVP_MD_CTX_free(contextOf(context_));
    context_ = nullptr;
  }
}

bool Sha256::finish(Digest* digest) {
  unsigned int length = 0;
  // The length check requires exactly 32 bytes to have been written into the digest.
  const bool done = context_ &&
                    EVP_DigestFinal_ex(contextOf(context_), digest->data(), &length) == 1 &&
                    length == digest->size();
  // Freed whatever the outcome, so a second finish() always gives false.
  EVP_MD_CTX_free(contextOf(context_));
  context_ = nullptr;
  return done;
}

bool Sha256::updateFromFile(int fd, uint64_t begin, uint64_t end) {
  std::unique_ptr<char[]> piece(new char[kReadPiece]);
  uint64_t at = begin;
  while (at < end) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kReadPiece, end - at));
    const ssize_t got = pread(fd, piece.get(), want, static_cast<off_t>(at));
    // Interrupted reads are retried; a read that returns 0 before |end| (the file is shorter)
    // fails the whole feed.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    update(piece.get(), static_cast<size_t>(got));
    at += static_cast<uint64_t>(got);
  }
  // Also reports a library failure from any update() along the way.
  return valid();
}

bool Sha256::ofFile(const std::string& path, Digest* digest) {
  // O_NONBLOCK: a FIFO put where the package should be must not hold the caller.
  ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!fd.valid() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  Sha256 sum;
  return sum.updateFromFile(fd.get(), static_cast<uint64_t>(info.st_size)) && sum.finish(digest);
}

bool Sha256::parseHex(const std::string& text, Digest* digest) {
  if (text.size() != digest->size() * 2) return false;
  // Built in a copy so that |digest| is left untouched when the text is rejected.
  Digest parsed{};
  for (size_t i = 0; i < parsed.size(); ++i) {
    const int high = hexValue(text[2 * i]);
    const int low = hexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    parsed[i] = static_cast<uint8_t>(high * 16 + low);
  }
  *digest = parsed;
  return true;
}

std::string Sha256::toHex(const Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace zid
