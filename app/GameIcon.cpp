/*
 * Makes the game's icon files. install tries the manual background first and falls back to the
 * automatic title picture. The chosen PNG is decoded from memory through readPng, drawn into each
 * square size by drawIcon, encoded back to PNG through appendPng, and written to the hicolor path
 * that path builds. installed only checks that every size's file exists.
 */
#include "app/GameIcon.h"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/design/DesignPictures.h"
#include "platform/fs/Directories.h"
#include "platform/fs/FileIo.h"
#include "platform/resources/ResourcePack.h"

namespace zid {
namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// The part of the background the icon shows: its top, this many hundredths of the height.
constexpr int kArtworkPercent = 80;

// A cursor over PNG bytes held in memory. bytes is not owned and must outlive the decode; at
// counts the bytes already handed to cairo.
struct Reader {
  const std::string* bytes;
  size_t at;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
  Reader* reader = static_cast<Reader*>(closure);
  // at never passes the size, so the subtraction cannot wrap. A request beyond the end fails the
  // decode instead of reading past the string.
  if (reader->bytes->size() - reader->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes->data() + reader->at, length);
  reader->at += length;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Null when cairo cannot read the bytes as a PNG, so that install can go on to the other picture.
Surface decode(const std::string& bytes) {
  Reader reader{&bytes, 0};
  Surface picture(cairo_image_surface_create_from_png_stream(readPng, &reader),
                  cairo_surface_destroy);
  if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) {
    return Surface(nullptr, cairo_surface_destroy);
  }
  return picture;
}

// |picture| scaled into a |size| square: cut to a square from its top centre (|cover|), or
// whole and centred.
std::string drawIcon(cairo_surface_t* picture, int size, bool cover) {
  const double width = cairo_image_surface_get_width(picture);
  const double height = cairo_image_surface_get_height(picture);
  Surface icon(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size), cairo_surface_destroy);
  cairo_t* cr = cairo_create(icon.get());
  double scale = 0;
  double x = 0;
  double y = 0;
  if (cover) {
    // For example, a 1000x600 background: 80% of the height is 480, so the side is 480 and the
    // scale is size/480. x moves the picture left by (1000-480)/2 scaled pixels to centre the
    // square, and y stays 0 so the cut starts at the top.
    const double side = std::min(width, height * kArtworkPercent / 100);
    scale = size / side;
    x = -(width - side) / 2 * scale;
  } else {
    // For example, a 400x100 title at size 128: the scale is 0.32, so it is drawn 128x32 and moved
    // down by (128-32)/2 = 48, leaving clear space above and below.
    scale = size / std::max(width, height);
    x = (size - width * scale) / 2;
    y = (size - height * scale) / 2;
  }
  cairo_translate(cr, x, y);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string png;
  // An empty result is how install learns that drawing failed.
  if (cairo_surface_write_to_png_stream(icon.get(), appendPng, &png) != CAIRO_STATUS_SUCCESS) {
    png.clear();
  }
  return png;
}

}  // namespace

std::string GameIcon::name(const std::string& folderName) { return "zid-" + folderName; }

std::string GameIcon::path(const std::string& dataHome, const std::string& name, int size) {
  const std::string side = std::to_string(size);
  return dataHome + "/icons/hicolor/" + side + "x" + side + "/apps/" + name + ".png";
}

bool GameIcon::installed(const std::string& dataHome, const std::string& name) {
  for (int size : kSizes) {
    // Stops at the first missing size, so one absent file makes the whole icon count as not
    // installed.
    if (access(path(dataHome, name, size).c_str(), F_OK) != 0) return false;
  }
  return true;
}

bool GameIcon::install(const ResourcePack& pack, const std::string& dataHome,
                       const std::string& name, std::string* error) {
  std::string bytes;
  Surface picture(nullptr, cairo_surface_destroy);
  // Only the manual background is cut to a square; when the title picture is used, it is shown
  // whole.
  bool cover = true;
  if (pack.image(design::kManualBackground, &bytes)) picture = decode(bytes);
  if (!picture && pack.image(design::kAutoTitle, &bytes)) {
    picture = decode(bytes);
    cover = false;
  }
  if (!picture) {
    *error = "no picture to make the game's icon from";
    return false;
  }
  for (int size : kSizes) {
    const std::string file = path(dataHome, name, size);
    const std::string png = drawIcon(picture.get(), size, cover);
    if (png.empty()) {
      *error = "cannot draw the game's icon";
      return false;
    }
    // The folder is the file's path up to its last "/", which path always puts before the file
    // name.
    if (!Directories::create(file.substr(0, file.rfind('/'))) ||
        !FileIo::replaceWhole(file, png, 0644, error)) {
      // A message set by replaceWhole is kept; an error still empty here means the folder could
      // not be made.
      if (error->empty()) *error = "cannot create the folder of " + file;
      return false;
    }
  }
  return true;
}

}  // namespace zid
