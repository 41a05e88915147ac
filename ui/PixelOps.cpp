/*
 * In-place pixel edits on Cairo ARGB32 image surfaces: mirroring or flipping the frames of a
 * picture strip, and overwriting the alpha byte inside a context's clip box. Each edit flushes
 * Cairo's pending drawing before touching the raw buffer and marks the changed area dirty
 * afterwards, so Cairo does not keep using stale cached pixels. Rows are found through the surface
 * stride rather than width times four, since Cairo may pad each row.
 */
#include "ui/PixelOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace zid {
namespace {

// Four-byte pixels are assumed; y is widened to size_t before multiplying by the stride so the
// byte offset cannot overflow int on tall surfaces.
uint32_t* rowOf(cairo_surface_t* image, int y) {
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(image) +
                                     static_cast<size_t>(y) *
                                         cairo_image_surface_get_stride(image));
}

}  // namespace

void MirrorFrameColumns(cairo_surface_t* image, int frameWidth, uint32_t cols) {
  // A frame one pixel wide is its own mirror image, so there is nothing to do.
  if (frameWidth <= 1) return;
  cairo_surface_flush(image);
  const int height = cairo_image_surface_get_height(image);
  for (int y = 0; y < height; ++y) {
    uint32_t* row = rowOf(image, y);
    for (uint32_t c = 0; c < cols; ++c) {
      // Each frame is reversed on its own, so frames keep their order: with frameWidth 3 and cols
      // 2, pixels 0..2 and 3..5 are reversed separately. cols * frameWidth must not exceed the row
      // width.
      std::reverse(row + c * frameWidth, row + (c + 1) * frameWidth);
    }
  }
  cairo_surface_mark_dirty(image);
}

void FlipFrameRows(cairo_surface_t* image, int frameHeight, uint32_t rows) {
  if (frameHeight <= 1) return;
  cairo_surface_flush(image);
  // Only the pixel bytes of a row are swapped, never the stride padding.
  const size_t bytes = static_cast<size_t>(cairo_image_surface_get_width(image)) * 4;
  std::vector<uint8_t> line(bytes);
  for (uint32_t r = 0; r < rows; ++r) {
    const int base = static_cast<int>(r) * frameHeight;
    // With frameHeight 5 at base 0, rows 0 and 4 and rows 1 and 3 swap, and the middle row 2 stays
    // put.
    for (int y = 0; y < frameHeight / 2; ++y) {
      uint32_t* a = rowOf(image, base + y);
      uint32_t* b = rowOf(image, base + frameHeight - 1 - y);
      std::memcpy(line.data(), a, bytes);
      std::memcpy(a, b, bytes);
      std::memcpy(b, line.data(), bytes);
    }
  }
  cairo_surface_mark_dirty(image);
}

void ClipBoxPixels(cairo_t* cr, int* left, int* top, int* right, int* bottom) {
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  // The clip extents are in user space; converting both corners to device space makes them usable
  // as pixel indices.
  cairo_user_to_device(cr, &x1, &y1);
  cairo_user_to_device(cr, &x2, &y2);
  cairo_surface_t* target = cairo_get_target(cr);
  *left = std::max(0, static_cast<int>(std::floor(std::min(x1, x2))));
  *top = std::max(0, static_cast<int>(std::floor(std::min(y1, y2))));
  *right = std::min(cairo_image_surface_get_width(target),
                    static_cast<int>(std::ceil(std::max(x1, x2))));
  *bottom = std::min(cairo_image_surface_get_height(target),
                     static_cast<int>(std::ceil(std::max(y1, y2))));
}

void SetClipBoxAlpha(cairo_t* cr, uint8_t alpha) {
  cairo_surface_t* target = cairo_get_target(cr);
  // Only image surfaces expose a pixel buffer; other targets are left untouched.
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return;
  int left, top, right, bottom;
  ClipBoxPixels(cr, &left, &top, &right, &bottom);
  // An empty clip, or one wholly outside the surface, changes nothing.
  if (left >= right || top >= bottom) return;
  cairo_surface_flush(target);
  const uint32_t a = static_cast<uint32_t>(alpha) << 24;
  for (int y = top; y < bottom; ++y) {
    uint32_t* row = rowOf(target, y);
    for (int x = left; x < right; ++x) row[x] = (row[x] & 0x00FFFFFFu) | a;
  }
  // Only the edited box is marked dirty, not the whole surface.
  cairo_surface_mark_dirty_rectangle(target, left, top, right - left, bottom - top);
}

}  // namespace zid
