/*
 * Checks the report encoders against fixed expected values: Base64 and MD5 against the standard
 * test vectors, and MD5 fed in pieces against MD5 of the whole. It also checks how CommandLine
 * splits a launcher's text into tokens. That covers runs of spaces, dropped prefixes, the
 * 1,023-byte limit, and GBK bytes turned into UTF-8.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "channel/Base64.h"
#include "channel/CommandLine.h"
#include "channel/Md5.h"

namespace zid {
namespace {

std::string base64(const std::string& text) {
  return base64Encode(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

TEST(Base64, MatchesTheRfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"abc", "YWJj"},
      {"ab", "YWI="},
      {"a", "YQ=="},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, base64(c.first)) << c.first;
  // The input bytes include 0x00 and 0xFF, and the output uses '+' and '/'.
  EXPECT_EQ("AP8Q+/7/", base64(std::string("\x00\xff\x10\xfb\xfe\xff", 6)));
}

TEST(Md5, MatchesTheRfc1321Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  // md5Hex gives uppercase hex.
  for (const auto& c : cases) EXPECT_EQ(c.second, md5Hex(c.first)) << c.first;
}

TEST(Md5, PiecewiseUpdatesGiveTheSameDigest) {
  std::string text(1000, '\0');
  // i * 7 wraps as a char, so the 1,000 bytes are not a single repeated value.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
  unsigned char whole[16], pieces[16];
  Md5 one;
  one.update(text.data(), text.size());
  one.finish(whole);
  Md5 many;
  // Pieces grow from 1 to 70 bytes and start again. Updates therefore begin and end at many
  // offsets inside and across 64-byte blocks, and the last piece is clamped to what is left.
  for (size_t at = 0, step = 1; at < text.size(); at += step, step = step % 70 + 1) {
    many.update(text.data() + at, std::min(step, text.size() - at));
  }
  many.finish(pieces);
  EXPECT_EQ(0, std::memcmp(whole, pieces, 16));
}

TEST(CommandLine, SplitsAtRunsOfSpacesAndDropsPrefixes) {
  // token(i, skip) drops the first |skip| bytes: "-id=abc" with 4 gives "abc". A token shorter
  // than skip, or an index past count(), gives "".
  CommandLine line("  -id=abc   wxyz777 third  -pt=x9000 fifth");
  ASSERT_EQ(5u, line.count());
  EXPECT_EQ("abc", line.token(0, 4));
  EXPECT_EQ("777", line.token(1, 4));
  EXPECT_EQ("third", line.token(2));
  EXPECT_EQ("9000", line.token(3, 5));
  EXPECT_EQ("", line.token(2, 6));  // shorter than the prefix
  EXPECT_EQ("", line.token(7));
  EXPECT_EQ(0u, CommandLine("").count());
  EXPECT_EQ(0u, CommandLine("    ").count());
  EXPECT_EQ(0u, CommandLine(nullptr).count());
}

TEST(CommandLine, OnlyTheFirst1023CharactersCount) {
  // The text is 1,026 characters. Only the first 1,023 count (1020 'a', a space, then "bc"), so
  // the token is cut.
  std::string text = std::string(1020, 'a') + " bcdef";
  CommandLine line(text.c_str());
  ASSERT_EQ(2u, line.count());
  EXPECT_EQ("bc", line.token(1));
}

TEST(CommandLine, TokensAreWholeUtf8WhateverTheLauncherWrote) {
  const std::string a1020(1020, 'a'), a1021(1021, 'a');
  struct Case {
    const char* name;
    std::string line;
    size_t index, skip;
    const char* expected;  // null: no such token
  };
  // |skip| applies to the token after GBK is turned into UTF-8. A skip ending inside a character
  // drops the rest of that character. A character that would cross the 1,023-byte limit is dropped
  // whole: 1021 'a' plus a space leaves one byte, too few for either a two-byte GBK or a
  // three-byte UTF-8 character.
  const Case cases[] = {
      {"GBK openid", "-o=\xB3\xB1\xCF\xAB t1 t2 -port9", 0, 3, "\xE6\xBD\xAE\xE6\xB1\x90"},
      {"GBK uid", "first wxyz\xB3\xB1 third", 1, 4, "\xE6\xBD\xAE"},
      {"GBK before the cut", "-\xB3\xB1xyz", 0, 3, "xyz"},  // 潮 is 3 bytes once converted
      {"UTF-8 prefix ends inside a character", "-o\xE6\xBD\xAExyz", 0, 3, "xyz"},
      {"UTF-8 kept as it is", "-o=\xE6\xBD\xAE x", 0, 3, "\xE6\xBD\xAE"},
      {"UTF-8 cut at 1,023 bytes", a1021 + " \xE6\xBD\xAE", 1, 0, nullptr},
      {"GBK cut at 1,023 bytes", a1021 + " \xB3\xB1", 1, 0, nullptr},
      {"GBK ending at 1,023 bytes", a1020 + " \xB3\xB1", 1, 0, "\xE6\xBD\xAE"},
  };
  for (const Case& c : cases) {
    CommandLine line(c.line.c_str());
    if (!c.expected) {
      // With no expected token, the line must hold exactly |index| tokens, showing that the last
      // one was cut away.
      EXPECT_EQ(c.index, line.count()) << c.name;
      continue;
    }
    EXPECT_EQ(c.expected, line.token(c.index, c.skip)) << c.name;
  }
}

}  // namespace
}  // namespace zid
