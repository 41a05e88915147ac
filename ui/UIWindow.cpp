#include "ui/UIWindow.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "platform/fs/Directories.h"

namespace zid {
namespace {

// Windows by UI thread, then by native handle.
class WindowRegistry {
 public:
  static WindowRegistry& instance() {
    // Never destroyed: windows may outlive static destruction order.
    static WindowRegistry* registry = new WindowRegistry;
    return *registry;
  }

  void add(const NativeWindow* handle, UIWindow* window) {
    std::lock_guard<std::mutex> lock(mutex_);
    byThread_[std::this_thread::get_id()][handle] = window;
  }
  void remove(const NativeWindow* handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = byThread_.find(std::this_thread::get_id());
    if (it == byThread_.end()) return;
    it->second.erase(handle);
    if (it->second.empty()) byThread_.erase(it);
  }
  UIWindow* find(const NativeWindow* handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = byThread_.find(std::this_thread::get_id());
    if (it == byThread_.end()) return nullptr;
    auto found = it->second.find(handle);
    return found == it->second.end() ? nullptr : found->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::thread::id, std::map<const NativeWindow*, UIWindow*>> byThread_;
};

bool isButtonDown(uint32_t message) {
  return message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDOWN ||
         message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDOWN || message == WM_MBUTTONDBLCLK;
}

// The widget call each button message makes.
using ButtonCall = void (UIWidget::*)(uintptr_t wParam, intptr_t lParam);
struct ButtonMessage {
  uint32_t message;
  ButtonCall call;
};
const ButtonMessage kButtonMessages[] = {
    {WM_LBUTTONDOWN, &UIWidget::OnLButtonDown},     {WM_LBUTTONDBLCLK, &UIWidget::OnLButtonDblClk},
    {WM_LBUTTONUP, &UIWidget::OnLButtonUp},         {WM_RBUTTONDOWN, &UIWidget::OnRButtonDown},
    {WM_RBUTTONDBLCLK, &UIWidget::OnRButtonDblClk}, {WM_RBUTTONUP, &UIWidget::OnRButtonUp},
    {WM_MBUTTONDOWN, &UIWidget::OnMButtonDown},     {WM_MBUTTONDBLCLK, &UIWidget::OnMButtonDblClk},
    {WM_MBUTTONUP, &UIWidget::OnMButtonUp},
};

// |message| is one of the table's.
ButtonCall buttonCall(uint32_t message) {
  for (const ButtonMessage& m : kButtonMessages) {
    if (m.message == message) return m.call;
  }
  return nullptr;
}

// The pointer messages the system asks for the cursor before (hit-test code HTCLIENT in the
// low word of WM_SETCURSOR's lParam, the message in the high word).
bool asksCursorFirst(uint32_t message) { return message == WM_MOUSEMOVE || isButtonDown(message); }

}  // namespace

UIWindow::UIWindow(WindowSystem& system, int x, int y, const ImageName& image,
                   const char* className, NativeWindow* owner, uint32_t exStyle, uint32_t style,
                   uint32_t classStyle, int id, uint32_t colorKey, const char* resourceType,
                   const ResourcePack* module)
    : UIWidget(x, y, image, nullptr, id, colorKey, resourceType, module),
      system_(system),
      owner_(owner),
      focus_(this),
      pressed_(this),
      hover_(this),
      layered_((exStyle & WS_EX_LAYERED) != 0) {
  WindowParams params;
  params.bounds = rect();
  params.title = className ? className : "";
  params.doubleClicks = (classStyle & CS_DBLCLKS) != 0;
  params.owner = owner;
  native_ = system_.createWindow(params, this);
  if (!native_) return;
  setWindowHandle(native_.get());
  WindowRegistry::instance().add(native_.get(), this);
  const Rect bounds = rect();
  SetBounds(nullptr, &bounds, IsStretched());
  SetVisible((style & WS_VISIBLE) ? 1 : 0);
}

UIWindow::~UIWindow() {
  std::vector<UIWidget*> pending;
  pending.swap(pendingDeletions_);
  for (size_t i = 0; i < pending.size(); ++i) {
    UIWidget* w = pending[i];
    if (w == this || !w) continue;
    // Later entries inside |w| go with it.
    for (size_t j = i + 1; j < pending.size(); ++j) {
      if (pending[j] == w || w->ContainsWidget(pending[j])) pending[j] = nullptr;
    }
    delete w;
  }
  widgetTimers_.clear();
  backBuffer_.reset();
  if (native_) native_->destroy();
  // The children go while the (destroyed) handle still exists: what they send is ignored.
  while (!children().empty()) delete children().front();
  if (native_) WindowRegistry::instance().remove(native_.get());
  setWindowHandle(nullptr);
  native_.reset();
}

bool UIWindow::EnterProgramFolder() {
  const std::string folder = Directories::programFolder();
  return !folder.empty() && chdir(folder.c_str()) == 0;
}

UIWindow* UIWindow::FromHandle(const NativeWindow* handle) {
  return handle ? WindowRegistry::instance().find(handle) : nullptr;
}

int UIWindow::RunMessageLoop(WindowSystem& system) {
  Message m;
  while (system.getMessage(&m)) {
    UIWindow* window = system.isWindow(m.window) ? FromHandle(m.window) : nullptr;
    if (window && window->PreTranslateMessage(&m) == 1) continue;
    system.dispatch(m);
  }
  const int exitCode = static_cast<int>(static_cast<intptr_t>(m.wParam));
  system.postQuit(exitCode);
  return exitCode;
}

intptr_t UIWindow::windowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return WindowProc(message, wParam, lParam);
}

int UIWindow::PreTranslateMessage(Message*) { return 0; }

int UIWindow::IsDragArea(Rect*, UIWidget*) { return 0; }

int UIWindow::CanClose() { return 1; }

void UIWindow::OnTimer(uintptr_t) {}

intptr_t UIWindow::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  intptr_t result = 0;
  switch (message) {
    case WM_NULL:
      if (!drainDeletions()) return 0;
      break;
    case WM_SETFOCUS:
      // The notice is queued: when the focus moved on meanwhile (a message box opened), the
      // widget's answer would take it back from there.
      if (focus_ && (!native_ || native_->hasFocus())) focus_->OnSetFocus();
      break;
    case WM_KILLFOCUS:
      if (focus_) focus_->OnKillFocus();
      break;
    case WM_PAINT:
    case WM_PRINT:
    case WM_PRINTCLIENT:
      paint(message, wParam);
      break;
    case WM_CLOSE:
      if (IsEnabled() != 1 || CanClose() != 1) return 0;
      system_.postQuit(0);
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETCURSOR:
      if (setCursor(lParam, &result)) return result;
      break;
    case WM_TIMER:
      runTimer(wParam);
      break;
    case WM_UI_WIDGET:
      if (lParam != 0 &&
          handleWidgetCommand(wParam, reinterpret_cast<UIWidget*>(lParam), &result)) {
        return result;
      }
      break;
    default:
      if (handleMouse(message, wParam, lParam, &result)) return result;
      break;
  }
  return passOn(message, wParam, lParam);
}

