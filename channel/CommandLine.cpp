#include "channel/CommandLine.h"

#include <cstring>

#include "platform/text/TextCodec.h"
#include "platform/text/TextRef.h"

namespace zid {
namespace {

const size_t kConsidered = 1023;

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the longest prefix of |text| within |maxBytes| that ends between two GBK
// characters (a byte 0x81-0xFE leads a two-byte character).
size_t gbkFitLength(const char* text, size_t length, size_t maxBytes) {
  const size_t limit = length < maxBytes ? length : maxBytes;
  size_t at = 0;
  while (at < limit) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const size_t width = c >= 0x81 && c <= 0xFE ? 2 : 1;
    if (at + width > limit) break;
    at += width;
  }
  return at;
}

// The part of |text| the channels read, as UTF-8. A launcher on Windows may hand over GBK;
// converting here, before any token is taken, keeps every token whole UTF-8.
std::string consideredText(const char* text) {
  const size_t length = strnlen(text, kConsidered + 1);
  const size_t utf8Length = TextRef::fitLength(text, length, kConsidered);
  std::string line(text, utf8Length);
  if (TextCodec::isUtf8(line)) return line;
  std::string converted;
  TextCodec::gbkToUtf8(std::string(text, gbkFitLength(text, length, kConsidered)), &converted);
  return converted;
}

}  // namespace

CommandLine::CommandLine(const char* text) {
  if (!text) return;
  const std::string line = consideredText(text);
  size_t at = 0;
  while (at < line.size()) {
    size_t start = line.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    tokens_.push_back(line.substr(start, end - start));
    at = end;
  }
}

std::string CommandLine::token(size_t index, size_t skip) const {
  if (index >= tokens_.size() || tokens_[index].size() < skip) return std::string();
  const std::string& text = tokens_[index];
  // A prefix that ends inside a character takes the rest of that character with it.
  while (skip < text.size() && continuationByte(text[skip])) ++skip;
  return text.substr(skip);
}

}  // namespace zid
