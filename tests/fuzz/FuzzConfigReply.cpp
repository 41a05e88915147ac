// The configuration service's reply as the application's reply handler reads it. Two uses of
// each input:
// - as the raw reply (status line, headers, body, chunked or not): RemoteConfig::read must
//   store nothing unless it says so, and the chunk decoder must not grow the text;
// - as the fields of a reply (main address, version and extra address, apart by NUL bytes,
//   then the chunk sizes): written as a real chunked reply, read must give them back exactly
//   or refuse them for a reason of its own (too long; a name that would leave its folder),
//   and the chunk decoder must give back the body it was chunked from;
// - as a package's "size" and "sha256" members (a kind byte, eight bytes of number, then the
//   digest text): read must take them exactly when they are a whole number of bytes and 64
//   hexadecimal digits, and refuse the reply otherwise; and the digest of the input fed in
//   pieces must be the digest of the whole.
#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/PackageUrl.h"
#include "app/RemoteConfig.h"
#include "net/Sha256.h"
#include "platform/fs/FileName.h"
#include "platform/text/TextRef.h"
#include "tests/fuzz/FuzzSupport.h"

namespace zid {
namespace {

using fuzz::fail;

struct Stored {
  std::string main, version, extra;
  bool hasExtra;
};

Stored storedIn(const AppSettings& settings) {
  return {settings.mainPackageUrl.str(), settings.version.str(), settings.extraPackageUrl.str(),
          settings.hasExtraPackage};
}

bool operator==(const Stored& a, const Stored& b) {
  return a.main == b.main && a.version == b.version && a.extra == b.extra &&
         a.hasExtra == b.hasExtra;
}

void checkRawReply(const std::string& reply) {
  if (RemoteConfig::decodeChunkedBody(reply.data(), reply.size()).size() > reply.size()) {
    fail("the chunk decoder grew the text");
  }
  AppSettings settings;
  settings.mainPackageUrl.assign("http://127.0.0.1/before.zip");
  const Stored before = storedIn(settings);
  const RemoteConfig::Result result =
      RemoteConfig::read(reply.data(), static_cast<int>(reply.size()), settings);
  if (result != RemoteConfig::Result::kStored) {
    if (!(storedIn(settings) == before)) fail("a refused reply changed the settings");
    if (*RemoteConfig::message(result) == '\0') fail("a refusal without a message");
  }
}

// |body| in chunks whose sizes come from |sizes| (each byte one size, 0 read as 1; the last
// size repeats), with the zero-size chunk at the end.
std::string chunked(const std::string& body, const std::string& sizes) {
  std::string out;
  size_t at = 0, which = 0;
  while (at < body.size()) {
    size_t size = sizes.empty() ? body.size() : static_cast<unsigned char>(sizes[which]);
    if (which + 1 < sizes.size()) ++which;
    size = std::max<size_t>(1, std::min(size, body.size() - at));
    char line[32];
    std::snprintf(line, sizeof line, "%zx\r\n", size);
    out += line + body.substr(at, size) + "\r\n";
    at += size;
  }
  return out + "0\r\n\r\n";
}

// The judge's own reading of a safe address: no control character, and a file stem that is
// one plain name.
bool plainAddress(const std::string& address) {
  for (const char c : address) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  const std::string stem = PackageUrl::fileStem(address);
  return stem != "." && stem != ".." && stem.find_first_of("/\\") == std::string::npos;
}

void checkWrittenReply(const std::string& bytes) {
  const std::vector<std::string> parts = fuzz::split(bytes, '\0', 4);
  if (parts.size() < 4) return;
  const std::string& main = parts[0];
  const std::string& version = parts[1];
  const std::string& extra = parts[2];
  // A JSON writer turns text that is not UTF-8 into other text; such fields are no test.
  for (const std::string* field : {&main, &version, &extra}) {
    if (!fuzz::wellFormedUtf8(*field)) return;
  }
  Json::Value root(Json::objectValue);
  root["zipbin"]["where"] = main;
  root["zipbin"]["version"] = version;
  root["zipext"]["where"] = extra;
  const std::string body = Json::FastWriter().write(root);
  const std::string chunks = chunked(body, parts[3]);
  if (RemoteConfig::decodeChunkedBody(chunks.data(), chunks.size()) != body) {
    fail("the chunk decoder did not give back the chunked body");
  }

  const std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks;
  AppSettings settings;
  const RemoteConfig::Result result =
      RemoteConfig::read(reply.data(), static_cast<int>(reply.size()), settings);
  // Addresses that do not fit their fields are refused whole; the version is cut to fit.
  // Names that would leave the install folder are refused too.
  const bool fits = main.size() < settings.mainPackageUrl.capacity() &&
                    extra.size() < settings.extraPackageUrl.capacity();
  const bool plain = FileName::isPlainPiece(version) && plainAddress(main) && plainAddress(extra);
  if (!fits || !plain) {
    if (result != RemoteConfig::Result::kNoPackage) fail("an address too long or unsafe was taken");
    return;
  }
  if (result != RemoteConfig::Result::kStored) fail("a good reply was refused: %d", int(result));
  const std::string cutVersion = version.substr(
      0, TextRef::fitLength(version.data(), version.size(), settings.version.capacity() - 1));
  if (!(storedIn(settings) == Stored{main, cutVersion, extra, true})) {
    fail("the settings do not hold the reply's fields");
  }
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void checkExpectedMembers(const std::string& bytes) {
  if (bytes.size() < 9) return;
  const unsigned kind = static_cast<unsigned char>(bytes[0]);
  uint64_t number = 0;
  std::memcpy(&number, bytes.data() + 1, 8);
  const std::string digestText = bytes.substr(9);
  if (!fuzz::wellFormedUtf8(digestText)) return;

  Json::Value root(Json::objectValue);
  root["zipbin"]["where"] = "http://127.0.0.1/a.zip";
  Json::Value& main = root["zipbin"];
  bool sizeGood = true;
  switch (kind % 5) {
    case 0:  // no size at all
      break;
    case 1:
      main["size"] = Json::UInt64(number);
      break;
    case 2:
      main["size"] = Json::Int64(number) < 0 ? Json::Int64(number) : -1 - Json::Int64(number);
      sizeGood = false;
      break;
    case 3:
      main["size"] = static_cast<double>(number % 1000000) + 0.5;
      sizeGood = false;
      break;
    default:
      main["size"] = std::to_string(number);
      sizeGood = false;
      break;
  }
  const bool withDigest = (kind & 0x80) != 0;
  if (withDigest) main["sha256"] = digestText;
  bool digestGood = digestText.size() == 64;
  for (const char c : digestText) digestGood = digestGood && isHexDigit(c);

  const std::string body = Json::FastWriter().write(root);
  AppSettings settings;
  const RemoteConfig::Result result =
      RemoteConfig::read(body.data(), static_cast<int>(body.size()), settings);
  const bool good = sizeGood && (!withDigest || digestGood);
  if (!good) {
    if (result != RemoteConfig::Result::kNoPackage) fail("a malformed size or digest was taken");
    if (settings.mainExpected.any()) fail("a refused reply left an expectation");
    return;
  }
  if (result != RemoteConfig::Result::kStored) fail("good members were refused: %d", int(result));
  const ExpectedFile& expected = settings.mainExpected;
  if (expected.hasSize != (kind % 5 == 1) || (expected.hasSize && expected.size != number)) {
    fail("the size read is not the size written");
  }
  if (expected.hasDigest != withDigest) fail("the digest was lost or invented");
  if (withDigest) {
    std::string lower = digestText;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (Sha256::toHex(expected.sha256) != lower) fail("the digest read is not the one written");
  }
}

// The digest of the input in pieces (sizes from its own first bytes) against the whole.
void checkDigestPieces(const std::string& bytes) {
  Sha256 whole;
  whole.update(bytes.data(), bytes.size());
  Sha256 pieces;
  size_t at = 0;
  for (size_t i = 0; at < bytes.size(); ++i) {
    const size_t size = std::min<size_t>(
        bytes.size() - at, i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 1);
    pieces.update(bytes.data() + at, size);
    at += size;
  }
  Sha256::Digest a{}, b{};
  if (!whole.finish(&a) || !pieces.finish(&b)) fail("the digest failed");
  if (a != b) fail("the digest depends on how the bytes were cut");
  Sha256::Digest back{};
  if (!Sha256::parseHex(Sha256::toHex(a), &back) || back != a) fail("hex text does not round-trip");
}

}  // namespace
}  // namespace zid

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  zid::checkRawReply(bytes);
  zid::checkWrittenReply(bytes);
  zid::checkExpectedMembers(bytes);
  zid::checkDigestPieces(bytes);
  return 0;
}
