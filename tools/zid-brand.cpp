// zid-brand --in BUILT --out NEW [--config-url U] [--channel-id C] [--display-name D]
//           [--folder-name F] [--auto-mode 0|1] [--channel-name N] [--report-360-url U]
//           [--report-qq-url U] [--images DIR]
// zid-brand --show FILE
// Writes a copy of a built downloader whose resource pack carries the given values; values
// not given keep those of the input. One build serves every game and channel this way.
// Bad input gives one line on standard error and exit status 2, and no output file. --show
// prints what a downloader's pack holds (the format is in the usage text below).
#include <arpa/inet.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/design/DesignPictures.h"
#include "channel/ChannelFactory.h"
#include "net/HttpClient.h"
#include "platform/fs/FileName.h"
#include "platform/resources/ExecutableFile.h"
#include "platform/resources/PackWriter.h"
#include "platform/resources/PngSize.h"
#include "platform/resources/ResourceFolder.h"

namespace {

const char kUsage[] =
    "usage: zid-brand --in BUILT --out NEW [--config-url U] [--channel-id C] "
    "[--display-name D] [--folder-name F] [--auto-mode 0|1] [--channel-name N] "
    "[--report-360-url U] [--report-qq-url U] [--images DIR]\n"
    "       zid-brand --show FILE\n"
    "--show prints one line per entry of FILE's resource pack, fields separated by one space:\n"
    "  config ID TEXT      a configuration text as the downloader reads it (everything after\n"
    "                      the second space; may be empty), by id\n"
    "  image ID WxH        a picture and its size in pixels (WxH is \"unreadable\" for a file\n"
    "                      that is no PNG), by id\n"
    "  other NAME BYTES    any other entry and its size, by name\n"
    "In TEXT a backslash is \\\\, a line feed \\n, a carriage return \\r, a tab \\t and any\n"
    "other control byte \\xHH, so that every value stays on its line.";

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
  const char* address;  // what the address is called, for an address; else null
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
      {"--config-url",
       {151, textBytes<decltype(AppSettings::configUrl)>(), false, "the configuration address"}},
      {"--channel-id", {152, textBytes<decltype(AppSettings::channelId)>(), false, nullptr}},
      {"--display-name", {153, textBytes<decltype(AppSettings::displayName)>(), false, nullptr}},
      {"--folder-name", {154, textBytes<decltype(AppSettings::folderName)>(), false, nullptr}},
      {"--auto-mode", {155, 1, false, nullptr}},  // "0" or "1" exactly
      {"--channel-name", {156, textBytes<decltype(AppSettings::channelName)>(), false, nullptr}},
      {"--report-360-url", {157, kReportUrlBytes, true, "the 360 report address"}},
      {"--report-qq-url", {158, kReportUrlBytes, true, "the QQGame report address"}},
  };
  return options;
}

// |text| on one line: backslash, line feed, carriage return and tab as \\, \n, \r and \t, any
// other control byte as \xHH.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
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
  // The program reports to no channel for a name that selects none; "none" says so on purpose,
  // anything else is taken for a typing error.
  if (config.id == 156 && text != "none" &&
      zid::channelKind(text.c_str()) == zid::ChannelKind::kNone) {
    return option + " \"" + escaped(text) + "\" selects no channel: give a name beginning with " +
           zid::channelNamesSelecting() + ", or none";
  }
  if (config.address && !text.empty() && !zid::HttpClient::isWebAddress(text.c_str())) {
    return option +
           " must be an http:// or https:// address with a host that the downloader can ask (no "
           "white space, host and path under 256 bytes each, port 1-65535), not \"" +
           escaped(text) + "\"";
  }
  return "";
}

