/*
 * Keeps, for each row, the [left, right) spans of pixels whose alpha reaches the threshold.
 * reset() sizes the table, update() rescans a band of rows and reports whether anything changed,
 * and rectangles() merges runs of identical rows into rectangles.
 */
#include "platform/x11/AlphaShape.h"

#include <algorithm>

namespace zid {

void AlphaShape::reset(int width, int height) {
  width_ = std::max(width, 0);
  rows_.assign(static_cast<size_t>(std::max(height, 0)), Runs());
}

bool AlphaShape::update(const PixelBuffer& frame, int top, int bottom) {
  bool changed = false;
  top = std::max(top, 0);
  bottom = std::min(bottom, static_cast<int>(rows_.size()));
  // Columns past the frame's width are never scanned, so they count as transparent.
  int columns = std::min(width_, frame.width);
  Runs runs;
  for (int y = top; y < bottom; ++y) {
    runs.clear();
    // Rows below the frame keep an empty run list.
    if (y < frame.height) {
      // ARGB32 in memory is B, G, R, A: alpha is byte 3 of each pixel.
      const uint8_t* row = frame.data + static_cast<size_t>(y) * frame.stride;
      int start = -1;
      for (int x = 0; x < columns; ++x) {
        bool in = row[x * 4 + 3] >= threshold_;
        if (in && start < 0) start = x;
        if (!in && start >= 0) {
          runs.emplace_back(start, x);
          start = -1;
        }
      }
      // A span still open at the edge is closed at the last scanned column.
      if (start >= 0) runs.emplace_back(start, columns);
    }
    if (runs != rows_[y]) {
      rows_[y] = runs;
      changed = true;
    }
  }
  return changed;
}

std::vector<Rect> AlphaShape::rectangles() const {
  std::vector<Rect> out;
  int height = static_cast<int>(rows_.size());
  for (int y = 0; y < height;) {
    int end = y + 1;
    while (end < height && rows_[end] == rows_[y]) ++end;
    for (const auto& run : rows_[y]) out.push_back({run.first, y, run.second, end});
    y = end;
  }
  return out;
}

}  // namespace zid
