/*
 * Turns a package address into the host, path and on-disk names of a PackageLocation, and checks
 * addresses before they are kept. split cuts the address at slashes and takes its stem from
 * fileStem, the same function isPlainAddress checks, so both judge one name. Every field goes
 * through storeWhole, so none holds a cut text.
 */
#include "app/PackageUrl.h"

#include <strings.h>

#include <string>
#include <vector>

#include "platform/fs/FileName.h"

namespace zid {
namespace {

// Stores |text| whole or not at all.
bool storeWhole(const std::string& text, TextRef field) {
  // A text equal to the capacity is refused too: a field of capacity 256 takes at most 255
  // characters.
  if (text.size() >= field.capacity()) return false;
  field.assign(text);
  return true;
}

}  // namespace

PackageUrl::Result PackageUrl::split(const char* address, const AppSettings& settings,
                                     PackageLocation* location) {
  *location = PackageLocation();
  std::vector<std::string> pieces;
  const std::string text = address ? address : "";
  size_t at = 0;
  while (at <= text.size()) {
    size_t slash = text.find('/', at);
    if (slash == std::string::npos) slash = text.size();
    if (slash > at) pieces.push_back(text.substr(at, slash - at));
    at = slash + 1;
  }

  if (pieces.size() < 2 || !storeWhole(pieces[1], location->host)) return kNoHost;
  location->secure = strcasecmp(pieces[0].c_str(), "https:") == 0;
  std::string path;
  // Doubled slashes collapse: "a//b.zip" is requested as "a/b.zip".
  for (size_t i = 2; i < pieces.size(); ++i) path += (i > 2 ? "/" : "") + pieces[i];
  if (path.empty() || !storeWhole(path, location->path)) return kNoPath;

  const std::string stem = fileStem(text);
  // Names built from outside text must stay in the install folder (the reply was checked; the
  // brand's channel id is checked here, as a hand-made pack could carry anything).
  if (!FileName::isPlainPiece(stem) || !FileName::isPlainPiece(settings.channelId.str()) ||
      !FileName::isPlainPiece(settings.version.str())) {
    return kNoFileName;
  }
  // Stem "game", channel "c1" and version "7" give "game_c1_7.zip".
  const std::string suffix =
      stem + "_" + settings.channelId.str() + "_" + settings.version.str() + ".zip";
  if (!storeWhole("temp_" + suffix, location->tempFileName) ||
      !storeWhole(suffix, location->finalFileName)) {
    // Clearing the temp name means kNoFileName leaves neither name set.
    location->tempFileName.clear();
    return kNoFileName;
  }
  return kOk;
}

std::string PackageUrl::fileStem(const std::string& address) {
  // The last piece that is not empty, as split takes it.
  const size_t end = address.find_last_not_of('/');
  if (end == std::string::npos) return "";
  const size_t slash = address.find_last_of('/', end);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string name = address.substr(start, end + 1 - start);
  // A name with no "." is kept whole; a leading "." gives an empty stem.
  return name.substr(0, name.find('.'));
}

bool PackageUrl::isPlainAddress(const std::string& address) {
  for (const char c : address) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so UTF-8 text is allowed.
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return FileName::isPlainPiece(fileStem(address));
}

FixedText<268> PackageUrl::connectHost(const PackageLocation& location) {
  FixedText<268> host;
  host.format("%s%s", location.secure ? "https://" : "", location.host.c_str());
  return host;
}

const char* PackageUrl::message(Result result) {
  switch (result) {
    case kNoHost:
      return "下载地址错误1";
    case kNoPath:
      return "下载地址错误2";
    case kNoFileName:
      return "下载地址错误3";
    case kOk:
      break;
  }
  return "";
}

}  // namespace zid
