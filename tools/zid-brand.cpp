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

#include "app/AppSettings.h"
#include "platform/fs/FileName.h"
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

// What an option sets: the configuration text, the longest text the field that loads it
// keeps (a longer one would be cut), and whether the program can do with an empty one.
struct ConfigOption {
  int id;
  size_t maxBytes;
  bool mayBeEmpty;
};

template <typename Field>
constexpr size_t textBytes() {
  return Field::capacity() - 1;
}

// AppWindow loads the report addresses (157, 158) into FixedText<512> fields.
constexpr size_t kReportUrlBytes = 511;

const std::map<std::string, ConfigOption>& configOptions() {
  using zid::AppSettings;
  static const std::map<std::string, ConfigOption> options = {
      {"--config-url", {151, textBytes<decltype(AppSettings::configUrl)>(), false}},
      {"--channel-id", {152, textBytes<decltype(AppSettings::channelId)>(), false}},
      {"--display-name", {153, textBytes<decltype(AppSettings::displayName)>(), false}},
      {"--folder-name", {154, textBytes<decltype(AppSettings::folderName)>(), false}},
      {"--auto-mode", {155, 1, false}},  // "0" or "1" exactly
      {"--channel-name", {156, textBytes<decltype(AppSettings::channelName)>(), false}},
      {"--report-360-url", {157, kReportUrlBytes, true}},
      {"--report-qq-url", {158, kReportUrlBytes, true}},
  };
  return options;
}

// Why the value of |option| cannot be used, or "" when it can. The value is judged as the
// program will read it (ResourcePack::configText).
std::string refusal(const std::string& option, const ConfigOption& config,
                    const std::string& value) {
  if (config.id == 155) {
    return value == "0" || value == "1" ? "" : option + " takes 0 or 1, not \"" + value + "\"";
  }
  const std::string text = zid::ResourcePack::configText(value);
  if (text.empty() && !config.mayBeEmpty) return option + " must not be empty";
  if (text.size() > config.maxBytes) {
    return option + " takes at most " + std::to_string(config.maxBytes) + " bytes of UTF-8, not " +
           std::to_string(text.size());
  }
  // The folder is made below the chosen parent folder: it must be one name, not a path.
  if (config.id == 154 &&
      (!zid::FileName::isPlainPiece(text) || text.find("..") != std::string::npos)) {
    return option + " must be one folder name, without \"/\", \"\\\" or \"..\"";
  }
  // The channel id goes into the package file names, the display name into the shortcut
  // names: each must stay one name inside its folder.
  if ((config.id == 152 || config.id == 153) && !zid::FileName::isPlainPiece(text)) {
    return option + " must be one name: no \"/\", \"\\\" or control character, not \".\" or \"..\"";
  }
  return "";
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
      const std::string why = refusal(option, config->second, value);
      if (!why.empty()) return fail(why);
      values[config->second.id] = value;
    } else {
      return fail("unknown option " + option);
    }
  }
  if (in.empty() || out.empty()) return fail(kUsage);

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
  if (!zid::PackWriter::write(built, entries, out, &error)) return fail(error);
  return 0;
}
