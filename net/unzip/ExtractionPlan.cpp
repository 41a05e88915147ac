#include "net/unzip/ExtractionPlan.h"

#include <algorithm>
#include <utility>

#include "net/unzip/EntryName.h"
#include "net/unzip/UnzipToFolder.h"

namespace zid {
namespace {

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
  ZipEntry entry;
  for (int index = 0; index < count; ++index) {
    const int moved = index == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip);
    Item item = {};
    if (moved != UNZ_OK || !entry.read(zip) || unzGetFilePos64(zip, &item.position) != UNZ_OK) {
      endsEarly_ = true;
      return;
    }
    item.code = decide(entry, index, overlapping, &item.name);
    item.directory = entry.isDirectory();
    item.weight = entry.uncompressedSize();
    items_.push_back(std::move(item));
  }
}

int ExtractionPlan::decide(const ZipEntry& entry, int index, const std::vector<bool>& overlapping,
                           std::string* name) {
  if (!EntryName::clean(EntryName::toUtf8(entry.name(), entry.hasUtf8Name()), name)) {
    return kUnzipCannotCreate;
  }
  if (static_cast<size_t>(index) < overlapping.size() && overlapping[index]) {
    return kUnzipOverlappingData;
  }
  return kPending;
}

bool ExtractionPlan::ordered() const {
  // Each path with whether some item of it is a file.
  std::vector<std::pair<std::string, bool>> paths;
  for (const Item& item : items_) {
    if (item.code == kPending) paths.emplace_back(pathOf(item.name), !item.directory);
  }
  std::sort(paths.begin(), paths.end());
  for (size_t i = 0; i + 1 < paths.size(); ++i) {
    if (paths[i].first == paths[i + 1].first) return true;
    if (!paths[i].second) continue;
    // Paths below this one sort right after it, past those that merely share its start.
    const std::string below = paths[i].first + '/';
    auto next = std::lower_bound(paths.begin() + i + 1, paths.end(),
                                 std::make_pair(below, false));
    if (next != paths.end() && next->first.compare(0, below.size(), below) == 0) return true;
  }
  return false;
}

std::vector<size_t> ExtractionPlan::order() const {
  std::vector<size_t> order;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].code == kPending) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
    const uint64_t first = items_[a].weight >= kLargeItem ? items_[a].weight : 0;
    const uint64_t second = items_[b].weight >= kLargeItem ? items_[b].weight : 0;
    return first > second;
  });
  return order;
}

}  // namespace zid
