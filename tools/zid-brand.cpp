// zid-brand --in BUILT --out NEW [--config-url U] [--channel-id C] [--display-name D]
//           [--folder-name F] [--auto-mode 0|1] [--channel-name N] [--report-360-url U]
//           [--report-qq-url U] [--images DIR]
// Writes a copy of a built downloader whose resource pack carries the given values; values
// not given keep those of the input. One build serves every game and channel this way.
// Bad input gives one line on standard error and exit status 2, and no output file.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/resources/ExecutableFile.h"
#include "platform/resources/PackWriter.h"
#include "platform/resources/ResourceFolder.h"

namespace {

const char kUsage[] =
    "usage: zid-brand --in BUILT --out NEW [--config-url U] [--channel-id C] "
    "[--display-name D] [--folder-name F] [--auto-mode 0|1] [--channel-name N] "
    "[--report-360-url U] [--report-qq-url U] [--images DIR]";

int fail(const std::string& why) {
  std::fprintf(stderr, "zid-brand: %s\n", why.c_str());
  return 2;
}

// Which configuration text each option sets.
const std::map<std::string, int>& configOptions() {
  static const std::map<std::string, int> options = {
      {"--config-url", 151},     {"--channel-id", 152},    {"--display-name", 153},
      {"--folder-name", 154},    {"--auto-mode", 155},     {"--channel-name", 156},
      {"--report-360-url", 157}, {"--report-qq-url", 158},
  };
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  std::string in, out, images;
  std::map<int, std::string> values;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::printf("%s\n", kUsage);
      return 0;
    }
    std::string value;
    size_t eq = option.find('=');
    if (option.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      value = option.substr(eq + 1);
      option.resize(eq);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return fail("missing value for " + option);
    }
    auto config = configOptions().find(option);
    if (option == "--in") {
      in = value;
    } else if (option == "--out") {
      out = value;
    } else if (option == "--images") {
      images = value;
    } else if (config != configOptions().end()) {
      values[config->second] = value;
    } else {
      return fail("unknown option " + option);
    }
  }
  if (in.empty() || out.empty()) return fail(kUsage);
  auto autoMode = values.find(155);
  if (autoMode != values.end() && autoMode->second != "0" && autoMode->second != "1") {
    return fail("--auto-mode takes 0 or 1, not \"" + autoMode->second + "\"");
  }

  std::string error;
  zid::ExecutableFile built;
  if (!built.load(in, &error)) return fail(error);
  if (!built.hasPack() || !built.pack().config(151, &error)) {
    return fail(in + " is not a downloader (it carries no downloader resources)");
  }
  zid::ResourcePack::Entries entries = built.pack().entries();
  for (const auto& value : values)
    entries[zid::ResourcePack::configName(value.first)] = value.second;
  if (!images.empty() && !zid::ResourceFolder::readImages(images, &entries, &error)) {
    return fail(error);
  }
  if (!zid::PackWriter::write(built.program(), entries, out, &error)) return fail(error);
  return 0;
}
