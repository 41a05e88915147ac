// The automatic design: no choices, the download and install run on their own and the game
// starts after.
#include <cmath>

#include "tools/skin/SeaScene.h"
#include "tools/skin/SkinParts.h"

namespace zid {
namespace skin {
namespace {

using namespace automatic;

// The horizon at y 318, the sun at x 250 (radius 42) to the left with a junk at (296, 396) on
// its path of light; the islands at x 560 lead to the title on the right.
constexpr SeaScene kScene{kWidth, kHeight, 318, 250, 42, 560, 296, 396, 1.1, 130};

constexpr unsigned kPanel = 0x04111E;
constexpr unsigned kLabel = 0xD6EAF0;

// A pane of dark glass behind the caption, the bar, the badge and the hint.
void drawStatusPane(cairo_t* cr) {
  const double left = kBadge.x - 16, top = kCaption.y - 18;
  const double w = kTitle.right() - 4 - left, h = kBadge.bottom() + 16 - top;
  softGlow(cr, left, top + 4, w, h, 14, 10, 0x000000, 0.25);
  framedRect(cr, left, top, w, h, 14, {{0, kPanel, 0.84}, {1, 0x020A12, 0.92}},
             {{0, 0x9FDCEA, 0.4}, {1, 0x5E97AA, 0.15}});
}

void drawBackground(cairo_t* cr) {
  clipWindow(cr, kWidth, kHeight);
  drawSeaScene(cr, kScene);
  drawStatusPane(cr);
  drawWindowEdge(cr, kWidth, kHeight);
}

void drawBadge(Painter& painter, cairo_t* cr) {
  const double w = kBadge.w, h = kBadge.h, r = (h - 2) / 2;
  framedRect(cr, 1, 1, w - 2, h - 2, r, {{0, 0x2A8FA6, 0.95}, {1, 0x125A70, 0.95}},
             {{0, 0x9FE6F4, 0.7}});
  // A round tick mark: the install needs nothing from the player.
  const double cx = 22, cy = h / 2;
  cairo_arc(cr, cx, cy, 11, 0, 2 * M_PI);
  setColour(cr, 0xFFFFFF, 0.95);
  cairo_fill(cr);
  cairo_move_to(cr, cx - 5, cy + 0.5);
  cairo_line_to(cr, cx - 1.5, cy + 4);
  cairo_line_to(cr, cx + 5.5, cy - 4);
  cairo_set_line_width(cr, 2.2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  setColour(cr, 0x167088);
  cairo_stroke(cr);
  painter.shadowedText(cr, "自动安装", Font{18, PANGO_WEIGHT_BOLD, 2}, 38, 0, w - 46, h,
                       Align::kCentre, 0xFFFFFF);
}

void drawHint(Painter& painter, cairo_t* cr) {
  const double h = kHint.h;
  // A small "i" in a ring before the line.
  cairo_arc(cr, 12, h / 2, 8.5, 0, 2 * M_PI);
  setColour(cr, 0xFFD48A, 0.9);
  cairo_set_line_width(cr, 1.4);
  cairo_stroke(cr);
  cairo_arc(cr, 12, h / 2 - 4, 1.2, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_rectangle(cr, 11.2, h / 2 - 1.5, 1.6, 6.5);
  cairo_fill(cr);
  painter.text(cr, "安装完成后将自动启动游戏", Font{15, PANGO_WEIGHT_NORMAL, 1}, 28, 0,
               kHint.w - 30, h, Align::kLeft, kLabel);
}

cairo_surface_t* caption(Painter& painter, const char* utf8) {
  return painter.picture(kCaption.w, kCaption.h, [&](cairo_t* cr) {
    painter.text(cr, utf8, Font{13}, 0, 0, kCaption.w, kCaption.h, Align::kCentre, kLabel);
  });
}

}  // namespace

void drawAutomaticSkin(Painter& painter) {
  painter.save(kAutoBackground, painter.picture(kWidth, kHeight, drawBackground));
  painter.save(kAutoTrack, progressTrack(painter, kTrack.w, kTrack.h));
  painter.save(kAutoFill, progressFill(painter, kFill.w, kFill.h, 0));
  painter.save(kAutoDownloading, caption(painter, "正在下载"));
  painter.save(kAutoInstalling, caption(painter, "正在安装"));
  painter.save(kAutoTitle, painter.picture(kTitle.w, kTitle.h, [&](cairo_t* cr) {
    drawTitleArt(painter, cr, 0, 0, kTitle.w, kTitle.h, 76);
  }));
  painter.save(kAutoBadge,
               painter.picture(kBadge.w, kBadge.h, [&](cairo_t* cr) { drawBadge(painter, cr); }));
  painter.save(kAutoHint,
               painter.picture(kHint.w, kHint.h, [&](cairo_t* cr) { drawHint(painter, cr); }));
}

}  // namespace skin
}  // namespace zid
