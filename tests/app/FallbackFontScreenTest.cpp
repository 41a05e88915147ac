// The message box on a display whose desktop has no Chinese font: what reaches the screen is
// the box drawn with the carried font, characters and not boxes.
#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/app/FontProbeRun.h"
#include "tests/app/X11Probe.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

namespace zid {
namespace {

const std::string kCaption = "\xE9\x94\x99\xE8\xAF\xAF";  // 错误

// Pixels of |shot| that differ from the PNG at |path| (opaque, same size); all of them when
// the picture cannot be read or its size differs.
int mismatchedPixels(const test::ScreenArea& shot, const std::string& path) {
  cairo_surface_t* drawn = cairo_image_surface_create_from_png(path.c_str());
  const int w = cairo_image_surface_get_width(drawn), h = cairo_image_surface_get_height(drawn);
  int mismatched = shot.area.width() * shot.area.height();
  if (cairo_surface_status(drawn) == CAIRO_STATUS_SUCCESS && shot.ok() && w == shot.area.width() &&
      h == shot.area.height()) {
    mismatched = 0;
    for (int y = 0; y < h; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(
          cairo_image_surface_get_data(drawn) + y * cairo_image_surface_get_stride(drawn));
      for (int x = 0; x < w; ++x) {
        mismatched += (row[x] & 0xFFFFFF) != shot.at(shot.area.left + x, shot.area.top + y);
      }
    }
  }
  cairo_surface_destroy(drawn);
  return mismatched;
}

TEST(FallbackFontOnScreen, TheErrorBoxShowsItsChineseWithoutAnInstalledChineseFont) {
  test::TempDir dir;
  const std::string latin = test::writeFontConfig(dir, "latin", {test::kLatinFonts});
  const std::string text = "\xE4\xB8\x8B\xE8\xBD\xBD\xE5\xA4\xB1\xE8\xB4\xA5[-3]";  // 下载失败[-3]
  test::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.start());

  test::ChildProcess box;
  test::ChildProcess::Options options;
  options.env = {xvfb.env(), "FONTCONFIG_FILE=" + latin};
  ASSERT_TRUE(box.start({test::kFontProbe, kCaption, text, dir / "drawn.png", "--show"}, options));
  test::WindowPlace place;
  ASSERT_TRUE(xvfb.waitUntil(
      [&](xcb_connection_t* c, xcb_window_t root) {
        return test::X11Probe::findWindow(c, root, kCaption, &place);
      },
      10000))
      << box.err();
  EXPECT_TRUE(box.waitForOutput("unknown 0\n", 1000)) << box.out();

  // The box may be mapped a moment before its first frame: look a few times.
  test::X11Probe screen(xvfb.display());
  const Rect area = {place.x, place.y, place.x + place.width, place.y + place.height};
  int mismatched = -1;
  for (int i = 0; i < 20 && mismatched != 0; ++i) {
    mismatched = mismatchedPixels(screen.grab(area), dir / "drawn.png");
  }
  EXPECT_EQ(mismatched, 0) << "the screen shows another box than the one drawn offscreen";
  // And that box is not the one of boxes the program drew before it carried a font.
  test::FontProbeRun bare =
      test::runFontProbe(test::kBareFontProbe, latin, kCaption, text, dir / "boxes.png");
  EXPECT_GT(bare.unknown, 0);
  EXPECT_NE(mismatchedPixels(screen.grab(area), dir / "boxes.png"), 0);

  ASSERT_TRUE(screen.sendDeleteWindow(place.id));
  EXPECT_EQ(box.waitForExit(10000), 0);
}

}  // namespace
}  // namespace zid
