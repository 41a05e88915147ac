// The headless backend: frames kept and saved, and injected input turned into the messages a
// display would give (double-clicks, hover and leave, window drags, keys).
#include <cairo.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/headless/HeadlessSystem.h"
#include "platform/headless/HeadlessWindow.h"
#include "tests/platform/WindowTestLoop.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

using test::RecordingHandler;
using test::runUntil;
using test::windowAt;

// Each test opens a 60x40 window whose client origin is at screen point (100, 50) and records
// every message its handler receives.
class HeadlessWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { open(windowAt(100, 50, 60, 40)); }

  // Also used to replace the window with other parameters: assigning to native_ destroys the
  // previous window. The downcast must succeed for the inject and inspect calls below, so a null
  // result stops the test.
  void open(const WindowParams& params) {
    native_ = system_.createWindow(params, &handler_);
    handler_.window = native_.get();
    window_ = HeadlessWindow::from(native_.get());
    ASSERT_NE(window_, nullptr);
    window_->show(true);
  }

  // Runs the loop until everything injected so far has been handled.
  void drain() {
    // drain posts this marker after the injected input and waits until the handler has seen one
    // more of it than before, so the test relies on queued messages being handled in order. Taking
    // the count first lets drain run many times in one test.
    constexpr uint32_t kMarker = WM_APP + 99;
    size_t before = handler_.count(kMarker);
    window_->post(kMarker);
    ASSERT_TRUE(runUntil(system_, native_.get(), [&] { return handler_.count(kMarker) > before; }));
  }

  // Keeps only the button messages in the range from WM_LBUTTONDOWN to WM_MBUTTONDBLCLK, so the
  // click tests compare press, release and double-click order without any move or cursor messages.
  std::vector<uint32_t> mouseMessages() const {
    std::vector<uint32_t> out;
    for (const Message& m : handler_.messages) {
      if (m.message >= WM_LBUTTONDOWN && m.message <= WM_MBUTTONDBLCLK) out.push_back(m.message);
    }
    return out;
  }

  HeadlessSystem system_;
  RecordingHandler handler_;
  std::unique_ptr<NativeWindow> native_;
  HeadlessWindow* window_ = nullptr;
};

TEST_F(HeadlessWindowTest, KeepsTheLastFrameAndSavesItAsPng) {
  test::TempDir dir;
  // No frame has been presented yet, so there is nothing to save.
  EXPECT_FALSE(window_->saveFrame(dir / "none.png"));
  std::vector<uint32_t> pixels(60 * 40, 0x80400000);  // half-transparent dark red, premultiplied
  pixels[0] = 0xFF0000FF;
  PixelBuffer frame{reinterpret_cast<uint8_t*>(pixels.data()), 60, 40, 60 * 4};
  window_->present(frame);
  // A partial present sends only its area: the pixel outside it keeps the old value.
  pixels[0] = 0;
  pixels[20] = 0xFF00FF00;
  // The dirty area starts at x = 10, so column 0 keeps 0xFF0000FF from the first present while
  // column 20 gets the new 0xFF00FF00.
  Rect dirty{10, 0, 60, 40};
  window_->present(frame, &dirty);
  EXPECT_EQ(window_->presentCount(), 2);
  EXPECT_EQ(window_->pixel(0, 0), 0xFF0000FFu);

  ASSERT_TRUE(window_->saveFrame(dir / "frame.png"));
  cairo_surface_t* png = cairo_image_surface_create_from_png((dir / "frame.png").c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(png), 60);
  EXPECT_EQ(cairo_image_surface_get_height(png), 40);
  // Reads the 32-bit pixel at (x, y) through the PNG's stride. The test expects the saved words
  // back unchanged, including the half-transparent corner at (59, 39).
  auto at = [&](int x, int y) {
    const uint8_t* row =
        cairo_image_surface_get_data(png) + y * cairo_image_surface_get_stride(png);
    return reinterpret_cast<const uint32_t*>(row)[x];
  };
  EXPECT_EQ(at(0, 0), 0xFF0000FFu);
  EXPECT_EQ(at(20, 0), 0xFF00FF00u);
  EXPECT_EQ(at(59, 39), 0x80400000u);
  cairo_surface_destroy(png);
}

