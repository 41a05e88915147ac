// The example program and the toolkit on a real X server: an Xvfb of the test's own, clicks
// from xdotool, screenshots with ImageMagick's import.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "platform/x11/X11System.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"
#include "tests/ui/UiHarness.h"
#include "tools/ui-example/ExampleImages.h"
#include "ui/PixelOps.h"
#include "ui/TextLayout.h"

namespace zid {
namespace {

using namespace example;

constexpr uint32_t kDesktop = 0x00AA00;

// A screenshot of the whole screen, 0xRRGGBB per pixel.
class Screen {
 public:
  explicit Screen(const std::string& displayEnv) {
    test::TempDir dir;
    const test::RunResult r = test::runProgram(
        {"/usr/bin/import", "-window", "root", "png:" + (dir / "screen.png")}, {displayEnv});
    if (r.exitStatus == 0)
      image_ = cairo_image_surface_create_from_png((dir / "screen.png").c_str());
  }
  ~Screen() {
    if (image_) cairo_surface_destroy(image_);
  }
  bool ok() const { return image_ && cairo_surface_status(image_) == CAIRO_STATUS_SUCCESS; }
  uint32_t at(int x, int y) const {
    cairo_surface_flush(image_);
    const uint8_t* row =
        cairo_image_surface_get_data(image_) + y * cairo_image_surface_get_stride(image_);
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  }

 private:
  cairo_surface_t* image_ = nullptr;
};

class ExampleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.start());
    ASSERT_TRUE(xvfb_.setBackground(kDesktop));
    test::ChildProcess::Options options;
    options.env = {xvfb_.env()};
    options.err = test::ChildProcess::kCapture;
    ASSERT_TRUE(example_.start({ZID_BUILD_DIR "/zid-ui-example"}, options));
    ASSERT_TRUE(example_.waitForOutput("window at", 20000, true)) << example_.err();
    const std::string err = example_.err();
    const size_t at = err.find("window at ");
    ASSERT_EQ(2, std::sscanf(err.c_str() + at, "window at %d,%d", &left_, &top_));
  }

  // Takes screenshots until |ready| holds for one (the window paints on its own time),
  // at most |timeoutMs|.
  bool screenUntil(const std::function<bool(const Screen&)>& ready, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      Screen screen(xvfb_.env());
      if (screen.ok() && ready(screen)) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  bool xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runProgram(argv, {xvfb_.env()}).exitStatus == 0;
  }
  // Moves the pointer to client point (x, y) of the window, then clicks there. (No --sync:
  // xdotool would wait for a move that never comes when the pointer is there already.)
  bool clickAt(int x, int y) {
    const std::string sx = std::to_string(left_ + x), sy = std::to_string(top_ + y);
    return xdotool({"mousemove", sx, sy, "click", "1"});
  }
  bool moveTo(int x, int y) {
    return xdotool({"mousemove", "--sync", std::to_string(left_ + x), std::to_string(top_ + y)});
  }

  test::XvfbServer xvfb_;
  test::ChildProcess example_;
  int left_ = 0, top_ = 0;
};

TEST_F(ExampleWindowTest, ShowsItsPicturesButtonsAndChineseText) {
  // Desktop at the transparent corner, the background picture inside, the start button's
  // normal frame.
  ASSERT_TRUE(screenUntil([&](const Screen& s) {
    return s.at(left_ + 200, top_ + 180) == kBackgroundColour &&
           s.at(left_ + kStartBox.left + 10, kStartBox.top + top_ + 18) == kStartColours[0];
  }));
  Screen screen(xvfb_.env());
  ASSERT_TRUE(screen.ok());
  EXPECT_EQ(kDesktop, screen.at(left_, top_)) << "transparent corner";
  EXPECT_EQ(kDesktop, screen.at(left_ + kWidth - 1, top_ + kHeight - 1));
  EXPECT_EQ(kBorderColour, screen.at(left_ + 200, top_ + 1));

  // The title against the same text drawn by Pango with the same font on the same colour:
  // Chinese glyphs, not boxes and not nothing.
  const int w = kTitleBox.right - kTitleBox.left, h = kTitleBox.bottom - kTitleBox.top;
  test::Canvas reference(w, h);
  cairo_set_source_rgb(reference.cr, ((kBackgroundColour >> 16) & 0xFF) / 255.0,
                       ((kBackgroundColour >> 8) & 0xFF) / 255.0,
                       (kBackgroundColour & 0xFF) / 255.0);
  cairo_paint(reference.cr);
  TextLayout title;
  UIFont font;
  font.height = -kTitlePixels;
  title.setFont(font);
  title.setText(kTitleText);
  EXPECT_EQ(0, title.unknownGlyphs()) << "no CJK font installed";
  title.draw(reference.cr, {0, 0, w, h}, DT_SINGLELINE | DT_VCENTER, 0xFFFFFF);
  int inked = 0, differing = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t want = reference.pixel(x, y) & 0xFFFFFF;
      inked += want != kBackgroundColour;
      differing += screen.at(left_ + kTitleBox.left + x, top_ + kTitleBox.top + y) != want;
    }
  }
  EXPECT_GT(inked, 500) << "eleven characters of ink";
  EXPECT_EQ(0, differing);
}

TEST_F(ExampleWindowTest, ClickingTheStartButtonPrintsItsClick) {
  const int x = kStartBox.left + 10, y = kStartBox.top + 18;
  ASSERT_TRUE(moveTo(x, y));
  ASSERT_TRUE(screenUntil([&](const Screen& s) {
    return s.at(left_ + x, top_ + y) == kStartColours[1];
  })) << "hover frame";
  ASSERT_TRUE(clickAt(x, y));
  ASSERT_TRUE(example_.waitForOutput("notify 201 -199\n", 10000)) << example_.out();
  // Each notification on a line of its own, the click right after the button-up.
  EXPECT_NE(std::string::npos, example_.out().find("notify 201 -94\nnotify 201 -199\n"));
  EXPECT_EQ(std::string::npos, example_.out().find("notify 202 -199"));
}

TEST_F(ExampleWindowTest, CloseButtonEndsTheProgram) {
  ASSERT_TRUE(clickAt(kCloseBox.left + 12, kCloseBox.top + 12));
  EXPECT_EQ(0, example_.waitForExit(10000)) << example_.err();
  EXPECT_NE(std::string::npos, example_.out().find("notify 202 -199\n"));
}

// Cross-thread posts through a UIWindow on a real display.
TEST(UIWindowOnX11, PostsFromAnotherThreadArriveInOrder) {
  test::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.start());
  std::string error;
  std::unique_ptr<WindowSystem> system = X11System::open(xvfb.display().c_str(), &error);
  ASSERT_TRUE(system) << error;
  {
    test::RecordingWindow window(*system);
    NativeWindow* handle = window.GetWindowHandle();
    std::thread worker([&] {
      for (int i = 0; i < 300; ++i) system->post(handle, 1574 + i % 2, i);
      system->postQuit(3);
    });
    EXPECT_EQ(3, UIWindow::RunMessageLoop(*system));
    worker.join();
    ASSERT_EQ(300u, window.posted.size());
    for (int i = 0; i < 300; ++i) EXPECT_EQ(i, window.posted[i].id);
  }
}

}  // namespace
}  // namespace zid
