// zid-skin FOLDER
// Build step: draws the downloader's default skin, both the manual and the automatic design,
// into FOLDER/IMAGE/<id>.png for zid-pack, each at the size of the designs' picture table
// (app/design/DesignPictures.h). Any failure, a character missing from the fonts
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

// Why a picture of the designs' table was not drawn at the size the table gives, or "".
std::string sizeFault(const std::string& folder) {
  for (const zid::design::PictureUse& use : zid::design::kPictures) {
    const std::string path = folder + "/IMAGE/" + std::to_string(use.id) + ".png";
    cairo_surface_t* drawn = cairo_image_surface_create_from_png(path.c_str());
    const bool read = cairo_surface_status(drawn) == CAIRO_STATUS_SUCCESS;
    const int width = cairo_image_surface_get_width(drawn);
    const int height = cairo_image_surface_get_height(drawn);
    cairo_surface_destroy(drawn);
    if (!read) return "cannot read back " + path;
    if (width != use.width() || height != use.height()) {
      return path + " is " + std::to_string(width) + "x" + std::to_string(height) + ", the " +
             use.role + " must be " + std::to_string(use.width()) + "x" +
             std::to_string(use.height());
    }
  }
  return "";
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
  const std::string fault = painter.failed() ? painter.error() : sizeFault(folder);
  if (!fault.empty()) {
    std::fprintf(stderr, "zid-skin: %s\n", fault.c_str());
    return 1;
  }
  return 0;
}
