// zid-describe: the publisher's side of the package check. Given the packages' files and the
// addresses they are published at, prints the configuration reply a service can serve as it
// is, with each package's size and SHA-256 so that the downloader refuses anything else.
//
//   zid-describe [--version TEXT] MAIN_FILE MAIN_URL [EXTRA_FILE EXTRA_URL]
//
// Prints {"zipbin": {"where", "version", "size", "sha256"}, "zipext": {"where", "size",
// "sha256"}} (zipext only with an extra package) on standard output. Exit status 0; 1 when a
// file cannot be read; 2 for bad arguments, or a version or address the downloader would
// refuse (with one line on standard error saying why).

#include <json/value.h>
#include <json/writer.h>
#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/PackageUrl.h"
#include "net/Sha256.h"
#include "platform/fs/FileName.h"

namespace {

constexpr char kUsage[] =
    "usage: zid-describe [--version TEXT] MAIN_FILE MAIN_URL [EXTRA_FILE EXTRA_URL]";
constexpr int kBadArguments = 2;
constexpr int kUnreadable = 1;

int fail(const std::string& why, int status) {
  std::fprintf(stderr, "zid-describe: %s\n", why.c_str());
  return status;
}

// Why the downloader would refuse |url| as a package address, or "" when it takes it.
std::string addressRefusal(const std::string& url) {
  zid::AppSettings settings;
  settings.channelId.assign("c");
  zid::PackageLocation location;
  if (!zid::PackageUrl::isPlainAddress(url)) {
    return "a control character, or a file name that would leave the install folder";
  }
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    return "no http:// or https:// address";
  }
  if (zid::PackageUrl::split(url.c_str(), settings, &location) != zid::PackageUrl::kOk) {
    return "no host, path and file name the downloader can use";
  }
  return "";
}

// The package's member of the reply; false (with |error|) when its file cannot be read.
bool describe(const std::string& file, const std::string& url, Json::Value* package,
              std::string* error) {
  struct stat info {};
  zid::Sha256::Digest digest{};
  if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      !zid::Sha256::ofFile(file, &digest)) {
    *error = "cannot read the package " + file;
    return false;
  }
  (*package)["where"] = url;
  (*package)["size"] = Json::UInt64(info.st_size);
  (*package)["sha256"] = zid::Sha256::toHex(digest);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string version = "v1.0";
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf("%s\n", kUsage);
      return 0;
    }
    if (arg == "--version") {
      if (i + 1 >= argc) return fail("missing value for --version\n" + std::string(kUsage), 2);
      version = argv[++i];
    } else if (arg.rfind("--version=", 0) == 0) {
      version = arg.substr(10);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2 && positional.size() != 4) return fail(kUsage, kBadArguments);
  if (version.empty() || !zid::FileName::isPlainPiece(version) ||
      version.size() >= zid::AppSettings().version.capacity()) {
    return fail(
        "--version must be one name of at most 127 bytes: no \"/\", \"\\\" or control "
        "character, not \".\" or \"..\"",
        kBadArguments);
  }
  for (size_t i = 1; i < positional.size(); i += 2) {
    const std::string why = addressRefusal(positional[i]);
    if (!why.empty()) return fail(positional[i] + ": " + why, kBadArguments);
  }

  Json::Value reply(Json::objectValue);
  std::string error;
  if (!describe(positional[0], positional[1], &reply["zipbin"], &error)) {
    return fail(error, kUnreadable);
  }
  reply["zipbin"]["version"] = version;
  if (positional.size() == 4 && !describe(positional[2], positional[3], &reply["zipext"], &error)) {
    return fail(error, kUnreadable);
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "  ";
  writer["emitUTF8"] = true;
  std::cout << Json::writeString(writer, reply) << "\n";
  return 0;
}
