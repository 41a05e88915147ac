/*
 * Shows the error box. The caption and text always go to standard error first. A window system is
 * borrowed or opened for the call, and a MessageBoxWindow is created as the handler of a dialog
 * window. A local getMessage/dispatch loop then runs until the handler's windowProc sets done_ or
 * the window dies. Afterwards the owner is re-enabled, the handler is detached, the window is
 * destroyed, and a quit met in the loop is posted again.
 */
#include "platform/msgbox/MessageBox.h"

#include <cairo.h>

#include <cstdio>
#include <memory>

#include "platform/msgbox/MessageBoxView.h"
#include "platform/window/WindowHandler.h"
#include "platform/window/WindowSystem.h"

namespace zid {

namespace {

// Every path of showMessageBox returns this, whatever ended the box.
constexpr int kIdOk = 1;

// The box's window procedure: paints the view, tracks the button, ends on OK.
class MessageBoxWindow : public WindowHandler {
 public:
  // The surface is made once, at the view's fixed size, and every paint reuses it.
  MessageBoxWindow(const std::string& caption, const std::string& text)
      : view_(caption, text),
        surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, view_.width(), view_.height())) {}
  ~MessageBoxWindow() { cairo_surface_destroy(surface_); }

  const MessageBoxView& view() const { return view_; }
  bool done() const { return done_; }
  void attach(NativeWindow* window) { window_ = window; }

  intptr_t windowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    int x = xFromLParam(lParam), y = yFromLParam(lParam);
    switch (message) {
      case WM_PAINT:
        paint();
        return 0;
      case WM_MOUSEMOVE:
        setHover(view_.okButton().contains(x, y));
        return 0;
      case WM_MOUSELEAVE:
        tracking_ = false;
        setHover(false);
        return 0;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        // Capture keeps the matching button-up coming even when the pointer leaves the window. A
        // press on the caption bar hands the move to the window system.
        if (view_.okButton().contains(x, y)) {
          pressed_ = true;
          window_->setCapture();
          window_->invalidate();
        } else if (view_.captionBar().contains(x, y)) {
          window_->beginMoveDrag();
        }
        return 0;
      case WM_LBUTTONUP:
        if (pressed_) {
          pressed_ = false;
          window_->releaseCapture();
          window_->invalidate();
          // A press that slides off the button and is released elsewhere is no click.
          if (view_.okButton().contains(x, y)) done_ = true;
        }
        return 0;
      case WM_KEYDOWN:
        // Only these three keys end the box, and each counts as OK.
        if (wParam == VK_RETURN || wParam == VK_SPACE || wParam == VK_ESCAPE) done_ = true;
        return 0;
      case WM_CLOSE:
        // Closing is answering: the loop ends and destroys the window itself.
        done_ = true;
        return 0;
      default:
        return window_->defaultProc(message, wParam, lParam);
    }
  }

 private:
  void setHover(bool hover) {
    // One leave request at a time: it is used up by its WM_MOUSELEAVE.
    if (!tracking_ && hover) {
      window_->trackMouse(TME_LEAVE, HOVER_DEFAULT);
      tracking_ = true;
    }
    // Repaints only when the hover state changes, not on every move inside the button.
    if (hover == hover_) return;
    hover_ = hover;
    window_->invalidate();
  }

  void paint() {
    cairo_t* cr = cairo_create(surface_);
    // Pressed shows only while the pointer is still over the button; sliding off while held shows
    // it normal.
    MessageBoxView::ButtonState state = pressed_ && hover_ ? MessageBoxView::ButtonState::kPressed
                                        : hover_           ? MessageBoxView::ButtonState::kHover
                                                           : MessageBoxView::ButtonState::kNormal;
    view_.paint(cr, state);
    cairo_destroy(cr);
    // Flushed before the raw pixels are handed on, so all of cairo's drawing is in the buffer.
    cairo_surface_flush(surface_);
    window_->present({cairo_image_surface_get_data(surface_), view_.width(), view_.height(),
                      cairo_image_surface_get_stride(surface_)});
  }

  MessageBoxView view_;
  cairo_surface_t* surface_;
  NativeWindow* window_ = nullptr;
  bool hover_ = false;
  bool pressed_ = false;
  bool tracking_ = false;
  bool done_ = false;
};

// Example: area left 0, width 1000, box width 300 gives x 350 and right 650. A box larger than the
// area gets a negative offset and overhangs both sides.
Rect centredIn(const Rect& area, int width, int height) {
  int x = area.left + (area.width() - width) / 2;
  int y = area.top + (area.height() - height) / 2;
  return {x, y, x + width, y + height};
}

}  // namespace

int showMessageBox(WindowSystem* system, NativeWindow* owner, const std::string& caption,
                   const std::string& text) {
  // Written before any display check, so a headless run or a failed window still leaves the
  // message.
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  std::unique_ptr<WindowSystem> own;
  if (!system) {
    own = WindowSystem::open();
    system = own.get();
  }
  // Without a usable window system, nothing more than the line is shown.
  if (!system || system->backend() == WindowBackend::kHeadless) return kIdOk;

  MessageBoxWindow box(caption, text);
  WindowParams params;
  // isWindow guards against a destroyed owner, which then neither places the box nor gets
  // disabled.
  bool ownerOk = owner && system->isWindow(owner);
  Rect area = ownerOk ? owner->bounds() : system->workArea();
  params.bounds = centredIn(area, box.view().width(), box.view().height());
  params.title = caption;
  params.owner = ownerOk ? owner : nullptr;
  params.dialog = true;
  std::unique_ptr<NativeWindow> window = system->createWindow(params, &box);
  if (!window) return kIdOk;
  box.attach(window.get());
  // Only an owner that was enabled is disabled, and only that one is re-enabled, so an owner its
  // caller had disabled stays so.
  bool disabledOwner = ownerOk && owner->isEnabled();
  if (disabledOwner) owner->enable(false);
  window->show(true);
  window->setFocus();

  Message m;
  bool quit = false;
  int exitCode = 0;
  // alive() ends the loop if the window goes away by other means than the handler.
  while (!box.done() && window->alive()) {
    if (!system->getMessage(&m)) {
      quit = true;
      // The quit message's wParam is its exit code, kept to post the quit again after teardown.
      exitCode = static_cast<int>(static_cast<intptr_t>(m.wParam));
      break;
    }
    system->dispatch(m);
  }
  // The owner is checked again, since it may have been destroyed while the box was up.
  if (disabledOwner && system->isWindow(owner)) owner->enable(true);
  // Detached first, so the teardown sends nothing to the box, which dies at return.
  window->setHandler(nullptr);
  window->destroy();
  if (quit) system->postQuit(exitCode);
  return kIdOk;
}

}  // namespace zid
