#include "platform/resources/ResourceFolder.h"

#include <dirent.h>
#include <strings.h>

#include <cctype>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/fs/FileIo.h"

namespace zid {
namespace {

// Read whole whatever their size within reason: the pack's own checks then refuse a resource
// the program would not load, naming it.
constexpr size_t kMaxFileBytes = size_t{1} << 30;

bool allDigits(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The files of |dir| named "<digits><suffix>" (the suffix in any case, as Windows tools write
// it), by name, with their digits.
bool listIds(const std::string& dir, const std::string& suffix,
             std::vector<std::pair<std::string, std::string>>* files, std::string* error) {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(dir.c_str()), closedir);
  if (!folder) {
    *error = "cannot read the folder " + dir;
    return false;
  }
  while (dirent* entry = readdir(folder.get())) {
    std::string name = entry->d_name;
    if (name.size() <= suffix.size() ||
        strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) != 0) {
      continue;
    }
    std::string id = name.substr(0, name.size() - suffix.size());
    if (allDigits(id)) files->emplace_back(name, id);
  }
  return true;
}

}  // namespace

bool ResourceFolder::readImages(const std::string& dir, ResourcePack::Entries* entries,
                                std::string* error) {
  std::vector<std::pair<std::string, std::string>> files;
  if (!listIds(dir, ".png", &files, error)) return false;
  static const char kPngSignature[] = "\x89PNG\r\n\x1a\n";
  ResourcePack::Entries found;
  std::map<std::string, std::string> sources;
  for (const auto& file : files) {
    std::string path = dir + "/" + file.first;
    std::string bytes;
    if (!FileIo::readWhole(path, &bytes, kMaxFileBytes)) {
      *error = "cannot read " + path;
      return false;
    }
    if (bytes.compare(0, 8, kPngSignature, 8) != 0) {
      *error = path + " is not a PNG image";
      return false;
    }
    const std::string name = ResourcePack::imageName(std::stoi(file.second));
    // Which of two files for one image would win depends on the folder's order: refuse.
    auto taken = sources.emplace(name, file.first);
    if (!taken.second) {
      *error = dir + ": " + taken.first->second + " and " + file.first + " are the same image";
      return false;
    }
    found[name] = std::move(bytes);
  }
  for (auto& item : found) (*entries)[item.first] = std::move(item.second);
  return true;
}

bool ResourceFolder::readConfigs(const std::string& dir, ResourcePack::Entries* entries,
                                 std::string* error) {
  std::vector<std::pair<std::string, std::string>> files;
  if (!listIds(dir, "", &files, error)) return false;
  ResourcePack::Entries found;
  for (const auto& file : files) {
    std::string path = dir + "/" + file.first;
    std::string bytes;
    if (!FileIo::readWhole(path, &bytes, kMaxFileBytes)) {
      *error = "cannot read " + path;
      return false;
    }
    found[ResourcePack::configName(std::stoi(file.second))] = std::move(bytes);
  }
  for (auto& item : found) (*entries)[item.first] = std::move(item.second);
  return true;
}

}  // namespace zid
