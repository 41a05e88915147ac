#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace zid {

// A view of a fixed-size, NUL-terminated byte field: the one way the program writes such
// fields. A field of N bytes keeps at most N - 1 bytes of text; every write truncates to fit
// and never cuts a UTF-8 sequence in two. The view does not own the bytes; the field must
// outlive it. Not thread-safe: one writer at a time, as for any plain buffer.
class TextRef {
 public:
  TextRef(char* data, size_t capacity) : data_(data), capacity_(capacity) {}

  // Replaces the content with |text| (up to its first NUL). Returns the stored length.
  size_t assign(const char* text);
  // Replaces the content with the first |length| bytes of |text|, stopping at a NUL.
  size_t assign(const char* text, size_t length);
  size_t assign(const std::string& text) { return assign(text.data(), text.size()); }
  // Appends, truncating as assign does. Returns the stored length.
  size_t append(const char* text);
  size_t append(const std::string& text);
  // printf-style formatting into the field, truncated as assign does.
  size_t format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  size_t formatV(const char* fmt, va_list args);
  // Empties the field and zero-fills it, as a freshly zeroed buffer.
  void clear();

  const char* c_str() const { return data_; }
  char* data() { return data_; }
  size_t capacity() const { return capacity_; }
  size_t size() const;
  bool empty() const { return capacity_ == 0 || data_[0] == '\0'; }

  // Length of the longest prefix of |text| (|length| bytes) that fits |maxBytes| without
  // splitting a UTF-8 sequence.
  static size_t fitLength(const char* text, size_t length, size_t maxBytes);

 private:
  char* data_;
  size_t capacity_;
};

}  // namespace zid
