#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <string>

#include "platform/window/LabelFace.h"
#include "platform/window/Rect.h"

namespace zid {

// A font as the toolkit describes one: the fields of a LOGFONT that matter here. Sizes are
// pixels: a negative height is the character (em) height, a positive one the cell height
// (ascent + descent), 0 a default; width 0 keeps the face's own proportions, else glyphs
// are scaled so that the average character is that wide.
struct UIFont {
  std::string face = kLabelFace;  // UTF-8; fontconfig falls back by language when absent
  int height = -12;
  int width = 0;
  int weight = 400;  // 100 .. 900, 400 normal, 700 bold
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;

  bool operator==(const UIFont& o) const {
    return face == o.face && height == o.height && width == o.width && weight == o.weight &&
           italic == o.italic && underline == o.underline && strikeOut == o.strikeOut;
  }
};

// DrawText flags the label understands.
constexpr uint32_t DT_LEFT = 0x0000;
constexpr uint32_t DT_CENTER = 0x0001;
constexpr uint32_t DT_RIGHT = 0x0002;
constexpr uint32_t DT_VCENTER = 0x0004;
constexpr uint32_t DT_BOTTOM = 0x0008;
constexpr uint32_t DT_WORDBREAK = 0x0010;
constexpr uint32_t DT_SINGLELINE = 0x0020;
constexpr uint32_t DT_NOCLIP = 0x0100;
constexpr uint32_t DT_CALCRECT = 0x0400;
constexpr uint32_t DT_END_ELLIPSIS = 0x8000;

// One piece of text laid out with Pango for drawing on Cairo ARGB32 surfaces: the face list
// with the Chinese fallback (language zh-cn, so Han characters and digits come from one
// font), absolute pixel sizes, grayscale antialiasing. Owns its Pango objects; one thread.
class TextLayout {
 public:
  TextLayout();
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // Starts setting up the calling thread's fonts now: Pango reads fontconfig's configuration
  // and caches on a thread of its own, which then overlaps whatever the caller does before
  // its first text. Optional; for start-up.
  static void PrepareFonts();

  void setFont(const UIFont& font);
  void setText(const std::string& utf8);
  const std::string& text() const { return text_; }

  // Draws the text into |box| with DrawText |flags| in colour |rgb| (0xRRGGBB, see
  // platform/window/Colour.h), over what is there. The caller's clip applies; without
  // DT_NOCLIP the box clips too.
  void draw(cairo_t* cr, const Rect& box, uint32_t flags, uint32_t rgb);
  // Draws one line with its top-left corner at (x, y), scaled like draw().
  void drawLine(cairo_t* cr, double x, double y, uint32_t rgb);

  // Size of the laid-out text in pixels (one line, no wrapping), after width scaling.
  int width();
  int lineHeight();
  // Horizontal pixel position of the boundary before UTF-8 byte |index|.
  double xOfIndex(int index);
  // UTF-8 byte index of the character boundary nearest to pixel |x|.
  int indexAtX(double x);
  // Characters the fonts could not show (boxes): 0 when a CJK font answered.
  int unknownGlyphs();

  PangoLayout* layout() { return layout_; }

 private:
  void applyFont();

  PangoContext* context_;
  PangoLayout* layout_;
  UIFont font_;
  std::string text_;
  double scaleX_ = 1.0;
};

}  // namespace zid
