#include "net/unzip/ExtractionPlan.h"

#include <algorithm>
#include <utility>

#include "net/unzip/EntryName.h"
#include "net/unzip/UnzipToFolder.h"

namespace zid {
namespace {

// Records a plan makes room for at once (about 3 MiB of items): a directory that claims more
// must show them first.
const int kReservedItems = 1 << 16;

// FNV-1a, 64 bits: the hash of a path, fed one byte at a time so that each level's prefix has
// its hash on the way.
const uint64_t kHashStart = 14695981039346656037u;
uint64_t hashByte(uint64_t hash, unsigned char byte) { return (hash ^ byte) * 1099511628211u; }

uint64_t hashOf(const std::string& text, size_t length) {
  uint64_t hash = kHashStart;
  for (size_t i = 0; i < length; ++i) hash = hashByte(hash, static_cast<unsigned char>(text[i]));
  return hash;
}

// The folder part of a cleaned name: up to its last slash.
size_t folderLength(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? 0 : slash;
}

// |name| with empty and "." levels dropped: the path the item ends up at, as
// DestinationFolder walks it.
std::string pathOf(const std::string& name) {
  std::string path;
  size_t from = 0;
  while (from <= name.size()) {
    size_t slash = name.find('/', from);
    if (slash == std::string::npos) slash = name.size();
    const std::string level = name.substr(from, slash - from);
    from = slash + 1;
    if (level.empty() || level == ".") continue;
    if (!path.empty()) path += '/';
    path += level;
  }
  return path;
}

}  // namespace

void ExtractionPlan::build(unzFile zip, int count, const std::vector<bool>& overlapping) {
  items_.clear();
  endsEarly_ = false;
  ordered_ = false;
  std::vector<std::pair<uint64_t, bool>> paths;
  // Room for every record at once: grown step by step, the vectors of a large archive would
  // hold the old copy and the new one together each time. The count comes from the archive,
  // so only up to a bound; past it they grow.
  const size_t room = static_cast<size_t>(std::min(std::max(count, 0), kReservedItems));
  items_.reserve(room);
  paths.reserve(room);
  std::unordered_set<std::string> parents;
  ZipEntry entry;
  std::string name;
  for (int index = 0; index < count; ++index) {
    const int moved = index == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip);
    Item item = {};
    if (moved != UNZ_OK || !entry.read(zip) || unzGetFilePos64(zip, &item.position) != UNZ_OK) {
      endsEarly_ = true;
      break;
    }
    item.code = decide(entry, index, overlapping, &name);
    item.directory = entry.isDirectory();
    item.weight = entry.uncompressedSize();
    item.folder = hashOf(name, folderLength(name));
    items_.push_back(item);
    if (item.code != kPending) continue;
    const std::string path = pathOf(name);
    paths.emplace_back(hashOf(path, path.size()), !item.directory);
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) parents.insert(path.substr(0, slash));
  }
  findOrderedPaths(&paths, parents);
}

void ExtractionPlan::findOrderedPaths(std::vector<std::pair<uint64_t, bool>>* paths,
                                      const std::unordered_set<std::string>& parents) {
  std::sort(paths->begin(), paths->end());
  std::vector<uint64_t> files;
  for (size_t i = 0; i < paths->size(); ++i) {
    if (i > 0 && (*paths)[i].first == (*paths)[i - 1].first) {
      ordered_ = true;
      return;
    }
    if ((*paths)[i].second) files.push_back((*paths)[i].first);
  }
  // A file is a folder level of another item when its path is the folder holding that item,
  // or a level above it.
  for (const std::string& parent : parents) {
    uint64_t hash = kHashStart;
    for (size_t i = 0; i <= parent.size(); ++i) {
      if (i == parent.size() || parent[i] == '/') {
        if (std::binary_search(files.begin(), files.end(), hash)) {
          ordered_ = true;
          return;
        }
      }
      if (i < parent.size()) hash = hashByte(hash, static_cast<unsigned char>(parent[i]));
    }
  }
}

int ExtractionPlan::decide(const ZipEntry& entry, int index, const std::vector<bool>& overlapping,
                           std::string* name) {
  if (!nameOf(entry, name)) return kUnzipCannotCreate;
  if (static_cast<size_t>(index) < overlapping.size() && overlapping[index]) {
    return kUnzipOverlappingData;
  }
  return kPending;
}

bool ExtractionPlan::nameOf(const ZipEntry& entry, std::string* name) {
  return EntryName::clean(EntryName::toUtf8(entry.name(), entry.hasUtf8Name()), name);
}

std::vector<size_t> ExtractionPlan::order(bool inArchiveOrder) const {
  std::vector<size_t> order;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].code == kPending) order.push_back(i);
  }
  if (inArchiveOrder) return order;
  std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
    const uint64_t first = items_[a].weight >= kLargeItem ? items_[a].weight : 0;
    const uint64_t second = items_[b].weight >= kLargeItem ? items_[b].weight : 0;
    return first > second;
  });
  return order;
}

}  // namespace zid
