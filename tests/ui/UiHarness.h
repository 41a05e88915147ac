#pragma once

#include <cairo.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/HeadlessSystem.h"
#include "platform/headless/HeadlessWindow.h"
#include "platform/resources/ResourcePack.h"
#include "tests/ui/TestPng.h"
#include "ui/UIWindow.h"

namespace zid {
namespace test {

// Pictures for the widget tests, by id. Colours are chosen so that every frame and corner
// can be told apart in a pixel.
enum TestImage {
  kBackground = 1,   // 120 x 80, opaque grey, the 2 x 2 corners fully transparent
  kStrip = 2,        // 4 frames of 20 x 10 side by side: red, green, blue, white
  kGrid = 3,         // 2 x 2 frames of 3 x 2; pixel (x, y) of a frame has R = 10x + y
  kOpaqueSmall = 4,  // 8 x 8 opaque black
  kBar = 5,          // 40 x 6: left half yellow, right half cyan
};

constexpr uint32_t kGrey = 0xFF808080;

inline std::string backgroundPng() {
  std::vector<Rgba> px(120 * 80, Rgba{128, 128, 128, 255});
  for (int y : {0, 1, 78, 79}) {
    for (int x : {0, 1, 118, 119}) px[y * 120 + x] = Rgba{0, 0, 0, 0};
  }
  return encodePng(120, 80, px);
}

inline std::string stripPng() {
  const Rgba colours[] = {
      {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  std::vector<Rgba> px;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 80; ++x) px.push_back(colours[x / 20]);
  }
  return encodePng(80, 10, px);
}

inline std::string gridPng() {
  std::vector<Rgba> px;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      px.push_back(Rgba{uint8_t(10 * (x % 3) + y % 2), uint8_t(x / 3), uint8_t(y / 2), 255});
    }
  }
  return encodePng(6, 4, px);
}

inline std::string barPng() {
  std::vector<Rgba> px;
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 40; ++x)
      px.push_back(x < 20 ? Rgba{255, 255, 0, 255} : Rgba{0, 255, 255, 255});
  }
  return encodePng(40, 6, px);
}

inline const ResourcePack& testPack() {
  static const ResourcePack pack(
      {{ResourcePack::imageName(kBackground), backgroundPng()},
       {ResourcePack::imageName(kStrip), stripPng()},
       {ResourcePack::imageName(kGrid), gridPng()},
       {ResourcePack::imageName(kOpaqueSmall), solidPng(8, 8, {0, 0, 0, 255})},
       {ResourcePack::imageName(kBar), barPng()}});
  return pack;
}

// One notification as the window saw it.
struct Seen {
  int id;
  int code;
  bool operator==(const Seen& o) const { return id == o.id && code == o.code; }
};

inline std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{" << s.id << ", " << s.code << "}";
}

// A layered window over the test pictures that records what reaches it.
class RecordingWindow : public UIWindow {
 public:
  RecordingWindow(WindowSystem& system, int x = 10, int y = 20, int image = kBackground,
                  uint32_t style = WS_POPUP | WS_VISIBLE, uint32_t exStyle = WS_EX_LAYERED)
      : UIWindow(system, x, y, image, "Test", nullptr, exStyle, style,
                 CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, 100000, 0, "IMAGE", &testPack()) {}

  void OnNotify(const UIEvent* event, UIWidget* source) override {
    seen.push_back({source->GetId(), event->code});
    lastEvent = *event;
  }
  int IsDragArea(Rect* area, UIWidget* hit) override {
    GetRect(area);
    return dragOnBackground && hit == this ? 1 : 0;
  }
  void OnTimer(uintptr_t id) override { timers.push_back(id); }
  int PreTranslateMessage(Message* message) override {
    return message->message == consumed ? 1 : 0;
  }
  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (message >= WM_USER && message < WM_UI_WIDGET) {
      posted.push_back({static_cast<int>(wParam), static_cast<int>(message)});
      return 0;
    }
    return UIWindow::WindowProc(message, wParam, lParam);
  }

  // Codes seen from widget |id|, in order.
  std::vector<int> codesFrom(int id) const {
    std::vector<int> codes;
    for (const Seen& s : seen) {
      if (s.id == id) codes.push_back(s.code);
    }
    return codes;
  }

  using UIWindow::focusWidget;
  using UIWindow::hoverWidget;
  using UIWindow::pressedWidget;

  std::vector<Seen> seen;
  UIEvent lastEvent{};
  std::vector<uintptr_t> timers;
  std::vector<Seen> posted;  // {wParam, message}
  bool dragOnBackground = false;
  uint32_t consumed = WM_NULL;  // what PreTranslateMessage takes away (WM_NULL: nothing)
};

// A headless window system with one recording window, and ways to drive it.
class UiHarness {
 public:
  explicit UiHarness(std::function<RecordingWindow*(WindowSystem&)> make = nullptr) {
    window.reset(make ? make(system) : new RecordingWindow(system));
    pump();
  }

  HeadlessWindow& native() { return *HeadlessWindow::from(window->GetWindowHandle()); }

  // Handles every message that is waiting now (bounded), paint and due timers included.
  void pump() {
    Message m;
    for (int i = 0; i < 10000 && system.peekMessage(&m); ++i) system.dispatch(m);
  }
  // Handles messages as they come until |done| holds or |timeoutMs| passed; waits on the
  // queue and the next timer, never sleeps blindly.
  bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      pump();
      if (done()) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return false;
      int next = system.queue().msUntilNextTimer(MessageQueue::nowMs());
      int wait = next < 0 ? static_cast<int>(left) : std::min<int>(next, static_cast<int>(left));
      system.queue().wait(-1, wait);
    }
  }

  // Mouse input at client coordinates, each event later than the one before. |spaced| keeps
  // presses apart in time so that they never make a double-click.
  void move(int x, int y) {
    native().injectMouseMove(x, y, tick(1));
    pump();
  }
  void press(int x, int y, MouseButton b = MouseButton::kLeft) {
    native().injectButton(b, true, x, y, tick(1000));
    pump();
  }
  void release(int x, int y, MouseButton b = MouseButton::kLeft) {
    native().injectButton(b, false, x, y, tick(1));
    pump();
  }
  void click(int x, int y, MouseButton b = MouseButton::kLeft) {
    move(x, y);
    press(x, y, b);
    release(x, y, b);
  }
  // Two clicks close in time: the second press arrives as a double-click.
  void doubleClick(int x, int y) {
    move(x, y);
    press(x, y);
    release(x, y);
    native().injectButton(MouseButton::kLeft, true, x, y, tick(50));
    pump();
    release(x, y);
  }

  uint32_t pixel(int x, int y) { return native().pixel(x, y); }

  HeadlessSystem system;
  std::unique_ptr<RecordingWindow> window;

 private:
  uint32_t tick(uint32_t step) { return time_ += step; }
  uint32_t time_ = 1000;
};

// A fresh transparent ARGB32 surface and the context to paint a tree into it.
struct Canvas {
  Canvas(int w, int h)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(surface)) {}
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  uint32_t pixel(int x, int y) {
    cairo_surface_flush(surface);
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                             y * cairo_image_surface_get_stride(surface))[x];
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

}  // namespace test
}  // namespace zid