intptr_t UIWindow::passOn(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Keyboard input reaches the text field this way.
  if (focus_) {
    intptr_t answer = 0;
    if (focus_->OnMessage(message, wParam, lParam, &answer) == 1) return answer;
  }
  return native_ ? native_->defaultProc(message, wParam, lParam) : 0;
}

bool UIWindow::setCursor(intptr_t lParam, intptr_t* result) {
  // Asked before the pointer message is routed, hover_ is still the widget the pointer
  // was over: the answer waits until that message has moved the hover.
  if (asksCursorFirst(hiWord(static_cast<uintptr_t>(lParam)))) {
    cursorPending_ = true;
    *result = 1;
    return true;
  }
  if (hover_ && hover_->OnSetCursor() == 1) {
    *result = 0;
    return true;
  }
  return false;
}

void UIWindow::runTimer(uintptr_t id) {
  auto timer = widgetTimers_.find(id);
  if (timer == widgetTimers_.end()) {
    OnTimer(id);
    return;
  }
  // A copy: the tick may replace or kill its own timer.
  std::function<void()> tick = timer->second;
  tick();
}

void UIWindow::updateHover(int x, int y, uintptr_t wParam, intptr_t lParam) {
  UIWidget* hit = HitTest(x, y);
  if (hit != hover_) {
    // The new widget is hovered before leave and enter run: the cursor they ask for is its.
    UIWidget* left = hover_;
    hover_ = hit;
    if (left) left->OnMouseLeave(wParam, lParam);
    // The leave may have hidden or deleted the new widget (the window then forgot it).
    if (hit && hover_ == hit) hit->OnMouseEnter(wParam, lParam);
  }
  if (cursorPending_) {
    cursorPending_ = false;
    WindowProc(WM_SETCURSOR, reinterpret_cast<uintptr_t>(native_.get()), HTCLIENT);
  }
}

