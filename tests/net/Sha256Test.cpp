/*
 * Tests Sha256 against known digests, hashing each input both in one update and one byte at a
 * time. It also covers hashing a file through ofFile, which fails on a missing path and on a
 * folder, and the hex text round trip through parseHex and toHex.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>

#include "net/Sha256.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

// An input with its expected digest in lowercase hex.
struct DigestCase {
  std::string input;
  const char* hex;
};

// FIPS 180-2 examples and the empty input.
const DigestCase kCases[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
};

TEST(Sha256, DigestsAgreeWithTheStandardWhateverThePieces) {
  for (const DigestCase& c : kCases) {
    Sha256 whole;
    whole.update(c.input.data(), c.input.size());
    Sha256::Digest digest{};
    ASSERT_TRUE(whole.finish(&digest));
    EXPECT_EQ(Sha256::toHex(digest), c.hex) << c.input;

    // Feeding one byte per update must reach the same digest as feeding the input whole.
    Sha256 bytewise;
    for (char ch : c.input) bytewise.update(&ch, 1);
    ASSERT_TRUE(bytewise.finish(&digest));
    EXPECT_EQ(Sha256::toHex(digest), c.hex) << c.input;
  }
}

TEST(Sha256, FileDigestAndItsAbsence) {
  test::TempDir dir;
  const std::string path = dir.path() + "/a";
  std::ofstream(path) << "abc";
  Sha256::Digest digest{};
  ASSERT_TRUE(Sha256::ofFile(path, &digest));
  EXPECT_EQ(Sha256::toHex(digest), kCases[1].hex);
  EXPECT_FALSE(Sha256::ofFile(dir.path() + "/missing", &digest));
  EXPECT_FALSE(Sha256::ofFile(dir.path(), &digest));  // a folder is no file
}

TEST(Sha256, HexTextIsSixtyFourDigitsOfEitherCase) {
  Sha256::Digest digest{};
  const std::string lower = kCases[1].hex;
  std::string upper = lower;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // parseHex takes uppercase digits, while toHex always writes lowercase.
  ASSERT_TRUE(Sha256::parseHex(upper, &digest));
  EXPECT_EQ(Sha256::toHex(digest), lower);
  // Refused inputs: 63 digits, 65 digits, a non-hex letter, a leading space, and the empty string.
  for (const std::string& bad : {lower.substr(1), lower + "0", "g" + lower.substr(1),
                                 " " + lower.substr(1), std::string()}) {
    EXPECT_FALSE(Sha256::parseHex(bad, &digest)) << bad;
  }
}

}  // namespace
}  // namespace zid
