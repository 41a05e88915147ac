#include "platform/resources/ResourceFolder.h"

#include <dirent.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace zid {
namespace {

bool allDigits(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool readFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Names of |dir| that are "<digits><suffix>", as the digits.
bool listIds(const std::string& dir, const std::string& suffix, std::vector<std::string>* ids,
             std::string* error) {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(dir.c_str()), closedir);
  if (!folder) {
    *error = "cannot read the folder " + dir;
    return false;
  }
  while (dirent* entry = readdir(folder.get())) {
    std::string name = entry->d_name;
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    std::string id = name.substr(0, name.size() - suffix.size());
    if (allDigits(id)) ids->push_back(id);
  }
  return true;
}

}  // namespace

bool ResourceFolder::readImages(const std::string& dir, ResourcePack::Entries* entries,
                                std::string* error) {
  std::vector<std::string> ids;
  if (!listIds(dir, ".png", &ids, error)) return false;
  static const char kPngSignature[] = "\x89PNG\r\n\x1a\n";
  ResourcePack::Entries found;
  for (const std::string& id : ids) {
    std::string path = dir + "/" + id + ".png";
    std::string bytes;
    if (!readFile(path, &bytes)) {
      *error = "cannot read " + path;
      return false;
    }
    if (bytes.compare(0, 8, kPngSignature, 8) != 0) {
      *error = path + " is not a PNG image";
      return false;
    }
    found[ResourcePack::imageName(std::stoi(id))] = std::move(bytes);
  }
  for (auto& item : found) (*entries)[item.first] = std::move(item.second);
  return true;
}

bool ResourceFolder::readConfigs(const std::string& dir, ResourcePack::Entries* entries,
                                 std::string* error) {
  std::vector<std::string> ids;
  if (!listIds(dir, "", &ids, error)) return false;
  ResourcePack::Entries found;
  for (const std::string& id : ids) {
    std::string path = dir + "/" + id;
    std::string bytes;
    if (!readFile(path, &bytes)) {
      *error = "cannot read " + path;
      return false;
    }
    found[ResourcePack::configName(std::stoi(id))] = std::move(bytes);
  }
  for (auto& item : found) (*entries)[item.first] = std::move(item.second);
  return true;
}

}  // namespace zid
