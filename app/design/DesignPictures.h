#pragma once

// The pictures of the window's two designs: which id each design loads, what it shows and the
// size it must have, since the widgets take their size from their pictures and the designs
// place them at fixed points. One table for the program's layout, the skin drawn at build
// time (which checks what it drew against it) and zid-brand (which refuses a picture of
// another size).
namespace zid {
namespace design {

enum Picture {
  kManualBackground = 105,
  kCloseButton = 106,
  kMinimiseButton = 107,
  kBrowseButton = 108,
  kManualTrack = 109,
  kManualFill = 110,
  kInstallButton = 111,
  kLaunchButton = 112,
  kManualDownloading = 113,
  kManualInstalling = 114,
  kAutoBackground = 130,
  kAutoTrack = 131,
  kAutoFill = 132,
  kAutoDownloading = 133,
  kAutoInstalling = 134,
  kAutoTitle = 135,
  kAutoBadge = 136,
  kAutoHint = 137,
};

// Which designs load a picture.
enum Designs : unsigned {
  kManual = 1,
  kAutomatic = 2,
  kBoth = kManual | kAutomatic,
};

// Buttons hold their four looks side by side: normal, hovered, pressed, disabled.
constexpr int kButtonFrames = 4;

struct PictureUse {
  int id;
  const char* role;
  int frameWidth, frameHeight;
  int frames;  // side by side, left to right
  unsigned designs;

  constexpr int width() const { return frameWidth * frames; }
  constexpr int height() const { return frameHeight; }
};

constexpr PictureUse kPictures[] = {
    {kManualBackground, "window background", 821, 531, 1, kManual},
    {kCloseButton, "close button", 30, 30, kButtonFrames, kManual},
    {kMinimiseButton, "minimise button", 30, 30, kButtonFrames, kManual},
    {kBrowseButton, "browse button", 68, 22, kButtonFrames, kManual},
    {kManualTrack, "progress track", 700, 19, 1, kManual},
    {kManualFill, "progress fill", 700, 19, 1, kManual},
    // The automatic design has them too, hidden: its timers press them.
    {kInstallButton, "install button", 193, 69, kButtonFrames, kBoth},
    {kLaunchButton, "play button", 193, 69, kButtonFrames, kBoth},
    {kManualDownloading, "downloading caption", 64, 16, 1, kManual},
    {kManualInstalling, "installing caption", 64, 16, 1, kManual},
    {kAutoBackground, "window background", 1036, 635, 1, kAutomatic},
    {kAutoTrack, "progress track", 540, 19, 1, kAutomatic},
    {kAutoFill, "progress fill", 536, 14, 1, kAutomatic},
    {kAutoDownloading, "downloading caption", 83, 14, 1, kAutomatic},
    {kAutoInstalling, "installing caption", 83, 14, 1, kAutomatic},
    {kAutoTitle, "game title", 380, 141, 1, kAutomatic},
    {kAutoBadge, "automatic-install badge", 173, 41, 1, kAutomatic},
    {kAutoHint, "hint line", 365, 38, 1, kAutomatic},
};

// The row of picture |id|, null when no design uses it.
constexpr const PictureUse* findPicture(int id) {
  for (const PictureUse& picture : kPictures) {
    if (picture.id == id) return &picture;
  }
  return nullptr;
}

}  // namespace design
}  // namespace zid