bool UIWindow::handleMouse(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  const int x = static_cast<int>(loWord(static_cast<uintptr_t>(lParam)));
  const int y = static_cast<int>(hiWord(static_cast<uintptr_t>(lParam)));
  if (message == WM_MOUSEMOVE) {
    mouseMove(x, y, wParam, lParam);
    return false;
  }
  if (isButtonDown(message)) return buttonDown(message, x, y, wParam, lParam, result);
  switch (message) {
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      buttonUp(message, wParam, lParam);
      return false;
    case WM_MOUSEWHEEL:
      if (hover_) hover_->OnMouseWheel(wParam, lParam);
      return false;
    case WM_MOUSEHOVER:
      tracking_ = 0;
      if (hover_) hover_->OnMouseHover(wParam, lParam);
      return false;
    case WM_MOUSELEAVE:
      tracking_ = 0;
      if (hover_) hover_->OnMouseLeave(wParam, lParam);
      hover_ = nullptr;
      return false;
    default:
      return false;
  }
}

void UIWindow::mouseMove(int x, int y, uintptr_t wParam, intptr_t lParam) {
  updateHover(x, y, wParam, lParam);
  if (UIWidget* target = pressed_ ? pressed_ : hover_) target->OnMouseMove(wParam, lParam);
  if (!tracking_ && native_) {
    native_->trackMouse(TME_HOVER | TME_LEAVE, 100);
    tracking_ = 1;
  }
}

bool UIWindow::buttonDown(uint32_t message, int x, int y, uintptr_t wParam, intptr_t lParam,
                          intptr_t* result) {
  // A widget that appeared under a resting pointer (a button shown in place of another)
  // has seen no move yet: the press itself says where the pointer is.
  updateHover(x, y, wParam, lParam);
  if (!hover_) return false;
  if (message == WM_LBUTTONDOWN && startsDrag(x, y, lParam)) {
    *result = 0;
    return true;
  }
  if (native_) native_->setCapture();
  pressed_ = hover_;
  (hover_->*buttonCall(message))(wParam, lParam);
  if (hover_) moveFocusTo(hover_);
  return false;
}

bool UIWindow::startsDrag(int x, int y, intptr_t lParam) {
  Rect area;
  if (IsDragArea(&area, hover_) != 1 || !area.contains(x, y)) return false;
  // The platform moves the window while the button is held.
  if (native_) native_->post(WM_NCLBUTTONDOWN, HTCAPTION, lParam);
  return true;
}

void UIWindow::buttonUp(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!pressed_) return;
  if (native_) native_->releaseCapture();
  (pressed_->*buttonCall(message))(wParam, lParam);
  pressed_ = nullptr;
}

void UIWindow::moveFocusTo(UIWidget* widget) {
  if (focus_ == widget) return;
  if (focus_) focus_->OnKillFocus();
  focus_ = widget;
  focus_->OnSetFocus();
}

bool UIWindow::handleWidgetCommand(uintptr_t command, UIWidget* widget, intptr_t* result) {
  auto gone = [widget](UIWidget* tracked) {
    return tracked && (tracked == widget || widget->ContainsWidget(tracked));
  };
  switch (command) {
    case UIW_RELEASE:
      if (gone(pressed_)) {
        pressed_ = nullptr;
        if (native_) native_->releaseCapture();
      }
      if (gone(hover_)) hover_ = nullptr;
      if (gone(focus_)) {
        UIWidget* dropped = focus_;
        focus_ = nullptr;
        dropped->OnFocusDropped();
      }
      *result = 0;
      return true;
    case UIW_FOCUS: {
      if (focus_ != widget) {
        if (focus_) focus_->OnKillFocus();
        focus_ = widget;
      }
      const int answer = focus_->OnSetFocus();
      if (answer == 0) focus_ = nullptr;
      *result = answer;
      return true;
    }
    case UIW_GETFOCUS:
      *result = reinterpret_cast<intptr_t>(focus_);
      return true;
    case UIW_DELETELATER:
      pendingDeletions_.push_back(widget);
      if (native_) native_->post(WM_NULL);
      return false;
    default:
      return false;
  }
}

bool UIWindow::drainDeletions() {
  while (!pendingDeletions_.empty()) {
    UIWidget* w = pendingDeletions_.front();
    pendingDeletions_.erase(pendingDeletions_.begin());
    // Entries for the same widget or inside it go with it.
    pendingDeletions_.erase(
        std::remove_if(pendingDeletions_.begin(), pendingDeletions_.end(),
                       [w](UIWidget* e) { return e == w || w->ContainsWidget(e); }),
        pendingDeletions_.end());
    if (w == this) {
      delete this;
      return false;
    }
    delete w;
  }
  return true;
}

