#pragma once

#include <memory>
#include <string>

#include "ui/TextEngine.h"
#include "ui/TextLayout.h"
#include "ui/UIWidget.h"

namespace zid {

// Character-format mask bits and effects, with the numbers of the rich-edit interface the
// field's callers were written against.
constexpr uint32_t CFM_BOLD = 0x00000001;
constexpr uint32_t CFM_ITALIC = 0x00000002;
constexpr uint32_t CFM_UNDERLINE = 0x00000004;
constexpr uint32_t CFM_STRIKEOUT = 0x00000008;
constexpr uint32_t CFM_CHARSET = 0x08000000;
constexpr uint32_t CFM_FACE = 0x20000000;
constexpr uint32_t CFM_COLOR = 0x40000000;
constexpr uint32_t CFM_SIZE = 0x80000000;
constexpr uint32_t CFM_ALL = 0xF800003F;
constexpr uint32_t CFE_BOLD = 0x0001;
constexpr uint32_t CFE_ITALIC = 0x0002;
constexpr uint32_t CFE_UNDERLINE = 0x0004;
constexpr uint32_t CFE_STRIKEOUT = 0x0008;
constexpr uint32_t CFE_AUTOCOLOR = 0x40000000;

// GetTextLength flags.
constexpr uint32_t GTL_DEFAULT = 0;
constexpr uint32_t GTL_NUMBYTES = 16;

// The character format of the field: the parts of CHARFORMAT2W it honours. |mask| says
// which fields a change carries.
struct CharFormat {
  uint32_t mask = CFM_ALL;
  uint32_t effects = 0;
  int32_t height = 240;  // twips: 240 = 12 points = 16 pixels
  uint32_t color = 0;    // 0xRRGGBB
  std::u16string face = u"新宋体";
};

// A single-line text field without a native child window: its own UTF-16 engine
// (TextEngine) edits one line of plain text, which the widget draws into the window's back
// buffer with a caret of its own. Keyboard and mouse input arrive through OnMessage while it
// has the toolkit focus. Plain text has one format for all of it: applying a character
// format changes the whole text.
//
// Operations answer 1 on success, 0 on failure. UI thread only.
class UIRichEdit : public UIWidget {
 public:
  UIRichEdit(const Rect& rect, const ImageName& image, UIWidget* parent, int id,
             uint32_t colorKey = 0, const char* resourceType = "IMAGE",
             const ResourcePack* module = nullptr);
  ~UIRichEdit() override;

  // Length in UTF-16 units, or in bytes with GTL_NUMBYTES.
  int GetTextLength(int* length, uint32_t flags);
  // (0, -1) selects all; a negative start collapses the selection; -1 ends at the end.
  int SetSelection(int cpMin, int cpMax);
  int GetSelection(int* cpMin, int* cpMax);
  // Sets the colour (0xRRGGBB) of the default format, which the whole text takes.
  int SetTextColor(uint32_t rgb);
  int ApplyCharFormat(const CharFormat* format);
  // |capacity| is the buffer size in bytes, so it holds capacity / 2 UTF-16 units. Fails
  // (0, |capacity| unchanged, an empty text where a terminator fits) for no buffer or for
  // fewer units than the whole text and its terminator need: the text is never cut. Else
  // copies the whole text, terminates it and writes its length in units to |capacity|.
  int GetText(char16_t* buffer, int* capacity);
  // Replaces the selection (only the first line of |text| is taken, within 32767 units in
  // all) and scrolls the end into view. A |format| applies to the insertion only, then the
  // default format is applied again.
  int ReplaceSelection(const std::u16string& text, const CharFormat* format, int canUndo);
  // Selects everything, then ReplaceSelection: replaces, never appends.
  int SetText(const std::u16string& text, const CharFormat* format, int canUndo);

  const std::u16string& text() const { return engine_.text(); }
  // 1 while the blinking caret is showing (its timer runs while there is no selection and
  // the field has the focus).
  int IsCaretOn() const { return caretOn_; }
  // The leftmost text pixel shown (the field scrolls to keep the caret visible).
  int ScrollOffset() const { return scrollX_; }
  // The caret blink period.
  static constexpr uint32_t kCaretBlinkMs = 530;

  void Draw(cairo_t* cr) override;
  int OnSetCursor() override;
  int OnSetFocus() override;
  void OnKillFocus() override;
  // Stops the caret and its timer: hidden, disabled or gone, nobody types here.
  void OnFocusDropped() override;
  int OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;

 private:
  // Starts or stops the caret: on while the engine has the focus and nothing is selected.
  void showCaret(bool show);
  void afterEdit();
  void scrollToCaret();
  bool handleMouse(uint32_t message, uintptr_t wParam, intptr_t lParam);
  bool handleKey(uint32_t message, uintptr_t wParam);
  int indexAtClientX(int x);
  TextLayout& layout();
  void mergeFormat(CharFormat* into, const CharFormat& from) const;

  TextEngine engine_;
  CharFormat defaultFormat_;
  CharFormat format_;  // what the text shows now
  uint32_t textOpacity_ = 255;
  uint32_t caretColor_ = 0xFFFFFFFF;  // BGRA, opaque white
  int caretOn_ = 0;
  bool engineFocus_ = false;
  bool dragging_ = false;
  int scrollX_ = 0;
  std::unique_ptr<TextLayout> layout_;
  std::string utf8_;  // the text as the layout holds it
};

}  // namespace zid