// The id of |name| when it is |prefix| + decimal digits + |suffix|.
bool idOf(const std::string& name, const std::string& prefix, const std::string& suffix, int* id) {
  if (name.size() <= prefix.size() + suffix.size() ||
      name.size() > prefix.size() + suffix.size() + 9 ||
      name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::string digits =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
  *id = std::stoi(digits);
  return true;
}

// The lines --show prints for |entries| (see kUsage).
std::string describe(const zid::ResourcePack::Entries& entries) {
  std::map<int, std::string> configs, images;
  std::string others;
  for (const auto& entry : entries) {
    int id = 0;
    if (idOf(entry.first, "CONFIG/", "", &id)) {
      configs[id] = "config " + std::to_string(id) + " " +
                    escaped(zid::ResourcePack::configText(entry.second)) + "\n";
    } else if (idOf(entry.first, "IMAGE/", ".png", &id)) {
      int width = 0, height = 0;
      images[id] = "image " + std::to_string(id) + " " +
                   (zid::PngSize::read(entry.second, &width, &height)
                        ? std::to_string(width) + "x" + std::to_string(height)
                        : std::string("unreadable")) +
                   "\n";
    } else {
      others += "other " + escaped(entry.first) + " " + std::to_string(entry.second.size()) + "\n";
    }
  }
  std::string lines;
  for (const auto& line : configs) lines += line.second;
  for (const auto& line : images) lines += line.second;
  return lines + others;
}

// The ids the designs use, for people: "105-114, 130-137".
std::string pictureIds() {
  std::string text;
  const auto& all = zid::design::kPictures;
  const size_t count = sizeof all / sizeof all[0];
  for (size_t i = 0; i < count;) {
    size_t last = i;
    while (last + 1 < count && all[last + 1].id == all[last].id + 1) ++last;
    text += (text.empty() ? "" : ", ") + std::to_string(all[i].id);
    if (last > i) text += "-" + std::to_string(all[last].id);
    i = last + 1;
  }
  return text;
}

// Why picture |id| of the --images folder cannot be used, or "" when it can: no design uses
// the id, or it is not the size its design places it at.
std::string pictureRefusal(int id, const std::string& png) {
  using zid::design::PictureUse;
  const std::string name = "--images: picture " + std::to_string(id);
  const PictureUse* use = zid::design::findPicture(id);
  if (!use) return name + " is used by no design (they use " + pictureIds() + ")";
  int width = 0, height = 0;
  if (!zid::PngSize::read(png, &width, &height)) return name + " has no readable PNG header";
  if (width == use->width() && height == use->height()) return "";
  const char* designs = use->designs == zid::design::kBoth     ? "both designs"
                        : use->designs == zid::design::kManual ? "the manual design"
                                                               : "the automatic design";
  std::string frames;
  if (use->frames > 1) {
    frames = " (" + std::to_string(use->frames) + " frames of " + std::to_string(use->frameWidth) +
             "x" + std::to_string(use->frameHeight) + " side by side)";
  }
  return name + " is " + std::to_string(width) + "x" + std::to_string(height) + ", but the " +
         use->role + " of " + designs + " must be " + std::to_string(use->width()) + "x" +
         std::to_string(use->height()) + frames;
}

// What to tell a person about |path|, which carries no pack: what the file is and what to use.
std::string noPack(const std::string& path, const zid::ExecutableFile& file) {
  if (file.hasSymbols()) {
    return path + " is a bare build without resources: use the packed program (build/" +
           "zid-downloader), or pack this one with zid-pack";
  }
  return path + " carries no resources: a stripped or damaged copy of a packed program (strip " +
         "removes the pack that builds before this one appended); use the packed program as " +
         "built (build/zid-downloader)";
}

// Reads the downloader at |path|; false with |error| when it is none.
bool loadDownloader(const std::string& path, zid::ExecutableFile* file, std::string* error) {
  if (!file->load(path, error)) return false;
  std::string address;
  if (!file->hasPack()) {
    *error = noPack(path, *file);
    return false;
  }
  if (!file->pack().config(151, &address)) {
    *error = path + " carries resources but no configuration address (151): it is no downloader";
    return false;
  }
  return true;
}

// Warns, on standard error, of every address of |entries| that goes to the machine it runs
// on: the players' computers would ask themselves.
void warnOfLoopback(const zid::ResourcePack::Entries& entries) {
  for (const auto& option : configOptions()) {
    const auto value = entries.find(zid::ResourcePack::configName(option.second.id));
    if (!option.second.address || value == entries.end()) continue;
    zid::HttpClient::UrlParts parts;
    const std::string text = zid::ResourcePack::configText(value->second);
    if (!zid::HttpClient::splitUrl(text.c_str(), &parts)) continue;
    const std::string host = parts.host.c_str();
    in_addr ipv4{};
    const bool loopback =
        strcasecmp(host.c_str(), "localhost") == 0 ||
        (inet_pton(AF_INET, host.c_str(), &ipv4) == 1 && (ntohl(ipv4.s_addr) >> 24) == 127) ||
        std::strncmp(parts.hostAndPort.c_str(), "[::1]", 5) == 0;
    if (loopback) {
      std::fprintf(stderr,
                   "zid-brand: warning: %s (%d, %s) goes to this machine: players' computers "
                   "would ask themselves\n",
                   option.second.address, option.second.id, option.first.c_str());
    }
  }
}

int show(const std::string& path) {
  zid::ExecutableFile file;
  std::string error;
  if (!loadDownloader(path, &file, &error)) return fail(error);
  std::fputs(describe(file.pack().entries()).c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--show") == 0) return show(argv[2]);
  std::string in, out, images;
  std::map<std::string, std::string> values;  // by option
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
      values[option] = value;  // given twice, the last one counts
    } else {
      return fail("unknown option " + option);
    }
  }
  if (in.empty() || out.empty())
    return fail("usage: zid-brand --in BUILT --out NEW [OPTION...] | --show FILE (--help)");

  for (const auto& value : values) {
    const std::string why = refusal(value.first, configOptions().at(value.first), value.second);
    if (!why.empty()) return fail(why);
  }

  std::string error;
  zid::ExecutableFile built;
  if (!loadDownloader(in, &built, &error)) return fail(error);
  zid::ResourcePack::Entries entries = built.pack().entries();
  for (const auto& value : values) {
    entries[zid::ResourcePack::configName(configOptions().at(value.first).id)] = value.second;
  }
  zid::ResourcePack::Entries pictures;
  if (!images.empty() && !zid::ResourceFolder::readImages(images, &pictures, &error)) {
    return fail(error);
  }
  for (auto& picture : pictures) {
    int id = 0;
    idOf(picture.first, "IMAGE/", ".png", &id);
    const std::string why = pictureRefusal(id, picture.second);
    if (!why.empty()) return fail(why);
    entries[picture.first] = std::move(picture.second);
  }
  if (!zid::PackWriter::write(built, entries, out, &error)) return fail(error);
  // Only now: a refusal stays one line.
  warnOfLoopback(entries);
  return 0;
}
