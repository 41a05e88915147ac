// The X11 backend against a real X server: an Xvfb of the test's own, input from xdotool,
// screenshots with ImageMagick's import, and, where a case needs them, openbox as the window
// manager and xcompmgr as the compositor.
#include <cairo.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/X11System.h"
#include "platform/x11/X11Window.h"
#include "tests/platform/WindowTestLoop.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

namespace zid {
namespace {

using test::RecordingHandler;
using test::runUntil;
using test::windowAt;

constexpr uint32_t kRootColor = 0x00FF00;  // green desktop
constexpr uint32_t kOpaqueRed = 0xFFFF0000;
constexpr uint32_t kHalfBlue = 0x80000080;  // premultiplied: blue at half opacity
constexpr int kLeft = 200, kTop = 150, kWidth = 120, kHeight = 80;

// Where the screenshots look: an opaque pixel, the alpha-0 corner, the alpha-128 corner and
// the desktop beside the window.
const std::vector<std::pair<int, int>> kSamples = {{kLeft + 60, kTop + 40},
                                                   {kLeft + 5, kTop + 5},
                                                   {kLeft + 110, kTop + 10},
                                                   {kLeft - 5, kTop + 10}};

// The window's picture: opaque red, a fully transparent 20 x 20 top-left corner, a
// half-transparent blue top-right corner.
std::vector<uint32_t> testPicture() {
  std::vector<uint32_t> p(kWidth * kHeight, kOpaqueRed);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      p[y * kWidth + x] = 0;
      p[y * kWidth + kWidth - 20 + x] = kHalfBlue;
    }
  }
  return p;
}

class X11WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.start());
    ASSERT_TRUE(xvfb_.setBackground(kRootColor));
  }

  // Opens the backend and a shown window that presents the test picture on every paint.
  void openWindow() {
    std::string error;
    system_ = X11System::open(xvfb_.display().c_str(), &error);
    ASSERT_TRUE(system_) << error;
    window_ = system_->createWindow(windowAt(kLeft, kTop, kWidth, kHeight), &handler_);
    ASSERT_TRUE(window_);
    handler_.window = window_.get();
    picture_ = testPicture();
    paint_ = [this](const Message& m) {
      if (m.message == WM_PAINT) {
        window_->present(
            {reinterpret_cast<uint8_t*>(picture_.data()), kWidth, kHeight, kWidth * 4});
      }
      return false;
    };
    handler_.react = paint_;
    window_->show(true);
    // A window manager maps the window when it is ready; the expose that follows repaints.
    ASSERT_TRUE(runUntil(*system_, window_.get(),
                         [&] { return handler_.count(WM_PAINT) > 0 && viewable(); }));
    sync();
  }

  bool viewable() {
    xcb_connection_t* c = static_cast<X11System&>(*system_).connection();
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, static_cast<X11Window&>(*window_).id()), nullptr);
    bool yes = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return yes;
  }

  // Waits until the server has handled everything the backend sent.
  void sync() {
    xcb_connection_t* c = static_cast<X11System&>(*system_).connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }

  bool xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runProgram(argv, {xvfb_.env()}).exitStatus == 0;
  }

  // The screen's pixel at (x, y) as 0xRRGGBB, from a screenshot taken with import.
  std::vector<uint32_t> screenshot(const std::vector<std::pair<int, int>>& points) {
    test::TempDir dir;
    test::RunResult r = test::runProgram(
        {"/usr/bin/import", "-window", "root", "png:" + (dir / "screen.png")}, {xvfb_.env()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    cairo_surface_t* png = cairo_image_surface_create_from_png((dir / "screen.png").c_str());
    std::vector<uint32_t> out;
    if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(png);
      for (auto [x, y] : points) {
        const uint8_t* row =
            cairo_image_surface_get_data(png) + y * cairo_image_surface_get_stride(png);
        out.push_back(reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF);
      }
    }
    cairo_surface_destroy(png);
    return out;
  }

  // Whether the button messages so far are exactly |expected|, each at client (x, y).
  std::vector<uint32_t> buttonMessages() const {
    std::vector<uint32_t> out;
    for (const Message& m : handler_.messages) {
      if (m.message >= WM_LBUTTONDOWN && m.message <= WM_MBUTTONDBLCLK) out.push_back(m.message);
    }
    return out;
  }

  test::XvfbServer xvfb_;
  std::unique_ptr<WindowSystem> system_;
  RecordingHandler handler_;
  std::unique_ptr<NativeWindow> window_;
  std::vector<uint32_t> picture_;
  std::function<bool(const Message&)> paint_;
};

