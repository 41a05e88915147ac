#pragma once

#include <cairo.h>

#include "tools/skin/SkinKit.h"

namespace zid {
namespace skin {

// The demo game's own art, shared by both window backgrounds: a twilight sea with the sun
// setting behind distant islands, its path of light on the water and rolling waves.
struct SeaScene {
  int width = 0, height = 0;
  double horizon = 0;  // y of the far edge of the sea
  double sunX = 0, sunRadius = 0;
  double islandsX = 0;  // where the largest island, with its lighthouse, stands
  double boatX = 0, boatY = 0, boatScale = 0;  // a fishing junk's waterline; scale 0: none
  unsigned seed = 1;
};

void drawSeaScene(cairo_t* cr, const SeaScene& scene);

// Clips to the window's shape: a rounded rectangle of w x h; outside it stays transparent.
void clipWindow(cairo_t* cr, int w, int h);
// The window's 1-pixel edge, a light line that reads on any desktop.
void drawWindowEdge(cairo_t* cr, int w, int h);

// The game's title, "潮汐收获" in |titlePixels| with the subtitle below, centred in the box.
void drawTitleArt(Painter& painter, cairo_t* cr, double x, double y, double w, double h,
                  double titlePixels);

}  // namespace skin
}  // namespace zid
