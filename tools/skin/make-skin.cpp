// zid-skin FOLDER
// Build step: draws the downloader's default skin, both the manual and the automatic design,
// into FOLDER/IMAGE/<id>.png for zid-pack. Any failure, a character missing from the fonts
// included, gives one line on standard error and exit status 1.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/skin/SkinParts.h"

namespace {

bool makeFolder(const std::string& path) {
  return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zid-skin FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  if (!makeFolder(folder) || !makeFolder(folder + "/IMAGE")) {
    std::fprintf(stderr, "zid-skin: cannot make %s/IMAGE: %s\n", folder.c_str(),
                 std::strerror(errno));
    return 1;
  }
  zid::skin::Painter painter(folder);
  zid::skin::drawButtons(painter);
  zid::skin::drawManualSkin(painter);
  zid::skin::drawAutomaticSkin(painter);
  if (painter.failed()) {
    std::fprintf(stderr, "zid-skin: %s\n", painter.error().c_str());
    return 1;
  }
  return 0;
}
