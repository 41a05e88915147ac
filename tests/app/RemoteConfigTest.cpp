// Reading the configuration service's reply and deriving the package names from it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/PackageUrl.h"
#include "app/RemoteConfig.h"

namespace zid {
namespace {

// Passes the pointer and length rather than a C string, so the decoder reads exactly the bytes of
// |text|.
std::string decode(const std::string& text) {
  return RemoteConfig::decodeChunkedBody(text.data(), text.size());
}

// Each case fixes one rule of the decoder. Sizes are hexadecimal, and anything after ';' is
// ignored. Bare LF ends a line as well as CR LF, and a short final chunk yields the bytes present.
// Text that does not open with a size yields nothing. A seventeenth digit stops decoding even when
// the value is 1, while sixteen f's are accepted and capped by what follows.
TEST(RemoteConfig, DecodesChunkedBodies) {
  struct Case {
    const char* name;
    std::string chunked;
    std::string body;
  } cases[] = {
      {"two chunks and the end", "5\r\n{\"a\":\r\n3\r\n12}\r\n0\r\n\r\n", "{\"a\":12}"},
      {"extensions and upper case", "A;x=y\r\n0123456789\r\n0\r\n\r\n", "0123456789"},
      {"bare line feeds", "3\nabc\n2\nde\n0\n\n", "abcde"},
      {"a last chunk cut short", "8\r\nabc", "abc"},
      {"a plain body is no chunk", "{\"zipbin\":1}", ""},
      {"seventeen digits end it", "00000000000000001\r\nx\r\n", ""},
      {"a huge size takes what is there", "ffffffffffffffff\r\nabc", "abc"},
      {"empty lines are skipped", "\r\n\r\n2\r\nok\r\n0\r\n", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.body, decode(c.chunked)) << c.name;
}

// After the call, |mainUrl|, |version| and |extra| are checked against what |settings| holds.
// Where the reply names no version, or is refused, the cases expect "v1.0", the value a fresh
// AppSettings starts with.
struct ReplyCase {
  const char* name;
  std::string reply;
  RemoteConfig::Result result;
  const char* mainUrl;
  const char* version;
  bool extra;
};

class RemoteConfigReply : public testing::TestWithParam<ReplyCase> {};

// Every field is checked even when the result is a failure, so a refused reply must leave the
// settings as they were, with an empty main address.
TEST_P(RemoteConfigReply, StoresWhatTheReplyNames) {
  const ReplyCase& c = GetParam();
  AppSettings settings;
  EXPECT_EQ(c.result,
            RemoteConfig::read(c.reply.data(), static_cast<int>(c.reply.size()), settings));
  EXPECT_STREQ(c.mainUrl, settings.mainPackageUrl.c_str());
  EXPECT_STREQ(c.version, settings.version.c_str());
  EXPECT_EQ(c.extra, settings.hasExtraPackage);
  // extraPackageUrl is compared through str(). With no extra stored, it must stay empty.
  EXPECT_EQ(c.extra ? "http://h/x.zip" : "", settings.extraPackageUrl.str());
}

// Ends in the blank line that closes the headers. The cases that use it show the body is found
// after them; the cases without it show a bare body is read the same way.
const char kHeaders[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";

// One chunk of a chunked body: its size in hexadecimal, the data, CR LF.
std::string chunk(const std::string& data) {
  // 32 bytes holds any size_t in hex plus CR LF and the terminator.
  char size[32];
  // For example, chunk("abc") gives "3\r\nabc\r\n".
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}
using R = RemoteConfig::Result;

INSTANTIATE_TEST_SUITE_P(
    Replies, RemoteConfigReply,
    testing::Values(
        ReplyCase{"plain body",
                  std::string(kHeaders) + R"({"zipbin":{"where":"http://h/a.zip","version":"v2"}})",
                  R::kStored, "http://h/a.zip", "v2", false},
        ReplyCase{"chunked with extra",
                  std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") +
                      chunk(R"({"zipbin":{"where":"http:/)") +
                      chunk(R"(/h/a.zip"},"zipext":{"where":"http://h/x.zip"}})") + "0\r\n\r\n",
                  R::kStored, "http://h/a.zip", "v1.0", true},
        ReplyCase{"body without headers", R"({"zipbin":{"where":"http://h/a.zip"}})", R::kStored,
                  "http://h/a.zip", "v1.0", false},
        ReplyCase{"zipext without a string where",
                  R"({"zipbin":{"where":"http://h/a.zip"},"zipext":{"where":7}})", R::kStored,
                  "http://h/a.zip", "v1.0", false},
        ReplyCase{"no brace", std::string(kHeaders) + "nothing here", R::kNoJsonStart, "", "v1.0",
                  false},
        ReplyCase{"broken JSON", std::string(kHeaders) + "{\"zipbin\":", R::kParseFailed, "",
                  "v1.0", false},
        ReplyCase{"no zipbin", R"({"zipext":{"where":"http://h/x.zip"}})", R::kNoPackage, "",
                  "v1.0", false},
        ReplyCase{"zipbin as an array", R"({"zipbin":["http://h/a.zip"]})", R::kNoPackage, "",
                  "v1.0", false},
        ReplyCase{"empty zipbin", R"({"zipbin":{}})", R::kNoPackage, "", "v1.0", false},
        ReplyCase{"where with a NUL", R"({"zipbin":{"where":"http://h/a.zip\u0000tail"}})",
                  R::kNoPackage, "", "v1.0", false},
        ReplyCase{"where too long to keep whole",
                  R"({"zipbin":{"where":"http://h/)" + std::string(600, 'a') + R"(.zip"}})",
                  R::kNoPackage, "", "v1.0", false},
        // Names built from the version or the address's file name stay in the install folder.
        ReplyCase{
            "version climbing out",
            R"({"zipbin":{"where":"http://h/a.zip","version":"x/../../../somewhere/backup"}})",
            R::kNoPackage, "", "v1.0", false},
        ReplyCase{"version with a slash",
                  R"({"zipbin":{"where":"http://h/a.zip","version":"1.0/beta"}})", R::kNoPackage,
                  "", "v1.0", false},
        ReplyCase{"version with a backslash",
                  R"({"zipbin":{"where":"http://h/a.zip","version":"1\\2"}})", R::kNoPackage, "",
                  "v1.0", false},
        ReplyCase{"version of two dots", R"({"zipbin":{"where":"http://h/a.zip","version":".."}})",
                  R::kNoPackage, "", "v1.0", false},
        ReplyCase{"version with a control character",
                  R"({"zipbin":{"where":"http://h/a.zip","version":"v\u0001"}})", R::kNoPackage, "",
                  "v1.0", false},
        ReplyCase{"dots inside a version are fine",
                  R"({"zipbin":{"where":"http://h/a.zip","version":"1..2"}})", R::kStored,
                  "http://h/a.zip", "1..2", false},
        ReplyCase{"file name with a backslash", R"({"zipbin":{"where":"http://h/up\\..\\a.zip"}})",
                  R::kNoPackage, "", "v1.0", false},
        ReplyCase{"extra file name with a backslash",
                  R"({"zipbin":{"where":"http://h/a.zip"},"zipext":{"where":"http://h/b\\c.zip"}})",
                  R::kNoPackage, "", "v1.0", false},
        ReplyCase{"address with a line break",
                  R"({"zipbin":{"where":"http://h/a\r\nX-Evil: 1\r\n/b.zip"}})", R::kNoPackage, "",
                  "v1.0", false}),
    [](const testing::TestParamInfo<ReplyCase>& info) {
      // Googletest accepts only letters, digits and '_' in parameter names. Every other byte
      // becomes '_', so "zipbin as an array" gives "zipbin_as_an_array".
      std::string name = info.param.name;
      for (char& ch : name) {
        // The cast keeps isalnum from seeing a negative char, which it does not accept.
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// A size must be a non-negative JSON integer. Zero and values past 32 bits are kept. A sha256 must
// be a string of 64 hex digits in either case. Any other form refuses the whole reply, not just
// the member.
TEST(RemoteConfig, ReadsTheSizeAndDigestAPackageMustHave) {
  const std::string digest(64, 'a');
  const std::string upper = "AB" + std::string(62, 'c');
  struct Case {
    const char* name;
    std::string members;  // of zipbin, after "where"
    R result;
    bool hasSize;
    uint64_t size;
    bool hasDigest;
  } cases[] = {
      {"neither", "", R::kStored, false, 0, false},
      {"both", R"(,"size":1234,"sha256":")" + digest + "\"", R::kStored, true, 1234, true},
      {"upper-case digest", R"(,"sha256":")" + upper + "\"", R::kStored, false, 0, true},
      {"size past 4 GiB", R"(,"size":6000000000)", R::kStored, true, 6000000000ull, false},
      {"size zero", R"(,"size":0)", R::kStored, true, 0, false},
      {"size as text", R"(,"size":"1234")", R::kNoPackage, false, 0, false},
      {"negative size", R"(,"size":-1)", R::kNoPackage, false, 0, false},
      {"fractional size", R"(,"size":1.5)", R::kNoPackage, false, 0, false},
      {"short digest", R"(,"sha256":")" + digest.substr(1) + "\"", R::kNoPackage, false, 0, false},
      {"digest not hex", R"(,"sha256":"z)" + digest.substr(1) + "\"", R::kNoPackage, false, 0,
       false},
      {"digest as a number", R"(,"sha256":12)", R::kNoPackage, false, 0, false},
  };
  for (const Case& c : cases) {
    // Each reply also carries a zipext with size 7, so a stored result shows the extra's
    // expectation is read beside the main one.
    const std::string reply = R"({"zipbin":{"where":"http://h/a.zip")" + c.members +
                              R"(},"zipext":{"where":"http://h/x.zip","size":7}})";
    AppSettings settings;
    ASSERT_EQ(c.result, RemoteConfig::read(reply.data(), static_cast<int>(reply.size()), settings))
        << c.name;
    EXPECT_EQ(c.hasSize, settings.mainExpected.hasSize) << c.name;
    EXPECT_EQ(c.size, settings.mainExpected.size) << c.name;
    EXPECT_EQ(c.hasDigest, settings.mainExpected.hasDigest) << c.name;
    // On refusal, nothing of the extra is required, so this is only checked when stored.
    if (c.result == R::kStored) {
      EXPECT_TRUE(settings.extraExpected.hasSize) << c.name;
      EXPECT_EQ(7u, settings.extraExpected.size) << c.name;
    }
  }
  // A size given as text on the extra refuses the whole reply. This differs from a zipext whose
  // where is not a string, which is merely dropped.
  const std::string badExtra =
      R"({"zipbin":{"where":"http://h/a.zip"},"zipext":{"where":"http://h/x.zip","size":"7"}})";
  AppSettings settings;
  EXPECT_EQ(R::kNoPackage,
            RemoteConfig::read(badExtra.data(), static_cast<int>(badExtra.size()), settings));
}

TEST(PackageUrl, SplitsAddressesIntoHostPathAndNames) {
  AppSettings settings;
  settings.channelId.assign("tdhpcgw");
  settings.version.assign("v1.0.3");
  PackageLocation location;
  // The host keeps its port, and the leading slashes of the path are dropped, "//games" giving
  // "games". Both names use the stem before the first dot, then the channel id, then the version:
  // "tidal-main" with "tdhpcgw" and "v1.0.3" gives "tidal-main_tdhpcgw_v1.0.3.zip", and the
  // temporary name adds "temp_" before it.
  ASSERT_EQ(PackageUrl::kOk,
            PackageUrl::split("https://cdn.example:8080//games/tidal/tidal-main.v3.zip", settings,
                              &location));
  EXPECT_STREQ("cdn.example:8080", location.host.c_str());
  EXPECT_STREQ("games/tidal/tidal-main.v3.zip", location.path.c_str());
  EXPECT_STREQ("temp_tidal-main_tdhpcgw_v1.0.3.zip", location.tempFileName.c_str());
  EXPECT_STREQ("tidal-main_tdhpcgw_v1.0.3.zip", location.finalFileName.c_str());
}

TEST(PackageUrl, RefusesAddressesWithAPartMissingOrTooLong) {
  AppSettings settings;
  const std::string longHost = "http://" + std::string(300, 'h') + "/a.zip";
  const std::string longPath = "http://h/" + std::string(300, 'p') + "/a.zip";
  // A 120-character version makes names built from the 140-character stem too long. Addresses with
  // a short stem are unaffected because they come earlier in the table.
  settings.version.assign(std::string(120, 'v'));
  const std::string longName = "http://h/" + std::string(140, 'n') + ".zip";
  struct Case {
    std::string address;
    PackageUrl::Result result;
    const char* message;
  } cases[] = {
      {"", PackageUrl::kNoHost, "下载地址错误1"},
      {"nohost", PackageUrl::kNoHost, "下载地址错误1"},
      {longHost, PackageUrl::kNoHost, "下载地址错误1"},
      {"http://h", PackageUrl::kNoPath, "下载地址错误2"},
      {"http://h///", PackageUrl::kNoPath, "下载地址错误2"},
      {longPath, PackageUrl::kNoPath, "下载地址错误2"},
      {longName, PackageUrl::kNoFileName, "下载地址错误3"},
      {"http://h/a\\b.zip", PackageUrl::kNoFileName, "下载地址错误3"},
  };
  for (const Case& c : cases) {
    PackageLocation location;
    EXPECT_EQ(c.result, PackageUrl::split(c.address.c_str(), settings, &location)) << c.address;
    // Each failure maps to one fixed message, numbered 1 to 3 by host, path and file name.
    EXPECT_STREQ(c.message, PackageUrl::message(c.result));
  }
  // A channel id from a hand-made pack cannot lead the names out of the folder either.
  settings.version.assign("v1");
  // The channel id goes into the names as well, so a separator in it refuses the address. The
  // temporary name is left empty.
  settings.channelId.assign("../up");
  PackageLocation location;
  EXPECT_EQ(PackageUrl::kNoFileName, PackageUrl::split("http://h/a.zip", settings, &location));
  EXPECT_EQ("", location.tempFileName.str());
}

// The stem comes from the last non-empty path piece. A trailing slash makes the folder the stem,
// "b". A name starting with a dot gives an empty stem. An address without a scheme or host is
// still cut, and an empty one gives "".
TEST(PackageUrl, FileStemIsTheLastNamedPieceBeforeItsFirstDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h/a/tidal-main.v3.zip", "tidal-main"},
      {"http://h/a/b/", "b"},
      {"http://h/.zip", ""},
      {"plain.zip", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, PackageUrl::fileStem(c.first)) << c.first;
}

}  // namespace
}  // namespace zid
