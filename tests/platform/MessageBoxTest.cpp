// The program's message box: the line on standard error always, the window on a display
// (an Xvfb of the test's own), modal over its owner, closed by OK, Enter or a quit request.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/HeadlessSystem.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/msgbox/MessageBoxView.h"
#include "platform/x11/X11System.h"
#include "tests/platform/WindowTestLoop.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

namespace zid {
namespace {

using test::RecordingHandler;
using test::windowAt;

const std::string kCaption = "\xE9\x94\x99\xE8\xAF\xAF";  // 错误
// "下载失败，请检查网络后重试。" (download failed, check the network and try again)
const std::string kText =
    "\xE4\xB8\x8B\xE8\xBD\xBD\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x8C\xE8\xAF\xB7\xE6\xA3\x80\xE6"
    "\x9F\xA5\xE7\xBD\x91\xE7\xBB\x9C\xE5\x90\x8E\xE9\x87\x8D\xE8\xAF\x95\xE3\x80\x82 (0x2742)";

// Runs |call| with standard error going to a file, and returns what it wrote there.
std::string capturingStderr(const std::function<void()>& call) {
  test::TempDir dir;
  int file = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int saved = dup(2);
  dup2(file, 2);
  call();
  dup2(saved, 2);
  close(saved);
  close(file);
  return test::readFile(dir / "err");
}

TEST(MessageBox, WithoutDisplayOnlyWritesTheLine) {
  HeadlessSystem system;
  RecordingHandler ownerHandler;
  std::unique_ptr<NativeWindow> owner = system.createWindow(windowAt(0, 0, 50, 50), &ownerHandler);
  ownerHandler.window = owner.get();
  int result = 0;
  std::string err =
      capturingStderr([&] { result = showMessageBox(&system, owner.get(), kCaption, kText); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(err, kCaption + ": " + kText + "\n");
  EXPECT_TRUE(owner->isEnabled());

  // With no window system given, the environment picks one: headless here.
  {
    test::ScopedEnv backend("ZID_BACKEND", "headless");
    err = capturingStderr([&] { result = showMessageBox(nullptr, nullptr, "E", "no display"); });
  }
  EXPECT_EQ(err, "E: no display\n");
}

TEST(MessageBoxView, ChineseTextHasGlyphsAndLongTextWrapsUnderTheButton) {
  MessageBoxView shortBox(kCaption, kText);
  EXPECT_EQ(shortBox.unknownGlyphs(), 0) << "no font draws the Chinese text";
  std::string longText;
  for (int i = 0; i < 12; ++i) longText += kText;
  MessageBoxView longBox(kCaption, longText);
  EXPECT_EQ(longBox.width(), MessageBoxView(kCaption, longText + kText).width());
  EXPECT_GT(longBox.height(), shortBox.height() + 40);
  for (const MessageBoxView* v : {&shortBox, &longBox}) {
    Rect ok = v->okButton();
    EXPECT_FALSE(ok.empty());
    EXPECT_EQ(ok.intersected({0, 0, v->width(), v->height()}), ok);
    EXPECT_TRUE(ok.intersected(v->captionBar()).empty());
  }
}

// A display with an owner window, and a helper thread that acts on the box while the UI
// thread is inside showMessageBox.
class MessageBoxOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.start());
    std::string error;
    system_ = X11System::open(xvfb_.display().c_str(), &error);
    ASSERT_TRUE(system_) << error;
    owner_ = system_->createWindow(windowAt(100, 100, 600, 400), &ownerHandler_);
    ownerHandler_.window = owner_.get();
    owner_->show(true);
    ASSERT_TRUE(
        test::runUntil(*system_, owner_.get(), [&] { return ownerHandler_.count(WM_PAINT) > 0; }));
  }

  // Shows the box on the UI thread while |act| runs on a helper once the box is on the
  // screen. A helper that cannot find the box ends the loop with a quit request.
  void showWhile(const std::function<void()>& act) {
    std::thread helper([&] {
      if (waitForBox()) {
        act();
        // A helper that failed half-way may have left the box up.
        if (::testing::Test::HasFailure()) system_->postQuit(99);
      } else {
        ADD_FAILURE() << "the box never appeared";
        system_->postQuit(99);
      }
    });
    result_ = showMessageBox(system_.get(), owner_.get(), kCaption, kText);
    helper.join();
  }

