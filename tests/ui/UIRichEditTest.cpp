/*
 * Tests UIRichEdit, a single-line edit field, through UiHarness. FieldFixture places the field at
 * kField with id 30 and event forwarding on, focuses it by a real click, and feeds UTF-8 text and
 * virtual keys through the native window, pumping after each so the field handles them before the
 * next check. The tests cover SetText and GetText buffer rules, the caret blink timer that runs
 * only while the field has focus and an empty selection, how disabling, hiding, reparenting,
 * deletion or focus loss stop that timer, keyboard and mouse editing, the drawn text, caret and
 * highlight, and character formats.
 */
#include <gtest/gtest.h>

#include "tests/ui/UiHarness.h"
#include "ui/UIRichEdit.h"

namespace zid {
namespace {

using test::kGrey;
using test::RecordingWindow;
using test::UiHarness;

constexpr Rect kField{10, 40, 110, 60};

struct FieldFixture {
  FieldFixture() : field(new UIRichEdit(kField, ImageName(), ui.window.get(), 30)) {
    field->SetEventForwarding(1, 0);
    ui.pump();
  }
  // Focus by clicking into the field, as a user would.
  void focus() {
    ui.click(20, 50);
    // (20, 50) lies inside kField, which spans x 10 to 110 and y 40 to 60.
    ASSERT_EQ(1, field->HasFocus());
  }
  void type(const std::string& utf8) {
    ui.native().injectText(utf8);
    ui.pump();
  }
  void key(uint32_t vk, bool down = true) {
    ui.native().injectKey(vk, down);
    ui.pump();
  }
  void press(uint32_t vk) {
    key(vk, true);
    key(vk, false);
  }
  std::pair<int, int> selection() {
    // Both ends start at -2 so unwritten outputs show; GetSelection must also return 1.
    int a = -2, b = -2;
    EXPECT_EQ(1, field->GetSelection(&a, &b));
    return {a, b};
  }
  // Nonzero while the window holds a widget timer for the field, which drives the caret blink.
  int timerRunning() { return ui.window->HasWidgetTimer(field); }

