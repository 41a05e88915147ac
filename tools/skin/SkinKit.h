#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

namespace zid {
namespace skin {

// Colours are 0xRRGGBB with a separate opacity.
void setColour(cairo_t* cr, unsigned rgb, double alpha = 1.0);
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);

// One colour of a gradient, at |offset| from 0 (its start) to 1 (its end).
struct Stop {
  double offset;
  unsigned rgb;
  double alpha = 1.0;
};
using Stops = std::initializer_list<Stop>;

// Fills the current path with a linear gradient from (x0, y0) to (x1, y1) and clears the path.
void fillLinear(cairo_t* cr, double x0, double y0, double x1, double y1, Stops stops);
// Strokes the current path, |width| wide, with such a gradient and clears the path.
void strokeLinear(cairo_t* cr, double x0, double y0, double x1, double y1, double width,
                  Stops stops);
// A rounded rectangle within (x, y, w, h) filled top to bottom with |fill| and outlined along
// its inside with a 1-pixel |edge|, also top to bottom: panels, fields, grooves, buttons.
void framedRect(cairo_t* cr, double x, double y, double w, double h, double r, Stops fill,
                Stops edge);
// Fills the ellipse centred on (cx, cy) with radii rx and ry with a gradient from its centre to
// its rim: glows, shades and light.
void fillEllipse(cairo_t* cr, double cx, double cy, double rx, double ry, Stops stops);
// A soft glow or shadow around a rounded rectangle, |spread| pixels wide, fading outwards;
// |alpha| is its opacity at the shape's edge.
void softGlow(cairo_t* cr, double x, double y, double w, double h, double r, double spread,
              unsigned rgb, double alpha);

// A small deterministic generator, so every build draws the same pictures.
class Random {
 public:
  explicit Random(unsigned seed) : state_(seed) {}
  // Uniform in [low, high).
  double between(double low, double high);

 private:
  unsigned state_;
};

enum class Align { kLeft, kCentre, kRight };

struct Font {
  double pixels = 14;
  int weight = PANGO_WEIGHT_NORMAL;
  double spacing = 0;  // extra pixels between letters
};

// The four frames of a button strip, left to right.
enum class ButtonState { kNormal, kHover, kPressed, kDisabled };

// What every picture shares: the output folder, the text set-up (the app's Chinese face,
// language zh-cn, absolute pixel sizes, greyscale antialiasing) and the first failure.
class Painter {
 public:
  explicit Painter(std::string folder) : folder_(std::move(folder)) {}

  // A picture of w x h drawn by |draw| on a transparent ARGB surface.
  cairo_surface_t* picture(int w, int h, const std::function<void(cairo_t*)>& draw);
  // Writes |surface| as FOLDER/IMAGE/<id>.png and destroys it; a failure is recorded.
  void save(int id, cairo_surface_t* surface);
  // Four button frames of w x h side by side, each drawn by |frame| with its origin at the
  // frame's corner.
  cairo_surface_t* buttonStrip(int w, int h,
                               const std::function<void(cairo_t*, ButtonState)>& frame);

  // Adds the outline of |utf8| to the current path of |cr|, placed in the box (x, y, w, h):
  // its ink centred vertically, and horizontally as |align| says. A text with a character the
  // fonts lack is a failure.
  void textPath(cairo_t* cr, const std::string& utf8, const Font& font, double x, double y,
                double w, double h, Align align);
  // The same text filled in one colour.
  void text(cairo_t* cr, const std::string& utf8, const Font& font, double x, double y, double w,
            double h, Align align, unsigned rgb, double alpha = 1.0);
  // Filled text over a soft dark shadow one pixel below it, for text on pictures.
  void shadowedText(cairo_t* cr, const std::string& utf8, const Font& font, double x, double y,
                    double w, double h, Align align, unsigned rgb, double alpha = 1.0);
  // Width of the ink of |utf8|.
  double inkWidth(cairo_t* cr, const std::string& utf8, const Font& font);

  // Records |why| unless a failure is already recorded: the first one is the cause.
  void fail(const std::string& why);
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  PangoLayout* layout(cairo_t* cr, const std::string& utf8, const Font& font);
  // Moves the current point to where |layout| goes in the box.
  static void place(cairo_t* cr, PangoLayout* layout, double x, double y, double w, double h,
                    Align align);

  std::string folder_;
  std::string error_;
};

}  // namespace skin
}  // namespace zid
