/*
 * Turns encoded pictures from a resource pack or a file into premultiplied ARGB32 cairo surfaces.
 * LoadImageSurface gathers the bytes and DecodeImageSurface decodes them with stb_image and
 * repacks each pixel. Width and height are written only on success, and hasAlpha is only ever set
 * to 1, never cleared.
 */
#include "ui/ImageSurface.h"

#include <climits>
#include <cstring>

#include "platform/fs/FileIo.h"
#include "platform/resources/ResourcePack.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb_image.h>

namespace zid {
namespace {

bool findResource(int id, const char* type, const ResourcePack* module, std::string* bytes) {
  // A null module means the program's own pack; IMAGE ids go through image(), other types are
  // looked up by the name "TYPE/id".
  const ResourcePack& pack = module ? *module : ResourcePack::self();
  if (std::strcmp(type, "IMAGE") == 0) return pack.image(id, bytes);
  return pack.find(std::string(type) + "/" + std::to_string(id), bytes);
}

}  // namespace

SurfacePtr DecodeImageSurface(const std::string& encoded, int* width, int* height, int* hasAlpha,
                              uint32_t colorKey) {
  // stb_image takes the length as an int, so larger input is refused.
  if (encoded.empty() || encoded.size() > INT_MAX) return nullptr;
  int w = 0, h = 0, channels = 0;
  stbi_uc* rgba = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(encoded.data()),
                                        static_cast<int>(encoded.size()), &w, &h, &channels, 4);
  if (!rgba) return nullptr;
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    stbi_image_free(rgba);
    return nullptr;
  }
  // Direct writes to the pixel data need this flush first and the mark_dirty call after them.
  cairo_surface_flush(surface.get());
  unsigned char* rows = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  int anyAlpha = 0;
  const stbi_uc* src = rgba;
  for (int y = 0; y < h; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(rows + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x, src += 4) {
      uint32_t r = src[0], g = src[1], b = src[2], a = src[3];
      // Cairo wants premultiplied colour: r=200 with a=128 becomes 200*128/255 = 100.
      if (a < 255) {
        r = r * a / 255;
        g = g * a / 255;
        b = b * a / 255;
        anyAlpha = 1;
      }
      uint32_t pixel = a << 24 | r << 16 | g << 8 | b;
      // The key is compared with the finished ARGB value, alpha included, so an opaque key needs
      // alpha 0xFF.
      if (pixel == colorKey) {
        pixel = 0;
        anyAlpha = 1;
      }
      row[x] = pixel;
    }
  }
  stbi_image_free(rgba);
  cairo_surface_mark_dirty(surface.get());
  *width = w;
  *height = h;
  if (anyAlpha) *hasAlpha = 1;
  return surface;
}

SurfacePtr LoadImageSurface(const ImageName& name, int* width, int* height, int* hasAlpha,
                            uint32_t colorKey, const char* resourceType,
                            const ResourcePack* module) {
  if (name.isNone()) return nullptr;
  std::string bytes;
  if (resourceType) {
    // Resource ids must lie in 0 to 0xFFFF, and a path name is refused here.
    if (!name.isId() || name.id() < 0 || name.id() >= 0x10000) return nullptr;
    if (!findResource(name.id(), resourceType, module, &bytes)) return nullptr;
  } else {
    // The decoder takes the length as an int.
    if (name.isId() || !FileIo::readWhole(name.path(), &bytes, INT_MAX)) return nullptr;
  }
  return DecodeImageSurface(bytes, width, height, hasAlpha, colorKey);
}

}  // namespace zid
