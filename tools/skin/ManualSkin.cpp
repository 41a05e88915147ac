// The manual design: the player picks the folder and presses install.
#include <cmath>

#include "tools/skin/SeaScene.h"
#include "tools/skin/SkinParts.h"

namespace zid {
namespace skin {
namespace {

using namespace manual;

// The horizon at y 262, the sun at x 600 (radius 34) to the right; the islands at x 170 and a
// junk at (110, 318) to the left balance it under the title.
constexpr SeaScene kScene{kWidth, kHeight, 262, 600, 34, 170, 110, 318, 0.8, 105};

constexpr unsigned kPanel = 0x04111E;
constexpr unsigned kLabel = 0xCFE4EC;

// The dark band along the bottom that carries the folder row and the progress bar, so the
// app's white text reads on it.
void drawControlPanel(cairo_t* cr) {
  const double top = 428;
  cairo_rectangle(cr, 0, top - 40, kWidth, kHeight - top + 40);
  fillLinear(cr, 0, top - 40, 0, kHeight,
             {{0, kPanel, 0}, {0.28, kPanel, 0.93}, {1, 0x020A12, 0.98}});
  // A faint rule where the panel begins, lit in the middle.
  cairo_rectangle(cr, 0, top, kWidth, 1);
  fillLinear(cr, 0, 0, kWidth, 0, {{0, 0x7FC8DA, 0}, {0.5, 0x9FDCEA, 0.35}, {1, 0x7FC8DA, 0}});
}

void drawFolderRow(Painter& painter, cairo_t* cr) {
  const Box field{kFolderText.x - 8, kFolderText.y - 5, kFolderText.w + 16, kFolderText.h + 10};
  painter.text(cr, "安装目录", Font{14}, kTrack.x, field.y, field.x - kTrack.x - 8, field.h,
               Align::kLeft, kLabel);
  framedRect(cr, field.x, field.y, field.w, field.h, 5, {{0, 0x010810, 0.9}}, {{0, 0x3F8FA6, 0.6}});
  // Sunk into the panel: a shadow under its top edge.
  roundedRect(cr, field.x + 1.5, field.y + 1.5, field.w - 3, 6, 4);
  fillLinear(cr, 0, field.y + 1.5, 0, field.y + 7.5, {{0, 0x000000, 0.45}, {1, 0x000000, 0}});
}

// A dark pool of shade under the action button lifts it off the bright water.
void drawActionShade(cairo_t* cr) {
  fillEllipse(cr, kAction.x + kAction.w / 2.0, kAction.y + kAction.h / 2.0 + 6, kAction.w * 0.75,
              kAction.h * 0.7, {{0, 0x021220, 0.45}, {1, 0x021220, 0}});
}

void drawBackground(Painter& painter, cairo_t* cr) {
  clipWindow(cr, kWidth, kHeight);
  drawSeaScene(cr, kScene);
  drawTitleArt(painter, cr, 160, 62, 500, 150, 70);
  drawActionShade(cr);
  drawControlPanel(cr);
  drawFolderRow(painter, cr);
  drawWindowEdge(cr, kWidth, kHeight);
}

cairo_surface_t* caption(Painter& painter, const char* utf8) {
  return painter.picture(kCaption.w, kCaption.h, [&](cairo_t* cr) {
    painter.text(cr, utf8, Font{14}, 0, 0, kCaption.w, kCaption.h, Align::kLeft, kLabel);
  });
}

}  // namespace

void drawManualSkin(Painter& painter) {
  painter.save(kManualBackground,
               painter.picture(kWidth, kHeight, [&](cairo_t* cr) { drawBackground(painter, cr); }));
  painter.save(kManualTrack, progressTrack(painter, kTrack.w, kTrack.h));
  painter.save(kManualFill, progressFill(painter, kTrack.w, kTrack.h, 2));
  painter.save(kManualDownloading, caption(painter, "正在下载"));
  painter.save(kManualInstalling, caption(painter, "正在安装"));
}

}  // namespace skin
}  // namespace zid