  UiHarness ui;
  UIRichEdit* field;
};

TEST(UIRichEdit, SetTextReplacesAndShowsTheEnd) {
  FieldFixture f;
  const std::u16string first = u"C:/Games/旧的文件夹/";
  ASSERT_EQ(1, f.field->SetText(first, nullptr, 0));
  const std::u16string second = u"/home/player/Games/tidalharvests/and/a/rather/long/path/";
  ASSERT_EQ(1, f.field->SetText(second, nullptr, 0));
  EXPECT_EQ(second, f.field->text());
  int length = 0;
  // GTL_DEFAULT counts UTF-16 units and GTL_NUMBYTES twice that; SetText leaves the selection
  // collapsed at the end, so both ends equal the unit count.
  f.field->GetTextLength(&length, GTL_DEFAULT);
  EXPECT_EQ(static_cast<int>(second.size()), length);
  f.field->GetTextLength(&length, GTL_NUMBYTES);
  EXPECT_EQ(2 * static_cast<int>(second.size()), length);
  EXPECT_EQ(std::make_pair(length / 2, length / 2), f.selection());
  // A long path scrolls so its end is visible, and a short text brings the offset back to 0.
  EXPECT_GT(f.field->ScrollOffset(), 0) << "a long path scrolls to its end";
  f.field->SetText(u"短", nullptr, 0);
  EXPECT_EQ(0, f.field->ScrollOffset());

  // Only one line is taken.
  f.field->SetText(u"one\r\ntwo", nullptr, 1);
  EXPECT_EQ(u"one", f.field->text());
}

TEST(UIRichEdit, GetTextFollowsItsCapacityRules) {
  FieldFixture f;
  f.field->SetText(u"abcdef", nullptr, 0);  // 6 units
  struct Case {
    int capacity;  // bytes
    int result;
    std::u16string text;
    int written;
  };
  // capacity is in bytes and is written back. Only when the six units and a terminator fit, 14
  // bytes or more, does GetText return 1 and report 6 units. Below that it returns 0, leaves
  // capacity as given, and writes just an empty string when at least one unit fits; with 0 or 1
  // byte nothing is written.
  const Case cases[] = {
      {0, 0, u"", 0},         // nothing to write into
      {1, 0, u"", 1},         // not even the terminator fits
      {4, 0, u"", 4},         // two units
      {6, 0, u"", 6},         // as many bytes as the text has units
      {7, 0, u"", 7},         // three units and a half
      {12, 0, u"", 12},       // the whole text without its terminator
      {13, 0, u"", 13},       // still six units
      {14, 1, u"abcdef", 6},  // room for all and the terminator
      {64, 1, u"abcdef", 6},
  };
  for (const Case& c : cases) {
    char16_t buffer[32];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // The last unit is a terminator, so std::u16string(buffer) stops inside the array even if
    // GetText wrote nothing.
    buffer[31] = 0;
    int capacity = c.capacity;
    EXPECT_EQ(c.result, f.field->GetText(buffer, &capacity)) << c.capacity;
    EXPECT_EQ(c.written, capacity) << c.capacity;
    if (c.capacity >= 2) {
      EXPECT_EQ(c.text, std::u16string(buffer)) << c.capacity;
    } else {
      EXPECT_EQ(u'#', buffer[0]) << c.capacity << ": no byte of it is there to write";
    }
  }
  int capacity = 64;
  // A null buffer fails even with room to spare.
  EXPECT_EQ(0, f.field->GetText(nullptr, &capacity));
}

TEST(UIRichEdit, CaretBlinksOnlyWithFocusAndNoSelection) {
  FieldFixture f;
  f.field->SetText(u"hello", nullptr, 0);
  EXPECT_EQ(0, f.field->IsCaretOn());
  EXPECT_EQ(0, f.timerRunning());
  f.focus();
  EXPECT_EQ(1, f.field->IsCaretOn());
  EXPECT_EQ(1, f.timerRunning());
  // pumpUntil runs the event loop until the timer turns the caret off and then back on, so both
  // transitions are seen.
  ASSERT_TRUE(f.ui.pumpUntil([&] { return f.field->IsCaretOn() == 0; })) << "blinks off";
  ASSERT_TRUE(f.ui.pumpUntil([&] { return f.field->IsCaretOn() == 1; })) << "and on";

  // A nonempty selection hides the caret and stops the timer; collapsing it to (2, 2) restarts
  // both.
  f.field->SetSelection(0, 3);
  EXPECT_EQ(0, f.field->IsCaretOn());
  EXPECT_EQ(0, f.timerRunning());
  f.field->SetSelection(2, 2);
  EXPECT_EQ(1, f.field->IsCaretOn());
  EXPECT_EQ(1, f.timerRunning());

  // Clicking the window outside the field takes the focus away, which stops the caret and leaves
  // UIE_KILLFOCUS as the field's last notification.
  f.ui.click(100, 10);  // focus to the window
  EXPECT_EQ(0, f.field->IsCaretOn());
  EXPECT_EQ(0, f.timerRunning());
  EXPECT_EQ(UIE_KILLFOCUS, f.ui.window->codesFrom(30).back());
}

TEST(UIRichEdit, DisablingTheFocusedFieldStopsItsEngineFirst) {
  FieldFixture f;
  f.focus();
  // Clearing the recorded codes leaves only those raised by the disable.
  f.ui.window->seen.clear();
  f.field->SetEnabled(0);
  EXPECT_EQ(0, f.field->IsCaretOn());
  EXPECT_EQ(0, f.timerRunning());
  EXPECT_EQ(nullptr, f.ui.window->focusWidget());
  // The field loses focus with caret and timer stopped, yet the window sees only UIE_ENABLED.
  EXPECT_EQ((std::vector<int>{UIE_ENABLED}), f.ui.window->codesFrom(30)) << "no kill-focus";
  // Disabled, it only displays: it is never hit, so never focused or typed into.
  f.field->SetText(u"/opt/game/", nullptr, 0);
  f.ui.click(20, 50);
  f.type("x");
  EXPECT_EQ(u"/opt/game/", f.field->text());
  EXPECT_EQ(0, f.field->HasFocus());
}

TEST(UIRichEdit, CaretStopsWheneverTheFocusGoesAway) {
  // The field inside a panel, with a second window beside the first.
  struct Fixture {
    // The field sits at (10, 10) inside the panel at (0, 30), so it covers window x 10 to 110 and
    // y 40 to 60, and the click at (20, 50) lands on it.
    Fixture()
        : panel(new UIWidget(Rect{0, 30, 120, 70}, ImageName(), ui.window.get(), 20)),
          field(new UIRichEdit(Rect{10, 10, 110, 30}, ImageName(), panel, 30)),
          other(new RecordingWindow(ui.system, 300, 20)) {
      ui.pump();
    }
    UiHarness ui;
    UIWidget* panel;
    UIRichEdit* field;
    std::unique_ptr<RecordingWindow> other;
  };
  struct Case {
    const char* what;
    std::function<void(Fixture&)> act;
    bool fieldStays;
  };
  const Case cases[] = {
      {"hidden", [](Fixture& f) { f.field->SetVisible(0); }, true},
      {"parent hidden", [](Fixture& f) { f.panel->SetVisible(0); }, true},
      {"disabled", [](Fixture& f) { f.field->SetEnabled(0); }, true},
      {"parent disabled", [](Fixture& f) { f.panel->SetEnabled(0); }, true},
      {"moved to another window", [](Fixture& f) { f.field->SetParent(f.other.get()); }, true},
      {"window lost the focus",
       [](Fixture& f) {
         f.other->GetWindowHandle()->setFocus();
         f.ui.pump();
       },
       true},
      {"deleted", [](Fixture& f) { delete f.panel; }, false},
  };
  // Each case gets a fresh fixture because acts like deleting the panel cannot be undone.
  for (const Case& c : cases) {
    Fixture f;
    f.ui.click(20, 50);
    ASSERT_EQ(1, f.field->HasFocus()) << c.what;
    ASSERT_EQ(1, f.ui.window->HasWidgetTimer(f.field)) << c.what;
    c.act(f);
    EXPECT_EQ(0, f.ui.window->HasWidgetTimer(f.field)) << c.what;
    // The timer must be gone from both windows, so a field moved to the other window does not take
    // it along.
    EXPECT_EQ(0, f.other->HasWidgetTimer(f.field)) << c.what;
    // Deleting the panel deletes the field with it, so the checks that call into the field stop
    // there.
    if (!c.fieldStays) continue;
    EXPECT_EQ(0, f.field->IsCaretOn()) << c.what;
    // An edit made where nobody types starts no caret either.
    f.field->SetText(u"/opt/game/", nullptr, 0);
    EXPECT_EQ(0, f.ui.window->HasWidgetTimer(f.field) + f.other->HasWidgetTimer(f.field)) << c.what;
  }
}

TEST(UIRichEdit, TypesAndEditsWithTheKeyboardWhileFocused) {
  FieldFixture f;
  f.type("lost");  // not focused yet
  EXPECT_EQ(u"", f.field->text());
  f.focus();
  // ab你好 is four UTF-16 units; two Left presses put the caret between b and 你.
  f.type("ab你好");
  EXPECT_EQ(u"ab你好", f.field->text());
  f.press(VK_LEFT);
  f.press(VK_LEFT);
  f.type("-");
  EXPECT_EQ(u"ab-你好", f.field->text());
  // The key press alone leaves the text; the character 8 that follows deletes the dash.
  f.press(VK_BACK);
  f.type("\b");  // Backspace arrives as the character 8 after its key
  EXPECT_EQ(u"ab你好", f.field->text());
  f.key(VK_SHIFT);
  f.press(VK_HOME);
  f.key(VK_SHIFT, false);
  // Shift+Home selects from the caret at 2 back to 0, reported with the smaller end first.
  EXPECT_EQ(std::make_pair(0, 2), f.selection());
  f.type("X");
  EXPECT_EQ(u"X你好", f.field->text());
  f.key(VK_CONTROL);
  // Ctrl+Z swaps back to the text before the last change, undoing the replacement by X.
  f.press('Z');
  EXPECT_EQ(u"ab你好", f.field->text());
  f.press('A');
  f.key(VK_CONTROL, false);
  // Ctrl+A selects all four units.
  EXPECT_EQ(std::make_pair(0, 4), f.selection());
  f.press(VK_DELETE);
  EXPECT_EQ(u"", f.field->text());
  f.type("\r");
  EXPECT_EQ(u"", f.field->text()) << "Enter adds no line";
}

TEST(UIRichEdit, MouseSetsTheCaretAndSelects) {
  FieldFixture f;
  f.field->SetText(u"alpha beta", nullptr, 0);
  f.focus();
  // x 11 is one pixel inside the field's left edge, before any glyph, so the caret goes to 0.
  f.ui.click(11, 50);  // before the first letter
  EXPECT_EQ(std::make_pair(0, 0), f.selection());
  f.ui.press(11, 50);
  // Dragging past the text's end stops the selection at its length, 10.
  f.ui.move(109, 50);  // drag past the text's end
  f.ui.release(109, 50);
  EXPECT_EQ(std::make_pair(0, 10), f.selection());
  f.ui.move(14, 50);
  // x 14 falls in alpha, so the double-click selects units 0 to 5 without the space.
  f.ui.doubleClick(14, 50);
  EXPECT_EQ(std::make_pair(0, 5), f.selection()) << "a double-click selects the word";
}

TEST(UIRichEdit, DrawsItsTextCaretAndSelection) {
  FieldFixture f;
  f.field->SetTextColor(0xFF0000);  // red
  f.field->SetText(u"MM", nullptr, 0);
  f.ui.pump();
  bool red = false;
  // Only the first 30 pixels are scanned, where MM is drawn; any exactly red pixel shows the text
  // colour was used.
  for (int x = kField.left; x < kField.left + 30; ++x) {
    for (int y = kField.top; y < kField.bottom; ++y) red |= f.ui.pixel(x, y) == 0xFFFF0000;
  }
  EXPECT_TRUE(red);

  f.focus();
  // A negative start collapses onto the caret end, here the end of MM left by SetText.
  f.field->SetSelection(-1, 0);  // collapse: caret stays at its end
  f.ui.pump();
  int caretX = -1;
  for (int x = kField.left; x < kField.right && caretX < 0; ++x) {
    // The first white pixel in row top + 2 is the caret; it must lie past the text, more than 10
    // pixels in.
    if (f.ui.pixel(x, kField.top + 2) == 0xFFFFFFFF) caretX = x;
  }
  EXPECT_GT(caretX, kField.left + 10) << "a white caret after the text";

  f.field->SetSelection(0, -1);
  f.ui.pump();
  // The highlight covers only the selected text; the field's right edge beyond it keeps the grey
  // background.
  EXPECT_EQ(0xFF3399FFu, f.ui.pixel(kField.left + 1, kField.top + 1)) << "highlight";
  EXPECT_EQ(kGrey, f.ui.pixel(kField.right - 2, kField.top + 1));
}

TEST(UIRichEdit, AFormatAppliesToTheInsertionOnly) {
  FieldFixture f;
  CharFormat bold;
  bold.mask = CFM_BOLD | CFM_SIZE;
  bold.effects = CFE_BOLD;
  bold.height = 400;
  // Bold at height 400 is given with the text inserted into the empty field.
  f.field->ReplaceSelection(u"Text", &bold, 0);
  f.ui.pump();
  std::vector<uint32_t> formatted;
  for (int x = kField.left; x < kField.right; ++x) formatted.push_back(f.ui.pixel(x, 50));

  // Plain text has one format: the default one is back for all of it.
  FieldFixture plain;
  plain.field->SetText(u"Text", nullptr, 0);
  plain.ui.pump();
  for (int x = kField.left; x < kField.right; ++x) {
    // Each pixel across row 50 must equal the plain field's, so the inserted format leaves no
    // trace in the drawing.
    EXPECT_EQ(plain.ui.pixel(x, 50), formatted[x - kField.left]) << x;
  }
  EXPECT_EQ(0, f.field->ApplyCharFormat(nullptr));
}

}  // namespace
}  // namespace zid
