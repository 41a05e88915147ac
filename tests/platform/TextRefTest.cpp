/*
 * Tests FixedText, a fixed-capacity text field, TextRef, a view over a caller's char buffer, and
 * TextCodec's conversions. A field keeps at most capacity minus one bytes and a NUL, zero-fills
 * the rest, stops at an embedded NUL, and drops a whole UTF-8 sequence rather than splitting it,
 * with assign, format and append truncating alike. The codec cases check a UTF-8 and UTF-16 round
 * trip, U+FFFD replacement with a false result on ill-formed input, and GBK conversion that leaves
 * valid UTF-8 as it is.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/text/FixedText.h"
#include "platform/text/TextCodec.h"

namespace zid {
namespace {

TEST(FixedText, StartsZeroFilledAndKeepsAtMostCapacityMinusOne) {
  FixedText<8> field;
  EXPECT_TRUE(field.empty());
  // Ten bytes into capacity 8: seven are kept plus the NUL, and assign returns the count kept.
  EXPECT_EQ(7u, field.assign("abcdefghij"));
  EXPECT_STREQ("abcdefg", field.c_str());
  EXPECT_EQ('\0', field.c_str()[7]);
}

TEST(FixedText, AssignStopsAtNulAndClearsTheOldTail) {
  FixedText<16> field("long old text");
  const char bytes[] = {'a', 'b', '\0', 'c'};
  // The length of 4 is cut at the NUL at index 2, and the old text's bytes after it are zeroed up
  // to capacity.
  EXPECT_EQ(2u, field.assign(bytes, sizeof bytes));
  EXPECT_STREQ("ab", field.c_str());
  for (size_t i = 2; i < field.capacity(); ++i) EXPECT_EQ('\0', field.c_str()[i]) << i;
}

// "中" is three bytes: a cut inside it drops the whole character.
TEST(FixedText, TruncationNeverSplitsAUtf8Sequence) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"ab\xE4\xB8\xAD", "ab"},            // 5 bytes into 4: the sequence would be cut
      {"a\xE4\xB8\xAD", "a\xE4\xB8\xAD"},  // exactly fits
      {"a\xF0\x9F\x98\x80", "a"},          // a 4-byte sequence after one byte
      {"abc\xC3\xA9", "abc"},              // 2-byte sequence at the edge
  };
  // Capacity 5 holds 4 bytes: "ab" plus 3 is 5, so the character goes; "a" plus 3 is exactly 4;
  // "a" plus 4 and "abc" plus 2 each need 5.
  for (const Case& c : cases) {
    FixedText<5> field;
    field.assign(c.text);
    EXPECT_STREQ(c.expected, field.c_str()) << c.text;
    EXPECT_TRUE(TextCodec::isUtf8(field.str()));
  }
}

TEST(FixedText, FormatAndAppendTruncateTheSameWay) {
  FixedText<12> field;
  // The full text is 18 bytes; 11 are kept and returned, the kept count rather than the full
  // length.
  EXPECT_EQ(11u, field.format("%s_%d_%s", "temp", 12345, "xyz.zip"));
  EXPECT_STREQ("temp_12345_", field.c_str());
  field.format("%d%%", 42);
  EXPECT_STREQ("42%", field.c_str());
  // After "42%" 8 bytes are free: two 3-byte characters take 6, and a third would need 9, so it is
  // dropped whole.
  field.append("\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD");
  EXPECT_STREQ("42%\xE4\xB8\xAD\xE4\xB8\xAD", field.c_str());
}

TEST(TextRef, WritesThroughToTheField) {
  char raw[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  // assign writes into raw itself and zero-fills the 4 bytes after "hi"; size counts the bytes
  // before the first NUL.
  TextRef ref(raw, sizeof raw);
  ref.assign("hi");
  EXPECT_EQ(0, std::memcmp(raw, "hi\0\0\0\0", 6));
  EXPECT_EQ(2u, ref.size());
}

TEST(TextCodec, Utf8AndUtf16RoundTrip) {
  // U+1F600 lies above U+FFFF, so it becomes a surrogate pair and wide has 4 code units.
  const std::string text = "A\xE4\xB8\xAD\xF0\x9F\x98\x80";  // A, 中, U+1F600
  std::u16string wide;
  ASSERT_TRUE(TextCodec::utf8ToUtf16(text, &wide));
  EXPECT_EQ(std::u16string(u"A\u4E2D\U0001F600"), wide);
  std::string back;
  ASSERT_TRUE(TextCodec::utf16ToUtf8(wide, &back));
  EXPECT_EQ(text, back);
}

TEST(TextCodec, IllFormedInputIsReplacedAndReported) {
  std::u16string wide;
  EXPECT_FALSE(
      TextCodec::utf8ToUtf16("a\xC0\xAF"
                             "b",
                             &wide));  // overlong "/"
  // Each of the overlong form's two bytes becomes its own U+FFFD, and the letters around them are
  // kept.
  EXPECT_EQ(std::u16string(u"a\uFFFD\uFFFDb"), wide);
  std::string narrow;
  // A lone high surrogate becomes EF BF BD, the UTF-8 form of U+FFFD.
  EXPECT_FALSE(TextCodec::utf16ToUtf8(std::u16string(1, char16_t(0xD800)), &narrow));
  EXPECT_EQ("\xEF\xBF\xBD", narrow);
  // An encoded surrogate, a code point above U+10FFFF, a cut-off sequence and a lone continuation
  // byte are each rejected.
  for (const char* bad : {"\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8", "\x80"}) {
    EXPECT_FALSE(TextCodec::isUtf8(bad)) << bad;
  }
}

TEST(TextCodec, GbkTextBecomesUtf8AndUtf8StaysAsItIs) {
  const std::string gbk = "\xD6\xD0\xCE\xC4 ok";  // "中文 ok" in GBK
  EXPECT_EQ("\xE4\xB8\xAD\xE6\x96\x87 ok", TextCodec::toUtf8(gbk));
  EXPECT_EQ("\xE4\xB8\xAD\xE6\x96\x87", TextCodec::toUtf8("\xE4\xB8\xAD\xE6\x96\x87"));
  std::string out;
  // 0xFF cannot start a GBK character: it becomes U+FFFD and the call returns false, while the
  // letters around it are kept.
  EXPECT_FALSE(
      TextCodec::gbkToUtf8("a\xFF"
                           "b",
                           &out));
  EXPECT_EQ(
      "a\xEF\xBF\xBD"
      "b",
      out);
}

}  // namespace
}  // namespace zid
