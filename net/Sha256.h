#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zid {

// SHA-256 of a byte stream, computed by the TLS library's digest (OpenSSL EVP). Feed it with
// update() in pieces of any size; finish() gives the digest once.
class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False when the digest could not be set up (no memory); update() and finish() then do
  // nothing and finish() gives false.
  bool valid() const { return context_ != nullptr; }
  void update(const void* data, size_t size);
  // The digest of everything fed so far. False when the library failed.
  bool finish(Digest* digest);

  // Feeds the first |length| bytes of the open file |fd| (read with pread from offset 0, the
  // file position untouched). False when they could not all be read.
  bool updateFromFile(int fd, uint64_t length) { return updateFromFile(fd, 0, length); }
  // Feeds bytes [begin, end) of |fd| the same way.
  bool updateFromFile(int fd, uint64_t begin, uint64_t end);
  // The digest of the whole regular file at |path|. False when it cannot be read.
  static bool ofFile(const std::string& path, Digest* digest);

  // 64 hexadecimal digits, either case, and nothing else.
  static bool parseHex(const std::string& text, Digest* digest);
  // Lower-case hexadecimal.
  static std::string toHex(const Digest& digest);

 private:
  void* context_ = nullptr;  // EVP_MD_CTX*
};

}  // namespace zid
