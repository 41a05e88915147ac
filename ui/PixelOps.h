#pragma once

#include <cairo.h>

#include <cstdint>

namespace zid {

// In-place pixel work on Cairo ARGB32 image surfaces, shared by the widgets.

// Mirrors each of |cols| frame columns (|frameWidth| wide) left-right inside itself.
void MirrorFrameColumns(cairo_surface_t* image, int frameWidth, uint32_t cols);
// Flips each of |rows| frame rows (|frameHeight| high) top-bottom inside itself.
void FlipFrameRows(cairo_surface_t* image, int frameHeight, uint32_t rows);

// Sets the alpha byte of every pixel in the current clip box of |cr| (its target must be an
// ARGB32 image surface) to |alpha|, colours untouched. What text drawn onto a layered window
// needs: glyph edges and the box around them become opaque.
void SetClipBoxAlpha(cairo_t* cr, uint8_t alpha);

// The current clip box of |cr| in whole device pixels, cut to the target's size.
void ClipBoxPixels(cairo_t* cr, int* left, int* top, int* right, int* bottom);

}  // namespace zid
