/*
 * Provides the drawing helpers the skin painters build on: colour unpacking, rounded paths,
 * gradient fills and strokes, a seeded number sequence, and the Painter that renders pictures,
 * saves them as PNG and lays out text with Pango. Painter::picture creates a surface that the
 * caller owns until Painter::save writes and destroys it. Text calls go through layout, which sets
 * the font and language and checks that every glyph can be drawn. Failures do not stop drawing:
 * fail keeps the first message in error_.
 */
#include "tools/skin/SkinKit.h"

#include <cmath>

namespace zid {
namespace skin {

// |rgb| is 0xRRGGBB. Each byte is scaled to 0..1.
void setColour(cairo_t* cr, unsigned rgb, double alpha) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                        (rgb & 0xFF) / 255.0, alpha);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // A new sub-path avoids a line from any current point. Arcs run clockwise from the top-right
  // corner, and a radius over half of w or h makes the corners overlap.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

namespace {

// Returns the same pattern so creation and stops fit in one expression. Offsets and alphas pass
// straight to cairo.
cairo_pattern_t* withStops(cairo_pattern_t* pattern, Stops stops) {
  for (const Stop& stop : stops) {
    cairo_pattern_add_color_stop_rgba(pattern, stop.offset, ((stop.rgb >> 16) & 0xFF) / 255.0,
                                      ((stop.rgb >> 8) & 0xFF) / 255.0, (stop.rgb & 0xFF) / 255.0,
                                      stop.alpha);
  }
  return pattern;
}

}  // namespace

// Fills and so clears the current path. The pattern is released once the fill has used it.
void fillLinear(cairo_t* cr, double x0, double y0, double x1, double y1, Stops stops) {
  cairo_pattern_t* p = withStops(cairo_pattern_create_linear(x0, y0, x1, y1), stops);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

void strokeLinear(cairo_t* cr, double x0, double y0, double x1, double y1, double width,
                  Stops stops) {
  cairo_pattern_t* p = withStops(cairo_pattern_create_linear(x0, y0, x1, y1), stops);
  cairo_set_source(cr, p);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
  cairo_pattern_destroy(p);
}

void framedRect(cairo_t* cr, double x, double y, double w, double h, double r, Stops fill,
                Stops edge) {
  // Inset by half a pixel, the 1 px edge stroke lies just inside the w × h box. The path is copied
  // because the fill clears it before the stroke.
  roundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, r - 0.5);
  cairo_path_t* path = cairo_copy_path(cr);
  fillLinear(cr, 0, y, 0, y + h, fill);
  cairo_append_path(cr, path);
  cairo_path_destroy(path);
  strokeLinear(cr, 0, y, 0, y + h, 1, edge);
}

void fillEllipse(cairo_t* cr, double cx, double cy, double rx, double ry, Stops stops) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  // Scaling the unit circle turns the radial pattern into an ellipse. Stop 0 is the centre, stop 1
  // the rim.
  cairo_scale(cr, rx, ry);
  cairo_new_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_pattern_t* p = withStops(cairo_pattern_create_radial(0, 0, 0, 0, 0, 1), stops);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_restore(cr);
}

void softGlow(cairo_t* cr, double x, double y, double w, double h, double r, double spread,
              unsigned rgb, double alpha) {
  // Layers that grow a pixel at a time add up to |alpha| at the edge.
  for (double grow = spread; grow > 0; grow -= 1) {
    roundedRect(cr, x - grow, y - grow, w + 2 * grow, h + 2 * grow, r + grow);
    setColour(cr, rgb, alpha / spread);
    cairo_fill(cr);
  }
}

double Random::between(double low, double high) {
  // A linear congruential step: the same seed always yields the same sequence. The bits above the
  // lowest eight, divided by 2^24, give the fraction of the way from low to high.
  state_ = state_ * 1664525u + 1013904223u;
  return low + (high - low) * ((state_ >> 8) / double(1u << 24));
}

// The caller owns the returned surface, which is returned even after a drawing error so that save
// can record and destroy it.
cairo_surface_t* Painter::picture(int w, int h, const std::function<void(cairo_t*)>& draw) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  draw(cr);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    fail(std::string("cannot draw: ") + cairo_status_to_string(cairo_status(cr)));
  }
  cairo_destroy(cr);
  return s;
}

void Painter::save(int id, cairo_surface_t* surface) {
  // Files are named by id under folder_/IMAGE. The surface is destroyed whether writing worked or
  // not, so each surface may be saved once only.
  const std::string path = folder_ + "/IMAGE/" + std::to_string(id) + ".png";
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    fail("cannot draw " + path);
  } else if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
    fail("cannot write " + path);
  }
  cairo_surface_destroy(surface);
}

