#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zid {

class ResourcePack;

// Releases a Cairo surface: the one way the toolkit owns pixels.
struct SurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

// Names a picture: nothing, an integer resource id, or a file path. Widgets take one of these
// where the original toolkit took a "name or MAKEINTRESOURCE id".
class ImageName {
 public:
  ImageName() = default;
  ImageName(int id) : kind_(Kind::kId), id_(id) {}  // NOLINT: ids read best unadorned
  ImageName(const char* path) : kind_(path ? Kind::kPath : Kind::kNone) {  // NOLINT
    if (path) path_ = path;
  }
  ImageName(const std::string& path) : kind_(Kind::kPath), path_(path) {}  // NOLINT

  bool isNone() const { return kind_ == Kind::kNone; }
  bool isId() const { return kind_ == Kind::kId; }
  int id() const { return id_; }
  const std::string& path() const { return path_; }

 private:
  enum class Kind { kNone, kId, kPath };
  Kind kind_ = Kind::kNone;
  int id_ = 0;
  std::string path_;
};

// Decodes a picture into a premultiplied Cairo ARGB32 surface (bytes B, G, R, A in memory).
//
// With a |resourceType| the name must be an id below 0x10000; the picture is the entry of that
// type in |module| (null: the running program's own pack): "IMAGE" ids are "IMAGE/<id>.png",
// any other type "<type>/<id>". Without a type the name is a file path.
//
// Pixels with alpha below 255 are premultiplied (truncating) and set *hasAlpha to 1; then a
// pixel whose value 0xAARRGGBB equals |colorKey| becomes 0 and sets *hasAlpha to 1 (a key of 0
// changes nothing). The caller presets *hasAlpha (normally to 0); a failure leaves it, and
// *width and *height, untouched and returns null.
SurfacePtr LoadImageSurface(const ImageName& name, int* width, int* height, int* hasAlpha,
                            uint32_t colorKey, const char* resourceType,
                            const ResourcePack* module);

// The same conversion from bytes already in memory (an encoded PNG, BMP, JPEG, ...).
SurfacePtr DecodeImageSurface(const std::string& encoded, int* width, int* height, int* hasAlpha,
                              uint32_t colorKey);

}  // namespace zid
