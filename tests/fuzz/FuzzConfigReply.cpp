// The configuration service's reply as the application's reply handler reads it. Two uses of
// each input:
// - as the raw reply (status line, headers, body, chunked or not): RemoteConfig::read must
//   store nothing unless it says so, and the chunk decoder must not grow the text;
// - as the fields of a reply (main address, version and extra address, apart by NUL bytes,
//   then the chunk sizes): written as a real chunked reply, read must give them back exactly,
//   and the chunk decoder must give back the body it was chunked from.
#include <json/json.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/RemoteConfig.h"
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
  const bool fits = main.size() < settings.mainPackageUrl.capacity() &&
                    extra.size() < settings.extraPackageUrl.capacity();
  if (!fits) {
    if (result != RemoteConfig::Result::kNoPackage) fail("an address too long was taken");
    return;
  }
  if (result != RemoteConfig::Result::kStored) fail("a good reply was refused: %d", int(result));
  const std::string cutVersion = version.substr(
      0, TextRef::fitLength(version.data(), version.size(), settings.version.capacity() - 1));
  if (!(storedIn(settings) == Stored{main, cutVersion, extra, true})) {
    fail("the settings do not hold the reply's fields");
  }
}

}  // namespace
}  // namespace zid

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  zid::checkRawReply(bytes);
  zid::checkWrittenReply(bytes);
  return 0;
}
