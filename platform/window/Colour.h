#pragma once

#include <cairo.h>

#include <cstdint>

namespace zid {

// Colours given to the widget toolkit (label and text field colours) and drawn by the
// message box are 0xRRGGBB, the top byte unused: the order of the pictures' own pixels
// (0xAARRGGBB, the colour key compares with those) and of what screenshots read back.
inline void setColour(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
}

}  // namespace zid
