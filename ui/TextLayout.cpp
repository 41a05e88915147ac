/*
 * Wraps one Pango context and layout. It turns a UIFont into an absolute pixel-size font
 * description plus a horizontal scale factor, then lays out and draws text according to DrawText
 * flags. Width scaling is applied at draw time as a Cairo x-scale, and measurement and hit-testing
 * multiply or divide by the same scaleX_ so their positions match what is drawn. The constructor
 * applies the default font before any text is set, and setFont reapplies it.
 */
#include "ui/TextLayout.h"

#include <algorithm>
#include <cmath>

#include "platform/fonts/FallbackFont.h"
#include "platform/window/Colour.h"

namespace zid {
namespace {

// What a LOGFONT height of 0 gets, like a dialog's default font.
constexpr double kDefaultPixels = 12;

}  // namespace

// Only the default font map is fetched; the returned pointer is not kept.
void TextLayout::PrepareFonts() { pango_cairo_font_map_get_default(); }

TextLayout::TextLayout() {
  // Before the first text is laid out: a desktop without a Chinese font then shows the
  // program's texts, not boxes.
  FallbackFont::install();
  context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
  // The context language steers fontconfig's fallback towards Chinese faces.
  pango_context_set_language(context_, pango_language_from_string("zh-cn"));
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  // Pango copies the options, so the local copy is destroyed right away.
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  layout_ = pango_layout_new(context_);
  // The default UIFont gives the layout a font description before any text is laid out.
  applyFont();
}

TextLayout::~TextLayout() {
  // The layout is released before the context it was made from.
  g_object_unref(layout_);
  g_object_unref(context_);
}

void TextLayout::setFont(const UIFont& font) {
  font_ = font;
  applyFont();
}

void TextLayout::setText(const std::string& utf8) {
  // Unchanged text is not handed to Pango again, which avoids a needless relayout.
  if (utf8 == text_) return;
  text_ = utf8;
  pango_layout_set_text(layout_, text_.data(), static_cast<int>(text_.size()));
}

void TextLayout::applyFont() {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font_.face.c_str());
  // A weight of 0 or less means normal (400); anything else is clamped to 100..1000, so a weight
  // of 50 becomes 100.
  const int weight = font_.weight <= 0 ? 400 : std::min(std::max(font_.weight, 100), 1000);
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(desc, font_.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // A negative height is the em size itself; a positive one starts as a provisional em and is
  // corrected below; 0 takes the default of 12 pixels.
  double pixels = font_.height < 0   ? -font_.height
                  : font_.height > 0 ? font_.height
                                     : kDefaultPixels;
  pango_font_description_set_absolute_size(desc, pixels * PANGO_SCALE);
  PangoLanguage* language = pango_context_get_language(context_);
  if (font_.height > 0) {
    // A cell height: the em is what is left after the face's leading.
    PangoFontMetrics* m = pango_context_get_metrics(context_, desc, language);
    const double cell = (pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) /
                        double(PANGO_SCALE);
    pango_font_metrics_unref(m);
    if (cell > 0) {
      // For a height of 20 and a face whose ascent plus descent is 24 at a 20-pixel em, the em
      // becomes 20 * 20 / 24 ≈ 16.7, which brings the cell back to about 20 pixels.
      pixels = pixels * pixels / cell;
      pango_font_description_set_absolute_size(desc, pixels * PANGO_SCALE);
    }
  }
  // The factor is reset on every font change so that a font without a width does not inherit an
  // earlier one.
  scaleX_ = 1.0;
  if (font_.width > 0) {
    PangoFontMetrics* m = pango_context_get_metrics(context_, desc, language);
    const double natural = pango_font_metrics_get_approximate_char_width(m) / double(PANGO_SCALE);
    pango_font_metrics_unref(m);
    // For a width of 6 and an average character width of 8, scaleX_ is 0.75.
    if (natural > 0) scaleX_ = font_.width / natural;
  }
  pango_layout_set_font_description(layout_, desc);
  pango_font_description_free(desc);

  // The whole attribute list is replaced, so dropping underline or strike-out in a new font clears
  // it.
  PangoAttrList* attrs = pango_attr_list_new();
  if (font_.underline)
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font_.strikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout_, attrs);
  pango_attr_list_unref(attrs);
}

