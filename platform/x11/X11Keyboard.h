#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zid {

// Keys of the core X protocol as the window messages want them: key codes to key symbols
// (from the server's keyboard mapping), symbols to virtual-key codes for WM_KEYDOWN and to
// the UTF-16 text of WM_CHAR.
//
// Deliberately small, without XKB: group 1 only, Shift and Caps Lock and Num Lock pick the
// column, and text comes from Latin-1 and Unicode key symbols (0x01000000 + code point) and
// the keypad. That covers a single-line text field on the usual layouts; composed and
// input-method text (Chinese) needs an input method, which this does not talk to.
class X11Keyboard {
 public:
  // Core modifier bits of an event's state field.
  static constexpr uint16_t kShiftMask = 1;
  static constexpr uint16_t kLockMask = 2;
  static constexpr uint16_t kControlMask = 4;
  static constexpr uint16_t kMod1Mask = 8;   // Alt on every usual layout
  static constexpr uint16_t kMod2Mask = 16;  // Num Lock on every usual layout

  // The mapping as GetKeyboardMapping returns it: |perKeycode| symbols for each key code
  // from |minKeycode| on.
  void setMapping(uint8_t minKeycode, int perKeycode, std::vector<uint32_t> keysyms);

  // The symbol that |keycode| gives with modifier |state|; 0 for none.
  uint32_t keysym(uint8_t keycode, uint16_t state) const;
  // The symbol without modifiers (what the key is labelled with); 0 for none.
  uint32_t baseKeysym(uint8_t keycode) const;

  // The virtual-key code for a key (by its unmodified symbol), 0 when there is none.
  static uint32_t virtualKey(uint32_t baseKeysym);
  // The WM_CHAR text of |keysym| typed with |state|: UTF-16 units, empty for none. With
  // Control, letters give their control codes (Ctrl+A = 1) and other keys nothing; with
  // Alt, nothing.
  static std::u16string text(uint32_t keysym, uint16_t state);

 private:
  uint32_t at(uint8_t keycode, int column) const;

  uint8_t minKeycode_ = 8;
  int perKeycode_ = 0;
  std::vector<uint32_t> keysyms_;
};

}  // namespace zid
