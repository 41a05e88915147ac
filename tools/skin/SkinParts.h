#pragma once

#include "app/design/DesignPictures.h"
#include "tools/skin/SkinKit.h"

namespace zid {
namespace skin {

// A rectangle in window pixels.
struct Box {
  int x, y, w, h;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
};

// Where the app places its widgets on the manual window (821 x 531); the background leaves
// room for them and draws the frames they sit in.
namespace manual {
constexpr int kWidth = 821, kHeight = 531;
constexpr Box kClose{740, 38, 30, 30};
constexpr Box kMinimise{705, 38, 30, 30};
constexpr Box kAction{315, 345, 193, 69};      // install / launch
constexpr Box kFolderText{155, 451, 500, 20};  // the app's white folder path
constexpr Box kBrowse{680, 448, 68, 22};
constexpr Box kCaption{65, 480, 64, 16};
constexpr Box kPercent{140, 479, 50, 20};  // the app's white "0%".."100%"
constexpr Box kTrack{65, 503, 700, 19};
}  // namespace manual

// The same for the automatic window (1036 x 635).
namespace automatic {
constexpr int kWidth = 1036, kHeight = 635;
constexpr Box kTitle{645, 125, 380, 141};
constexpr Box kBadge{390, 470, 173, 41};
constexpr Box kHint{640, 472, 365, 38};
constexpr Box kCaption{670, 417, 83, 14};
constexpr Box kTrack{440, 437, 540, 19};
constexpr Box kFill{442, 439, 536, 14};
}  // namespace automatic

// Picture ids, as the app loads them.
using namespace ::zid::design;

// Each draws its pictures and saves them through |painter|, which records any failure.
void drawButtons(Painter& painter);
void drawManualSkin(Painter& painter);
void drawAutomaticSkin(Painter& painter);

// Shared by both designs: the groove a progress bar runs in, and the bar itself, each filling
// a w x h picture.
cairo_surface_t* progressTrack(Painter& painter, int w, int h);
cairo_surface_t* progressFill(Painter& painter, int w, int h, double inset);

}  // namespace skin
}  // namespace zid
