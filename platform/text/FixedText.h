#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/text/TextRef.h"

namespace zid {

// A zero-filled, NUL-terminated text field of N bytes (at most N - 1 bytes of text). All
// writes go through TextRef, so they truncate on a UTF-8 boundary and never overflow.
template <size_t N>
class FixedText {
  static_assert(N > 0, "a field holds at least its terminator");

 public:
  FixedText() = default;
  FixedText(const char* text) { ref().assign(text); }  // NOLINT: fields read as text

  TextRef ref() { return TextRef(bytes_, N); }
  operator TextRef() { return ref(); }  // NOLINT: lets fields be passed as TextRef

  size_t assign(const char* text) { return ref().assign(text); }
  size_t assign(const char* text, size_t length) { return ref().assign(text, length); }
  size_t assign(const std::string& text) { return ref().assign(text); }
  size_t append(const char* text) { return ref().append(text); }
  size_t append(const std::string& text) { return ref().append(text); }
  size_t format(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, fmt);
    size_t n = ref().formatV(fmt, args);
    va_end(args);
    return n;
  }
  void clear() { ref().clear(); }

  const char* c_str() const { return bytes_; }
  char* data() { return bytes_; }
  std::string str() const { return std::string(bytes_, size()); }
  size_t size() const { return TextRef(const_cast<char*>(bytes_), N).size(); }
  bool empty() const { return bytes_[0] == '\0'; }
  static constexpr size_t capacity() { return N; }

 private:
  char bytes_[N] = {};
};

}  // namespace zid
