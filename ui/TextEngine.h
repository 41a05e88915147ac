#pragma once

#include <cstdint>
#include <string>

namespace zid {

// The editing model behind UIRichEdit: one line of UTF-16 text, a selection with an anchor
// and a caret end, a length limit and one step of undo. It knows nothing of drawing; the
// widget turns pixels into positions. Positions are UTF-16 code-unit offsets; the editing
// commands never leave the caret inside a surrogate pair.
class TextEngine {
 public:
  const std::u16string& text() const { return text_; }
  int length() const { return static_cast<int>(text_.size()); }
  int selectionStart() const { return anchor_ < caret_ ? anchor_ : caret_; }
  int selectionEnd() const { return anchor_ < caret_ ? caret_ : anchor_; }
  bool selectionEmpty() const { return anchor_ == caret_; }
  int caret() const { return caret_; }

  // The rules of a rich-edit selection: (0, -1) selects everything, a negative start
  // collapses the selection onto its caret end, a negative end means the end of the text,
  // values beyond the text are clamped. The caret goes to |end|.
  void setSelection(int start, int end);

  // Replaces the selection with |insert|, cut at its first line break (one line only) and to
  // what the length limit leaves; the caret ends after the inserted text. With |canUndo| the
  // state before is kept for undo(). Returns the number of units inserted.
  int replaceSelection(const std::u16string& insert, bool canUndo);
  // Swaps in the state before the last undoable change (a second call redoes it). False when
  // there is nothing to undo.
  bool undo();

  int maxLength() const { return maxLength_; }
  // Takes effect for later insertions; text already there stays.
  void setMaxLength(int units) { maxLength_ = units < 0 ? 0 : units; }

  // Moves the caret to |position| (snapped out of a surrogate pair); with |extend| the anchor
  // stays, else the selection collapses there.
  void moveCaret(int position, bool extend);

  // Keyboard commands. Each returns true when it changed the text or the selection.
  bool keyDown(uint32_t virtualKey, bool shift, bool control);
  bool character(char16_t unit);

  // Word around |position|, for double-clicks: [start, end).
  void wordAt(int position, int* start, int* end) const;

  int previousPosition(int position) const;
  int nextPosition(int position) const;
  int previousWordStart(int position) const;
  int nextWordStart(int position) const;

 private:
  struct State {
    std::u16string text;
    int anchor = 0, caret = 0;
  };
  void deleteRange(int start, int end);
  bool deleteBackward(bool word);

  std::u16string text_;
  int anchor_ = 0;
  int caret_ = 0;
  int maxLength_ = 0x7FFF;
  bool hasUndo_ = false;
  State undo_;
};

}  // namespace zid
