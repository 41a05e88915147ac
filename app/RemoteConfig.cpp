#include "app/RemoteConfig.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/PackageUrl.h"
#include "net/Sha256.h"
#include "platform/fs/FileName.h"
#include "platform/log/RunLog.h"

namespace zid {
namespace {

constexpr size_t kMaxChunkSizeDigits = 16;
constexpr size_t kDumpPiece = 30000;

// The size on a chunk-size line (extensions after ";" dropped); 0 for a line that is not
// hexadecimal or is too long to be a real size.
uint64_t chunkSize(const std::string& line) {
  const std::string digits = line.substr(0, line.find(';'));
  size_t used = 0;
  while (used < digits.size() && std::isxdigit(static_cast<unsigned char>(digits[used]))) ++used;
  if (used == 0 || used > kMaxChunkSizeDigits) return 0;
  return std::strtoull(digits.substr(0, used).c_str(), nullptr, 16);
}

bool hasStringMember(const Json::Value& object, const char* key) {
  return object.isObject() && object.isMember(key) && object[key].isString();
}

constexpr char kJsonStart = '{';

// The JSON text of a raw reply: the body (de-chunked) when it holds a "{", else the whole
// reply from its first "{"; empty when there is none.
std::string jsonText(const char* data, int length) {
  const std::string reply = data != nullptr && length > 0 ? std::string(data, length) : "";
  const size_t headersEnd = reply.find("\r\n\r\n");
  const size_t bodyStart = headersEnd == std::string::npos ? 0 : headersEnd + 4;
  std::string body = reply.substr(bodyStart);
  if (!body.empty()) body = RemoteConfig::decodeChunkedBody(body.data(), body.size());
  if (!body.empty() && body.find(kJsonStart) != std::string::npos) return body;
  const size_t start = reply.find(kJsonStart);
  return start == std::string::npos ? std::string() : reply.substr(start);
}

// Reads the optional "size" and "sha256" of a package. False when one is present but is not
// what it must be (a whole number of bytes; 64 hexadecimal digits): a check that cannot be
// made must not be skipped silently.
bool readExpected(const Json::Value& package, ExpectedFile* expected) {
  *expected = ExpectedFile();
  if (!package.isObject()) return true;
  if (package.isMember("size")) {
    const Json::Value& size = package["size"];
    if (!size.isNumeric() || !size.isUInt64()) return false;
    expected->hasSize = true;
    expected->size = size.asUInt64();
  }
  if (package.isMember("sha256")) {
    const Json::Value& digest = package["sha256"];
    if (!digest.isString() || !Sha256::parseHex(digest.asString(), &expected->sha256)) {
      return false;
    }
    expected->hasDigest = true;
  }
  return true;
}

// Stores the addresses (and version) of a reply that names a main package.
RemoteConfig::Result storePackages(const Json::Value& root, AppSettings& settings) {
  const Json::Value& main = root["zipbin"];
  const bool haveExtra = root.isMember("zipext") && hasStringMember(root["zipext"], "where");
  // An address cut to fit its field, or at a NUL it holds, would fetch something else:
  // refuse it whole. A version or file name that would lead the package's names out of the
  // install folder is no configuration to act on either.
  const std::string mainUrl = main["where"].asString();
  const std::string extraUrl = haveExtra ? root["zipext"]["where"].asString() : "";
  const std::string version =
      hasStringMember(main, "version") ? main["version"].asString() : settings.version.str();
  if (mainUrl.size() >= settings.mainPackageUrl.capacity() ||
      extraUrl.size() >= settings.extraPackageUrl.capacity() || !FileName::isPlainPiece(version) ||
      !PackageUrl::isPlainAddress(mainUrl) ||
      (haveExtra && !PackageUrl::isPlainAddress(extraUrl))) {
    return RemoteConfig::Result::kNoPackage;
  }
  ExpectedFile mainExpected;
  ExpectedFile extraExpected;
  if (!readExpected(main, &mainExpected) ||
      (haveExtra && !readExpected(root["zipext"], &extraExpected))) {
    return RemoteConfig::Result::kNoPackage;
  }
  settings.mainPackageUrl.assign(mainUrl);
  settings.version.assign(version);
  settings.mainExpected = mainExpected;
  if (haveExtra) {
    settings.hasExtraPackage = true;
    settings.extraPackageUrl.assign(extraUrl);
    settings.extraExpected = extraExpected;
  }
  return RemoteConfig::Result::kStored;
}

}  // namespace

std::string RemoteConfig::decodeChunkedBody(const char* text, size_t length) {
  std::string result;
  size_t p = 0;
  while (text != nullptr && p < length) {
    const void* found = std::memchr(text + p, '\n', length - p);
    if (found == nullptr) break;
    const size_t newline = static_cast<const char*>(found) - text;
    std::string line(text + p, newline - p);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    p = newline + 1;
    if (line.empty()) continue;
    const uint64_t size = chunkSize(line);
    if (size == 0) break;
    if (size > length - p) {
      result.append(text + p, length - p);
      break;
    }
    result.append(text + p, size);
    p += size;
    if (p + 1 < length && text[p] == '\r' && text[p + 1] == '\n') {
      p += 2;
    } else if (p < length && (text[p] == '\r' || text[p] == '\n')) {
      p += 1;
    }
  }
  return result;
}

RemoteConfig::Result RemoteConfig::read(const char* data, int length, AppSettings& settings) {
  const std::string json = jsonText(data, length);
  if (json.empty()) return Result::kNoJsonStart;
  Json::Value root;
  Json::Reader reader;
  if (!reader.parse(json, root, true)) return Result::kParseFailed;
  const bool haveMain = root.isObject() && root.isMember("zipbin") &&
                        (root["zipbin"].isArray() || root["zipbin"].isObject()) &&
                        root["zipbin"].size() > 0;
  debugDumpJson(root);
  if (!haveMain || !hasStringMember(root["zipbin"], "where")) return Result::kNoPackage;
  return storePackages(root, settings);
}

const char* RemoteConfig::message(Result result) {
  switch (result) {
    case Result::kNoJsonStart:
      return "没有找到 JSON 起始符";
    case Result::kParseFailed:
      return "解析 JSON 失败";
    case Result::kNoPackage:
      return "获取下载地址失败!";
    case Result::kStored:
      break;
  }
  return "";
}

void RemoteConfig::debugDumpJson(const Json::Value& value) {
  const std::string text = Json::StyledWriter().write(value);
  if (text.empty()) {
    RunLog::debug("[Json empty]\n");
    return;
  }
  for (size_t at = 0; at < text.size(); at += kDumpPiece) {
    RunLog::debug("%.*s\n", static_cast<int>(std::min(kDumpPiece, text.size() - at)),
                  text.data() + at);
  }
}

}  // namespace zid
