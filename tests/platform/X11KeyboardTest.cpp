#include <gtest/gtest.h>

#include "platform/window/WindowMessages.h"
#include "platform/x11/X11Keyboard.h"

namespace zid {
namespace {

constexpr uint16_t kShift = X11Keyboard::kShiftMask, kLock = X11Keyboard::kLockMask,
                   kCtrl = X11Keyboard::kControlMask, kAlt = X11Keyboard::kMod1Mask,
                   kNum = X11Keyboard::kMod2Mask;

// A small keyboard, two symbols per key as the server reports them: 'a'/'A', '1'/'!', a
// keypad key (KP_End / KP_1), a key with a single symbol ('q'), a non-Latin pair
// (Cyrillic small/capital el as Unicode keysyms).
X11Keyboard keyboard() {
  X11Keyboard k;
  k.setMapping(10, 2, {'a', 'A', '1', '!', 0xFF9C, 0xFFB1, 'q', 0, 0x0100043B, 0x0100041B});
  return k;
}

struct Column {
  uint8_t keycode;
  uint16_t state;
  uint32_t keysym;
};

TEST(X11Keyboard, ModifiersPickTheColumn) {
  X11Keyboard k = keyboard();
  const Column cases[] = {
      {10, 0, 'a'},
      {10, kShift, 'A'},
      {10, kLock, 'A'},
      {10, kShift | kLock, 'a'},
      {11, kLock, '1'},  // Caps Lock: letters only
      {11, kShift, '!'},
      {12, 0, 0xFF9C},
      {12, kNum, 0xFFB1},  // Num Lock: keypad digits
      {12, kNum | kShift, 0xFF9C},
      {13, kShift, 'Q'},  // single symbol, shifted
      {13, kLock, 'Q'},
      {14, kShift, 0x0100041B},
      {9, 0, 0},  // below range
      {99, 0, 0},
  };
  for (const Column& c : cases) {
    EXPECT_EQ(k.keysym(c.keycode, c.state), c.keysym)
        << "keycode " << int(c.keycode) << " state " << c.state;
  }
  EXPECT_EQ(k.baseKeysym(10), uint32_t('a'));
}

TEST(X11Keyboard, VirtualKeysOfTheKeysATextFieldNeeds) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {'a', 'A'},        {'Z', 'Z'},           {'7', '7'},
      {0xFF51, VK_LEFT}, {0xFF53, VK_RIGHT},   {0xFF50, VK_HOME},
      {0xFF57, VK_END},  {0xFFFF, VK_DELETE},  {0xFF9F, VK_DELETE},
      {0xFF08, VK_BACK}, {0xFFE1, VK_SHIFT},   {0xFFE4, VK_CONTROL},
      {0xFFE9, VK_MENU}, {0xFF0D, VK_RETURN},  {0xFF8D, VK_RETURN},
      {0xFFBE, VK_F1},   {0xFFC9, VK_F1 + 11}, {0x20, VK_SPACE},
      {'!', 0},          {0x0100043B, 0},
  };
  for (auto [keysym, vk] : cases) {
    EXPECT_EQ(X11Keyboard::virtualKey(keysym), vk) << std::hex << keysym;
  }
}

struct Typed {
  uint32_t keysym;
  uint16_t state;
  std::u16string text;
};

TEST(X11Keyboard, TextOfTypedKeys) {
  const Typed cases[] = {
      {'a', 0, u"a"},
      {0xE9, 0, u"\u00E9"},            // Latin-1 keysyms are their code points
      {0x01004E2D, 0, u"\u4E2D"},      // Unicode keysyms
      {0x0101F600, 0, u"\U0001F600"},  // beyond the BMP: a surrogate pair
      {0xFFB5, kNum, u"5"},            // keypad digit
      {0xFFAB, 0, u"+"},               // keypad operator
      {0xFF08, 0, u"\b"},              // BackSpace types its control character
      {0xFF0D, 0, u"\r"},
      {'a', kCtrl, u"\x01"},           // Ctrl+A
      {'X', kCtrl | kShift, u"\x18"},  // Ctrl+Shift+X
      {'1', kCtrl, u""},               // Ctrl with a non-letter types nothing
      {'a', kAlt, u""},                // Alt combinations type nothing
      {0xFFFF, 0, u""},                // Delete
      {0xFF51, 0, u""},                // arrows
      {0xFFE1, 0, u""},                // modifiers
  };
  for (const Typed& t : cases) {
    EXPECT_EQ(X11Keyboard::text(t.keysym, t.state), t.text) << std::hex << t.keysym;
  }
}

}  // namespace
}  // namespace zid
