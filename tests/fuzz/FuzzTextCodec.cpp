// The text codec and the fixed-field writer on arbitrary bytes: UTF-8 to UTF-16 and back is
// exact for well-formed input, every conversion's output is well-formed UTF-8, and a field
// write never splits a sequence nor goes past the field.
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/text/TextCodec.h"
#include "platform/text/TextRef.h"
#include "tests/fuzz/FuzzSupport.h"

namespace zid {
namespace {

using fuzz::fail;
using fuzz::wellFormedUtf8;

// Matches bytes 0x80 to 0xBF, the 10xxxxxx pattern that only ever follows a lead byte.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A high surrogate (D800 to DBFF) directly followed by a low one (DC00 to DFFF) is a pair. Any
// other unit in D800 to DFFF counts as unpaired, whether it is a lone low one or a high one at the
// end. For D83D DE00 the loop steps past both units; for DE00 D83D it returns true at the first
// unit.
bool hasUnpairedSurrogate(const std::u16string& units) {
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Skips the low half as well, so it is not judged again as a lone low surrogate.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

// GBK to UTF-8 in one iconv call with room to spare; false when any byte is not GBK.
bool wholeGbk(const std::string& text, std::string* out) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // The buffer is sized once with slack and never grown. Running out of room makes iconv fail, and
  // then the function reports false rather than a partial result.
  std::string buffer(text.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* dst = &buffer[0];
  size_t dstLeft = buffer.size();
  // The call with null input makes iconv write out any state it still holds. Both calls must
  // succeed for the conversion to count as whole.
  const bool ok = iconv(cd, &in, &inLeft, &dst, &dstLeft) != static_cast<size_t>(-1) &&
                  iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  // dstLeft is the room left unused, so this keeps only what iconv wrote, even after a failure.
  buffer.resize(buffer.size() - dstLeft);
  *out = buffer;
  return ok;
}

void checkUtf16(const std::string& bytes) {
  const bool valid = wellFormedUtf8(bytes);
  // The message prints what isUtf8 returned, which is the opposite of the reference check.
  if (TextCodec::isUtf8(bytes) != valid) fail("isUtf8 says %d", !valid);

  std::u16string wide;
  // Even for dirty input, utf8ToUtf16 must give output with no lone surrogates that converts back
  // without refusal.
  if (TextCodec::utf8ToUtf16(bytes, &wide) != valid) fail("utf8ToUtf16 misreports cleanness");
  if (hasUnpairedSurrogate(wide)) fail("utf8ToUtf16 wrote an unpaired surrogate");
  std::string back;
  if (!TextCodec::utf16ToUtf8(wide, &back)) fail("utf16ToUtf8 refused utf8ToUtf16's output");
  if (!wellFormedUtf8(back)) fail("utf16ToUtf8 wrote ill-formed UTF-8");
  // Only valid input must come back byte for byte; for invalid input, back need only be
  // well-formed.
  if (valid && back != bytes) fail("UTF-8 -> UTF-16 -> UTF-8 changed the text");

  // The same bytes as UTF-16 code units, unpaired surrogates and all.
  std::u16string units(bytes.size() / 2, u'\0');
  // An odd trailing byte is dropped by the division. The units take the host's byte order.
  if (!units.empty()) std::memcpy(&units[0], bytes.data(), units.size() * 2);
  std::string narrow;
  const bool clean = TextCodec::utf16ToUtf8(units, &narrow);
  // clean must be the opposite of having an unpaired surrogate: the units D800 0041 must give
  // false.
  if (clean == hasUnpairedSurrogate(units)) fail("utf16ToUtf8 misreports cleanness");
  if (!wellFormedUtf8(narrow)) fail("utf16ToUtf8 wrote ill-formed UTF-8 from code units");
  std::u16string again;
  if (clean && (!TextCodec::utf8ToUtf16(narrow, &again) || again != units)) {
    fail("UTF-16 -> UTF-8 -> UTF-16 changed the text");
  }
}

// gbkToUtf8 is compared with a single iconv conversion only when iconv accepts every byte;
// otherwise its output need only be well-formed.
void checkGbk(const std::string& bytes) {
  std::string converted;
  const bool clean = TextCodec::gbkToUtf8(bytes, &converted);
  if (!wellFormedUtf8(converted)) fail("gbkToUtf8 wrote ill-formed UTF-8");
  std::string whole;
  if (wholeGbk(bytes, &whole) && (!clean || converted != whole)) {
    fail("gbkToUtf8 differs from one whole iconv conversion");
  }
  const std::string any = TextCodec::toUtf8(bytes);
  // toUtf8 must pass well-formed UTF-8 through unchanged and otherwise give exactly gbkToUtf8's
  // output.
  if (any != (wellFormedUtf8(bytes) ? bytes : converted)) fail("toUtf8 took the wrong road");
}

// The longest prefix of well-formed |text| of at most |room| bytes that ends between two
// sequences.
size_t longestWholePrefix(const std::string& text, size_t room) {
  if (text.size() <= room) return text.size();
  size_t n = room;
  while (n > 0 && isContinuation(text[n])) --n;
  return n;
}

// A field of exactly |capacity| bytes on the heap, so that a write past it is caught.
void checkField(const std::string& bytes, size_t capacity) {
  // The expected text is the input cut at its first NUL.
  const std::string text = bytes.substr(0, bytes.find('\0'));
  const bool valid = wellFormedUtf8(text);
  std::unique_ptr<char[]> field(new char[capacity]);
  TextRef ref(field.get(), capacity);
  // One byte is kept for the terminator; capacity 0 leaves no room, not even for that.
  const size_t room = capacity ? capacity - 1 : 0;

  const size_t n = ref.assign(bytes.data(), bytes.size());
  if (n > room || n > text.size()) fail("assign stored %zu bytes in a field of %zu", n, capacity);
  // A zero-byte field has nowhere to hold a terminator, so nothing else can be checked.
  if (capacity == 0) return;
  if (field[n] != '\0' || ref.size() != n) fail("assign left no terminator at %zu", n);
  if (std::memcmp(field.get(), text.data(), n) != 0) fail("assign stored other bytes");
  const size_t fits = std::min(text.size(), room);
  if (valid && n != longestWholePrefix(text, room)) {
    fail("assign kept %zu of %zu bytes, not the longest whole prefix", n, text.size());
  }
  // Even for ill-formed text, at most three bytes may be given up: with fits 10, n must be at
  // least 7.
  if (n + 3 < fits) fail("assign dropped more than a sequence: %zu of %zu", n, fits);

  // Appending is assigning the joined text.
  const size_t half = text.size() / 2;
  ref.assign(text.substr(0, half));
  // The second half is joined to whatever the field really kept of the first, which may already be
  // cut. Assigning that into a second field of the same capacity gives the expected result of
  // append.
  const std::string joined = std::string(field.get()) + text.substr(half);
  const size_t appended = ref.append(text.substr(half));
  std::unique_ptr<char[]> expected(new char[capacity]);
  TextRef(expected.get(), capacity).assign(joined);
  if (appended != std::strlen(expected.get()) || std::strcmp(field.get(), expected.get()) != 0) {
    fail("append differs from assigning the joined text");
  }
  // %s also stops at the first NUL, so format must store the same n bytes as the first assign.
  const size_t formatted = ref.format("%s", text.c_str());
  if (formatted != n || std::memcmp(field.get(), text.data(), n) != 0 || field[n] != '\0') {
    fail("format differs from assign");
  }
}

void checkFitLength(const std::string& bytes, size_t maxBytes) {
  const size_t n = TextRef::fitLength(bytes.data(), bytes.size(), maxBytes);
  const size_t fits = std::min(bytes.size(), maxBytes);
  if (n > fits || n + 3 < fits) fail("fitLength gave %zu for %zu", n, fits);
  // Unlike a field, nothing is kept for a terminator here: the limit is maxBytes itself.
  if (wellFormedUtf8(bytes) && n != longestWholePrefix(bytes, maxBytes)) {
    fail("fitLength split a sequence: %zu for %zu", n, fits);
  }
}

}  // namespace
}  // namespace zid

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  zid::checkUtf16(bytes);
  zid::checkGbk(bytes);
  const size_t half = bytes.size() / 2;
  // The small capacities 1 to 5 and 7 are where one multi-byte sequence may not fit. The sizes
  // near the input cover about half of it, its exact length (one byte short of the whole after the
  // terminator) and one more.
  for (size_t capacity : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5},
                          size_t{7}, size_t{64}, half + 1, bytes.size(), bytes.size() + 1}) {
    zid::checkField(bytes, capacity);
    zid::checkFitLength(bytes, capacity);
  }
  return 0;
}
