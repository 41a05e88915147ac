#include "platform/fonts/FallbackFont.h"

#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/fs/FileIo.h"
#include "platform/resources/ResourcePack.h"

namespace zid {
namespace {

// Fontconfig and FreeType open fonts by path, and whenever they need them: the font lives in
// a memory file kept open for the life of the process, named through /proc (no temporary file
// to clean up, and close-on-exec, so the game started later does not inherit it).
bool addFromPack() {
  std::string font;
  if (!ResourcePack::self().find(ResourcePack::kFallbackFontName, &font) || font.empty()) {
    return false;
  }
  const int fd = memfd_create("zid-fallback-font", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (!FileIo::writeAll(fd, font.data(), font.size())) {
    close(fd);
    return false;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()))) {
    close(fd);
    return false;
  }
  return true;
}

}  // namespace

bool FallbackFont::install() {
  static std::once_flag once;
  static bool added = false;
  std::call_once(once, [] { added = addFromPack(); });
  return added;
}

}  // namespace zid