TEST_F(HeadlessWindowTest, ClickArrivesAsDownAndUpWithItsPointAndKeys) {
  window_->injectMouseMove(7, 9, 1000);
  window_->injectClick(MouseButton::kLeft, 7, 9, 1010);
  drain();
  std::vector<Message> seen =
      handler_.filtered({WM_SETCURSOR, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP});
  // Five messages: cursor query and move for the move, cursor query and down for the press, then
  // the up with no cursor query before it.
  ASSERT_EQ(seen.size(), 5u);
  // Each move and press asks for the cursor first (HTCLIENT and the message in lParam).
  EXPECT_EQ(seen[0].message, WM_SETCURSOR);
  // The hit-test code goes in the low word and the triggering message in the high word.
  EXPECT_EQ(seen[0].lParam, static_cast<intptr_t>(HTCLIENT | (WM_MOUSEMOVE << 16)));
  EXPECT_EQ(seen[1].message, WM_MOUSEMOVE);
  EXPECT_EQ(seen[2].message, WM_SETCURSOR);
  EXPECT_EQ(seen[3].message, WM_LBUTTONDOWN);
  // wParam holds the buttons down at the time of the message: the left button on the press, none
  // on the release.
  EXPECT_EQ(seen[3].wParam, MK_LBUTTON);
  EXPECT_EQ(seen[3].lParam, makeLParam(7, 9));
  EXPECT_EQ(seen[4].message, WM_LBUTTONUP);
  EXPECT_EQ(seen[4].wParam, 0u);
  EXPECT_EQ(seen[4].lParam, makeLParam(7, 9));
}

// One double-click case: the second click's button, how many ms after the first (at 5000) it
// comes, and its offset from (20, 20).
struct ClickPair {
  const char* name;
  MouseButton second;
  uint32_t gapMs;
  int dx, dy;
  bool doubleClicks;  // the window's class style
  bool expectDouble;
};

class DoubleClick : public HeadlessWindowTest, public ::testing::WithParamInterface<ClickPair> {};

TEST_P(DoubleClick, SecondPressBecomesDoubleClickOnlyWhenCloseInTimeAndPlace) {
  const ClickPair& c = GetParam();
  if (!c.doubleClicks) {
    WindowParams p = windowAt(0, 0, 60, 40);
    p.doubleClicks = false;
    open(p);
  }
  window_->injectClick(MouseButton::kLeft, 20, 20, 5000);
  window_->injectClick(c.second, 20 + c.dx, 20 + c.dy, 5000 + c.gapMs);
  drain();
  // The expected list counts on the down, up and double-click messages of a button being
  // consecutive: the down plus 2 is the double-click and the down plus 1 is the up.
  uint32_t secondDown = c.second == MouseButton::kLeft ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
  std::vector<uint32_t> expected = {WM_LBUTTONDOWN, WM_LBUTTONUP,
                                    secondDown + (c.expectDouble ? 2 : 0), secondDown + 1};
  EXPECT_EQ(mouseMessages(), expected);
}

// The cases bound the rule: 400 ms apart and 4 pixels off in each direction still pair, while 401
// ms, 5 pixels, a different button or a window created without doubleClicks do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoubleClick,
    ::testing::Values(ClickPair{"Quick", MouseButton::kLeft, 200, 0, 0, true, true},
                      ClickPair{"AtTheLimits", MouseButton::kLeft, 400, 4, -4, true, true},
                      ClickPair{"TooSlow", MouseButton::kLeft, 401, 0, 0, true, false},
                      ClickPair{"TooFarRight", MouseButton::kLeft, 100, 5, 0, true, false},
                      ClickPair{"TooFarDown", MouseButton::kLeft, 100, 0, 5, true, false},
                      ClickPair{"OtherButton", MouseButton::kRight, 100, 0, 0, true, false},
                      ClickPair{"WindowWithout", MouseButton::kLeft, 100, 0, 0, false, false}),
    [](const ::testing::TestParamInfo<ClickPair>& info) { return info.param.name; });

TEST_F(HeadlessWindowTest, ThirdQuickPressStartsAfresh) {
  // Four presses 100 ms apart at the same point: the second pairs with the first, the third is a
  // plain press although it is close in time and place, and the fourth pairs with the third.
  for (uint32_t t : {100u, 200u, 300u, 400u}) window_->injectClick(MouseButton::kLeft, 5, 5, t);
  drain();
  std::vector<uint32_t> expected = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP,
                                    WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
  EXPECT_EQ(mouseMessages(), expected);
}

TEST_F(HeadlessWindowTest, HoverAfterRestingAndLeaveWhenThePointerGoes) {
  // Renews hover and leave tracking with a 100 ms hover time on every move; each request gives at
  // most one notice, as checked below.
  handler_.react = [&](const Message& m) {
    if (m.message == WM_MOUSEMOVE) native_->trackMouse(TME_HOVER | TME_LEAVE, 100);
    return false;
  };
  uint64_t start = MessageQueue::nowMs();
  window_->injectMouseMove(30, 20, 1);
  ASSERT_TRUE(runUntil(system_, native_.get(), [&] { return handler_.count(WM_MOUSEHOVER); }));
  // Hover must wait for the requested 100 ms of resting, measured on the queue's own clock.
  EXPECT_GE(MessageQueue::nowMs() - start, 100u);
  Message hover = handler_.filtered({WM_MOUSEHOVER})[0];
  EXPECT_EQ(hover.lParam, makeLParam(30, 20));

  window_->injectMouseLeave(2);
  drain();
  EXPECT_EQ(handler_.count(WM_MOUSELEAVE), 1u);
  // A used-up request gives nothing more.
  window_->injectMouseLeave(3);
  drain();
  EXPECT_EQ(handler_.count(WM_MOUSELEAVE), 1u);
  EXPECT_EQ(handler_.count(WM_MOUSEHOVER), 1u);
}

