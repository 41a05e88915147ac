#pragma once

#include <cstdint>

#include "platform/window/WindowMessages.h"

namespace zid {

// The notification a widget hands to its parent's OnNotify. For mouse codes wParam is the
// message's key-state word and lParam its packed client position; -85 and -84 carry the new
// flag in lParam.
struct UIEvent {
  int32_t wParam;
  int32_t lParam;
  int32_t code;
};

// Notification codes. Negative, so they never collide with window message numbers.
enum UIEventCode : int32_t {
  UIE_MOUSEENTER = -99,
  UIE_MOUSEMOVE = -98,
  UIE_MOUSEHOVER = -97,
  UIE_MOUSELEAVE = -96,
  UIE_LBUTTONDOWN = -95,
  UIE_LBUTTONUP = -94,
  UIE_LBUTTONDBLCLK = -93,
  UIE_RBUTTONDOWN = -92,
  UIE_RBUTTONUP = -91,
  UIE_RBUTTONDBLCLK = -90,
  UIE_MBUTTONDOWN = -89,
  UIE_MBUTTONUP = -88,
  UIE_MBUTTONDBLCLK = -87,
  UIE_MOUSEWHEEL = -86,
  UIE_VISIBLE = -85,
  UIE_ENABLED = -84,
  UIE_SETFOCUS = -83,
  UIE_KILLFOCUS = -82,
  UIE_BUTTON_CLICK = -199,
  UIE_BUTTON_RCLICK = -198,
  UIE_LABEL_CLICK = -299,
  UIE_LABEL_RCLICK = -298,
};

// Sent synchronously by widgets to their hosting window: wParam is one of the sub-commands
// below, lParam the widget (UIWidget*).
constexpr uint32_t WM_UI_WIDGET = WM_APP + 0x230;

enum UIWidgetCommand : uintptr_t {
  // The widget and its subtree may no longer be hovered, pressed or focused.
  UIW_RELEASE = 1,
  // Give the widget the keyboard focus; answers its OnSetFocus result.
  UIW_FOCUS = 2,
  // Answers the focused widget (lParam 1).
  UIW_GETFOCUS = 3,
  // Delete the widget after the current message.
  UIW_DELETELATER = 4,
};

}  // namespace zid
