#include <gtest/gtest.h>

#include "platform/window/WindowMessages.h"
#include "ui/TextEngine.h"

namespace zid {
namespace {

TextEngine withText(const std::u16string& text) {
  TextEngine engine;
  engine.replaceSelection(text, false);
  return engine;
}

TEST(TextEngine, SelectionFollowsRichEditRules) {
  struct Case {
    int start, end;
    int wantStart, wantEnd, wantCaret;
  };
  // Text "hello world" (11 units); the previous selection is (2, 5) with the caret at 5.
  const Case cases[] = {
      {0, -1, 0, 11, 11},   // everything
      {3, 7, 3, 7, 7},      // plain range
      {7, 3, 3, 7, 3},      // reversed: caret at the given end
      {4, 400, 4, 11, 11},  // clamped
      {6, -1, 6, 11, 11},   // -1 end: to the end of the text
      {-1, 8, 5, 5, 5},     // negative start: collapse onto the caret end
      {20, 30, 11, 11, 11},
  };
  for (const Case& c : cases) {
    TextEngine e = withText(u"hello world");
    e.setSelection(2, 5);
    e.setSelection(c.start, c.end);
    EXPECT_EQ(c.wantStart, e.selectionStart()) << c.start << "," << c.end;
    EXPECT_EQ(c.wantEnd, e.selectionEnd()) << c.start << "," << c.end;
    EXPECT_EQ(c.wantCaret, e.caret()) << c.start << "," << c.end;
  }
}

TEST(TextEngine, ReplaceKeepsOneLineWithinTheLimit) {
  TextEngine e = withText(u"abcdef");
  e.setSelection(1, 3);
  EXPECT_EQ(3, e.replaceSelection(u"XYZ", false));
  EXPECT_EQ(u"aXYZdef", e.text());
  EXPECT_EQ(4, e.caret());
  EXPECT_TRUE(e.selectionEmpty());

  e.setSelection(0, -1);
  EXPECT_EQ(5, e.replaceSelection(u"first\r\nsecond", false));
  EXPECT_EQ(u"first", e.text());

  e.setMaxLength(8);
  e.setSelection(5, 5);
  EXPECT_EQ(3, e.replaceSelection(u"123456", false));
  EXPECT_EQ(u"first123", e.text());
  // At the limit nothing is inserted, but a selection still goes.
  EXPECT_EQ(0, e.replaceSelection(u"x", false));
  e.setSelection(0, 5);
  EXPECT_EQ(5, e.replaceSelection(u"ABCDEFGH", false));
  EXPECT_EQ(u"ABCDE123", e.text());

  // A cut never keeps half of a surrogate pair.
  TextEngine pair = withText(u"ab");
  pair.setMaxLength(3);
  EXPECT_EQ(0, pair.replaceSelection(u"\U0001F600", false));
  EXPECT_EQ(u"ab", pair.text());
}

TEST(TextEngine, UndoSwapsWithTheStateBeforeTheLastChange) {
  TextEngine e = withText(u"one");
  EXPECT_FALSE(e.undo());
  e.setSelection(0, -1);
  e.replaceSelection(u"two", true);
  ASSERT_TRUE(e.undo());
  EXPECT_EQ(u"one", e.text());
  EXPECT_EQ(0, e.selectionStart());
  EXPECT_EQ(3, e.selectionEnd());
  ASSERT_TRUE(e.undo());
  EXPECT_EQ(u"two", e.text());
}

TEST(TextEngine, KeysMoveByCharacterAndWordAndSelect) {
  // "ab 😀 cd" — the emoji is a surrogate pair at units 3-4.
  TextEngine e = withText(u"ab \U0001F600 cd");
  ASSERT_EQ(8, e.length());
  e.moveCaret(3, false);
  EXPECT_TRUE(e.keyDown(VK_RIGHT, false, false));
  EXPECT_EQ(5, e.caret());  // over the whole pair
  EXPECT_TRUE(e.keyDown(VK_LEFT, true, false));
  EXPECT_EQ(3, e.caret());
  EXPECT_EQ(5, e.selectionEnd());
  EXPECT_TRUE(e.keyDown(VK_RIGHT, false, false));  // collapses to the end first
  EXPECT_EQ(5, e.caret());
  EXPECT_TRUE(e.selectionEmpty());
  e.moveCaret(4, false);  // inside the pair: snapped to its start
  EXPECT_EQ(3, e.caret());

  e.moveCaret(0, false);
  EXPECT_TRUE(e.keyDown(VK_RIGHT, false, true));
  EXPECT_EQ(3, e.caret());
  EXPECT_TRUE(e.keyDown(VK_END, true, false));
  EXPECT_EQ(3, e.selectionStart());
  EXPECT_EQ(8, e.selectionEnd());
  EXPECT_TRUE(e.keyDown(VK_LEFT, false, true));
  EXPECT_EQ(6, e.caret());
  EXPECT_TRUE(e.keyDown('A', false, true));
  EXPECT_EQ(0, e.selectionStart());
  EXPECT_EQ(8, e.selectionEnd());
  EXPECT_FALSE(e.keyDown('A', false, false));
  EXPECT_FALSE(e.keyDown(VK_F1, false, false));
}

TEST(TextEngine, TypingAndDeleting) {
  TextEngine e;
  for (char16_t c : std::u16string(u"hi 你好")) EXPECT_TRUE(e.character(c));
  EXPECT_EQ(u"hi 你好", e.text());
  // Control codes (Enter, Tab, Ctrl+letters) insert nothing.
  for (char16_t c : {u'\r', u'\n', u'\t', char16_t(1), char16_t(0x7F)}) {
    EXPECT_FALSE(e.character(c));
  }
  EXPECT_TRUE(e.character(0x08));
  EXPECT_EQ(u"hi 你", e.text());
  EXPECT_FALSE(e.keyDown(VK_BACK, false, false)) << "plain Backspace comes as a character";
  EXPECT_TRUE(e.keyDown(VK_BACK, false, true));  // Ctrl+Backspace: the word before
  EXPECT_EQ(u"hi ", e.text());
  e.moveCaret(0, false);
  EXPECT_FALSE(e.character(0x08));
  EXPECT_TRUE(e.keyDown(VK_DELETE, false, false));
  EXPECT_EQ(u"i ", e.text());
  e.setSelection(0, -1);
  EXPECT_TRUE(e.character(u'x'));  // typing replaces the selection
  EXPECT_EQ(u"x", e.text());
  EXPECT_FALSE(e.keyDown(VK_DELETE, false, false));
  EXPECT_TRUE(e.keyDown('Z', false, true));
  EXPECT_EQ(u"i ", e.text());
}

TEST(TextEngine, WordAtSpansWordsOrSeparators) {
  TextEngine e = withText(u"foo  bar,你好");
  struct Case {
    int at, start, end;
  };
  const Case cases[] = {{1, 0, 3}, {3, 3, 5}, {6, 5, 8}, {8, 8, 9}, {9, 9, 11}, {11, 9, 11}};
  for (const Case& c : cases) {
    int s = -1, end = -1;
    e.wordAt(c.at, &s, &end);
    EXPECT_EQ(c.start, s) << c.at;
    EXPECT_EQ(c.end, end) << c.at;
  }
}

}  // namespace
}  // namespace zid