// While the button is held a leave is held back, and it arrives with the release at x = -5,
// outside the 60-pixel-wide client area.
TEST_F(HeadlessWindowTest, LeaveWaitsForTheButtonAndComesAtOnceWhenAlreadyOutside) {
  window_->injectMouseMove(30, 20, 1);
  window_->injectButton(MouseButton::kLeft, true, 30, 20, 2);
  native_->trackMouse(TME_LEAVE, HOVER_DEFAULT);
  window_->injectMouseLeave(3);
  drain();
  EXPECT_EQ(handler_.count(WM_MOUSELEAVE), 0u);
  window_->injectButton(MouseButton::kLeft, false, -5, 20, 4);
  drain();
  EXPECT_EQ(handler_.count(WM_MOUSELEAVE), 1u);
  // Asking to track while the pointer is elsewhere answers at once.
  native_->trackMouse(TME_LEAVE, HOVER_DEFAULT);
  drain();
  EXPECT_EQ(handler_.count(WM_MOUSELEAVE), 2u);
}

// The three moves are the first move, the enter and the move after the second leave, all at (30,
// 20), so a repeated point is not dropped after the pointer has been outside.
TEST_F(HeadlessWindowTest, EnteringGivesAMoveAtTheEntryPointAlsoWhereThePointerLeft) {
  window_->injectMouseMove(30, 20, 1);
  window_->injectMouseLeave(2);
  window_->injectMouseEnter(30, 20, 3);  // back at the same pixel, as after a dialog closed
  window_->injectMouseLeave(4);
  window_->injectMouseMove(30, 20, 5);  // a move from outside enters too
  drain();
  std::vector<Message> moves = handler_.filtered({WM_MOUSEMOVE});
  ASSERT_EQ(moves.size(), 3u);
  for (const Message& m : moves) EXPECT_EQ(m.lParam, makeLParam(30, 20));
}

TEST_F(HeadlessWindowTest, CaptionDragMovesTheWindowAndSwallowsTheRelease) {
  // What the toolkit does for a press on its drag area.
  handler_.react = [&](const Message& m) {
    // Turns the press into a caption press, and returning true for it keeps the press from
    // counting as handled normally.
    if (m.message == WM_LBUTTONDOWN) native_->post(WM_NCLBUTTONDOWN, HTCAPTION, m.lParam);
    return m.message == WM_LBUTTONDOWN;
  };
  window_->injectButton(MouseButton::kLeft, true, 10, 10, 1);
  ASSERT_TRUE(
      runUntil(system_, native_.get(), [&] { return handler_.count(WM_NCLBUTTONDOWN) > 0; }));
  ASSERT_TRUE(window_->dragging());
  window_->injectMouseMove(40, 25, 2);
  window_->injectButton(MouseButton::kLeft, false, 60, 5, 3);
  drain();
  EXPECT_FALSE(window_->dragging());
  // The pointer went from (10, 10) at the press to (60, 5) at the release, a shift of (+50, -5),
  // so the 60x40 window moves from (100, 50) to (150, 45) with its far corner at (210, 85).
  EXPECT_EQ(native_->bounds(), (Rect{150, 45, 210, 85}));
  EXPECT_EQ(handler_.count(WM_LBUTTONUP), 0u);
  EXPECT_EQ(handler_.count(WM_MOUSEMOVE), 0u);

  // A drag asked for after the button went up does nothing.
  window_->injectClick(MouseButton::kLeft, 10, 10, 1000);
  // injectClick queues the release along with the press, so by the time the posted caption press
  // is handled the button is already up and no drag may start.
  ASSERT_TRUE(
      runUntil(system_, native_.get(), [&] { return handler_.count(WM_NCLBUTTONDOWN) > 1; }));
  EXPECT_FALSE(window_->dragging());
}

