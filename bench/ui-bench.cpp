// zid-ui-bench: what painting costs the toolkit. Builds the downloader's two window layouts
// (manual 821 x 531, automatic 1036 x 635) from pictures of those sizes drawn in memory,
// then times, over many runs each:
//   paint    the whole tree into the back buffer (clear + PaintTree), as every WM_PAINT of
//            a layered window does;
//   update   one progress step: the bar's new bounds and the percent text, then the WM_PAINT
//            that follows (paint plus present); on X11 until the server has the pixels.
// Prints medians and 90th percentiles in microseconds, then the process's peak memory.
//
//   zid-ui-bench [--backend headless|x11] [--runs N] [--layout manual|automatic|both]
//
// Peak memory is the process's (VmHWM): run one layout per process to see one window's.
#include <cairo.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/resources/ResourcePack.h"
#include "platform/window/WindowSystem.h"
#include "platform/x11/X11System.h"
#include "ui/TextLayout.h"
#include "ui/UIButton.h"
#include "ui/UILabel.h"
#include "ui/UIRichEdit.h"
#include "ui/UIWindow.h"

namespace zid {
namespace {

using Clock = std::chrono::steady_clock;

// A picture of w x h with rounded, anti-aliased transparent corners and a soft gradient,
// so that it has alpha like the real skins; |frames| frames side by side.
std::string picture(int w, int h, unsigned rgb, int frames = 1) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  const int fw = w / frames;
  for (int f = 0; f < frames; ++f) {
    const double r = std::min(std::min(fw, h) / 4.0, 14.0);
    const double x = f * fw;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + fw - r, r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + fw - r, h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
    const double red = ((rgb >> 16) & 0xFF) / 255.0, green = ((rgb >> 8) & 0xFF) / 255.0,
                 blue = (rgb & 0xFF) / 255.0;
    cairo_pattern_add_color_stop_rgba(g, 0, red, green, blue, 1);
    cairo_pattern_add_color_stop_rgba(g, 1, red * 0.6, green * 0.6, blue * 0.6, 0.92);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
  }
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(
      s,
      [](void* out, const unsigned char* data, unsigned int n) {
        static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), n);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(s);
  return png;
}

// The pictures of both layouts, by the ids the downloader uses.
const ResourcePack& pictures() {
  static const ResourcePack pack({
      {ResourcePack::imageName(105), picture(821, 531, 0x2B4A6F)},
      {ResourcePack::imageName(106), picture(120, 30, 0xC03030, 4)},
      {ResourcePack::imageName(107), picture(120, 30, 0x3060C0, 4)},
      {ResourcePack::imageName(108), picture(272, 22, 0x30A060, 4)},
      {ResourcePack::imageName(109), picture(700, 19, 0x101820)},
      {ResourcePack::imageName(110), picture(700, 19, 0x29B6F6)},
      {ResourcePack::imageName(111), picture(772, 69, 0xF0A020, 4)},
      {ResourcePack::imageName(112), picture(772, 69, 0x20C0A0, 4)},
      {ResourcePack::imageName(113), picture(64, 16, 0xFFFFFF)},
      {ResourcePack::imageName(114), picture(64, 16, 0xFFFF00)},
      {ResourcePack::imageName(130), picture(1036, 635, 0x4A2B6F)},
      {ResourcePack::imageName(131), picture(540, 19, 0x101820)},
      {ResourcePack::imageName(132), picture(536, 14, 0x29B6F6)},
      {ResourcePack::imageName(133), picture(83, 14, 0xFFFFFF)},
      {ResourcePack::imageName(134), picture(83, 14, 0xFFFF00)},
      {ResourcePack::imageName(135), picture(380, 141, 0x8080C0)},
      {ResourcePack::imageName(136), picture(173, 41, 0x80C080)},
      {ResourcePack::imageName(137), picture(365, 38, 0xC08080)},
  });
  return pack;
}

// One of the downloader's two windows, built as its layout tables say.
class BenchWindow : public UIWindow {
 public:
  BenchWindow(WindowSystem& system, bool automatic)
      : UIWindow(system, 0, 0, automatic ? 130 : 105, "Download", nullptr, WS_EX_LAYERED, WS_POPUP,
                 CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, 100000, 0, "IMAGE", &pictures()) {
    const ResourcePack* p = &pictures();
    if (automatic) {
      new UIWidget(645, 125, 135, this, 0, 0, "IMAGE", p);
      new UIWidget(390, 470, 136, this, 0, 0, "IMAGE", p);
      new UIWidget(670, 417, 133, this, 0, 0, "IMAGE", p);
      (new UIWidget(670, 417, 134, this, 0, 0, "IMAGE", p))->SetVisible(0);
      new UIWidget(440, 437, 131, this, 0, 0, "IMAGE", p);
      fill_ = new UIWidget(442, 439, 132, this, 0, 0, "IMAGE", p);
      new UIWidget(640, 472, 137, this, 0, 0, "IMAGE", p);
      (new UIButton(315, 345, 111, this, 4, 0, "IMAGE", p))->SetVisible(0);
      (new UIButton(315, 345, 112, this, 5, 0, "IMAGE", p))->SetVisible(0);
    } else {
      new UIButton(740, 38, 106, this, 1, 0, "IMAGE", p);
      new UIButton(705, 38, 107, this, 2, 0, "IMAGE", p);
      new UIWidget(65, 503, 109, this, 0, 0, "IMAGE", p);
      fill_ = new UIWidget(65, 503, 110, this, 0, 0, "IMAGE", p);
      label_ = new UILabel(Rect{140, 479, 190, 579}, ImageName(), this, 0);
      UIFont font;
      font.height = 20;
      font.width = 8;
      label_->SetFont(&font, DT_SINGLELINE, 0xFFFFFF);
      label_->SetText("0%");
      UIRichEdit* folder = new UIRichEdit(Rect{155, 451, 655, 471}, ImageName(), this, 0);
      folder->SetEnabled(0);
      folder->SetTextColor(0xFFFFFF);
      folder->SetText(u"/home/player/Games/tidalharvests/", nullptr, 0);
      new UIButton(680, 448, 108, this, 3, 0, "IMAGE", p);
      new UIButton(315, 345, 111, this, 4, 0, "IMAGE", p);
      (new UIButton(315, 345, 112, this, 5, 0, "IMAGE", p))->SetVisible(0);
      new UIWidget(65, 480, 113, this, 0, 0, "IMAGE", p);
      (new UIWidget(65, 480, 114, this, 0, 0, "IMAGE", p))->SetVisible(0);
    }
    fill_->GetRect(&bar_);
    const Rect none{};
    fill_->SetBounds(nullptr, &none, 0);
    CenterWindow(nullptr);
    SetVisible(1);
  }

