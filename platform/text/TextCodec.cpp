/*
 * Converts text between UTF-8, UTF-16 and GBK. A hand-written UTF-8 decoder and encoder sit under
 * isUtf8 and the two UTF-16 conversions, while GBK goes through iconv. Every conversion produces
 * its whole output even from ill-formed input, putting U+FFFD where input could not be read, and
 * returns false when it had to do so (or, for GBK, when no converter could be opened). toUtf8
 * picks between passing text through and GBK decoding by first testing whether the text is valid
 * UTF-8.
 */
#include "platform/text/TextCodec.h"

#include <errno.h>
#include <iconv.h>

#include <cstdint>

namespace zid {
namespace {

const char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at |i|. On success stores the code point and advances |i|;
// on an ill-formed sequence advances |i| by one byte and returns false.
bool decodeUtf8(const std::string& s, size_t& i, char32_t* cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    *cp = c;
    ++i;
    return true;
  }
  int extra;
  char32_t value, min;
  // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms and 0xF5 and up only values
  // past U+10FFFF, so they fall to the reject branch. Example: E2 82 AC gives value 0x2, then
  // 0x82, then 0x20AC.
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1, value = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2, value = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3, value = c & 0x07, min = 0x10000;
  } else {
    ++i;
    return false;
  }
  for (int k = 1; k <= extra; ++k) {
    // A sequence cut off by the end, or broken by a non-continuation byte, consumes only its lead
    // byte; the bytes after it are then decoded on their own, so a trailing E2 82 yields two
    // replacements.
    if (i + k >= s.size()) {
      ++i;
      return false;
    }
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    value = (value << 6) | (cc & 0x3F);
  }
  // |min| rejects overlong forms: E0 80 80 decodes to 0, below 0x800.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++i;
    return false;
  }
  *cp = value;
  i += extra + 1;
  return true;
}

void appendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

bool TextCodec::isUtf8(const std::string& text) {
  size_t i = 0;
  char32_t cp;
  while (i < text.size()) {
    if (!decodeUtf8(text, i, &cp)) return false;
  }
  return true;
}

bool TextCodec::utf8ToUtf16(const std::string& text, std::u16string* out) {
  out->clear();
  bool clean = true;
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    if (!decodeUtf8(text, i, &cp)) {
      cp = kReplacement;
      clean = false;
    }
    // Code points past the BMP become a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving
    // D83D (0xF600 >> 10 = 0x3D) and DE00 (low ten bits 0x200).
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(cp));
    }
  }
  return clean;
}

bool TextCodec::utf16ToUtf8(const std::u16string& text, std::string* out) {
  out->clear();
  bool clean = true;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
      clean = false;
    }
    appendUtf8(cp, out);
  }
  return clean;
}

bool TextCodec::gbkToUtf8(const std::string& text, std::string* out) {
  out->clear();
  iconv_t cd = iconv_open("UTF-8", "GBK");
  // iconv_open reports failure as (iconv_t)-1, not null.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // No converter: keep the ASCII, mark the rest.
    for (unsigned char c : text) appendUtf8(c < 0x80 ? c : kReplacement, out);
    return false;
  }
  bool clean = true;
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char buffer[512];
  while (inLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    out->append(buffer, static_cast<size_t>(dst - buffer));
    // On success iconv has consumed all input, so the loop ends; E2BIG only means the buffer
    // filled, and its output was already appended above.
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a cut-off double byte): replace one byte and go on.
    appendUtf8(kReplacement, out);
    clean = false;
    ++in;
    --inLeft;
    // Resets the converter's shift state so the byte after the skipped one starts fresh.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return clean;
}

std::string TextCodec::toUtf8(const std::string& text) {
  // Pure ASCII is valid UTF-8 and returns unchanged; GBK text that happens to be valid UTF-8 is
  // also taken as UTF-8.
  if (isUtf8(text)) return text;
  std::string converted;
  gbkToUtf8(text, &converted);
  return converted;
}

}  // namespace zid
