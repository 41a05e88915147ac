/*
 * Checks UIWindow, the top widget that owns a native window of a WindowSystem, paints its widget
 * tree into a back buffer, routes pointer, focus and timer messages, and runs the message loop.
 * Most tests use a UiHarness whose RecordingWindow stores forwarded widget events in seen, posted
 * messages in posted and timer ids in timers. The native window exposes what was presented, the
 * update area, capture, cursor and focus. Input is injected through the harness and only takes
 * effect once messages are pumped, so assertions usually follow a pump. The checks read both the
 * window's pressed, hover and focus widgets and the native state.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "tests/ui/UiHarness.h"
#include "ui/UIWindow.h"

namespace zid {
namespace {

using test::Canvas;
using test::kBackground;
using test::kGrey;
using test::kOpaqueSmall;
using test::RecordingWindow;
using test::Seen;
using test::testPack;
using test::UiHarness;

// A forwarding widget of the window: its events reach RecordingWindow::seen.
UIWidget* forwarding(UIWindow* window, const Rect& r, int id) {
  // The widget is an 8 x 8 opaque picture stretched to r. Forwarding is switched on for it and its
  // children, so every event it raises lands in seen.
  UIWidget* w = new UIWidget(r, kOpaqueSmall, window, id, 0, "IMAGE", &testPack());
  w->SetEventForwarding(1, 1);
  return w;
}

TEST(UIWindow, CreatesItsNativeWindowAtTheImageSize) {
  UiHarness ui;
  NativeWindow* handle = ui.window->GetWindowHandle();
  ASSERT_TRUE(handle);
  // Worked: the harness window sits at (10, 20) with a 120 x 80 picture, giving native bounds (10,
  // 20, 130, 100). The client rectangle starts at (0, 0).
  EXPECT_EQ((Rect{10, 20, 130, 100}), handle->bounds());
  Rect client;
  ui.window->GetRect(&client);
  EXPECT_EQ((Rect{0, 0, 120, 80}), client);
  EXPECT_EQ(ui.window.get(), UIWindow::FromHandle(handle));
  EXPECT_EQ(1, ui.window->IsVisible());
  EXPECT_EQ(1, ui.window->IsLayered());

  // WS_POPUP without WS_VISIBLE creates the native window hidden until SetVisible(1).
  RecordingWindow hidden(ui.system, 0, 0, kBackground, WS_POPUP);
  EXPECT_EQ(0, hidden.IsVisible());
  EXPECT_FALSE(hidden.GetWindowHandle()->isVisible());
  hidden.SetVisible(1);
  EXPECT_TRUE(hidden.GetWindowHandle()->isVisible());

  Rect old;
  const Rect screen{50, 60, 250, 160};
  // For the window, new bounds are in screen terms, and old receives the previous client
  // rectangle.
  ui.window->SetBounds(&old, &screen, 0);
  EXPECT_EQ((Rect{0, 0, 120, 80}), old);
  EXPECT_EQ(screen, handle->bounds());
  ui.window->GetRect(&client);
  EXPECT_EQ((Rect{0, 0, 200, 100}), client);
  // Resizing the window also resizes the back buffer to the new 200-pixel width.
  EXPECT_EQ(200, cairo_image_surface_get_width(ui.window->BackBuffer()));

  ui.system.setWorkArea({0, 0, 1001, 700});
  // Worked: work area 1001 x 700, window 200 x 100. left = (1001 - 200) / 2 = 400 and top = (700 -
  // 100) / 2 = 300.
  ui.window->CenterWindow(nullptr);
  EXPECT_EQ((Rect{400, 300, 600, 400}), handle->bounds());
  const Rect area{1, 1, 200, 100};
  // The area is 199 x 99, one pixel narrower and shorter than the window.
  ui.window->CenterWindow(&area);
  EXPECT_EQ(1, handle->bounds().left);  // (199 - 200) / 2 rounds toward zero
  EXPECT_EQ(1, handle->bounds().top);
}

// Relative picture paths are taken from the program's folder, whoever started it where.
TEST(UIWindow, EnterProgramFolderMakesItTheWorkingOne) {
  char exe[4096] = {}, cwd[4096] = {}, before[4096] = {};
  // readlink does not terminate its result, so the buffer starts zeroed and one byte stays free.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  ASSERT_TRUE(getcwd(before, sizeof before));
  // Leaving for / makes any later change of folder visible.
  ASSERT_EQ(0, chdir("/"));
  EXPECT_TRUE(UIWindow::EnterProgramFolder());
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  // The program folder is the executable path up to its last slash.
  EXPECT_EQ(std::string(exe).substr(0, std::string(exe).rfind('/')), cwd);
  // Restores the starting folder so later tests see the same working directory.
  ASSERT_EQ(0, chdir(before));
}

TEST(UIWindow, SettersSkipRepeats) {
  UiHarness ui;
  ui.pump();
  // Pumping first leaves no pending update, so any invalidation below is caused by the repeats.
  ASSERT_TRUE(ui.native().updateRect().empty());
  const int presents = ui.native().presentCount();
  // Reads the back buffer directly, row by stride, to show that no repaint touched it.
  auto buffered = [&](int x, int y) {
    cairo_surface_t* buffer = ui.window->BackBuffer();
    cairo_surface_flush(buffer);
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(buffer) +
                                             y * cairo_image_surface_get_stride(buffer))[x];
  };
  ASSERT_EQ(kGrey, buffered(5, 5));

  ui.window->SetVisible(1);
  ui.window->SetEnabled(1);
  Rect old;
  const Rect same = ui.window->GetWindowHandle()->bounds();
  // Passing the current native bounds and current stretch makes every call a repeat of the present
  // state.
  ui.window->SetBounds(&old, &same, ui.window->IsStretched());
  EXPECT_EQ((Rect{0, 0, 120, 80}), old);
  EXPECT_TRUE(ui.native().updateRect().empty());
  EXPECT_EQ(kGrey, buffered(5, 5)) << "the back buffer keeps its picture";
  ui.pump();
  // A pump with nothing invalidated presents nothing new.
  EXPECT_EQ(presents, ui.native().presentCount());

  // A change still shows and repaints.
  ui.window->SetVisible(0);
  EXPECT_EQ(0, ui.window->IsVisible());
  ui.window->SetVisible(1);
  // Showing again invalidates the whole 120 x 80 client area.
  EXPECT_EQ((Rect{0, 0, 120, 80}), ui.native().updateRect());
}

TEST(UIWindow, PaintsTheTreeIntoAClearedBufferWithPerPixelAlpha) {
  UiHarness ui;
  // ui.pixel reads what was presented; the background picture has a transparent corner and a grey
  // inside.
  EXPECT_EQ(0u, ui.pixel(0, 0)) << "transparent corner";
  EXPECT_EQ(kGrey, ui.pixel(5, 5));
  UIWidget* square = forwarding(ui.window.get(), {20, 20, 28, 28}, 7);
  ui.pump();
  EXPECT_EQ(0xFF000000u, ui.pixel(20, 20));
  const int presents = ui.native().presentCount();

  const Rect moved{40, 20, 48, 28};
  // One move causes one present. The old place is repainted from the background and the new one
  // from the square.
  square->SetBounds(nullptr, &moved, 1);
  ui.pump();
  EXPECT_EQ(presents + 1, ui.native().presentCount());
  EXPECT_EQ(kGrey, ui.pixel(20, 20)) << "old place repainted from the background";
  EXPECT_EQ(0xFF000000u, ui.pixel(47, 27));

  // Siblings paint in creation order: the later one on top.
  const Rect under{60, 20, 68, 28};
  UIWidget* later = new UIWidget(under, test::kBar, ui.window.get(), 8, 0, "IMAGE", &testPack());
  ui.pump();
  EXPECT_EQ(0xFFFFFF00u, ui.pixel(62, 22)) << "the bar's yellow over the grey";
  // Lowering the older square under the bar keeps creation order, so the bar still paints last.
  square->SetBounds(nullptr, &under, 1);
  ui.pump();
  EXPECT_EQ(0xFFFFFF00u, ui.pixel(62, 22)) << "moving the older one below changes nothing";
  // A directly deleted widget leaves the tree; the square at (60, 20) is then visible in the copy.
  delete later;

  // WM_PRINT copies the client area into the given context.
  Canvas copy(120, 80);
  // The cairo context travels in wParam as a pointer.
  ui.window->GetWindowHandle()->send(WM_PRINT, reinterpret_cast<uintptr_t>(copy.cr), 0);
  EXPECT_EQ(0u, copy.pixel(0, 0));
  EXPECT_EQ(0xFF000000u, copy.pixel(60, 20));
}

// Counts how often the tree draws it.
class CountingWidget : public UIWidget {
 public:
  using UIWidget::UIWidget;
  // Counts each call, then draws as usual so the picture is unchanged.
  void Draw(cairo_t* cr) override {
    ++draws;
    UIWidget::Draw(cr);
  }
  int draws = 0;
};

TEST(UIWindow, ALayeredPaintRedrawsItsUpdateAreaAloneAndMatchesAWholeRepaint) {
  UiHarness ui;
  auto* bar = new CountingWidget(Rect{10, 10, 30, 14}, test::kBar, ui.window.get(), 7, 0,
                                 "IMAGE", &testPack());
  auto* far = new CountingWidget(Rect{80, 50, 100, 70}, kOpaqueSmall, ui.window.get(), 8, 0,
                                 "IMAGE", &testPack());
  // Half opacity means a second blend over the far widget would change its pixels, which the final
  // comparison would catch.
  far->SetAlpha(128);
  ui.pump();
  const int farDraws = far->draws;
  // A progress bar growing step by step, as downloads show it.
  for (int right = 32; right <= 60; right += 4) {
    const Rect step{10, 10, right, 14};
    bar->SetBounds(nullptr, &step, 1);
    ui.pump();
  }
  EXPECT_EQ(farDraws, far->draws) << "a widget away from the bar is not drawn again";

  Canvas whole(120, 80);
  ui.window->GetWindowHandle()->send(WM_PRINT, reinterpret_cast<uintptr_t>(whole.cr), 0);
  int differing = 0;
  for (int y = 0; y < 80; ++y) {
    // Counts every pixel where the presented image differs from a fresh full paint.
    for (int x = 0; x < 120; ++x) differing += ui.pixel(x, y) != whole.pixel(x, y);
  }
  EXPECT_EQ(0, differing) << "what was shown step by step equals one whole repaint";
}

TEST(UIWindow, OnlyLayeredWindowsClearTheBufferBeforePainting) {
  for (uint32_t exStyle : {WS_EX_LAYERED, 0u}) {
    UiHarness ui([exStyle](WindowSystem& system) {
      // The same window is built once layered and once with no extended style.
      return new RecordingWindow(system, 10, 20, kBackground, WS_POPUP | WS_VISIBLE, exStyle);
    });
    // Half-transparent black over the transparent corner, painted twice.
    UIWidget* shade = forwarding(ui.window.get(), {0, 0, 2, 2}, 7);
    // Black at alpha 128 over the transparent corner presents as 0x80000000.
    shade->SetAlpha(128);
    ui.pump();
    EXPECT_EQ(0x80000000u, ui.pixel(0, 0)) << exStyle;
    // Invalidates the widget's whole rectangle so it paints a second time.
    shade->Invalidate(nullptr, 0);
    ui.pump();
    // Without clearing, the second paint blends over the first.
    EXPECT_EQ(exStyle ? 0x80000000u : 0xC0000000u, ui.pixel(0, 0)) << exStyle;
  }
}

TEST(UIWindow, PreTranslateMessageTakesMessagesBeforeDispatch) {
  UiHarness ui;
  // The RecordingWindow takes this message in PreTranslateMessage, so it never reaches dispatch.
  ui.window->consumed = WM_USER + 1;
  NativeWindow* handle = ui.window->GetWindowHandle();
  handle->post(WM_USER + 1, 1);
  handle->post(WM_USER + 2, 2);
  ui.system.postQuit(0);
  // The quit ends RunMessageLoop, which returns its code, 0.
  EXPECT_EQ(0, UIWindow::RunMessageLoop(ui.system));
  // Only the second post is recorded, with its argument 2 as id.
  EXPECT_EQ((std::vector<Seen>{{2, WM_USER + 2}}), ui.window->posted);
}

TEST(UIWindow, CapturedWidgetGetsTheReleaseAfterThePointerLeft) {
  UiHarness ui;
  UIWidget* w = forwarding(ui.window.get(), {10, 10, 30, 30}, 7);
  // The window starts out as the pressed widget, so the first moves would go to it: a click
  // on the background clears that. With the platform focus already there, the widget's
  // focus is announced once.
  ui.click(60, 60);
  ui.window->GetWindowHandle()->setFocus();
  ui.pump();
  ui.move(15, 15);
  ui.press(15, 15);
  // A press on a widget takes the native capture.
  EXPECT_TRUE(ui.native().hasCapture());
  ui.move(60, 60);    // off the widget, button held
  ui.move(200, 200);  // off the window: the capture keeps the messages coming
  ui.release(200, 200);
  // The leave comes as soon as the pointer leaves the widget. The pressed widget still gets both
  // later moves and the release, even outside the window.
  EXPECT_EQ((std::vector<int>{UIE_MOUSEENTER, UIE_MOUSEMOVE, UIE_LBUTTONDOWN, UIE_SETFOCUS,
                              UIE_MOUSELEAVE, UIE_MOUSEMOVE, UIE_MOUSEMOVE, UIE_LBUTTONUP}),
            ui.window->codesFrom(7));
  // After the release the pressed widget is cleared and the capture released, but the focus stays
  // on w.
  EXPECT_EQ(nullptr, ui.window->pressedWidget());
  EXPECT_EQ(nullptr, ui.window->hoverWidget()) << "(200, 200) hits nothing";
  EXPECT_FALSE(ui.native().hasCapture());
  EXPECT_EQ(w, ui.window->focusWidget());
}

TEST(UIWindow, DoubleClickArrivesAsDownUpDoubleClickUp) {
  UiHarness ui;
  forwarding(ui.window.get(), {10, 10, 30, 30}, 7);
  ui.doubleClick(15, 15);
  std::vector<int> buttons;
  // Keeps only the codes from UIE_LBUTTONDOWN to UIE_LBUTTONDBLCLK, dropping enter, move and focus
  // events.
  for (int code : ui.window->codesFrom(7)) {
    if (code >= UIE_LBUTTONDOWN && code <= UIE_LBUTTONDBLCLK) buttons.push_back(code);
  }
  EXPECT_EQ((std::vector<int>{UIE_LBUTTONDOWN, UIE_LBUTTONUP, UIE_LBUTTONDBLCLK, UIE_LBUTTONUP}),
            buttons);
}

TEST(UIWindow, HoverAndLeaveReachTheHoveredWidget) {
  UiHarness ui;
  forwarding(ui.window.get(), {10, 10, 30, 30}, 7);
  ui.move(15, 15);
  // The hover event comes only after the pointer rests, so the test pumps until it arrives.
  ASSERT_TRUE(ui.pumpUntil([&] { return ui.window->codesFrom(7).back() == UIE_MOUSEHOVER; }));
  // The wheel is injected at the widget's position with a later timestamp than the rest.
  ui.native().injectWheel(WHEEL_DELTA, 15, 15, 90000);
  ui.pump();
  EXPECT_EQ(UIE_MOUSEWHEEL, ui.window->codesFrom(7).back());
  ui.native().injectMouseLeave(100000);
  ui.pump();
  EXPECT_EQ(UIE_MOUSELEAVE, ui.window->codesFrom(7).back());
  // A leave from the native window clears the hover widget.
  EXPECT_EQ(nullptr, ui.window->hoverWidget());
}

TEST(UIWindow, EachPointerMessageShowsTheCursorOfTheWidgetItFinds) {
  UiHarness ui;
  forwarding(ui.window.get(), {10, 10, 30, 30}, 1)->SetCursor(CursorKind::kHand);
  forwarding(ui.window.get(), {30, 10, 50, 30}, 2)->SetCursor(CursorKind::kIBeam);
  UIWidget* late = forwarding(ui.window.get(), {55, 55, 70, 70}, 3);
  late->SetCursor(CursorKind::kHand);
  // The third widget starts hidden, so the pointer at (60, 60) first finds nothing.
  late->SetVisible(0);
  struct Step {
    const char* what;
    std::function<void()> act;
    CursorKind cursor;
  };
  // The cursor follows the widget found by each message, including a press with no move, after a
  // widget appears under the resting pointer.
  const Step steps[] = {
      {"onto a widget", [&] { ui.move(15, 15); }, CursorKind::kHand},
      {"straight onto its neighbour", [&] { ui.move(35, 15); }, CursorKind::kIBeam},
      {"off both", [&] { ui.move(60, 60); }, CursorKind::kArrow},
      {"a press on a widget shown under the resting pointer",
       [&] {
         late->SetVisible(1);
         ui.press(60, 60);
       },
       CursorKind::kHand},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(step.cursor, ui.native().cursor()) << step.what;
  }
  // Releases the button pressed in the last step.
  ui.release(60, 60);
}

TEST(UIWindow, LeftPressOnTheDragAreaMovesTheWindow) {
  UiHarness ui;
  // A left press on the background starts a native window drag.
  ui.window->dragOnBackground = true;
  forwarding(ui.window.get(), {10, 10, 30, 30}, 7);
  ui.move(15, 15);
  ui.press(15, 15);  // on the widget: captured, no drag
  EXPECT_FALSE(ui.native().dragging());
  ui.release(15, 15);

  ui.move(60, 50);
  ui.press(60, 50);
  // Worked: the pointer then moves by (+10, -5), so the window goes from (10, 20) to (20, 15).
  EXPECT_TRUE(ui.native().dragging());
  EXPECT_EQ(nullptr, ui.window->pressedWidget()) << "the drag takes no capture";
  EXPECT_FALSE(ui.native().hasCapture());
  ui.move(70, 45);
  ui.release(70, 45);
  EXPECT_EQ(20, ui.native().bounds().left);
  EXPECT_EQ(15, ui.native().bounds().top);
}

// Refuses the keyboard focus.
class Unfocusable : public UIWidget {
 public:
  using UIWidget::UIWidget;
  // Returning 0 refuses the focus.
  int OnSetFocus() override { return 0; }
};

TEST(UIWindow, FocusFollowsPressesAndHidingClearsItSilently) {
  UiHarness ui;
  UIWidget* a = forwarding(ui.window.get(), {10, 10, 30, 30}, 1);
  UIWidget* b = forwarding(ui.window.get(), {40, 10, 60, 30}, 2);
  ui.click(15, 15);
  ui.click(45, 15);
  // Clicking b moves the focus there and sends a kill-focus to a.
  EXPECT_EQ(UIE_KILLFOCUS, ui.window->codesFrom(1).back());
  EXPECT_EQ(1, b->HasFocus());
  ui.window->seen.clear();
  b->SetVisible(0);
  EXPECT_EQ(nullptr, ui.window->focusWidget());
  // Hiding the focused widget clears the focus and sends only the visibility change.
  EXPECT_EQ((std::vector<Seen>{{2, UIE_VISIBLE}}), ui.window->seen) << "no kill-focus";

  // RequestFocus returns 1 on success, raises SETFOCUS on a, and after a pump gives the native
  // window the platform focus.
  EXPECT_EQ(1, a->RequestFocus());
  EXPECT_EQ(a, a->GetFocusedWidget());
  EXPECT_EQ(UIE_SETFOCUS, ui.window->codesFrom(1).back());
  ui.pump();
  EXPECT_TRUE(ui.native().hasFocus());

  Unfocusable* refusing = new Unfocusable(Rect{70, 10, 80, 20}, ImageName(), ui.window.get(), 3);
  EXPECT_EQ(0, refusing->RequestFocus());
  EXPECT_EQ(nullptr, ui.window->focusWidget());
  // Even a refused request takes the focus away from a and tells a.
  EXPECT_EQ(UIE_KILLFOCUS, ui.window->codesFrom(1).back()) << "the old focus was told";
}

// The focus reached the window and went on to a box before the window heard of it: the late
// notice must leave the keyboard with the box.
TEST(UIWindow, ALateFocusNoticeLeavesTheFocusWhereItWent) {
  UiHarness ui;
  UIWidget* a = forwarding(ui.window.get(), {10, 10, 30, 30}, 1);
  ASSERT_EQ(1, a->RequestFocus());
  ui.pump();
  struct BoxHandler : WindowHandler {
    NativeWindow* window = nullptr;
    // Hands every message to the native default handling, so the box takes focus like a plain
    // window.
    intptr_t windowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
      return window->defaultProc(message, wParam, lParam);
    }
  } boxHandler;
  WindowParams params;
  params.bounds = {0, 0, 20, 20};
  std::unique_ptr<NativeWindow> box = ui.system.createWindow(params, &boxHandler);
  boxHandler.window = box.get();
  box->setFocus();
  ui.pump();

  // setFocus here only queues WM_SETFOCUS for the window; the box takes the focus again before it
  // is handled.
  ui.native().setFocus();  // its WM_SETFOCUS waits in the queue
  box->setFocus();
  ui.pump();
  EXPECT_TRUE(box->hasFocus());
  EXPECT_FALSE(ui.native().hasFocus());
  // Destroys the native box before its unique_ptr and handler go out of scope.
  box->destroy();
}

TEST(UIWindow, DeletedWidgetsAreForgotten) {
  UiHarness ui;
  UIWidget* w = forwarding(ui.window.get(), {10, 10, 30, 30}, 7);
  UIWidget* inner = forwarding(ui.window.get(), {0, 0, 5, 5}, 8);
  // inner moves under w and keeps its (0, 0) offset, so it spans (10, 10) to (15, 15) in the
  // window.
  inner->SetParent(w);
  ui.move(11, 11);
  ui.press(11, 11);
  ASSERT_EQ(inner, ui.window->pressedWidget());
  ASSERT_EQ(inner, ui.window->focusWidget());
  // Deleting the parent also drops the pressed, hover and focus references to its child and
  // releases the capture.
  delete w;
  EXPECT_EQ(nullptr, ui.window->pressedWidget());
  EXPECT_EQ(nullptr, ui.window->hoverWidget());
  EXPECT_EQ(nullptr, ui.window->focusWidget());
  EXPECT_FALSE(ui.native().hasCapture());
  // The release still arrives, now with no widget to receive it.
  ui.release(11, 11);
}

// Deletes itself on a click, the safe way.
class SelfDeleting : public UIWidget {
 public:
  // A fixed 20 x 20 widget at (10, 10) that sets *gone when it is destroyed.
  SelfDeleting(UIWidget* parent, bool* gone)
      : UIWidget(Rect{10, 10, 30, 30}, ImageName(), parent, 9), gone_(gone) {}
  ~SelfDeleting() override { *gone_ = true; }
  void OnLButtonUp(uintptr_t, intptr_t) override {
    DeleteLater();
    DeleteLater();  // twice: still deleted once
    // Records that the widget is still alive right after it asked to be deleted.
    stillHere = !*gone_;
  }
  bool stillHere = false;

 private:
  bool* gone_;
};

class CountedWindow : public RecordingWindow {
 public:
  // Sets *gone when the window is destroyed.
  CountedWindow(WindowSystem& system, bool* gone) : RecordingWindow(system), gone_(gone) {}
  ~CountedWindow() override { *gone_ = true; }

 private:
  bool* gone_;
};

TEST(UIWindow, DeleteLaterDeletesAfterTheCurrentMessage) {
  UiHarness ui;
  bool gone = false;
  SelfDeleting* w = new SelfDeleting(ui.window.get(), &gone);
  ui.move(15, 15);
  ui.press(15, 15);
  ui.native().injectButton(MouseButton::kLeft, false, 15, 15, 5000);
  Message m;
  // Takes the pending release and dispatches it alone, so the state between that message and the
  // next pump can be checked.
  ASSERT_TRUE(ui.system.peekMessage(&m));
  ASSERT_EQ(static_cast<uint32_t>(WM_LBUTTONUP), m.message);
  ui.system.dispatch(m);
  // During its own message handler the widget was still alive.
  EXPECT_TRUE(w->stillHere);
  EXPECT_FALSE(gone);
  ui.pump();
  // The next pump deletes the widget and removes it from the window.
  EXPECT_TRUE(gone);
  EXPECT_EQ(0, ui.window->ContainsWidget(w));

  bool windowGone = false;
  UIWindow* window = new CountedWindow(ui.system, &windowGone);
  NativeWindow* handle = window->GetWindowHandle();
  // DeleteLater also works for a window: after a pump both the object and its native window are
  // gone.
  window->DeleteLater();
  ui.pump();
  EXPECT_TRUE(windowGone);
  EXPECT_FALSE(ui.system.isWindow(handle));
  EXPECT_EQ(nullptr, UIWindow::FromHandle(handle));
}

TEST(UIWindow, CloseEndsTheLoopOnlyWhenEnabled) {
  UiHarness ui;
  NativeWindow* handle = ui.window->GetWindowHandle();
  ui.window->SetEnabled(0);
  EXPECT_EQ(0, ui.window->IsEnabled());
  // A disabled window refuses WM_CLOSE and stays open.
  handle->post(WM_CLOSE);
  ui.pump();
  EXPECT_TRUE(ui.system.isWindow(handle)) << "close refused while disabled";

  ui.window->SetEnabled(1);
  handle->post(WM_CLOSE);
  // Once enabled, WM_CLOSE destroys the window and ends the loop with code 0.
  EXPECT_EQ(0, UIWindow::RunMessageLoop(ui.system));
  EXPECT_FALSE(ui.system.isWindow(handle));
  Message m;
  // getMessage returns false because the quit was posted again after the loop ended.
  EXPECT_FALSE(ui.system.getMessage(&m)) << "the quit is posted again for an outer loop";
}

TEST(UIWindow, PostsFromAnotherThreadArriveInOrder) {
  UiHarness ui;
  NativeWindow* handle = ui.window->GetWindowHandle();
  std::thread worker([&] {
    // Posts 500 messages with codes cycling through 1574, 1575 and 1576 and the index as argument,
    // then quits with 7.
    for (int i = 0; i < 500; ++i) ui.system.post(handle, 1574 + i % 3, i);
    ui.system.postQuit(7);
  });
  EXPECT_EQ(7, UIWindow::RunMessageLoop(ui.system));
  worker.join();
  ASSERT_EQ(500u, ui.window->posted.size());
  for (int i = 0; i < 500; ++i) {
    // Messages posted from one thread arrive in the order they were posted.
    EXPECT_EQ(i, ui.window->posted[i].id);
    EXPECT_EQ(1574 + i % 3, ui.window->posted[i].code);
  }
}

TEST(UIWindow, TimersReachOnTimerOrTheirWidget) {
  UiHarness ui;
  // Timer id 101 every 10 ms; SetTimer returns 1 on success.
  ASSERT_EQ(1, ui.window->SetTimer(101, 10));
  ASSERT_TRUE(ui.pumpUntil([&] { return ui.window->timers.size() >= 2; }));
  EXPECT_EQ(101u, ui.window->timers[0]);
  EXPECT_EQ(1, ui.window->KillTimer(101));
  // A second kill of the same id reports 0.
  EXPECT_EQ(0, ui.window->KillTimer(101));

  UIWidget* w = forwarding(ui.window.get(), {0, 0, 5, 5}, 3);
  int ticks = 0;
  // The callback kills its own timer on the third tick.
  ASSERT_EQ(1, ui.window->SetWidgetTimer(w, 10, [&] {
    if (++ticks == 3) ui.window->KillWidgetTimer(w);
  }));
  ASSERT_TRUE(ui.pumpUntil([&] { return ticks == 3; }));
  EXPECT_EQ(0, ui.window->HasWidgetTimer(w));
  // Widget timer ticks go only to their callback, so timers still holds just the two ticks of id
  // 101.
  EXPECT_EQ(2u, ui.window->timers.size()) << "widget timers never reach OnTimer";
}

}  // namespace
}  // namespace zid
