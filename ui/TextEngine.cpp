/*
 * Keeps the model of a single-line editor: selection, caret motion, word navigation, deletion and
 * one step of undo. Every text change goes through replaceSelection, which keeps the text to one
 * line, applies the length limit, avoids splitting surrogate pairs and saves the undo state.
 * Deletions set the selection and replace it with nothing. keyDown handles navigation and Ctrl
 * shortcuts by virtual key, while character handles typed code units, including Backspace as unit
 * 8.
 */
#include "ui/TextEngine.h"

#include <algorithm>

#include "platform/window/WindowMessages.h"

namespace zid {
namespace {

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Letters, digits and ideographs make words; spaces and punctuation (ASCII, general and CJK
// punctuation, full-width forms) separate them.
bool isWordUnit(char16_t u) {
  if (u < 0x80) {
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
  }
  // Only these blocks separate words; every other non-ASCII unit, including both halves of a
  // surrogate pair, counts as part of a word, so word moves never split a pair.
  if (u >= 0x2000 && u <= 0x206F) return false;
  if (u >= 0x3000 && u <= 0x303F) return false;
  if (u >= 0xFF00 && u <= 0xFF0F) return false;
  if (u >= 0xFF1A && u <= 0xFF20) return false;
  return true;
}

}  // namespace

void TextEngine::setSelection(int start, int end) {
  const int len = length();
  // Select-all is tested before the negative-end rule, which would otherwise also match.
  if (start == 0 && end == -1) {
    anchor_ = 0;
    caret_ = len;
    return;
  }
  // A negative start ignores end and collapses the selection onto the caret.
  if (start < 0) {
    anchor_ = caret_;
    return;
  }
  // With a length of 5, setSelection(2, 9) gives anchor 2 and caret 5.
  if (end < 0 || end > len) end = len;
  anchor_ = std::min(start, len);
  caret_ = end;
}

int TextEngine::replaceSelection(const std::u16string& insert, bool canUndo) {
  // Text from the first CR or LF onward is dropped.
  size_t take = insert.find_first_of(u"\r\n");
  if (take == std::u16string::npos) take = insert.size();
  const int start = selectionStart(), end = selectionEnd();
  // Room is the limit minus the text that survives the replacement. With a limit of 10, a length
  // of 8 and a 2-unit selection, room is 10 - 6 = 4. The zero floor covers text already longer
  // than a lowered limit.
  const int room = std::max(0, maxLength_ - (length() - (end - start)));
  take = std::min(take, static_cast<size_t>(room));
  if (take > 0 && take < insert.size() && isHighSurrogate(insert[take - 1]) &&
      isLowSurrogate(insert[take])) {
    --take;  // never keep half of a character
  }
  // Nothing to insert and nothing selected: no change is made and the saved undo state is kept.
  if (take == 0 && start == end) return 0;
  // Each undoable change overwrites the one saved state, so only one step can be undone.
  if (canUndo) {
    undo_ = {text_, anchor_, caret_};
    hasUndo_ = true;
  }
  text_.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), insert, 0, take);
  anchor_ = caret_ = start + static_cast<int>(take);
  return static_cast<int>(take);
}

bool TextEngine::undo() {
  if (!hasUndo_) return false;
  // The states are swapped, so hasUndo_ stays set and the next call redoes.
  State current{text_, anchor_, caret_};
  text_ = undo_.text;
  anchor_ = undo_.anchor;
  caret_ = undo_.caret;
  undo_ = current;
  return true;
}

void TextEngine::moveCaret(int position, bool extend) {
  position = std::max(0, std::min(position, length()));
  // A position between a high and a low surrogate is moved back to the start of the pair.
  if (position > 0 && position < length() && isLowSurrogate(text_[position]) &&
      isHighSurrogate(text_[position - 1])) {
    --position;
  }
  caret_ = position;
  if (!extend) anchor_ = position;
}

int TextEngine::previousPosition(int position) const {
  if (position <= 0) return 0;
  --position;
  if (position > 0 && isLowSurrogate(text_[position]) && isHighSurrogate(text_[position - 1])) {
    --position;
  }
  return position;
}

int TextEngine::nextPosition(int position) const {
  if (position >= length()) return length();
  ++position;
  // After stepping past a high surrogate, a following low surrogate is skipped too.
  if (position < length() && isLowSurrogate(text_[position]) &&
      isHighSurrogate(text_[position - 1])) {
    ++position;
  }
  return position;
}