void TextLayout::draw(cairo_t* cr, const Rect& box, uint32_t flags, uint32_t rgb) {
  const bool single = (flags & DT_SINGLELINE) != 0;
  // In single-paragraph mode, line breaks in the text do not start new lines.
  pango_layout_set_single_paragraph_mode(layout_, single);
  // The layout is shared by every draw, so wrapping, ellipsizing and alignment are reset here;
  // otherwise an earlier call's settings would linger.
  pango_layout_set_width(layout_, -1);
  pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_NONE);
  pango_layout_set_alignment(layout_, PANGO_ALIGN_LEFT);
  // The box is divided by scaleX_ because drawing scales by it afterwards: a 120-pixel box at 0.75
  // gives Pango 160 pixels.
  const int boxWidth = static_cast<int>(box.width() / scaleX_ * PANGO_SCALE);
  // Only multi-line word-break text wraps, and Pango aligns it because each line has its own
  // width.
  if (!single && (flags & DT_WORDBREAK)) {
    pango_layout_set_width(layout_, boxWidth);
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout_, (flags & DT_CENTER)  ? PANGO_ALIGN_CENTER
                                        : (flags & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                             : PANGO_ALIGN_LEFT);
  } else if (flags & DT_END_ELLIPSIS) {
    pango_layout_set_width(layout_, boxWidth);
    pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
  }
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout_, nullptr, &logical);
  const int w = static_cast<int>(std::lround(logical.width * scaleX_));
  const int h = logical.height;
  int x = box.left, y = box.top;
  // Alignment is done by hand when Pango has no width to align within, and also for ellipsized
  // text, which Pango keeps left-aligned.
  if (pango_layout_get_width(layout_) < 0 || (flags & DT_END_ELLIPSIS)) {
    if (flags & DT_CENTER) x = box.left + (box.width() - w) / 2;
    if (flags & DT_RIGHT) x = box.right - w;
  }
  // Vertical centring and bottom alignment apply only to single-line text; multi-line text starts
  // at the top.
  if (single && (flags & DT_VCENTER)) y = box.top + (box.height() - h) / 2;
  if (single && (flags & DT_BOTTOM)) y = box.bottom - h;

  cairo_save(cr);
  // The box clip sits inside save and restore, so the caller's clip comes back afterwards.
  if (!(flags & DT_NOCLIP)) {
    cairo_rectangle(cr, box.left, box.top, box.width(), box.height());
    cairo_clip(cr);
  }
  drawLine(cr, x, y, rgb);
  cairo_restore(cr);
}

void TextLayout::drawLine(cairo_t* cr, double x, double y, uint32_t rgb) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // Only x is scaled; line height stays as Pango measured it.
  cairo_scale(cr, scaleX_, 1.0);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  setColour(cr, rgb);
  pango_cairo_show_layout(cr, layout_);
  cairo_restore(cr);
}

int TextLayout::width() {
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout_, nullptr, &logical);
  return static_cast<int>(std::lround(logical.width * scaleX_));
}

int TextLayout::lineHeight() {
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout_, nullptr, &logical);
  return logical.height;
}

double TextLayout::xOfIndex(int index) {
  PangoRectangle pos;
  pango_layout_index_to_pos(layout_, index, &pos);
  // Pango answers in Pango units before scaling; the result is converted to pixels and then scaled
  // like the drawing.
  return pos.x / double(PANGO_SCALE) * scaleX_;
}

int TextLayout::indexAtX(double x) {
  int index = 0, trailing = 0;
  // The pixel x is unscaled back into layout units; y 0 hits the first line.
  pango_layout_xy_to_index(layout_, static_cast<int>(x / scaleX_ * PANGO_SCALE), 0, &index,
                           &trailing);
  const char* at = text_.c_str() + index;
  while (trailing-- > 0 && *at) at = g_utf8_next_char(at);
  return static_cast<int>(at - text_.c_str());
}

int TextLayout::unknownGlyphs() { return pango_layout_get_unknown_glyphs_count(layout_); }

}  // namespace zid
