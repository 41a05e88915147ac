/*
 * Writes into a fixed NUL-terminated byte field. Every write ends in assign(text, length), which
 * stops at an embedded NUL, trims to capacity minus one with fitLength, copies and zero-fills the
 * rest; append and format build the full text in a temporary first.
 */
#include "platform/text/TextRef.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace zid {

size_t TextRef::fitLength(const char* text, size_t length, size_t maxBytes) {
  if (length <= maxBytes) return length;
  size_t cut = maxBytes;
  // Step back over continuation bytes so the byte at |cut| starts a sequence. Only a few
  // steps: a UTF-8 sequence has at most three continuation bytes, and legacy byte texts
  // must not lose more than that.
  for (int steps = 0; steps < 3 && cut > 0; ++steps) {
    unsigned char c = static_cast<unsigned char>(text[cut]);
    if ((c & 0xC0) != 0x80) break;
    --cut;
  }
  // Three steps back still on a continuation byte means the text is not UTF-8 there, so the plain
  // byte cut stands. Example: "ab€" (61 62 E2 82 AC), maxBytes 4, steps back to 2.
  if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) return maxBytes;
  return cut;
}

size_t TextRef::assign(const char* text) { return assign(text, text ? std::strlen(text) : 0); }

size_t TextRef::assign(const char* text, size_t length) {
  if (capacity_ == 0) return 0;
  if (!text) length = 0;
  const void* nul = length ? std::memchr(text, '\0', length) : nullptr;
  if (nul) length = static_cast<size_t>(static_cast<const char*>(nul) - text);
  size_t n = fitLength(text, length, capacity_ - 1);
  // memmove, as |text| may point into this field.
  if (n) std::memmove(data_, text, n);
  std::memset(data_ + n, 0, capacity_ - n);
  return n;
}

size_t TextRef::append(const char* text) { return append(std::string(text ? text : "")); }

size_t TextRef::append(const std::string& text) {
  return assign(std::string(c_str(), size()) + text);
}

size_t TextRef::format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  size_t n = formatV(fmt, args);
  va_end(args);
  return n;
}

size_t TextRef::formatV(const char* fmt, va_list args) {
  va_list probe;
  va_copy(probe, args);
  // A null buffer of size 0 only measures; the copy is needed because measuring uses up the
  // argument list.
  int needed = std::vsnprintf(nullptr, 0, fmt, probe);
  va_end(probe);
  if (needed < 0) {
    clear();
    return 0;
  }
  std::vector<char> full(static_cast<size_t>(needed) + 1);
  std::vsnprintf(full.data(), full.size(), fmt, args);
  return assign(full.data(), static_cast<size_t>(needed));
}

void TextRef::clear() {
  if (capacity_) std::memset(data_, 0, capacity_);
}

size_t TextRef::size() const { return capacity_ ? strnlen(data_, capacity_) : 0; }

}  // namespace zid
