#pragma once

#include <memory>
#include <string>

#include "ui/TextLayout.h"
#include "ui/UIWidget.h"

namespace zid {

// A text label over an optional background image. The text (UTF-8) is drawn with Pango in
// the label's rectangle with DrawText-style flags. On a per-pixel-alpha window the whole
// visible label area becomes opaque after drawing, so text never shows through to the
// desktop. A release inside the label notifies -299 (left) or -298 (right) to the parent,
// once forwarding is turned on (labels start with it off).
class UILabel : public UIWidget {
 public:
  UILabel(const Rect& rect, const ImageName& image, UIWidget* parent, int id, uint32_t colorKey = 0,
          const char* resourceType = "IMAGE", const ResourcePack* module = nullptr);
  ~UILabel() override;

  // Null or empty: no text (the background still draws).
  void SetText(const char* utf8);
  // A copy of |font| (null: the default font), the DrawText flags (DT_CALCRECT is dropped)
  // and the colour (0xRRGGBB).
  void SetFont(const UIFont* font, uint32_t flags, uint32_t rgb);

  const char* GetText() const { return text_.empty() ? nullptr : text_.c_str(); }
  uint32_t GetFlags() const { return flags_; }
  uint32_t GetTextColor() const { return color_; }
  // Characters of the current text that no installed font could show.
  int UnknownGlyphs();

  void Draw(cairo_t* cr) override;
  void OnLButtonUp(uintptr_t wParam, intptr_t lParam) override;
  void OnRButtonUp(uintptr_t wParam, intptr_t lParam) override;

 private:
  bool releasedInside(intptr_t lParam) const;
  TextLayout& layout();

  std::string text_;
  std::unique_ptr<UIFont> font_;  // null: the default font
  uint32_t flags_ = DT_SINGLELINE | DT_VCENTER;
  uint32_t color_ = 0xFFFFFF;
  std::unique_ptr<TextLayout> layout_;  // made on first use
};

}  // namespace zid