  // What a progress message does: the bar's share and the percent text.
  void progress(int percent) {
    const Rect part{bar_.left, bar_.top, bar_.left + bar_.width() * percent / 100, bar_.bottom};
    fill_->SetBounds(nullptr, &part, 0);
    if (label_) label_->SetText((std::to_string(percent) + "%").c_str());
  }

  // The layered window's paint without the present.
  void paintAll() {
    cairo_t* cr = cairo_create(BackBuffer());
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    Rect client;
    GetRect(&client);
    PaintTree(cr, &client);
    cairo_destroy(cr);
    cairo_surface_flush(BackBuffer());
  }

 private:
  UIWidget* fill_ = nullptr;
  UILabel* label_ = nullptr;
  Rect bar_;
};

// Handles what is waiting now; on X11 then waits until the server has handled it all.
void drain(WindowSystem& system) {
  Message m;
  for (int i = 0; i < 1000 && system.peekMessage(&m); ++i) system.dispatch(m);
  if (system.backend() == WindowBackend::kX11) {
    xcb_connection_t* c = static_cast<X11System&>(system).connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
}

struct Stats {
  double median, p90;
};

Stats timeRuns(int runs, const std::function<void(int)>& run) {
  std::vector<double> us;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    run(i);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 9 / 10]};
}

long statusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, std::strlen(field), field) == 0)
      return std::atol(line.c_str() + std::strlen(field) + 1);
  }
  return -1;
}

}  // namespace
}  // namespace zid

int main(int argc, char** argv) {
  using namespace zid;
  int runs = 1000;
  std::string layout = "both";
  WindowBackend backend = getenv("DISPLAY") ? WindowBackend::kX11 : WindowBackend::kHeadless;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--layout") == 0) layout = argv[i + 1];
    if (std::strcmp(argv[i], "--backend") == 0) {
      backend =
          std::strcmp(argv[i + 1], "x11") == 0 ? WindowBackend::kX11 : WindowBackend::kHeadless;
    }
  }
  std::string error;
  std::unique_ptr<WindowSystem> system = WindowSystem::open(backend, &error);
  if (!system) {
    std::fprintf(stderr, "zid-ui-bench: %s\n", error.c_str());
    return 1;
  }
  std::printf("backend %s, %d runs each, microseconds (median / 90th percentile)\n",
              backend == WindowBackend::kX11 ? "x11" : "headless", runs);
  const long baseline = statusKb("VmHWM:");
  for (bool automatic : {false, true}) {
    if (layout != "both" && layout != (automatic ? "automatic" : "manual")) continue;
    BenchWindow window(*system, automatic);
    drain(*system);
    Rect client;
    window.GetRect(&client);
    const Stats paint = timeRuns(runs, [&](int) { window.paintAll(); });
    const Stats update = timeRuns(runs, [&](int i) {
      window.progress(1 + i % 100);
      drain(*system);
    });
    std::printf("%-9s %4dx%-4d paint %7.1f / %7.1f   progress update %7.1f / %7.1f\n",
                automatic ? "automatic" : "manual", client.width(), client.height(), paint.median,
                paint.p90, update.median, update.p90);
  }
  std::printf("peak RSS %ld KiB (%ld KiB before the first window)\n", statusKb("VmHWM:"), baseline);
  return 0;
}
