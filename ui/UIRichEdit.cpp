/*
 * Implements a single-line edit field whose text lives in a UTF-16 TextEngine and is drawn by a
 * TextLayout that counts UTF-8 byte offsets, with byteOf and unitOf converting between the two.
 * Every edit path ends in afterEdit, which copies the engine text into utf8_, scrolls to keep the
 * caret visible, restarts the caret and repaints. The layout's font is built from format_ and
 * dropped whenever the format changes. The caret blinks through a window timer whose callback
 * captures this widget.
 */
#include "ui/UIRichEdit.h"

#include <algorithm>
#include <cmath>

#include "platform/text/TextCodec.h"
#include "platform/window/Colour.h"
#include "ui/PixelOps.h"
#include "ui/UIWindow.h"

namespace zid {
namespace {

// Selection colours of the desktop the field was made for: highlight and highlighted text.
constexpr uint32_t kHighlight = 0x3399FF;
constexpr uint32_t kHighlightText = 0xFFFFFF;
constexpr int kTwipsPerPixel = 15;  // at 96 dots per inch

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// UTF-8 byte offset of UTF-16 offset |unit|, counting as TextCodec converts (an unpaired
// surrogate becomes U+FFFD, three bytes).
int byteOf(const std::u16string& s, int unit) {
  int bytes = 0;
  for (int i = 0; i < unit && i < static_cast<int>(s.size()); ++i) {
    const char16_t u = s[i];
    if (isHigh(u) && i + 1 < static_cast<int>(s.size()) && isLow(s[i + 1])) {
      bytes += 4;
      ++i;
    } else {
      // Example: for u"aé" (unit 1 is U+00E9), byteOf(s, 2) = 1 + 2 = 3.
      bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    }
  }
  return bytes;
}

// Returns the smallest UTF-16 offset whose UTF-8 offset reaches |byte|, so a byte inside a
// character rounds up: for u"aé", unitOf(s, 2) = 2. Each step recounts from the start, so the cost
// grows with the square of the length; bytes past the end give the text's length.
int unitOf(const std::u16string& s, int byte) {
  for (int unit = 0; unit <= static_cast<int>(s.size()); ++unit) {
    if (byteOf(s, unit) >= byte) return unit;
  }
  return static_cast<int>(s.size());
}

}  // namespace

UIRichEdit::UIRichEdit(const Rect& rect, const ImageName& image, UIWidget* parent, int id,
                       uint32_t colorKey, const char* resourceType, const ResourcePack* module)
    : UIWidget(rect, image, parent, id, colorKey, resourceType, module), format_(defaultFormat_) {}

UIRichEdit::~UIRichEdit() {
  // The blink timer's callback captures this widget, so the timer is stopped while the widget
  // still exists.
  if (UIWindow* window = UIWindow::FromHandle(GetWindowHandle())) window->KillWidgetTimer(this);
}

TextLayout& UIRichEdit::layout() {
  if (!layout_) {
    layout_.reset(new TextLayout);
    UIFont font;
    std::string face;
    TextCodec::utf16ToUtf8(format_.face, &face);
    font.face = face;
    // Twips become pixels, at least 1: the default 240 twips gives 16, which is stored negated.
    font.height = -std::max(1, format_.height / kTwipsPerPixel);
    font.weight = (format_.effects & CFE_BOLD) ? 700 : 400;
    font.italic = (format_.effects & CFE_ITALIC) != 0;
    font.underline = (format_.effects & CFE_UNDERLINE) != 0;
    font.strikeOut = (format_.effects & CFE_STRIKEOUT) != 0;
    layout_->setFont(font);
  }
  // The text is set on every call, so callers always measure the current engine text.
  layout_->setText(utf8_);
  return *layout_;
}

void UIRichEdit::mergeFormat(CharFormat* into, const CharFormat& from) const {
  const uint32_t effects = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
  // Only effect bits named in the mask change: with BOLD set, a change with mask CFM_ITALIC and
  // effects CFE_ITALIC yields BOLD and ITALIC.
  into->effects = (into->effects & ~(from.mask & effects)) | (from.effects & from.mask & effects);
  if (from.mask & CFM_COLOR) {
    into->color = from.color;
    // A colour change also carries its automatic-colour bit, so an explicit colour clears
    // CFE_AUTOCOLOR.
    into->effects = (into->effects & ~CFE_AUTOCOLOR) | (from.effects & CFE_AUTOCOLOR);
  }
  if (from.mask & CFM_SIZE) into->height = from.height;
  if (from.mask & CFM_FACE) into->face = from.face;
}

int UIRichEdit::GetTextLength(int* length, uint32_t flags) {
  if (!length) return 0;
  *length = engine_.length() * ((flags & GTL_NUMBYTES) ? 2 : 1);
  return 1;
}

int UIRichEdit::SetSelection(int cpMin, int cpMax) {
  engine_.setSelection(cpMin, cpMax);
  afterEdit();
  return 1;
}

int UIRichEdit::GetSelection(int* cpMin, int* cpMax) {
  if (!cpMin || !cpMax) return 0;
  *cpMin = engine_.selectionStart();
  *cpMax = engine_.selectionEnd();
  return 1;
}

int UIRichEdit::SetTextColor(uint32_t rgb) {
  defaultFormat_.mask |= CFM_COLOR;
  defaultFormat_.color = rgb;
  defaultFormat_.effects &= ~CFE_AUTOCOLOR;
  // Plain text: the whole text takes the changed default format.
  format_.color = rgb;
  format_.effects &= ~CFE_AUTOCOLOR;
  Invalidate(nullptr, 0);
  return 1;
}

int UIRichEdit::ApplyCharFormat(const CharFormat* format) {
  if (!format) return 0;
  mergeFormat(&format_, *format);
  // Dropping the layout makes layout() build the font again from the merged format.
  layout_.reset();  // the font is made again on next use
  Invalidate(nullptr, 0);
  return 1;
}

int UIRichEdit::GetText(char16_t* buffer, int* capacity) {
  if (!buffer || !capacity) return 0;
  // |*capacity| counts bytes; the text and its terminator count UTF-16 units.
  const int units = *capacity / 2;
  const int length = engine_.length();
  // The terminator needs one unit past the text: a 10-byte buffer holds 5 units, enough for a
  // 4-unit text but not for a 5-unit one.
  if (units <= length) {
    if (units >= 1) buffer[0] = 0;
    return 0;
  }
  std::copy(engine_.text().begin(), engine_.text().end(), buffer);
  buffer[length] = 0;
  *capacity = length;
  return 1;
}

int UIRichEdit::ReplaceSelection(const std::u16string& text, const CharFormat* format,
                                 int canUndo) {
  if (format) ApplyCharFormat(format);
  engine_.replaceSelection(text, canUndo != 0);
  // Applying the default format again, whose mask starts as CFM_ALL, returns the whole text to the
  // default look.
  if (format) ApplyCharFormat(&defaultFormat_);
  afterEdit();
  return 1;
}

int UIRichEdit::SetText(const std::u16string& text, const CharFormat* format, int canUndo) {
  SetSelection(0, -1);
  return ReplaceSelection(text, format, canUndo);
}

void UIRichEdit::afterEdit() {
  // utf8_ must be refreshed before scrolling, because layout() loads it to measure the caret.
  TextCodec::utf16ToUtf8(engine_.text(), &utf8_);
  scrollToCaret();
  if (engineFocus_) showCaret(true);
  Invalidate(nullptr, 0);
}

void UIRichEdit::scrollToCaret() {
  Rect box;
  GetRect(&box);
  TextLayout& l = layout();
  const int caretX =
      static_cast<int>(std::lround(l.xOfIndex(byteOf(engine_.text(), engine_.caret()))));
  // Example: a 101-pixel box leaves 100 visible; a caret at x 250 with scrollX_ 0 moves scrollX_
  // to 150, and with a 300-pixel line the clamp to 300 - 100 keeps 150.
  const int visible = std::max(1, box.width() - 1);  // room for the caret after the last glyph
  if (caretX < scrollX_) scrollX_ = caretX;
  if (caretX > scrollX_ + visible) scrollX_ = caretX - visible;
  // No empty room on the right while there is hidden text on the left.
  scrollX_ = std::max(0, std::min(scrollX_, l.width() - visible));
}

void UIRichEdit::showCaret(bool show) {
  UIWindow* window = UIWindow::FromHandle(GetWindowHandle());
  // The caret shows only while the selection is empty; otherwise the timer stops and the caret is
  // hidden.
  if (show && engine_.selectionEmpty()) {
    if (window) {
      window->SetWidgetTimer(this, kCaretBlinkMs, [this] {
        caretOn_ = !caretOn_;
        Invalidate(nullptr, 0);
      });
    }
    if (!caretOn_) {
      caretOn_ = 1;
      Invalidate(nullptr, 0);
    }
  } else {
    if (window) window->KillWidgetTimer(this);
    if (caretOn_) {
      caretOn_ = 0;
      Invalidate(nullptr, 0);
    }
  }
}

void UIRichEdit::Draw(cairo_t* cr) {
  UIWidget::Draw(cr);
  Rect box;
  GetRect(&box);
  TextLayout& l = layout();
  const double x0 = box.left - scrollX_, y0 = box.top;
  const uint32_t colour = (format_.effects & CFE_AUTOCOLOR) ? 0 : format_.color;
  cairo_save(cr);
  cairo_rectangle(cr, box.left, box.top, box.width(), box.height());
  cairo_clip(cr);
  l.drawLine(cr, x0, y0, colour);
  if (!engine_.selectionEmpty()) {
    const double a = l.xOfIndex(byteOf(engine_.text(), engine_.selectionStart()));
    const double b = l.xOfIndex(byteOf(engine_.text(), engine_.selectionEnd()));
    // The selection span is clipped inside the box clip and filled with the highlight colour, then
    // the line is drawn again in the highlight-text colour, so only the selected glyphs change
    // colour.
    cairo_rectangle(cr, x0 + a, y0, b - a, l.lineHeight());
    cairo_clip(cr);
    setColour(cr, kHighlight);
    cairo_paint(cr);
    l.drawLine(cr, x0, y0, kHighlightText);
  }
  cairo_restore(cr);

  const UIWindow* window = UIWindow::FromHandle(GetWindowHandle());
  // On a layered window the field's area takes textOpacity_ as its alpha; the caret is drawn after
  // this step, so its own alpha is not overwritten.
  if (window && window->IsLayered()) SetClipBoxAlpha(cr, static_cast<uint8_t>(textOpacity_));

  if (caretOn_) {
    // floor snaps the one-pixel caret to a whole pixel column.
    const double x = std::floor(x0 + l.xOfIndex(byteOf(engine_.text(), engine_.caret())));
    cairo_save(cr);
    // SOURCE replaces the pixels, alpha included, instead of blending the caret into the text.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    const double alpha = (caretColor_ >> 24) / 255.0;
    cairo_set_source_rgba(cr, ((caretColor_ >> 16) & 0xFF) / 255.0 / (alpha > 0 ? alpha : 1),
                          ((caretColor_ >> 8) & 0xFF) / 255.0 / (alpha > 0 ? alpha : 1),
                          (caretColor_ & 0xFF) / 255.0 / (alpha > 0 ? alpha : 1), alpha);
    cairo_rectangle(cr, x, y0, 1, l.lineHeight());
    cairo_fill(cr);
    cairo_restore(cr);
  }
}

int UIRichEdit::OnSetCursor() {
  if (NativeWindow* handle = GetWindowHandle()) handle->setCursor(CursorKind::kIBeam);
  return 1;
}

int UIRichEdit::OnSetFocus() {
  // The flag is set first so that later edits keep the caret running through afterEdit.
  engineFocus_ = true;
  showCaret(true);
  UIWidget::OnSetFocus();
  return 1;
}

void UIRichEdit::OnKillFocus() {
  OnFocusDropped();
  Invalidate(nullptr, 0);
  UIWidget::OnKillFocus();
}

void UIRichEdit::OnFocusDropped() {
  engineFocus_ = false;
  dragging_ = false;
  showCaret(false);
}

int UIRichEdit::indexAtClientX(int x) {
  Rect box;
  GetRect(&box);
  // The client x becomes a layout x by removing the box's left edge and adding back the
  // scrolled-out width; the layout's byte index then maps back to a UTF-16 unit.
  const int byte = layout().indexAtX(x - box.left + scrollX_);
  return unitOf(engine_.text(), byte);
}

bool UIRichEdit::handleMouse(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Rect box;
  GetRect(&box);
  const int x = xFromLParam(lParam), y = yFromLParam(lParam);
  switch (message) {
    case WM_LBUTTONDOWN:
      if (!box.contains(x, y)) break;
      // Passing true while Shift is held makes the engine extend the selection instead of only
      // moving the caret.
      engine_.moveCaret(indexAtClientX(x), (wParam & MK_SHIFT) != 0);
      dragging_ = true;
      afterEdit();
      break;
    case WM_LBUTTONDBLCLK: {
      if (!box.contains(x, y)) break;
      int start = 0, end = 0;
      engine_.wordAt(indexAtClientX(x), &start, &end);
      engine_.setSelection(start, end);
      afterEdit();
      break;
    }
    case WM_MOUSEMOVE:
      // Dragging continues only while the button is still down; a move after the button was
      // released elsewhere changes nothing.
      if (dragging_ && (wParam & MK_LBUTTON)) {
        engine_.moveCaret(indexAtClientX(x), true);
        afterEdit();
      }
      break;
    case WM_LBUTTONUP:
      dragging_ = false;
      break;
    default:
      break;
  }
  // Every mouse message in the range counts as handled, even one outside the box.
  return true;
}

bool UIRichEdit::handleKey(uint32_t message, uintptr_t wParam) {
  bool changed = false;
  if (message == WM_KEYDOWN) {
    const UIWindow* window = UIWindow::FromHandle(GetWindowHandle());
    // Without a window, Shift and Control read as released.
    const bool shift = window && window->system().isKeyDown(VK_SHIFT);
    const bool control = window && window->system().isKeyDown(VK_CONTROL);
    changed = engine_.keyDown(static_cast<uint32_t>(wParam), shift, control);
  } else if (message == WM_CHAR) {
    changed = engine_.character(static_cast<char16_t>(wParam));
  }
  if (changed) afterEdit();
  return true;
}

int UIRichEdit::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  // The base forwards to the parent while forwarding is on, and a nonzero answer from there ends
  // handling.
  if (int forwarded = UIWidget::OnMessage(message, wParam, lParam, result)) return forwarded;
  bool handled = false;
  // Mouse messages from WM_MOUSEMOVE up to a fixed upper bound, and key messages from WM_KEYDOWN
  // up to theirs, go to the mouse and key handlers.
  if (message >= WM_MOUSEMOVE && message <= 0x020D) {
    handled = handleMouse(message, wParam, lParam);
  } else if (message >= WM_KEYDOWN && message <= 0x0109) {
    handled = handleKey(message, wParam);
  } else if (message == WM_IME_CHAR) {
    if (engine_.character(static_cast<char16_t>(wParam))) afterEdit();
    handled = true;
  } else if (message == WM_CONTEXTMENU) {
    // The context menu is swallowed: it counts as handled with result 0 and does nothing else.
    handled = true;
  }
  if (handled) *result = 0;
  return handled ? 1 : 0;
}

}  // namespace zid
