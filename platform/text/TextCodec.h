#pragma once

#include <string>

namespace zid {

// Conversions between the program's text encodings: UTF-8 (the platform's code page),
// UTF-16 (the text field's API) and GBK (legacy resource texts).
class TextCodec {
 public:
  // True when |text| is well-formed UTF-8 (no overlong forms, surrogates or values past
  // U+10FFFF).
  static bool isUtf8(const std::string& text);
  // Converts UTF-8 to UTF-16. Ill-formed bytes become U+FFFD; returns false if any did.
  static bool utf8ToUtf16(const std::string& text, std::u16string* out);
  // Converts UTF-16 to UTF-8. Unpaired surrogates become U+FFFD; returns false if any did.
  static bool utf16ToUtf8(const std::u16string& text, std::string* out);
  // Converts GBK to UTF-8. Bytes that are not GBK become U+FFFD; returns false if any did.
  static bool gbkToUtf8(const std::string& text, std::string* out);
  // UTF-8 text as it is, anything else taken as GBK and converted.
  static std::string toUtf8(const std::string& text);
};

}  // namespace zid
