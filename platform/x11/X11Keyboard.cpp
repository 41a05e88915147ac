/*
 * Translates X keycodes into keysyms, virtual-key codes and UTF-16 text. setMapping stores a
 * keysym table with perKeycode_ columns per keycode, starting at minKeycode_. keysym() picks
 * column 0 or 1 from the Shift, Lock and Mod2 bits of a state. virtualKey() maps an unmodified
 * keysym to a VK_ code, and text() gives the characters a keysym types.
 */
#include "platform/x11/X11Keyboard.h"

#include "platform/window/WindowMessages.h"

namespace zid {

namespace {

bool isKeypad(uint32_t ks) { return ks >= 0xFF80 && ks <= 0xFFBD; }
bool isLowerLatin(uint32_t ks) { return ks >= 'a' && ks <= 'z'; }
bool isUpperLatin(uint32_t ks) { return ks >= 'A' && ks <= 'Z'; }

struct KeyName {
  uint32_t keysym;
  uint32_t vk;
};

// Keys that are not letters or digits.
constexpr KeyName kVirtualKeys[] = {
    {0xFF08, VK_BACK},    {0xFF09, VK_TAB},     {0xFF0D, VK_RETURN}, {0xFF8D, VK_RETURN},
    {0xFF1B, VK_ESCAPE},  {0x0020, VK_SPACE},   {0xFF50, VK_HOME},   {0xFF95, VK_HOME},
    {0xFF51, VK_LEFT},    {0xFF96, VK_LEFT},    {0xFF52, VK_UP},     {0xFF97, VK_UP},
    {0xFF53, VK_RIGHT},   {0xFF98, VK_RIGHT},   {0xFF54, VK_DOWN},   {0xFF99, VK_DOWN},
    {0xFF55, VK_PRIOR},   {0xFF9A, VK_PRIOR},   {0xFF56, VK_NEXT},   {0xFF9B, VK_NEXT},
    {0xFF57, VK_END},     {0xFF9C, VK_END},     {0xFF63, VK_INSERT}, {0xFF9E, VK_INSERT},
    {0xFFFF, VK_DELETE},  {0xFF9F, VK_DELETE},  {0xFFE1, VK_SHIFT},  {0xFFE2, VK_SHIFT},
    {0xFFE3, VK_CONTROL}, {0xFFE4, VK_CONTROL}, {0xFFE9, VK_MENU},   {0xFFEA, VK_MENU},
    {0xFFE7, VK_MENU},    {0xFFE8, VK_MENU},
};

// Keypad symbols that type a character.
constexpr KeyName kKeypadText[] = {
    {0xFF80, ' '}, {0xFFAA, '*'}, {0xFFAB, '+'}, {0xFFAC, ','},  {0xFFAD, '-'},
    {0xFFAE, '.'}, {0xFFAF, '/'}, {0xFFBD, '='}, {0xFF8D, '\r'},
};

// Code points above the BMP split into a surrogate pair: 0x1F600 becomes 0xD83D then 0xDE00.
void appendUtf16(uint32_t cp, std::u16string* out) {
  if (cp < 0x10000) {
    out->push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

void X11Keyboard::setMapping(uint8_t minKeycode, int perKeycode, std::vector<uint32_t> keysyms) {
  minKeycode_ = minKeycode;
  perKeycode_ = perKeycode;
  keysyms_ = std::move(keysyms);
}

uint32_t X11Keyboard::at(uint8_t keycode, int column) const {
  // Out-of-table lookups give 0, which callers treat as no symbol; with min 8 and 4 per keycode,
  // keycode 10 column 1 is index 9.
  if (keycode < minKeycode_ || column >= perKeycode_) return 0;
  size_t i = static_cast<size_t>(keycode - minKeycode_) * perKeycode_ + column;
  return i < keysyms_.size() ? keysyms_[i] : 0;
}

uint32_t X11Keyboard::baseKeysym(uint8_t keycode) const { return at(keycode, 0); }

uint32_t X11Keyboard::keysym(uint8_t keycode, uint16_t state) const {
  uint32_t lower = at(keycode, 0), upper = at(keycode, 1);
  bool shift = (state & kShiftMask) != 0;
  // Num Lock swaps the keypad's two columns.
  if ((state & kMod2Mask) && isKeypad(upper)) return shift ? lower : upper;
  if (upper == 0) {
    // A single-symbol letter key: the shifted form is its upper case.
    if (isLowerLatin(lower) && (shift != ((state & kLockMask) != 0))) return lower - 0x20;
    return lower;
  }
  // Caps Lock inverts Shift for letters only.
  if ((state & kLockMask) && isLowerLatin(lower)) shift = !shift;
  return shift ? upper : lower;
}

uint32_t X11Keyboard::virtualKey(uint32_t base) {
  if (isLowerLatin(base)) return base - 0x20;
  if (isUpperLatin(base) || (base >= '0' && base <= '9')) return base;
  // Twelve consecutive keysyms from 0xFFBE map onto VK_F1 onward, so 0xFFC0 gives VK_F1 + 2.
  if (base >= 0xFFBE && base <= 0xFFC9) return VK_F1 + (base - 0xFFBE);
  for (const KeyName& k : kVirtualKeys) {
    if (k.keysym == base) return k.vk;
  }
  return 0;
}

std::u16string X11Keyboard::text(uint32_t ks, uint16_t state) {
  std::u16string out;
  // Any Mod1 state types nothing. With Control, a letter of either case gives its control
  // character, for example 'c' (0x63) & 0x1F = 3, and other keys give nothing.
  if (state & kMod1Mask) return out;
  if (state & kControlMask) {
    if (isLowerLatin(ks) || isUpperLatin(ks)) out.push_back(static_cast<char16_t>(ks & 0x1F));
    return out;
  }
  uint32_t cp = 0;
  if ((ks >= 0x20 && ks <= 0x7E) || (ks >= 0xA0 && ks <= 0xFF)) {
    cp = ks;
  } else if (ks >= 0x01000100 && ks <= 0x0110FFFF) {
    cp = ks - 0x01000000;
  } else if (ks >= 0xFFB0 && ks <= 0xFFB9) {
    cp = '0' + (ks - 0xFFB0);
  } else if (ks == 0xFF08 || ks == 0xFF09 || ks == 0xFF0D || ks == 0xFF1B) {
    cp = ks & 0x7F;  // BackSpace, Tab, Return, Escape give their control characters
  } else {
    for (const KeyName& k : kKeypadText) {
      if (k.keysym == ks) cp = k.vk;
    }
  }
  // Lone surrogate code points cannot be encoded in UTF-16 by themselves, so they produce no text.
  if (cp != 0 && !(cp >= 0xD800 && cp <= 0xDFFF)) appendUtf16(cp, &out);
  return out;
}

}  // namespace zid