TEST_F(X11WindowTest, PresentShowsPixelsAndCutsTransparentCornersWithoutCompositor) {
  openWindow();
  std::vector<uint32_t> seen = screenshot(kSamples);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], 0xFF0000u);
  // Without a compositor the shape hides what is below alpha 128 (no black corner) and
  // keeps the rest, shown as premultiplied over black.
  EXPECT_EQ(seen[1], kRootColor);
  EXPECT_EQ(seen[2], 0x000080u);
  EXPECT_EQ(seen[3], kRootColor);
}

TEST_F(X11WindowTest, ClicksArriveAtExactClientPointsAndPassThroughTransparentPixels) {
  openWindow();
  // First on the transparent corner, which must not reach the window, then inside.
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(kLeft + 5), std::to_string(kTop + 5),
                       "click", "1", "mousemove", "--sync", std::to_string(kLeft + 37),
                       std::to_string(kTop + 23), "click", "1"}));
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return handler_.count(WM_LBUTTONUP); }));
  std::vector<Message> clicks = handler_.filtered({WM_LBUTTONDOWN, WM_LBUTTONUP});
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].message, WM_LBUTTONDOWN);
  EXPECT_EQ(clicks[0].wParam, MK_LBUTTON);
  EXPECT_EQ(clicks[0].lParam, makeLParam(37, 23));
  EXPECT_EQ(clicks[1].message, WM_LBUTTONUP);
  EXPECT_EQ(clicks[1].lParam, makeLParam(37, 23));
}

TEST_F(X11WindowTest, DoubleClickArrivesAsDownUpDoubleClickUp) {
  openWindow();
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(kLeft + 50), std::to_string(kTop + 50),
                       "click", "--repeat", "2", "--delay", "60", "1"}));
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return handler_.count(WM_LBUTTONUP) == 2; }));
  std::vector<uint32_t> expected = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
  EXPECT_EQ(buttonMessages(), expected);
}

TEST_F(X11WindowTest, HoverAfterRestingThenLeaveWhenThePointerGoes) {
  openWindow();
  handler_.react = [&](const Message& m) {
    if (m.message == WM_MOUSEMOVE) window_->trackMouse(TME_HOVER | TME_LEAVE, 100);
    return paint_(m);
  };
  ASSERT_TRUE(
      xdotool({"mousemove", "--sync", std::to_string(kLeft + 60), std::to_string(kTop + 30)}));
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return handler_.count(WM_MOUSEHOVER); }));
  EXPECT_EQ(handler_.filtered({WM_MOUSEHOVER})[0].lParam, makeLParam(60, 30));
  EXPECT_EQ(handler_.count(WM_MOUSELEAVE), 0u);
  ASSERT_TRUE(xdotool({"mousemove", "--sync", "10", "10"}));
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return handler_.count(WM_MOUSELEAVE); }));
}

TEST_F(X11WindowTest, CaptureBringsMovesFromOutsideTheWindow) {
  openWindow();
  ASSERT_TRUE(
      xdotool({"mousemove", "--sync", std::to_string(kLeft + 60), std::to_string(kTop + 30)}));
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return handler_.count(WM_MOUSEMOVE); }));
  window_->setCapture();
  sync();
  ASSERT_TRUE(
      xdotool({"mousemove", "--sync", std::to_string(kLeft - 30), std::to_string(kTop - 7)}));
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] {
    std::vector<Message> moves = handler_.filtered({WM_MOUSEMOVE});
    return moves.back().lParam == makeLParam(-30, -7);
  }));
  window_->releaseCapture();
}

TEST_F(X11WindowTest, EnteringAgainWhereThePointerLeftGivesAMove) {
  openWindow();
  handler_.react = [&](const Message& m) {
    if (m.message == WM_MOUSEMOVE) window_->trackMouse(TME_LEAVE, HOVER_DEFAULT);
    return paint_(m);
  };
  ASSERT_TRUE(
      xdotool({"mousemove", "--sync", std::to_string(kLeft + 60), std::to_string(kTop + 40)}));
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return handler_.count(WM_MOUSEMOVE); }));
  // A window shown over the resting pointer and closed again, as a message box is: the
  // pointer leaves and comes back at the same pixel without moving.
  RecordingHandler coverHandler;
  std::unique_ptr<NativeWindow> cover =
      system_->createWindow(windowAt(kLeft, kTop, kWidth, kHeight), &coverHandler);
  ASSERT_TRUE(cover);
  coverHandler.window = cover.get();
  std::vector<uint32_t> opaque(kWidth * kHeight, kOpaqueRed);
  coverHandler.react = [&](const Message& m) {
    if (m.message == WM_PAINT) {
      cover->present({reinterpret_cast<uint8_t*>(opaque.data()), kWidth, kHeight, kWidth * 4});
    }
    return false;
  };
  cover->show(true);
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return handler_.count(WM_MOUSELEAVE); }));
  const size_t movesBefore = handler_.count(WM_MOUSEMOVE);
  cover->destroy();
  ASSERT_TRUE(runUntil(*system_, window_.get(),
                       [&] { return handler_.count(WM_MOUSEMOVE) > movesBefore; }));
  EXPECT_EQ(handler_.filtered({WM_MOUSEMOVE}).back().lParam, makeLParam(60, 40));
}

