/*
 * Exercises UIButton through UiHarness: ButtonFixture places a button built from the four-frame
 * kStrip at (10, 10) in the harness window with id 42 and loads its image from the test pack.
 * frame() reads the column of the frame shown through GetFrame, and clicks() counts how many codes
 * the window recorded from id 42 equal a given notification. The tests drive pointer moves,
 * presses, window enter and leave, and visibility and enabled changes, then check notifications,
 * the frame index (0 normal, 1 hover, 2 pressed, 3 disabled, as the frame colours show), pixels
 * and the cursor.
 */
#include <gtest/gtest.h>

#include "tests/ui/UiHarness.h"
#include "ui/UIButton.h"

namespace zid {
namespace {

using test::kStrip;
using test::testPack;
using test::UiHarness;

// The strip's frames: red, green, blue, white.
constexpr uint32_t kFrameColour[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};

struct ButtonFixture {
  ButtonFixture()
      : button(new UIButton(10, 10, kStrip, ui.window.get(), 42, 0, "IMAGE", &testPack())) {
    // Pumping once lets the first paint happen, so pixel checks see the button.
    ui.pump();
  }
  int frame() {
    int col = -1, row = -1;
    button->GetFrame(&col, &row);
    return col;
  }
  int clicks(int code = UIE_BUTTON_CLICK) {
    int n = 0;
    for (int c : ui.window->codesFrom(42)) n += c == code;
    return n;
  }
  UiHarness ui;
  UIButton* button;
};

TEST(UIButton, IsOneFrameWideWithTheHandCursorAndForwarding) {
  ButtonFixture f;
  Rect r;
  f.button->GetRect(&r);
  // A 20 by 10 rectangle at (10, 10): one frame of the strip, not the whole strip.
  EXPECT_EQ((Rect{10, 10, 30, 20}), r);
  EXPECT_EQ(1, f.button->ForwardsEvents());
  std::optional<CursorKind> cursor;
  f.button->GetCursor(&cursor);
  EXPECT_EQ(CursorKind::kHand, cursor);
  EXPECT_EQ(kFrameColour[0], f.ui.pixel(15, 15));
  // The first move over the button shows the hand, the first one off it the arrow.
  f.ui.move(15, 15);
  EXPECT_EQ(CursorKind::kHand, f.ui.native().cursor());
  f.ui.move(60, 60);
  EXPECT_EQ(CursorKind::kArrow, f.ui.native().cursor());
}

TEST(UIButton, ThePointerComingBackOverItShowsHoverAndHandAtOnce) {
  // A message box closed over the button, or a drag ended on it: the pointer leaves the
  // window and comes back at the same pixel without a move.
  ButtonFixture f;
  f.ui.move(15, 15);
  f.ui.native().injectMouseLeave(5000);
  f.ui.pump();
  ASSERT_EQ(0, f.frame());
  f.ui.native().setCursor(CursorKind::kArrow);  // what the other window left
  // Entering at (15, 15) with no move in between must by itself set hover frame 1 and put the hand
  // back in place of the arrow.
  f.ui.native().injectMouseEnter(15, 15, 6000);
  f.ui.pump();
  EXPECT_EQ(1, f.frame());
  EXPECT_EQ(kFrameColour[1], f.ui.pixel(15, 15));
  EXPECT_EQ(CursorKind::kHand, f.ui.native().cursor());
  f.ui.press(15, 15);
  f.ui.release(15, 15);
  EXPECT_EQ(1, f.clicks());
}

TEST(UIButton, ClicksNeedAPressAndAReleaseOverTheButton) {
  struct Case {
    const char* what;
    std::function<void(UiHarness&)> act;
    int clicks, rightClicks, frame;
  };
  // frame is the index after the action: a click ending with the pointer still over the button
  // leaves hover frame 1, a release outside leaves 0. A double-click counts two clicks, and
  // pressing outside then releasing over the button gives no click, only hover.
  const Case cases[] = {
      {"click", [](UiHarness& ui) { ui.click(15, 15); }, 1, 0, 1},
      {"press, leave, release outside",
       [](UiHarness& ui) {
         ui.move(15, 15);
         ui.press(15, 15);
         ui.move(60, 60);
         ui.release(60, 60);
       },
       0, 0, 0},
      {"press, leave, come back, release",
       [](UiHarness& ui) {
         ui.move(15, 15);
         ui.press(15, 15);
         ui.move(60, 60);
         ui.move(16, 16);
         ui.release(16, 16);
       },
       1, 0, 1},
      {"double-click", [](UiHarness& ui) { ui.doubleClick(15, 15); }, 2, 0, 1},
      {"right click", [](UiHarness& ui) { ui.click(15, 15, MouseButton::kRight); }, 0, 1, 1},
      {"press outside, release over it",
       [](UiHarness& ui) {
         ui.move(60, 60);
         ui.press(60, 60);
         ui.move(15, 15);
         ui.release(15, 15);
       },
       0, 0, 1},
  };
  for (const Case& c : cases) {
    ButtonFixture f;
    c.act(f.ui);
    EXPECT_EQ(c.clicks, f.clicks()) << c.what;
    EXPECT_EQ(c.rightClicks, f.clicks(UIE_BUTTON_RCLICK)) << c.what;
    EXPECT_EQ(c.frame, f.frame()) << c.what;
    // Every sequence ends released, so no case may leave the button stuck pressed.
    EXPECT_EQ(0, f.button->IsPressed()) << c.what;
  }
}

TEST(UIButton, ClickCarriesTheReleaseAndFollowsTheButtonUp) {
  ButtonFixture f;
  f.ui.click(17, 13);
  const std::vector<int> codes = f.ui.window->codesFrom(42);
  ASSERT_GE(codes.size(), 2u);
  // The button-up notification comes just before the click, and the click's lParam carries the
  // release point packed by makeLParam, here (17, 13).
  EXPECT_EQ(UIE_LBUTTONUP, codes[codes.size() - 2]);
  EXPECT_EQ(UIE_BUTTON_CLICK, codes.back());
  EXPECT_EQ(static_cast<int32_t>(makeLParam(17, 13)), f.ui.window->lastEvent.lParam);
}

TEST(UIButton, ShownUnderARestingPointerItTakesTheNextClick) {
  // One button takes the place of another while the pointer rests on it (install, then
  // play): the press alone must find it.
  ButtonFixture f;
  // The first button is hidden before the pointer arrives, so only the new button with id 43,
  // shown later under the resting pointer, can take the press.
  f.button->SetVisible(0);
  f.ui.move(15, 15);
  auto* other = new UIButton(10, 10, kStrip, f.ui.window.get(), 43, 0, "IMAGE", &testPack());
  other->SetVisible(0);
  f.ui.pump();
  other->SetVisible(1);
  f.ui.pump();
  f.ui.press(15, 15);
  f.ui.release(15, 15);
  int clicks = 0;
  for (int c : f.ui.window->codesFrom(43)) clicks += c == UIE_BUTTON_CLICK;
  EXPECT_EQ(1, clicks);
}

TEST(UIButton, FramesShowHoverPressAndDisabledStates) {
  ButtonFixture f;
  f.ui.move(15, 15);
  EXPECT_EQ(kFrameColour[1], f.ui.pixel(15, 15));
  f.ui.press(15, 15);
  EXPECT_EQ(kFrameColour[2], f.ui.pixel(15, 15));
  f.ui.release(15, 15);
  EXPECT_EQ(1, f.clicks());

  f.button->SetEnabled(0);
  f.ui.pump();
  EXPECT_EQ(3, f.frame());
  EXPECT_EQ(kFrameColour[3], f.ui.pixel(15, 15));
  // A disabled button is not hit: HitTest returns the window itself, so presses pass it by.
  EXPECT_EQ(f.ui.window.get(), f.ui.window->HitTest(15, 15));
  f.button->SetEnabled(1);
  EXPECT_EQ(0, f.frame()) << "enabled again under the mouse: normal, not hovered";
  EXPECT_EQ(0, f.button->IsHovered());

  f.ui.move(16, 16);
  f.ui.press(16, 16);
  // Hiding while pressed drops the press at once, so the later release raises no click and the
  // area shows the window's grey background after the next paint.
  f.button->SetVisible(0);
  EXPECT_EQ(0, f.frame());
  EXPECT_EQ(0, f.button->IsPressed());
  f.ui.release(16, 16);
  EXPECT_EQ(1, f.clicks()) << "hidden while pressed: no click";
  f.ui.pump();
  EXPECT_EQ(test::kGrey, f.ui.pixel(15, 15));
  f.button->SetVisible(1);
  f.ui.pump();
  EXPECT_EQ(kFrameColour[0], f.ui.pixel(15, 15));
}

}  // namespace
}  // namespace zid
