// zid-ui-example: the widget toolkit on its own. Opens a window of a few widgets (an image
// background with transparent corners, two buttons, a label with Chinese text, a text field
// and a progress bar that a worker thread advances) and prints each notification that
// reaches the window as one line "notify <widget id> <code>" on standard output. The close
// button (top right) quits; the start button runs the progress bar again. Drag the window
// by its background.
//
// Standard error gets one line "zid-ui-example: window at X,Y WxH" once the window was first
// painted, for scripts that look at it.
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/window/WindowSystem.h"
#include "tools/ui-example/ExampleImages.h"
#include "ui/UIButton.h"
#include "ui/UILabel.h"
#include "ui/UIRichEdit.h"
#include "ui/UIWindow.h"

namespace zid {
namespace {

using namespace example;

// Posted by the worker: wParam = percent done.
constexpr uint32_t kProgressMessage = WM_APP + 1;

Rect rectOf(const Box& b) { return {b.left, b.top, b.right, b.bottom}; }

// Advances the bar from 0 to 100 % in steps, posting each to the window. Stops early when
// asked (the window is closing).
class ProgressWorker {
 public:
  ProgressWorker(WindowSystem& system, NativeWindow* window) : system_(system), window_(window) {}
  ~ProgressWorker() { stop(); }

  void start() {
    stop();
    stopping_ = false;
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      for (int percent = 0; percent <= 100 && !stopping_; ++percent) {
        system_.post(window_, kProgressMessage, static_cast<uintptr_t>(percent));
        wake_.wait_for(lock, std::chrono::milliseconds(40), [this] { return stopping_; });
      }
    });
  }
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  WindowSystem& system_;
  NativeWindow* window_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

class ExampleWindow : public UIWindow {
 public:
  explicit ExampleWindow(WindowSystem& system)
      : UIWindow(system, 0, 0, kBackgroundImage, kWindowName, nullptr, WS_EX_LAYERED, WS_POPUP,
                 CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, kWindowId),
        worker_(system, GetWindowHandle()) {
    UIFont titleFont;
    titleFont.height = -kTitlePixels;
    UILabel* title = new UILabel(rectOf(kTitleBox), ImageName(), this, kTitleId);
    title->SetFont(&titleFont, DT_SINGLELINE | DT_VCENTER, 0xFFFFFF);
    title->SetText(kTitleText);
    title->SetEventForwarding(1, 0);

    field_ = new UIRichEdit(rectOf(kFieldBox), kFieldImage, this, kFieldId);
    field_->SetTextColor(0xFFFFFF);
    field_->SetText(u"/home/player/Games/潮汐收获/", nullptr, 0);
    field_->SetEventForwarding(1, 0);

    new UIWidget(kTrackBox.left, kTrackBox.top, kTrackImage, this, kTrackId);
    fill_ = new UIWidget(kTrackBox.left, kTrackBox.top, kFillImage, this, kFillId);
    UIFont small;
    small.height = -14;
    progressText_ = new UILabel(rectOf(kProgressTextBox), ImageName(), this, kProgressTextId);
    progressText_->SetFont(&small, DT_SINGLELINE | DT_VCENTER, 0xC0C0C0);
    showProgress(0);

    new UIButton(kStartBox.left, kStartBox.top, kStartImage, this, kStartId);
    new UIButton(kCloseBox.left, kCloseBox.top, kCloseImage, this, kCloseId);

    CenterWindow(nullptr);
    SetVisible(1);
    worker_.start();
  }
  ~ExampleWindow() override { worker_.stop(); }

  void OnNotify(const UIEvent* event, UIWidget* source) override {
    std::printf("notify %d %d\n", source->GetId(), event->code);
    std::fflush(stdout);
    if (event->code != UIE_BUTTON_CLICK) return;
    if (source->GetId() == kCloseId) GetWindowHandle()->post(WM_CLOSE);
    if (source->GetId() == kStartId) worker_.start();
  }

  int IsDragArea(Rect* area, UIWidget* hit) override {
    GetRect(area);
    return hit == this ? 1 : 0;
  }

  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (message == kProgressMessage) {
      showProgress(static_cast<int>(wParam));
      return 0;
    }
    const intptr_t result = UIWindow::WindowProc(message, wParam, lParam);
    if (message == WM_PAINT && !announced_) {
      announced_ = true;
      const Rect at = GetWindowHandle()->bounds();
      std::fprintf(stderr, "zid-ui-example: window at %d,%d %dx%d\n", at.left, at.top, at.width(),
                   at.height());
    }
    return result;
  }

 private:
  void showProgress(int percent) {
    // Stretch 0: the bar shows the left part of its picture, 1:1.
    const Rect part{kTrackBox.left, kTrackBox.top,
                    kTrackBox.left + (kTrackBox.right - kTrackBox.left) * percent / 100,
                    kTrackBox.bottom};
    fill_->SetBounds(nullptr, &part, 0);
    progressText_->SetText(("进度 " + std::to_string(percent) + "%").c_str());
  }

  UIRichEdit* field_;
  UIWidget* fill_;
  UILabel* progressText_;
  ProgressWorker worker_;
  bool announced_ = false;
};

}  // namespace
}  // namespace zid

int main() {
  std::string error;
  std::unique_ptr<zid::WindowSystem> system = zid::WindowSystem::open(&error);
  if (!system) {
    std::fprintf(stderr, "zid-ui-example: %s\n", error.c_str());
    return 1;
  }
  zid::UIWindow::EnterProgramFolder();
  zid::ExampleWindow window(*system);
  return zid::UIWindow::RunMessageLoop(*system);
}