// Separators are skipped first, then word units. In "ab cd", position 5 goes to 3, and position 3
// goes to 0.
int TextEngine::previousWordStart(int position) const {
  while (position > 0 && !isWordUnit(text_[position - 1])) --position;
  while (position > 0 && isWordUnit(text_[position - 1])) --position;
  return position;
}

// The order is the reverse of previousWordStart, so the result lands on the start of the next
// word: in "ab cd", position 0 goes to 3.
int TextEngine::nextWordStart(int position) const {
  const int len = length();
  while (position < len && isWordUnit(text_[position])) ++position;
  while (position < len && !isWordUnit(text_[position])) ++position;
  return position;
}

void TextEngine::wordAt(int position, int* start, int* end) const {
  const int len = length();
  position = std::max(0, std::min(position, len));
  // A position at the end looks at the last unit, so a double-click past the text picks the final
  // word.
  if (position == len && position > 0) --position;
  if (len == 0) {
    *start = *end = 0;
    return;
  }
  // The result is a run of the same class, so a click on spaces selects the spaces: in "ab  cd",
  // position 2 gives [2, 4).
  const bool word = isWordUnit(text_[position]);
  int s = position, e = position;
  while (s > 0 && isWordUnit(text_[s - 1]) == word) --s;
  while (e < len && isWordUnit(text_[e]) == word) ++e;
  *start = s;
  *end = e;
}

void TextEngine::deleteRange(int start, int end) {
  if (start >= end) return;
  anchor_ = start;
  caret_ = end;
  // Every deletion can be undone.
  replaceSelection(std::u16string(), true);
}

bool TextEngine::keyDown(uint32_t virtualKey, bool shift, bool control) {
  const int before = caret_, beforeAnchor = anchor_;
  // With a selection and no modifier, Left and Right only collapse the selection to its near or
  // far edge.
  const bool collapseOnly = !selectionEmpty() && !shift && !control;
  switch (virtualKey) {
    case VK_LEFT:
      if (collapseOnly)
        moveCaret(selectionStart(), false);
      else
        moveCaret(control ? previousWordStart(caret_) : previousPosition(caret_), shift);
      break;
    case VK_RIGHT:
      if (collapseOnly)
        moveCaret(selectionEnd(), false);
      else
        moveCaret(control ? nextWordStart(caret_) : nextPosition(caret_), shift);
      break;
    // There is only one line, so Up and Page Up act like Home, and Down and Page Down like End.
    case VK_HOME:
    case VK_UP:
    case VK_PRIOR:
      moveCaret(0, shift);
      break;
    case VK_END:
    case VK_DOWN:
    case VK_NEXT:
      moveCaret(length(), shift);
      break;
    case VK_DELETE:
      if (!selectionEmpty()) {
        deleteRange(selectionStart(), selectionEnd());
        return true;
      }
      if (caret_ == length()) return false;
      // Ctrl+Delete removes up to the next word start.
      deleteRange(caret_, control ? nextWordStart(caret_) : nextPosition(caret_));
      return true;
    case VK_BACK:
      // Plain Backspace arrives as the character 8; Ctrl+Backspace types none.
      return control && deleteBackward(true);
    case 'A':
      if (!control) return false;
      setSelection(0, -1);
      break;
    case 'Z':
      return control && undo();
    default:
      return false;
  }
  // Movement keys report a change only if the caret or anchor moved: Left at position 0, or Ctrl+A
  // on text already fully selected, returns false.
  return caret_ != before || anchor_ != beforeAnchor;
}

bool TextEngine::deleteBackward(bool word) {
  if (!selectionEmpty()) {
    deleteRange(selectionStart(), selectionEnd());
    return true;
  }
  if (caret_ == 0) return false;
  // Ctrl+Backspace removes back to the previous word start.
  deleteRange(word ? previousWordStart(caret_) : previousPosition(caret_), caret_);
  return true;
}

bool TextEngine::character(char16_t unit) {
  if (unit == 0x08) return deleteBackward(false);  // Backspace
  // Enter, Tab, Ctrl+letter codes and DEL: one plain line only.
  if (unit < 0x20 || unit == 0x7F) return false;
  const bool hadSelection = !selectionEmpty();
  // True even when the length limit left no room, if the typed unit replaced a selection and so
  // deleted it.
  return replaceSelection(std::u16string(1, unit), true) > 0 || hadSelection;
}

}  // namespace zid
