#pragma once

#include <cstdint>

namespace zid {

class NativeWindow;

// Window messages keep the numbers of the system the program was written for, because the
// toolkit routes and forwards them by number and the application defines its own above
// WM_APP.
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_DESTROY = 0x0002;  // sent once when the native window goes away
constexpr uint32_t WM_MOVE = 0x0003;     // posted after a move; lParam = new screen x, y
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_CONTEXTMENU = 0x007B;
constexpr uint32_t WM_NCLBUTTONDOWN = 0x00A1;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
constexpr uint32_t WM_IME_CHAR = 0x0286;
constexpr uint32_t WM_MOUSEHOVER = 0x02A1;
constexpr uint32_t WM_MOUSELEAVE = 0x02A3;
constexpr uint32_t WM_PRINT = 0x0317;
constexpr uint32_t WM_PRINTCLIENT = 0x0318;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_APP = 0x8000;

// WM_SYSCOMMAND wParam values.
constexpr uintptr_t SC_MINIMIZE = 0xF020;
constexpr uintptr_t SC_CLOSE = 0xF060;

// Hit-test codes: WM_NCLBUTTONDOWN wParam, WM_SETCURSOR low word of lParam.
constexpr uintptr_t HTCLIENT = 1;
constexpr uintptr_t HTCAPTION = 2;

// Key-state bits in the wParam of mouse messages (and in Message::keys).
constexpr uint32_t MK_LBUTTON = 0x0001;
constexpr uint32_t MK_RBUTTON = 0x0002;
constexpr uint32_t MK_SHIFT = 0x0004;
constexpr uint32_t MK_CONTROL = 0x0008;
constexpr uint32_t MK_MBUTTON = 0x0010;
// Not a mouse-message bit; only in Message::keys, so that isKeyDown(VK_MENU) can answer.
constexpr uint32_t MK_ALT_KEY = 0x8000;

// TrackMouseEvent flags.
constexpr uint32_t TME_HOVER = 0x00000001;
constexpr uint32_t TME_LEAVE = 0x00000002;
constexpr uint32_t TME_CANCEL = 0x80000000;
constexpr uint32_t HOVER_DEFAULT = 0xFFFFFFFF;  // 400 ms, like the system default

constexpr int WHEEL_DELTA = 120;

// Virtual-key codes of WM_KEYDOWN/WM_KEYUP wParam. Letters and digits are their upper-case
// ASCII codes ('A' = 0x41, '0' = 0x30).
constexpr uint32_t VK_LBUTTON = 0x01;
constexpr uint32_t VK_RBUTTON = 0x02;
constexpr uint32_t VK_MBUTTON = 0x04;
constexpr uint32_t VK_BACK = 0x08;
constexpr uint32_t VK_TAB = 0x09;
constexpr uint32_t VK_RETURN = 0x0D;
constexpr uint32_t VK_SHIFT = 0x10;
constexpr uint32_t VK_CONTROL = 0x11;
constexpr uint32_t VK_MENU = 0x12;  // Alt
constexpr uint32_t VK_ESCAPE = 0x1B;
constexpr uint32_t VK_SPACE = 0x20;
constexpr uint32_t VK_PRIOR = 0x21;
constexpr uint32_t VK_NEXT = 0x22;
constexpr uint32_t VK_END = 0x23;
constexpr uint32_t VK_HOME = 0x24;
constexpr uint32_t VK_LEFT = 0x25;
constexpr uint32_t VK_UP = 0x26;
constexpr uint32_t VK_RIGHT = 0x27;
constexpr uint32_t VK_DOWN = 0x28;
constexpr uint32_t VK_INSERT = 0x2D;
constexpr uint32_t VK_DELETE = 0x2E;
constexpr uint32_t VK_F1 = 0x70;  // VK_F1 .. VK_F1 + 11 = F12

// One queued or sent message. |window| is a handle: it is never dereferenced until the
// message is dispatched on the UI thread, and messages for a window that has gone are
// dropped there.
struct Message {
  NativeWindow* window = nullptr;
  uint32_t message = WM_NULL;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  // Milliseconds of the event: the X server's time for input, the monotonic clock otherwise.
  uint32_t time = 0;
  // MK_* bits (plus MK_ALT_KEY) of the buttons and modifiers at the time of the message;
  // what WindowSystem::isKeyDown answers from while the message is handled.
  uint32_t keys = 0;
};

// lParam packing as the mouse messages use it: x in the low 16 bits, y in the high 16 bits,
// each as a 16-bit two's complement value (captured pointers can be left of or above the
// window). The result is never negative, as a 32-bit value widened without sign.
inline intptr_t makeLParam(int low, int high) {
  return static_cast<intptr_t>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
}
inline uintptr_t makeWParam(int low, int high) {
  return static_cast<uintptr_t>(makeLParam(low, high));
}
inline unsigned loWord(uintptr_t v) { return static_cast<unsigned>(v & 0xFFFF); }
inline unsigned hiWord(uintptr_t v) { return static_cast<unsigned>((v >> 16) & 0xFFFF); }
// Signed client coordinates of a packed position.
inline int xFromLParam(intptr_t l) {
  return static_cast<int16_t>(loWord(static_cast<uintptr_t>(l)));
}
inline int yFromLParam(intptr_t l) {
  return static_cast<int16_t>(hiWord(static_cast<uintptr_t>(l)));
}

}  // namespace zid
