#include "platform/resources/ResourcePack.h"

#include <unzip.h>

#include <memory>

#include "platform/text/TextCodec.h"

namespace zid {
namespace {

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

std::string ResourcePack::configName(int id) { return "CONFIG/" + std::to_string(id); }

std::string ResourcePack::imageName(int id) { return "IMAGE/" + std::to_string(id) + ".png"; }

std::string ResourcePack::configText(std::string bytes) {
  if (bytes.size() >= 2 && bytes[bytes.size() - 2] == '\r') bytes.resize(bytes.size() - 2);
  size_t nul = bytes.find('\0');
  if (nul != std::string::npos) bytes.resize(nul);
  return TextCodec::toUtf8(bytes);
}

bool ResourcePack::open(const std::string& path, std::string* error) {
  entries_.clear();
  std::unique_ptr<void, int (*)(unzFile)> zip(unzOpen64(path.c_str()), unzClose);
  if (!zip) return fail(error, "no resource pack in " + path);
  Entries read;
  for (int rc = unzGoToFirstFile(zip.get()); rc == UNZ_OK; rc = unzGoToNextFile(zip.get())) {
    char name[256];
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
      return fail(error, "damaged resource pack in " + path);
    }
    if (info.uncompressed_size > kMaxEntryBytes) {  // not one of ours
      return fail(error, std::string("resource too large: ") + name);
    }
    std::string bytes(static_cast<size_t>(info.uncompressed_size), '\0');
    if (unzOpenCurrentFile(zip.get()) != UNZ_OK) {
      return fail(error, std::string("unreadable resource: ") + name);
    }
    int got = bytes.empty()
                  ? 0
                  : unzReadCurrentFile(zip.get(), &bytes[0], static_cast<unsigned>(bytes.size()));
    // Closing checks the CRC once all bytes were read.
    int closed = unzCloseCurrentFile(zip.get());
    if (got != static_cast<int>(bytes.size()) || closed != UNZ_OK) {
      return fail(error, std::string("damaged resource: ") + name);
    }
    read[name] = std::move(bytes);
  }
  entries_ = std::move(read);
  return true;
}

const ResourcePack& ResourcePack::self() {
  static const ResourcePack pack = [] {
    ResourcePack p;
    p.open("/proc/self/exe");
    return p;
  }();
  return pack;
}

bool ResourcePack::find(const std::string& name, std::string* bytes) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  *bytes = it->second;
  return true;
}

}  // namespace zid