cairo_surface_t* Painter::buttonStrip(int w, int h,
                                      const std::function<void(cairo_t*, ButtonState)>& frame) {
  static const ButtonState kStates[] = {ButtonState::kNormal, ButtonState::kHover,
                                        ButtonState::kPressed, ButtonState::kDisabled};
  // Four frames for normal, hover, pressed and disabled sit side by side. Each is translated to
  // its own cell and clipped to it so no frame bleeds into a neighbour.
  return picture(4 * w, h, [&](cairo_t* cr) {
    for (int i = 0; i < 4; ++i) {
      cairo_save(cr);
      cairo_translate(cr, i * w, 0);
      cairo_rectangle(cr, 0, 0, w, h);
      cairo_clip(cr);
      frame(cr, kStates[i]);
      cairo_restore(cr);
    }
  });
}

// The caller must release the returned layout.
PangoLayout* Painter::layout(cairo_t* cr, const std::string& utf8, const Font& font) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoContext* context = pango_layout_get_context(layout);
  // The app's own text set-up: without the language, Han characters and Latin ones come from
  // different fonts.
  pango_context_set_language(context, pango_language_from_string("zh-cn"));
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_layout_context_changed(layout);

  PangoFontDescription* desc = pango_font_description_from_string("Microsoft YaHei, 微软雅黑");
  // The size is absolute, so |font.pixels| means device pixels, not points. Letter spacing is
  // likewise converted to Pango units.
  pango_font_description_set_absolute_size(desc, font.pixels * PANGO_SCALE);
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(font.weight));
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  if (font.spacing != 0) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(
        attrs, pango_attr_letter_spacing_new(static_cast<int>(font.spacing * PANGO_SCALE)));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  // Missing glyphs are recorded as a failure, but the layout is still returned and drawn.
  if (pango_layout_get_unknown_glyphs_count(layout) > 0) {
    fail("no font has every character of \"" + utf8 + "\"");
  }
  return layout;
}

double Painter::inkWidth(cairo_t* cr, const std::string& utf8, const Font& font) {
  PangoLayout* l = layout(cr, utf8, font);
  PangoRectangle ink;
  // Ink extents, not logical ones, give the visible width of the marks.
  pango_layout_get_extents(l, &ink, nullptr);
  g_object_unref(l);
  return ink.width / double(PANGO_SCALE);
}

void Painter::place(cairo_t* cr, PangoLayout* layout, double x, double y, double w, double h,
                    Align align) {
  PangoRectangle ink;
  pango_layout_get_extents(layout, &ink, nullptr);
  const double inkX = ink.x / double(PANGO_SCALE), inkY = ink.y / double(PANGO_SCALE);
  const double inkW = ink.width / double(PANGO_SCALE), inkH = ink.height / double(PANGO_SCALE);
  double left = x - inkX;
  // Alignment works on the ink box: for example, w 100, ink width 60 and ink x 2 place the origin
  // at x + 18 when centred. Subtracting ink x and ink y lines the visible marks up with the box
  // rather than the logical origin.
  if (align == Align::kCentre) left = x + (w - inkW) / 2 - inkX;
  if (align == Align::kRight) left = x + w - inkW - inkX;
  // Whole pixels keep the horizontal strokes of small text sharp.
  cairo_move_to(cr, std::round(left), std::round(y + (h - inkH) / 2 - inkY));
}

void Painter::textPath(cairo_t* cr, const std::string& utf8, const Font& font, double x, double y,
                       double w, double h, Align align) {
  PangoLayout* l = layout(cr, utf8, font);
  place(cr, l, x, y, w, h, align);
  // Glyph outlines are added to whatever path exists, so callers clear it first when they want the
  // text alone.
  pango_cairo_layout_path(cr, l);
  g_object_unref(l);
}

void Painter::text(cairo_t* cr, const std::string& utf8, const Font& font, double x, double y,
                   double w, double h, Align align, unsigned rgb, double alpha) {
  PangoLayout* l = layout(cr, utf8, font);
  // Clearing the path before and after keeps a stray path from being filled with the text colour
  // or carried into the caller's next operation.
  cairo_new_path(cr);
  place(cr, l, x, y, w, h, align);
  setColour(cr, rgb, alpha);
  pango_cairo_show_layout(cr, l);
  cairo_new_path(cr);
  g_object_unref(l);
}

void Painter::shadowedText(cairo_t* cr, const std::string& utf8, const Font& font, double x,
                           double y, double w, double h, Align align, unsigned rgb, double alpha) {
  // The shadow sits 1.5 px lower at 35% of the alpha and is drawn first, so the text covers it.
  text(cr, utf8, font, x, y + 1.5, w, h, align, 0x000000, 0.35 * alpha);
  text(cr, utf8, font, x, y, w, h, align, rgb, alpha);
}

void Painter::fail(const std::string& why) {
  // Only the first failure is kept, since later ones often follow from it.
  if (error_.empty()) error_ = why;
}

}  // namespace skin
}  // namespace zid