void UIWindow::paint(uint32_t message, uintptr_t wParam) {
  if (!backBuffer_) return;
  const Rect client = rect();
  cairo_t* cr = cairo_create(backBuffer_.get());
  Rect area = client;
  if (layered_) {
    // The back buffer keeps what was painted before, so only the update area is cleared and
    // painted again: the pixels come out as a whole repaint would make them, at the cost of
    // the area (a progress bar's step) rather than of the whole window.
    if (message == WM_PAINT && native_) {
      const Rect update = native_->updateRect().intersected(client);
      if (!update.empty()) area = update;
    }
    cairo_save(cr);
    cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    PaintTree(cr, &area);
  } else {
    if (message == WM_PAINT && native_) area = native_->updateRect();
    PaintTree(cr, &area);
  }
  cairo_destroy(cr);
  cairo_surface_flush(backBuffer_.get());

  if (message == WM_PAINT) {
    if (!native_ || area.empty()) return;
    PixelBuffer frame;
    frame.data = cairo_image_surface_get_data(backBuffer_.get());
    frame.width = cairo_image_surface_get_width(backBuffer_.get());
    frame.height = cairo_image_surface_get_height(backBuffer_.get());
    frame.stride = cairo_image_surface_get_stride(backBuffer_.get());
    native_->present(frame, &area);
    return;
  }
  // WM_PRINT, WM_PRINTCLIENT: wParam is the cairo_t to copy the client area into.
  if (cairo_t* target = reinterpret_cast<cairo_t*>(wParam)) {
    cairo_save(target);
    cairo_set_operator(target, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(target, backBuffer_.get(), 0, 0);
    cairo_rectangle(target, client.left, client.top, client.width(), client.height());
    cairo_fill(target);
    cairo_restore(target);
  }
}

void UIWindow::SetVisible(int visible) {
  visible = visible ? 1 : 0;
  // As with widgets, a repeat changes nothing and repaints nothing.
  if (native_ && visible == visibleFlag_ && native_->isVisible() == (visible == 1)) return;
  visibleFlag_ = visible;
  if (!native_) return;
  native_->show(visibleFlag_ == 1);
  if (visibleFlag_) native_->invalidate(nullptr);
}

void UIWindow::SetEnabled(int enabled) {
  enabled = enabled ? 1 : 0;
  if (native_ && enabled == enabledFlag_ && native_->isEnabled() == (enabled == 1)) return;
  enabledFlag_ = enabled;
  if (native_) native_->enable(enabledFlag_ == 1);
}

int UIWindow::IsVisible() { return native_ && native_->isVisible() && visibleFlag_ ? 1 : 0; }

int UIWindow::IsEnabled() { return native_ && native_->isEnabled() && enabledFlag_ ? 1 : 0; }

void UIWindow::SetBounds(Rect* old, const Rect* rect, int stretch) {
  if (!rect) {
    UIWidget::SetBounds(old, nullptr, stretch);
    return;
  }
  const Rect screen = *rect;
  // The same place and size keeps the back buffer and its picture.
  if (native_ && backBuffer_ && screen == native_->bounds() && stretch == IsStretched()) {
    UIWidget::SetBounds(old, nullptr, stretch);
    return;
  }
  if (native_) native_->setBounds(screen);
  backBuffer_.reset();
  if (screen.width() > 0 && screen.height() > 0) {
    backBuffer_.reset(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, screen.width(), screen.height()));
  }
  const Rect client{0, 0, screen.width(), screen.height()};
  UIWidget::SetBounds(old, &client, stretch);
}

void UIWindow::CenterWindow(const Rect* area) {
  if (!native_) return;
  Rect within;
  if (area) {
    within = *area;
  } else if (owner_ && system_.isWindow(owner_)) {
    within = owner_->bounds();
  } else {
    within = system_.workArea();
  }
  const Rect client = rect();
  native_->move(within.left + (within.width() - client.width()) / 2,
                within.top + (within.height() - client.height()) / 2);
}

int UIWindow::SetTimer(uintptr_t id, uint32_t periodMs) {
  return native_ && native_->setTimer(id, periodMs) ? 1 : 0;
}

int UIWindow::KillTimer(uintptr_t id) { return native_ && native_->killTimer(id) ? 1 : 0; }

int UIWindow::SetWidgetTimer(const UIWidget* owner, uint32_t periodMs, std::function<void()> tick) {
  const uintptr_t id = reinterpret_cast<uintptr_t>(owner);
  if (!native_ || !native_->setTimer(id, periodMs)) return 0;
  widgetTimers_[id] = std::move(tick);
  return 1;
}

int UIWindow::KillWidgetTimer(const UIWidget* owner) {
  const uintptr_t id = reinterpret_cast<uintptr_t>(owner);
  if (widgetTimers_.erase(id) == 0) return 0;
  if (native_) native_->killTimer(id);
  return 1;
}

int UIWindow::HasWidgetTimer(const UIWidget* owner) const {
  return widgetTimers_.count(reinterpret_cast<uintptr_t>(owner)) ? 1 : 0;
}

}  // namespace zid