TEST_F(X11WindowTest, CaptionDragWithoutWindowManagerMovesTheWindowItself) {
  openWindow();
  handler_.react = [&](const Message& m) {
    if (m.message == WM_LBUTTONDOWN) window_->post(WM_NCLBUTTONDOWN, HTCAPTION, m.lParam);
    return paint_(m);
  };
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(kLeft + 60), std::to_string(kTop + 40),
                       "mousedown", "1"}));
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return handler_.count(WM_NCLBUTTONDOWN); }));
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(kLeft + 60 + 50),
                       std::to_string(kTop + 40 + 30), "mouseup", "1"}));
  Rect moved{kLeft + 50, kTop + 30, kLeft + 50 + kWidth, kTop + 30 + kHeight};
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return window_->bounds() == moved; }));
  // The server agrees, and the release went to the drag, not to the window.
  sync();
  xcb_connection_t* c = static_cast<X11System&>(*system_).connection();
  xcb_window_t id = static_cast<X11Window&>(*window_).id();
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->x, moved.left);
  EXPECT_EQ(g->y, moved.top);
  std::free(g);
  EXPECT_EQ(handler_.count(WM_LBUTTONUP), 0u);
}

TEST_F(X11WindowTest, CaptionDragGoesThroughTheWindowManager) {
  test::ChildProcess openbox;
  ASSERT_TRUE(xvfb_.startWindowManager(&openbox));
  openWindow();
  handler_.react = [&](const Message& m) {
    if (m.message == WM_LBUTTONDOWN) {
      window_->trackMouse(TME_LEAVE, HOVER_DEFAULT);
      window_->post(WM_NCLBUTTONDOWN, HTCAPTION, m.lParam);
    }
    return paint_(m);
  };
  Rect start = window_->bounds();
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(start.left + 60),
                       std::to_string(start.top + 40), "mousedown", "1"}));
  // The window manager takes the pointer when it starts moving: the window sees it leave.
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return handler_.count(WM_MOUSELEAVE); }));
  EXPECT_EQ(handler_.count(WM_NCLBUTTONDOWN), 1u);
  // No --sync: the window follows the pointer, which xdotool then waits for in vain.
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(start.left + 60 + 70),
                       std::to_string(start.top + 40 + 20), "mouseup", "1"}));
  EXPECT_TRUE(runUntil(*system_, window_.get(),
                       [&] {
                         return window_->bounds().left == start.left + 70 &&
                                window_->bounds().top == start.top + 20;
                       }))
      << "window at " << window_->bounds().left << "," << window_->bounds().top;
  // A press after the drag is an ordinary press again.
  handler_.react = paint_;
  Rect now = window_->bounds();
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(now.left + 30),
                       std::to_string(now.top + 30), "click", "1"}));
  EXPECT_TRUE(runUntil(*system_, window_.get(), [&] { return handler_.count(WM_LBUTTONUP); }));
}

TEST_F(X11WindowTest, CompositorShowsAlphaAndTransparentPixelsStillLetClicksThrough) {
  test::ChildProcess xcompmgr;
  ASSERT_TRUE(xvfb_.startCompositor(&xcompmgr));
  openWindow();
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(kLeft + 5), std::to_string(kTop + 5),
                       "click", "1", "mousemove", "--sync", std::to_string(kLeft + 40),
                       std::to_string(kTop + 40), "click", "1"}));
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return handler_.count(WM_LBUTTONUP); }));
  EXPECT_EQ(handler_.filtered({WM_LBUTTONDOWN})[0].lParam, makeLParam(40, 40));
  // The compositor paints in its own time, and draws its own desktop background: look until
  // the window is on the screen (a bounded number of screenshots), compare with the desktop.
  std::vector<uint32_t> seen;
  for (int i = 0; i < 20 && (seen.size() != 4 || seen[0] != 0xFF0000u); ++i)
    seen = screenshot(kSamples);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], 0xFF0000u);
  EXPECT_EQ(seen[1], seen[3]);
  // Half blue over the desktop: blue 128 plus half of each desktop channel.
  auto channel = [](uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); };
  EXPECT_NEAR(channel(seen[2], 16), channel(seen[3], 16) / 2, 2);
  EXPECT_NEAR(channel(seen[2], 8), channel(seen[3], 8) / 2, 2);
  EXPECT_NEAR(channel(seen[2], 0), 128 + channel(seen[3], 0) / 2, 2);
}