  // Waits until a viewable top-level window carries the box's caption.
  bool waitForBox() {
    return xvfb_.waitUntil(
        [](xcb_connection_t* c, xcb_window_t root) {
          xcb_atom_t name = test::XvfbServer::atom(c, "_NET_WM_NAME");
          xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
          bool found = false;
          for (int i = 0; tree && i < xcb_query_tree_children_length(tree); ++i) {
            xcb_window_t w = xcb_query_tree_children(tree)[i];
            xcb_get_property_reply_t* p = xcb_get_property_reply(
                c, xcb_get_property(c, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
            xcb_get_window_attributes_reply_t* a =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
            found = found || (p && a && a->map_state == XCB_MAP_STATE_VIEWABLE &&
                              std::string(static_cast<char*>(xcb_get_property_value(p)),
                                          xcb_get_property_value_length(p)) == kCaption);
            std::free(p);
            std::free(a);
          }
          std::free(tree);
          return found;
        },
        10000);
  }

  bool xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runProgram(argv, {xvfb_.env()}).exitStatus == 0;
  }

  // Pixels of the screen's |box| area that differ from |view| drawn offscreen.
  int mismatchedPixels(const MessageBoxView& view, const Rect& box) {
    test::TempDir dir;
    test::runProgram({"/usr/bin/import", "-window", "root", "png:" + (dir / "s.png")},
                     {xvfb_.env()});
    cairo_surface_t* screen = cairo_image_surface_create_from_png((dir / "s.png").c_str());
    cairo_surface_t* drawn =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, view.width(), view.height());
    cairo_t* cr = cairo_create(drawn);
    view.paint(cr, MessageBoxView::ButtonState::kNormal);
    cairo_destroy(cr);
    cairo_surface_flush(drawn);
    auto at = [](cairo_surface_t* s, int x, int y) {
      const uint8_t* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
      return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
    };
    int mismatched = view.width() * view.height();
    if (cairo_surface_status(screen) == CAIRO_STATUS_SUCCESS) {
      mismatched = 0;
      for (int y = 0; y < view.height(); ++y) {
        for (int x = 0; x < view.width(); ++x) {
          mismatched += at(screen, box.left + x, box.top + y) != at(drawn, x, y);
        }
      }
    }
    cairo_surface_destroy(drawn);
    cairo_surface_destroy(screen);
    return mismatched;
  }

  // Where the box is: centred on the owner.
  Rect boxBounds(const MessageBoxView& view) const {
    int x = 100 + (600 - view.width()) / 2, y = 100 + (400 - view.height()) / 2;
    return {x, y, x + view.width(), y + view.height()};
  }

  test::XvfbServer xvfb_;
  std::unique_ptr<WindowSystem> system_;
  RecordingHandler ownerHandler_;
  std::unique_ptr<NativeWindow> owner_;
  int result_ = 0;
};

TEST_F(MessageBoxOnDisplay, ShowsWhatItDrawsKeepsTheOwnerDisabledAndClosesOnOk) {
  MessageBoxView view(kCaption, kText);
  Rect box = boxBounds(view);
  int mismatched = -1;
  std::string err = capturingStderr([&] {
    showWhile([&] {
      ASSERT_TRUE(xdotool({"mousemove", "--sync", "5", "5"}));
      // The screen shows exactly the box drawn offscreen: caption, icon, Chinese text,
      // button. The box may be mapped a moment before its first frame: look a few times.
      for (int i = 0; i < 20 && mismatched != 0; ++i) mismatched = mismatchedPixels(view, box);
      // A click on the owner goes nowhere while the box is up.
      ASSERT_TRUE(xdotool({"mousemove", "--sync", "120", "120", "click", "1"}));
      Rect ok = view.okButton().translated(box.left, box.top);
      ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string((ok.left + ok.right) / 2),
                           std::to_string((ok.top + ok.bottom) / 2), "click", "1"}));
    });
  });
  EXPECT_EQ(result_, 1);
  EXPECT_EQ(mismatched, 0);
  EXPECT_EQ(err, kCaption + ": " + kText + "\n");
  EXPECT_TRUE(owner_->isEnabled());
  // Whatever reached the owner meanwhile, no click did.
  owner_->post(WM_APP);
  ASSERT_TRUE(test::runUntil(*system_, owner_.get(), [&] { return ownerHandler_.count(WM_APP); }));
  EXPECT_EQ(ownerHandler_.count(WM_LBUTTONDOWN), 0u);
}

TEST_F(MessageBoxOnDisplay, EnterClosesTheBox) {
  showWhile([&] { ASSERT_TRUE(xdotool({"key", "Return"})); });
  EXPECT_EQ(result_, 1);
}

TEST_F(MessageBoxOnDisplay, QuitRequestClosesTheBoxAndStillEndsTheOuterLoop) {
  showWhile([&] { system_->postQuit(7); });
  EXPECT_EQ(result_, 1);
  Message m;
  EXPECT_FALSE(system_->getMessage(&m));
  EXPECT_EQ(m.wParam, 7u);
}

}  // namespace
}  // namespace zid
