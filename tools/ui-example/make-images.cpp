// zid-ui-example-images FOLDER
// Build step: draws the example window's pictures into FOLDER/IMAGE/<id>.png (and an empty
// FOLDER/CONFIG) for zid-pack.
#include <cairo.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tools/skin/SkinKit.h"
#include "tools/ui-example/ExampleImages.h"

namespace {

using namespace zid::example;
using zid::skin::roundedRect;
using zid::skin::setColour;

// Destroys s whether or not the write succeeded, and reports a failure with one line.
bool save(cairo_surface_t* s, const std::string& folder, int id) {
  const std::string path = folder + "/IMAGE/" + std::to_string(id) + ".png";
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  if (!ok) std::fprintf(stderr, "zid-ui-example-images: cannot write %s\n", path.c_str());
  return ok;
}

// Draws |frames| frames side by side, each by |frame|(cr, index) in a w x h cell.
template <typename F>
cairo_surface_t* strip(int frames, int w, int h, F frame) {
  // The new ARGB surface starts transparent. Save, translate and restore give each frame its own
  // origin at its cell's corner and keep its settings from reaching the next frame; frame 2 of the
  // start strip, for example, begins at x = 220.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frames * w, h);
  cairo_t* cr = cairo_create(s);
  for (int i = 0; i < frames; ++i) {
    cairo_save(cr);
    cairo_translate(cr, i * w, 0);
    frame(cr, i);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  return s;
}

// Paints the border colour everywhere, then covers it with rgb inset by 1 pixel. When rgb equals
// border, the picture is one solid colour.
cairo_surface_t* flat(int w, int h, unsigned rgb, unsigned border) {
  return strip(1, w, h, [&](cairo_t* cr, int) {
    setColour(cr, border);
    cairo_paint(cr);
    setColour(cr, rgb);
    cairo_rectangle(cr, 1, 1, w - 2, h - 2);
    cairo_fill(cr);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zid-ui-example-images FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  // The results are ignored: a folder that cannot be made shows up as a failed save.
  mkdir(folder.c_str(), 0755);
  mkdir((folder + "/IMAGE").c_str(), 0755);
  mkdir((folder + "/CONFIG").c_str(), 0755);

  // The outer rounded shape in the border colour and the inner one, inset by 2 pixels with radius
  // 12, leave a 2-pixel ring. The corners outside the shape stay transparent.
  bool ok = save(strip(1, kWidth, kHeight,
                       [](cairo_t* cr, int) {
                         roundedRect(cr, 0, 0, kWidth, kHeight, kCornerRadius);
                         setColour(cr, kBorderColour);
                         cairo_fill(cr);
                         roundedRect(cr, 2, 2, kWidth - 4, kHeight - 4, kCornerRadius - 2);
                         setColour(cr, kBackgroundColour);
                         cairo_fill(cr);
                       }),
                 folder, kBackgroundImage);
  // save comes before && ok, so every picture is still written after an earlier one fails.
  ok = save(strip(4, 110, 36,
                  [](cairo_t* cr, int i) {
                    roundedRect(cr, 0, 0, 110, 36, 6);
                    // The frame index picks the colour, in the order normal, over, pressed,
                    // disabled.
                    setColour(cr, kStartColours[i]);
                    cairo_fill(cr);
                    // A "play" triangle.
                    cairo_move_to(cr, 48, 10);
                    cairo_line_to(cr, 66, 18);
                    cairo_line_to(cr, 48, 26);
                    cairo_close_path(cr);
                    cairo_set_source_rgb(cr, 1, 1, 1);
                    cairo_fill(cr);
                  }),
            folder, kStartImage) &&
       ok;
  ok = save(strip(4, 24, 24,
                  [](cairo_t* cr, int i) {
                    // The disc fills the whole 24 x 24 cell. The cross spans 7 to 17 around its
                    // centre at 12.
                    cairo_arc(cr, 12, 12, 12, 0, 2 * M_PI);
                    setColour(cr, kCloseColours[i]);
                    cairo_fill(cr);
                    cairo_set_source_rgb(cr, 1, 1, 1);
                    cairo_set_line_width(cr, 2);
                    cairo_move_to(cr, 7, 7);
                    cairo_line_to(cr, 17, 17);
                    cairo_move_to(cr, 17, 7);
                    cairo_line_to(cr, 7, 17);
                    cairo_stroke(cr);
                  }),
            folder, kCloseImage) &&
       ok;
  ok = save(flat(380, 26, kFieldColour, kBorderColour), folder, kFieldImage) && ok;
  ok = save(flat(380, 14, kFieldColour, kFieldColour), folder, kTrackImage) && ok;
  ok = save(flat(380, 14, kFillColour, kFillColour), folder, kFillImage) && ok;
  // Exits with 1 if any picture could not be written.
  return ok ? 0 : 1;
}
