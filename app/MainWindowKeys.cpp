/*
 * Maps a key to the button it presses. Enter picks launch, else install; Escape picks close; each
 * only when the button is visible and enabled.
 */
#include "app/MainWindowKeys.h"

#include "platform/window/WindowMessages.h"
#include "ui/UIButton.h"

namespace zid {
namespace {

bool takesClicks(UIButton* button) {
  return button && button->IsVisible() == 1 && button->IsEnabled() == 1;
}

}  // namespace

UIButton* MainWindowKeys::buttonFor(uint32_t virtualKey, const MainWindowLayout& ui) {
  switch (virtualKey) {
    case VK_RETURN:
      // Launch and install stand at the same place, and launch is tried first.
      if (takesClicks(ui.launch)) return ui.launch;
      return takesClicks(ui.install) ? ui.install : nullptr;
    case VK_ESCAPE:
      return takesClicks(ui.close) ? ui.close : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace zid
