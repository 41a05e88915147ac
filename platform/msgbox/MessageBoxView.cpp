/*
 * Lays out and draws the box. The constructor makes a Pango context and three layouts, measures
 * the text wrapped at kMaxTextWidth, and from that fixes the box size and the icon, text and
 * button rectangles. paint() then draws only from those stored values into any cairo context, with
 * the button face chosen by the given state. All sizes are pixels from the box's top-left.
 */
#include "platform/msgbox/MessageBoxView.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/fonts/FallbackFont.h"
#include "platform/window/Colour.h"
#include "platform/window/LabelFace.h"

namespace zid {

namespace {

constexpr int kMargin = 18;
constexpr int kIconSize = 32;
constexpr int kGap = 14;
constexpr int kMinTextWidth = 160;
constexpr int kMaxTextWidth = 420;
constexpr int kButtonWidth = 84;
constexpr int kButtonHeight = 28;
constexpr int kTextPixels = 13;

// The OK button's label ("确定", as the original system's Chinese message boxes have it).
constexpr char kOkLabel[] = "\xE7\xA1\xAE\xE5\xAE\x9A";

// Both helpers set the colour each time, since the colour is shared cairo state.
void fillRect(cairo_t* cr, const Rect& r, uint32_t rgb) {
  setColour(cr, rgb);
  cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
  cairo_fill(cr);
}

void showLayout(cairo_t* cr, PangoLayout* layout, int x, int y, uint32_t rgb) {
  setColour(cr, rgb);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
}

// Logical extents, not ink, so the size includes line spacing and is what the layout arithmetic
// adds up.
PangoRectangle logicalSize(PangoLayout* layout) {
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  return logical;
}

}  // namespace

MessageBoxView::MessageBoxView(const std::string& caption, const std::string& text) {
  // A desktop without a Chinese font still shows the box's texts, not boxes.
  FallbackFont::install();
  // The context comes from the font map, not from a surface, so the layouts can be measured before
  // anything is drawn; the destructor releases it.
  context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
  // Without the language, Han characters and digits come from different fonts.
  pango_context_set_language(context_, pango_language_from_string("zh-cn"));
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);

  caption_ = makeLayout(caption, kTextPixels, true);
  text_ = makeLayout(text, kTextPixels, false);
  buttonLabel_ = makeLayout(kOkLabel, kTextPixels, false);
  pango_layout_set_wrap(text_, PANGO_WRAP_WORD_CHAR);
  // The width cap makes long text wrap at words, or within a word when one is too long, so the
  // text grows downward instead of sideways.
  pango_layout_set_width(text_, kMaxTextWidth * PANGO_SCALE);

  PangoRectangle textSize = logicalSize(text_);
  // Example: text 100 wide and 20 tall gives textWidth 160 and body 32, so width is
  // 18+32+14+160+18 = 242 and height is kCaptionHeight+18+32+18+28+18 = kCaptionHeight+114.
  int textWidth = std::max(kMinTextWidth, textSize.width);
  int body = std::max(kIconSize, textSize.height);
  width_ = kMargin + kIconSize + kGap + textWidth + kMargin;
  // A wider caption widens the box: a caption 300 wide gives 336.
  width_ = std::max(width_, logicalSize(caption_).width + 2 * kMargin);
  height_ = kCaptionHeight + kMargin + body + kMargin + kButtonHeight + kMargin;
  int top = kCaptionHeight + kMargin;
  icon_ = {kMargin, top, kMargin + kIconSize, top + kIconSize};
  // Text shorter than the icon is centred on it: 20 tall starts 6 below top. Taller text starts at
  // top.
  textArea_ = {icon_.right + kGap, top + std::max(0, (kIconSize - textSize.height) / 2),
               width_ - kMargin, top + body};
  // The button sits in the bottom-right corner, kMargin from both edges.
  button_ = {width_ - kMargin - kButtonWidth, height_ - kMargin - kButtonHeight, width_ - kMargin,
             height_ - kMargin};
}

MessageBoxView::~MessageBoxView() {
  g_object_unref(buttonLabel_);
  g_object_unref(text_);
  g_object_unref(caption_);
  g_object_unref(context_);
}

// Pango keeps its own copy of the font description, so it can be freed right after setting.
PangoLayout* MessageBoxView::makeLayout(const std::string& utf8, int pixelSize, bool bold) const {
  PangoLayout* layout = pango_layout_new(context_);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, kLabelFace);
  // Pixel sizes, as the original's fonts were given.
  pango_font_description_set_absolute_size(font, pixelSize * PANGO_SCALE);
  if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  return layout;
}

// The number of glyphs no installed font could draw, over all three layouts; 0 means every
// character shows.
int MessageBoxView::unknownGlyphs() const {
  return pango_layout_get_unknown_glyphs_count(caption_) +
         pango_layout_get_unknown_glyphs_count(text_) +
         pango_layout_get_unknown_glyphs_count(buttonLabel_);
}

void MessageBoxView::paint(cairo_t* cr, ButtonState button) const {
  cairo_save(cr);
  fillRect(cr, {0, 0, width_, height_}, 0xFFFFFF);
  fillRect(cr, captionBar(), 0x3B4A5C);
  // The caption is centred vertically in the bar.
  showLayout(cr, caption_, kMargin, (kCaptionHeight - logicalSize(caption_).height) / 2, 0xFFFFFF);
  // A one-pixel frame around everything keeps the box apart from a white desktop.
  setColour(cr, 0x3B4A5C);
  cairo_set_line_width(cr, 1);
  // The half-pixel offsets put the one-pixel line on pixel centres, so it is sharp, not smeared
  // over two pixels.
  cairo_rectangle(cr, 0.5, 0.5, width_ - 1, height_ - 1);
  cairo_stroke(cr);

  // The error icon: a red disc with a white cross.
  double cx = icon_.left + kIconSize / 2.0, cy = icon_.top + kIconSize / 2.0;
  setColour(cr, 0xD93025);
  cairo_arc(cr, cx, cy, kIconSize / 2.0, 0, 2 * M_PI);
  cairo_fill(cr);
  setColour(cr, 0xFFFFFF);
  cairo_set_line_width(cr, 3.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // Each arm reaches 6.4 px from the centre, so the cross spans 12.8 of the icon's 32 pixels.
  double arm = kIconSize * 0.2;
  cairo_move_to(cr, cx - arm, cy - arm);
  cairo_line_to(cr, cx + arm, cy + arm);
  cairo_move_to(cr, cx + arm, cy - arm);
  cairo_line_to(cr, cx - arm, cy + arm);
  cairo_stroke(cr);

  showLayout(cr, text_, textArea_.left, textArea_.top, 0x202020);

  uint32_t face = button == ButtonState::kPressed ? 0xC9D3DF
                  : button == ButtonState::kHover ? 0xE3EAF2
                                                  : 0xF2F2F2;
  fillRect(cr, button_, face);
  setColour(cr, 0x7A8799);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, button_.left + 0.5, button_.top + 0.5, button_.width() - 1,
                  button_.height() - 1);
  cairo_stroke(cr);
  PangoRectangle label = logicalSize(buttonLabel_);
  // Centred in the button: a label 26 wide starts 29 px in on an 84 px button.
  showLayout(cr, buttonLabel_, button_.left + (button_.width() - label.width) / 2,
             button_.top + (button_.height() - label.height) / 2, 0x202020);
  // Paired with the save at the top, so the caller's cairo state comes back unchanged.
  cairo_restore(cr);
}

}  // namespace zid