TEST_F(X11WindowTest, KeysGiveVirtualKeysAndTypedText) {
  openWindow();
  window_->setFocus();
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return handler_.count(WM_SETFOCUS); }));
  bool controlDuringA = false;
  handler_.react = [&](const Message& m) {
    if (m.message == WM_KEYDOWN && m.wParam == 'A') controlDuringA = system_->isKeyDown(VK_CONTROL);
    return paint_(m);
  };
  ASSERT_TRUE(xdotool({"type", "--delay", "0", "aB1 "}));
  ASSERT_TRUE(xdotool({"key", "Left", "Home", "End", "Delete", "BackSpace", "ctrl+a"}));
  // Ctrl+A ends with the release of Control.
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] {
    std::vector<Message> ups = handler_.filtered({WM_KEYUP});
    return controlDuringA && ups.back().wParam == VK_CONTROL;
  }));
  std::vector<uint32_t> keys;
  for (const Message& m : handler_.filtered({WM_KEYDOWN})) {
    if (m.wParam != VK_SHIFT && m.wParam != VK_CONTROL) keys.push_back(uint32_t(m.wParam));
  }
  std::vector<uint32_t> expected = {'A',     'B',    '1',       VK_SPACE, VK_LEFT,
                                    VK_HOME, VK_END, VK_DELETE, VK_BACK,  'A'};
  EXPECT_EQ(keys, expected);
  std::u16string chars;
  for (const Message& m : handler_.filtered({WM_CHAR})) chars.push_back(char16_t(m.wParam));
  // Backspace types its control character; Ctrl+A gives 1; Delete and the arrows nothing.
  EXPECT_EQ(chars, std::u16string(u"aB1 \b\x01"));
}

TEST_F(X11WindowTest, TitleIsUtf8AndWorkAreaIsTheScreenWithoutPanels) {
  openWindow();
  window_->setTitle("错误 Error");
  sync();
  xcb_connection_t* c = static_cast<X11System&>(*system_).connection();
  const X11System::Atoms& atoms = static_cast<X11System&>(*system_).atoms();
  xcb_get_property_reply_t* p =
      xcb_get_property_reply(c,
                             xcb_get_property(c, 0, static_cast<X11Window&>(*window_).id(),
                                              atoms.netWmName, atoms.utf8String, 0, 64),
                             nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(
      std::string(static_cast<char*>(xcb_get_property_value(p)), xcb_get_property_value_length(p)),
      "错误 Error");
  std::free(p);
  EXPECT_EQ(system_->workArea(), (Rect{0, 0, 1280, 800}));
}

TEST_F(X11WindowTest, CursorShapesDifferWhileThePointerIsOverTheWindow) {
  openWindow();
  ASSERT_TRUE(
      xdotool({"mousemove", "--sync", std::to_string(kLeft + 60), std::to_string(kTop + 40)}));
  xcb_connection_t* c = static_cast<X11System&>(*system_).connection();
  std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
  // The shape the server shows now, as its pixels.
  auto shown = [&] {
    sync();
    xcb_xfixes_get_cursor_image_reply_t* r =
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
    std::vector<uint32_t> image;
    if (r) {
      const uint32_t* p = xcb_xfixes_get_cursor_image_cursor_image(r);
      image.assign(p, p + xcb_xfixes_get_cursor_image_cursor_image_length(r));
    }
    std::free(r);
    return image;
  };
  std::vector<std::vector<uint32_t>> images;
  for (CursorKind kind : {CursorKind::kArrow, CursorKind::kHand, CursorKind::kIBeam}) {
    window_->setCursor(kind);
    images.push_back(shown());
    EXPECT_FALSE(images.back().empty());
  }
  EXPECT_NE(images[0], images[1]);
  EXPECT_NE(images[1], images[2]);
  EXPECT_NE(images[0], images[2]);
}

}  // namespace
}  // namespace zid
