#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/window/NativeWindow.h"
#include "platform/window/Rect.h"

namespace zid {

// The part of a window's content whose alpha reaches a threshold, kept as runs per row so
// that a partial present only rescans its rows. Serves the SHAPE extension: the bounding
// shape without a compositor (alpha >= 128, so no black corners) and the input shape
// (alpha >= 1, so clicks on fully transparent pixels reach what lies below).
class AlphaShape {
 public:
  explicit AlphaShape(uint8_t threshold) : threshold_(threshold) {}

  // A window of |width| x |height| that shows nothing yet.
  void reset(int width, int height);
  // reset() when the size differs, else nothing.
  void resize(int width, int height) {
    if (width != width_ || height != static_cast<int>(rows_.size())) reset(width, height);
  }
  // Rescans rows [top, bottom) of |frame| (premultiplied ARGB32, top-left at the window's
  // origin; pixels it does not cover count as transparent). True when the shape changed.
  bool update(const PixelBuffer& frame, int top, int bottom);
  // The shape as rectangles: rows with equal runs merged, top to bottom, left to right.
  std::vector<Rect> rectangles() const;

 private:
  using Runs = std::vector<std::pair<int, int>>;  // [left, right) spans of one row

  uint8_t threshold_;
  int width_ = 0;
  std::vector<Runs> rows_;
};

}  // namespace zid
