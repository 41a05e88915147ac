#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <string>

#include "platform/window/Rect.h"

namespace zid {

// Layout and drawing of the message box: a caption bar, the error icon, the text (Pango,
// wrapped, Chinese through fontconfig's CJK fallback for "zh-cn", else the program's own
// FallbackFont) and an OK button. Pure drawing: no window, so that it can be drawn offscreen
// and compared with the screen.
class MessageBoxView {
 public:
  enum class ButtonState { kNormal, kHover, kPressed };

  MessageBoxView(const std::string& caption, const std::string& text);
  ~MessageBoxView();
  MessageBoxView(const MessageBoxView&) = delete;
  MessageBoxView& operator=(const MessageBoxView&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // Where the box reacts: the caption bar drags it, the button closes it.
  Rect captionBar() const { return {0, 0, width_, kCaptionHeight}; }
  Rect okButton() const { return button_; }
  // Characters of the caption and text that no installed font can draw (shown as boxes).
  int unknownGlyphs() const;

  // Draws the whole box, opaque, with its top-left corner at the origin of |cr|.
  void paint(cairo_t* cr, ButtonState button) const;

  static constexpr int kCaptionHeight = 30;

 private:
  PangoLayout* makeLayout(const std::string& utf8, int pixelSize, bool bold) const;

  PangoContext* context_ = nullptr;
  PangoLayout* caption_ = nullptr;
  PangoLayout* text_ = nullptr;
  PangoLayout* buttonLabel_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  Rect icon_;
  Rect textArea_;
  Rect button_;
};

}  // namespace zid