TEST_F(HeadlessWindowTest, KeysGiveVirtualKeysKeyStateAndUtf16Characters) {
  bool controlDuringA = false;
  handler_.react = [&](const Message& m) {
    // Reads the key state while the 'A' press is being handled, which must reflect the control
    // press injected before it.
    if (m.message == WM_KEYDOWN && m.wParam == 'A') controlDuringA = system_.isKeyDown(VK_CONTROL);
    return false;
  };
  window_->injectKey(VK_CONTROL, true);
  window_->injectKey('A', true);
  window_->injectKey('A', false);
  window_->injectKey(VK_CONTROL, false);
  // Three characters give four WM_CHAR messages: U+1F600 lies above 0xFFFF, so it arrives as a
  // pair of UTF-16 surrogates.
  window_->injectText("a\xE4\xB8\xAD\xF0\x9F\x98\x80");  // "a", U+4E2D, U+1F600
  drain();
  EXPECT_TRUE(controlDuringA);
  EXPECT_FALSE(system_.isKeyDown(VK_CONTROL));
  std::vector<Message> keys = handler_.filtered({WM_KEYDOWN, WM_KEYUP});
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[1].wParam, static_cast<uintptr_t>('A'));
  EXPECT_EQ(keys[2].message, WM_KEYUP);
  // Bit 30 (key was down) and bit 31 (key is being released) are both set on a key-up, so the top
  // two bits read 3.
  EXPECT_EQ(static_cast<uint32_t>(keys[2].lParam) >> 30, 3u);  // was down, is being released
  std::u16string chars;
  for (const Message& m : handler_.filtered({WM_CHAR})) chars.push_back(char16_t(m.wParam));
  EXPECT_EQ(chars, std::u16string(u"a\u4E2D\U0001F600"));
}

TEST_F(HeadlessWindowTest, DisabledWindowGetsNoInputAndLosesCapture) {
  native_->setCapture();
  EXPECT_EQ(system_.captureWindow(), native_.get());
  native_->enable(false);
  // Disabling must also end the capture taken above.
  EXPECT_FALSE(native_->hasCapture());
  window_->injectMouseMove(1, 1, 1);
  window_->injectClick(MouseButton::kLeft, 1, 1, 2);
  window_->injectKey('A', true);
  window_->injectText("x");
  drain();
  EXPECT_TRUE(handler_.filtered({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_KEYDOWN, WM_CHAR}).empty());
  native_->enable(true);
  // This press is far in time from the dropped one at 2 ms, so it has to arrive as a plain
  // WM_LBUTTONDOWN to be counted.
  window_->injectClick(MouseButton::kLeft, 1, 1, 3000);
  drain();
  EXPECT_EQ(handler_.count(WM_LBUTTONDOWN), 1u);
}

TEST_F(HeadlessWindowTest, CapturedMouseMessagesComeWithoutCursorQuestions) {
  native_->setCapture();
  window_->injectMouseMove(-20, 70, 1);
  drain();
  ASSERT_EQ(handler_.count(WM_MOUSEMOVE), 1u);
  EXPECT_EQ(handler_.count(WM_SETCURSOR), 0u);
  // Outside the window the packed coordinates are negative 16-bit values.
  intptr_t l = handler_.filtered({WM_MOUSEMOVE})[0].lParam;
  // The coordinates are read back as signed values, so x = -20 must not come back as a large
  // positive number.
  EXPECT_EQ(xFromLParam(l), -20);
  EXPECT_EQ(yFromLParam(l), 70);
  native_->releaseCapture();
  EXPECT_EQ(system_.captureWindow(), nullptr);
}

TEST_F(HeadlessWindowTest, WheelCarriesDeltaAndScreenPosition) {
  // One notch toward the user gives -WHEEL_DELTA in the high word of wParam, and the client point
  // (3, 4) is reported in screen terms as (100 + 3, 50 + 4) = (103, 54).
  window_->injectWheel(-1, 3, 4, 1);
  drain();
  std::vector<Message> wheel = handler_.filtered({WM_MOUSEWHEEL});
  ASSERT_EQ(wheel.size(), 1u);
  EXPECT_EQ(static_cast<int16_t>(hiWord(wheel[0].wParam)), -WHEEL_DELTA);
  EXPECT_EQ(wheel[0].lParam, makeLParam(103, 54));
}

TEST_F(HeadlessWindowTest, FocusMovesBetweenWindowsWithMessages) {
  RecordingHandler otherHandler;
  std::unique_ptr<NativeWindow> other = system_.createWindow(windowAt(0, 0, 5, 5), &otherHandler);
  otherHandler.window = other.get();
  // Focus goes to this window first and then to the other, so this window must see a gain followed
  // by a loss while the other sees a single gain.
  native_->setFocus();
  other->setFocus();
  drain();
  EXPECT_EQ(system_.focusWindow(), other.get());
  EXPECT_FALSE(native_->hasFocus());
  std::vector<Message> mine = handler_.filtered({WM_SETFOCUS, WM_KILLFOCUS});
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].message, WM_SETFOCUS);
  EXPECT_EQ(mine[1].message, WM_KILLFOCUS);
  EXPECT_EQ(otherHandler.count(WM_SETFOCUS), 1u);
}

}  // namespace
}  // namespace zid
