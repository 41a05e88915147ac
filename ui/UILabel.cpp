/*
 * Draws a label's UTF-8 text over the base widget's background and turns left or right button
 * releases inside its rectangle into label click notifications. Text, font, flags and colour are
 * stored in the label, and the TextLayout, made on first need, is given the text again before each
 * measure or draw, so the setters only store values and invalidate.
 */
#include "ui/UILabel.h"

#include "ui/PixelOps.h"
#include "ui/UIWindow.h"

namespace zid {

UILabel::UILabel(const Rect& rect, const ImageName& image, UIWidget* parent, int id,
                 uint32_t colorKey, const char* resourceType, const ResourcePack* module)
    : UIWidget(rect, image, parent, id, colorKey, resourceType, module) {}

UILabel::~UILabel() = default;

TextLayout& UILabel::layout() {
  // Made lazily with the stored font, or a default UIFont when none was set; later SetFont calls
  // update it in place.
  if (!layout_) {
    layout_.reset(new TextLayout);
    layout_->setFont(font_ ? *font_ : UIFont());
  }
  return *layout_;
}

void UILabel::SetText(const char* utf8) {
  const std::string text = utf8 ? utf8 : "";
  // Null reads as empty, and setting the same text again causes no repaint.
  if (text == text_) return;
  text_ = text;
  Invalidate(nullptr, 0);
}

void UILabel::SetFont(const UIFont* font, uint32_t flags, uint32_t rgb) {
  flags &= ~DT_CALCRECT;
  const bool sameFont = !font || (font_ && *font_ == *font);
  // A null font keeps the current font, so only a changed flag or colour causes a repaint.
  if (sameFont && flags == flags_ && rgb == color_) return;
  if (font) {
    font_.reset(new UIFont(*font));
    if (layout_) layout_->setFont(*font_);
  }
  color_ = rgb;
  flags_ = flags;
  Invalidate(nullptr, 0);
}

int UILabel::UnknownGlyphs() {
  // The text is loaded first, since the layout may still hold text from an earlier call.
  layout().setText(text_);
  return layout().unknownGlyphs();
}

void UILabel::Draw(cairo_t* cr) {
  UIWidget::Draw(cr);
  if (!text_.empty()) {
    layout().setText(text_);
    Rect box;
    GetRect(&box);
    layout().draw(cr, box, flags_, color_);
  }
  const UIWindow* window = UIWindow::FromHandle(GetWindowHandle());
  // After the text is drawn, the visible label area of a layered window is made fully opaque.
  if (window && window->IsLayered()) SetClipBoxAlpha(cr, 255);
}

// lParam packs the client x in its low word and y in its high word.
bool UILabel::releasedInside(intptr_t lParam) const {
  Rect box;
  GetRect(&box);
  return box.contains(static_cast<int>(loWord(static_cast<uintptr_t>(lParam))),
                      static_cast<int>(hiWord(static_cast<uintptr_t>(lParam))));
}

void UILabel::OnLButtonUp(uintptr_t wParam, intptr_t lParam) {
  UIWidget::OnLButtonUp(wParam, lParam);
  if (releasedInside(lParam)) Notify(UIE_LABEL_CLICK, wParam, lParam);
}

void UILabel::OnRButtonUp(uintptr_t wParam, intptr_t lParam) {
  UIWidget::OnRButtonUp(wParam, lParam);
  if (releasedInside(lParam)) Notify(UIE_LABEL_RCLICK, wParam, lParam);
}

}  // namespace zid
