#include <gtest/gtest.h>

#include <vector>

#include "platform/x11/AlphaShape.h"

namespace zid {
namespace {

// A frame drawn from rows of characters: '#' opaque, '+' alpha 128, '-' alpha 127,
// '.' alpha 1, ' ' alpha 0.
struct Picture {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  PixelBuffer buffer() const {
    return {reinterpret_cast<const uint8_t*>(pixels.data()), width, height, width * 4};
  }
};

Picture picture(const std::vector<std::string>& rows) {
  Picture p;
  p.width = static_cast<int>(rows[0].size());
  p.height = static_cast<int>(rows.size());
  for (const std::string& row : rows) {
    for (char c : row) {
      uint32_t alpha = c == '#' ? 255 : c == '+' ? 128 : c == '-' ? 127 : c == '.' ? 1 : 0;
      p.pixels.push_back(alpha << 24);
    }
  }
  return p;
}

TEST(X11Shape, RowsWithEqualRunsMergeIntoRectangles) {
  Picture p = picture({
      "  ####  ",
      "  ####  ",
      " ++--## ",
      "########",
      "########",
  });
  AlphaShape shape(128);
  shape.reset(p.width, p.height);
  EXPECT_TRUE(shape.update(p.buffer(), 0, p.height));
  std::vector<Rect> expected = {{2, 0, 6, 2}, {1, 2, 3, 3}, {5, 2, 7, 3}, {0, 3, 8, 5}};
  EXPECT_EQ(shape.rectangles(), expected);
  // The same pixels again change nothing.
  EXPECT_FALSE(shape.update(p.buffer(), 0, p.height));
}

TEST(X11Shape, ThresholdOneKeepsEveryPixelThatShowsAnything) {
  Picture p = picture({". - + #  "});
  AlphaShape input(1);
  input.reset(p.width, p.height);
  input.update(p.buffer(), 0, 1);
  std::vector<Rect> separate = {{0, 0, 1, 1}, {2, 0, 3, 1}, {4, 0, 5, 1}, {6, 0, 7, 1}};
  EXPECT_EQ(input.rectangles(), separate);
}

TEST(X11Shape, PartialUpdatesRescanOnlyTheirRowsAndSmallFramesCountAsTransparent) {
  Picture full = picture({"####", "####", "####"});
  AlphaShape shape(128);
  shape.reset(5, 4);  // the window is larger than the frame
  shape.update(full.buffer(), 0, 4);
  EXPECT_EQ(shape.rectangles(), (std::vector<Rect>{{0, 0, 4, 3}}));
  // Row 1 turns transparent, but only row 0 is rescanned: the shape keeps row 1.
  Picture holed = picture({"####", "    ", "####"});
  EXPECT_FALSE(shape.update(holed.buffer(), 0, 1));
  EXPECT_TRUE(shape.update(holed.buffer(), 1, 2));
  EXPECT_EQ(shape.rectangles(), (std::vector<Rect>{{0, 0, 4, 1}, {0, 2, 4, 3}}));
  shape.resize(5, 4);  // same size: kept
  EXPECT_EQ(shape.rectangles().size(), 2u);
  shape.resize(6, 4);  // new size: nothing shows until the next present
  EXPECT_TRUE(shape.rectangles().empty());
}

}  // namespace
}  // namespace zid
