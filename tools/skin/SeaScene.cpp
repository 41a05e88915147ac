/*
 * Paints a sunset sea scene into a cairo context, plus the window clip, edge line and title art
 * that both skins share. drawSeaScene seeds one Random from the scene and calls the layer painters
 * back to front: sky, sun, birds, islands, water, waves, ripples, boat. Each later layer covers
 * parts of the earlier ones, so the sea hides the lower half of the sun and the island bases.
 * drawSky, drawBirds, drawWater and drawRipples take their numbers from the one shared generator
 * in that order, so adding a draw or reordering them changes every element painted afterwards. The
 * same seed always gives the same picture.
 */
#include "tools/skin/SeaScene.h"

#include <algorithm>
#include <cmath>

namespace zid {
namespace skin {
namespace {

constexpr unsigned kSunCore = 0xFFF4D8;
constexpr unsigned kSunEdge = 0xFFB25E;
constexpr unsigned kGlitter = 0xFFD9A0;

// The sky gradient runs from deep blue at the top to orange at the horizon. The glow ellipse is
// centred on the horizon below the sun and is wider than it is tall.
void drawSky(cairo_t* cr, const SeaScene& s, Random& random) {
  // What spills below the horizon here is covered by the sea later.
  cairo_rectangle(cr, 0, 0, s.width, s.horizon);
  fillLinear(
      cr, 0, 0, 0, s.horizon,
      {{0.0, 0x051428}, {0.45, 0x0F3156}, {0.75, 0x33577A}, {0.92, 0x9A6F78}, {1.0, 0xE39A6C}});
  // The warm light of the low sun spreads along the horizon more than up the sky.
  fillEllipse(
      cr, s.sunX, s.horizon, s.width * 0.6, s.width * 0.33,
      {{0.0, 0xFFE2A8, 0.95}, {0.12, 0xFFB86E, 0.75}, {0.4, 0xE08A62, 0.3}, {1.0, 0xB0607A, 0.0}});

  // Stars fade out towards the glow.
  for (int i = 0; i < s.width / 6; ++i) {
    // Stars only fall in the top 60% of the sky. fade drops linearly from 1 at the top to 0 at
    // that limit.
    const double x = random.between(0, s.width);
    const double y = random.between(0, s.horizon * 0.6);
    const double r = random.between(0.4, 1.1);
    const double fade = 1.0 - y / (s.horizon * 0.6);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    setColour(cr, 0xE8F4FF, random.between(0.25, 0.8) * fade);
    cairo_fill(cr);
  }

  // Thin clouds lit from below near the sun, cool and faint away from it.
  for (int i = 0; i < 9; ++i) {
    const double x = random.between(-0.1, 1.1) * s.width;
    const double y = s.horizon * random.between(0.5, 0.9);
    const double w = random.between(90, 260);
    const double h = random.between(3, 8);
    // nearSun is a Gaussian in x with width 0.3 of the scene: 1 under the sun, about 0.37 at
    // 0.3·width away. Clouds above 0.4 take the warm colour, and alpha grows from 0.18 to 0.48.
    const double nearSun = std::exp(-std::pow((x - s.sunX) / (s.width * 0.3), 2));
    fillEllipse(
        cr, x, y, w / 2, h / 2,
        {{0, nearSun > 0.4 ? 0xFFC490u : 0x9CB8C6u, 0.18 + 0.3 * nearSun}, {1, 0x9CB8C6, 0}});
  }
}

// The centre sits 0.35 radius above the horizon. With radius 42 that is 14.7 px, so most of the
// disc stays visible once the sea is drawn over it.
void drawSun(cairo_t* cr, const SeaScene& s) {
  // Half set: the sea drawn later hides its lower part.
  const double cy = s.horizon - s.sunRadius * 0.35, halo = s.sunRadius * 2.4;
  // Two stops at the same alpha keep the inner third of the halo flat before it fades to nothing
  // at 2.4 radii.
  fillEllipse(cr, s.sunX, cy, halo, halo,
              {{0, 0xFFE2B0, 0.55}, {0.33, 0xFFE2B0, 0.55}, {1, 0xFFB070, 0}});
  fillEllipse(cr, s.sunX, cy, s.sunRadius, s.sunRadius,
              {{0, kSunCore}, {0.6, 0xFFDB98}, {0.97, kSunEdge}, {1, kSunEdge, 0.6}});
}

// A low island from |left| to |right| rising |height| above the horizon.
void island(cairo_t* cr, double horizon, double left, double right, double height, unsigned colour,
            double alpha) {
  // The outline starts and ends one pixel below the horizon so the fill reaches under the horizon
  // seam drawn with the water. The peak is at the midpoint, left + w/2, at the full height.
  const double w = right - left;
  cairo_move_to(cr, left, horizon + 1);
  cairo_curve_to(cr, left + w * 0.2, horizon - height * 0.3, left + w * 0.3, horizon - height,
                 left + w * 0.5, horizon - height);
  cairo_curve_to(cr, left + w * 0.65, horizon - height, left + w * 0.75, horizon - height * 0.5,
                 right, horizon + 1);
  cairo_close_path(cr);
  setColour(cr, colour, alpha);
  cairo_fill(cr);
}

void drawIslands(cairo_t* cr, const SeaScene& s) {
  const double h = s.horizon, x = s.islandsX;
  // The middle island is the tallest (30 px) and spans x−40 to x+150, so its peak falls at x+55.
  // The lighthouse stands there with its base 27 px up.
  island(cr, h, x - 170, x + 20, 16, 0x123A4C, 0.75);
  island(cr, h, x - 40, x + 150, 30, 0x0A2536, 0.95);
  island(cr, h, x + 120, x + 230, 12, 0x0E3042, 0.9);

  // A lighthouse on the big island, its lamp lit.
  const double lx = x + 55, base = h - 27;
  cairo_move_to(cr, lx - 4, base + 2);
  cairo_line_to(cr, lx - 2.5, base - 22);
  cairo_line_to(cr, lx + 2.5, base - 22);
  cairo_line_to(cr, lx + 4, base + 2);
  cairo_close_path(cr);
  setColour(cr, 0x0A2536);
  cairo_fill(cr);
  cairo_rectangle(cr, lx - 3.5, base - 27, 7, 5);
  setColour(cr, 0x0A2536);
  cairo_fill(cr);
  fillEllipse(cr, lx, base - 24.5, 16, 16,
              {{0, 0xFFF1C8}, {0.15, 0xFFD98A, 0.8}, {1, 0xFFC870, 0}});
}

// The water rectangle covers everything from the horizon down, including the lower half of the sun
// and the island bases.
void drawWater(cairo_t* cr, const SeaScene& s, Random& random) {
  const double depth = s.height - s.horizon;
  cairo_rectangle(cr, 0, s.horizon, s.width, depth);
  fillLinear(cr, 0, s.horizon, 0, s.height,
             {{0.0, 0x5A7C8C}, {0.06, 0x2A6378}, {0.35, 0x0E4560}, {1.0, 0x041A2C}});

  // The sky's warmth mirrored in the water below the sun.
  cairo_save(cr);
  cairo_rectangle(cr, 0, s.horizon, s.width, depth);
  // The reflected glow is an ellipse centred on the horizon. The clip keeps its upper half from
  // tinting the sky.
  cairo_clip(cr);
  fillEllipse(cr, s.sunX, s.horizon, s.sunRadius * 2.2, depth * 0.8,
              {{0, 0xFFB870, 0.5}, {0.5, 0xE88A5A, 0.15}, {1, 0xE88A5A, 0}});
  cairo_restore(cr);

  // The bright seam where sea meets sky, strongest under the sun.
  cairo_rectangle(cr, 0, s.horizon - 0.5, s.width, 1.5);
  // The seam peaks at the sun's fraction of the width. For example, sunX 600 in an 800-wide scene
  // gives stops at 0.5, 0.75 and 1.0. The clamps keep the side stops inside the 0..1 range cairo
  // accepts.
  const double at = s.sunX / s.width;
  fillLinear(cr, 0, 0, s.width, 0,
             {{0, 0xFFD9A0, 0.05},
              {std::max(0.0, at - 0.25), 0xFFD9A0, 0.25},
              {at, 0xFFF0D0, 0.9},
              {std::min(1.0, at + 0.25), 0xFFD9A0, 0.25},
              {1, 0xFFD9A0, 0.05}});

  // The sun's path of light: thin glints, close together near the horizon, wider apart and
  // spread further towards the viewer.
  const double span = depth * 0.7;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // d runs from 0 at the horizon to 1 at 70% of the depth. With radius 42, spread grows from 33.6
  // to 134.4 px. The step between rows grows from about 1.5 px to up to 7.5 px, and alpha falls as
  // (1−d)^1.3 to zero at the end.
  for (double y = s.horizon + 2; y < s.horizon + span;) {
    const double d = (y - s.horizon) / span;
    const double spread = s.sunRadius * (0.8 + 2.4 * d);
    for (int k = 0; k < 4; ++k) {
      const double w = spread * random.between(0.08, 0.45);
      const double x = s.sunX + random.between(-1, 1) * random.between(0.3, 1) * spread;
      cairo_move_to(cr, x - w / 2, y);
      cairo_line_to(cr, x + w / 2, y);
      cairo_set_line_width(cr, 0.8 + d * 1.2);
      // The first of each row's four glints is paler, giving a bright core to the path.
      setColour(cr, k == 0 ? 0xFFF3D6 : kGlitter,
                0.9 * std::pow(1 - d, 1.3) * random.between(0.35, 1.0));
      cairo_stroke(cr);
    }
    y += 1.5 + d * 5 * random.between(0.6, 1.2);
  }
}

// One band of waves: a wavy top edge at |base| filled down to the bottom, light at the crest
// and darkening into the trough, with a pale line along the crest.
void waveBand(cairo_t* cr, const SeaScene& s, double base, double amplitude, double length,
              double phase, unsigned top, unsigned bottom, double crestAlpha) {
  // The two sines have weights summing to 1, so the edge never strays more than |amplitude| from
  // |base|. The second term's period is unrelated to the first, which breaks up the repetition.
  auto edge = [&](double x) {
    return base + amplitude * (0.65 * std::sin(x / length * 2 * M_PI + phase) +
                               0.35 * std::sin(x / length * 4.7 + phase * 1.7));
  };
  cairo_new_path(cr);
  cairo_move_to(cr, 0, edge(0));
  // Points every 4 px continue past the right edge so the last segment covers the final column.
  for (double x = 4; x <= s.width + 4; x += 4) cairo_line_to(cr, x, edge(x));
  // The crest is copied before the path is closed down to the bottom, because the fill consumes
  // the path and the crest must then be stroked alone.
  cairo_path_t* crest = cairo_copy_path(cr);
  cairo_line_to(cr, s.width + 4, s.height);
  cairo_line_to(cr, 0, s.height);
  cairo_close_path(cr);
  // The gradient spans from the crest's top down to five amplitudes below the base. Beneath that
  // the fill stays the solid bottom colour.
  fillLinear(cr, 0, base - amplitude, 0, base + amplitude * 5, {{0, top, 0.85}, {1, bottom}});

  cairo_append_path(cr, crest);
  cairo_path_destroy(crest);
  // The crest line is brightest and warmest at the sun's x and dims to 45% towards both sides.
  strokeLinear(cr, 0, 0, s.width, 0, 1.2,
               {{0, 0xA8DCE8, crestAlpha * 0.45},
                {s.sunX / s.width, 0xFFE3B8, crestAlpha},
                {1, 0xA8DCE8, crestAlpha * 0.45}});
}

void drawWaves(cairo_t* cr, const SeaScene& s) {
  const double depth = s.height - s.horizon;
  struct Band {
    double at, amplitude, length, phase;
    unsigned top, bottom;
    double crest;
  };
  // Bands go from far to near. Each is filled down to the bottom, so the next one covers its lower
  // part. Amplitude and wavelength grow with distance from the horizon to suggest perspective.
  const Band bands[] = {
      {0.34, 2.5, 150, 0.3, 0x1A5872, 0x0E4058, 0.25},
      {0.47, 4.0, 220, 1.9, 0x175470, 0x0B3650, 0.3},
      {0.60, 5.5, 300, 4.1, 0x134C68, 0x082D45, 0.35},
      {0.74, 7.0, 380, 2.6, 0x0F4560, 0x06243A, 0.4},
      {0.88, 9.0, 460, 5.3, 0x0B3B55, 0x041A2C, 0.45},
  };
  for (const Band& b : bands) {
    waveBand(cr, s, s.horizon + depth * b.at, b.amplitude, b.length, b.phase, b.top, b.bottom,
             b.crest);
  }
}

// Faint short ripples scattered over the open water.
void drawRipples(cairo_t* cr, const SeaScene& s, Random& random) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 1);
  for (int i = 0; i < s.width / 3; ++i) {
    const double d = random.between(0.04, 1.0);
    // Squaring d crowds ripples towards the horizon. For example, d 0.5 lands a quarter of the way
    // down the sea, and such a ripple is 26 px long at most.
    const double y = s.horizon + (s.height - s.horizon) * d * d;
    const double x = random.between(0, s.width);
    const double w = (6 + 40 * d) * random.between(0.5, 1.0);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + w, y);
    setColour(cr, 0xB8E4EE, random.between(0.04, 0.14));
    cairo_stroke(cr);
  }
}

// Gulls far off against the glow.
void drawBirds(cairo_t* cr, const SeaScene& s, Random& random) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (int i = 0; i < 3; ++i) {
    // Three gulls sit to the right of the sun, 1.4 to 2.4 radii out and 22 px apart, each 1.6 to
    // 2.8 radii above the horizon.
    const double x = s.sunX + random.between(1.4, 2.4) * s.sunRadius + i * 22;
    const double y = s.horizon - s.sunRadius * random.between(1.6, 2.8);
    const double span = random.between(4, 7);
    cairo_move_to(cr, x - span, y - span * 0.35);
    cairo_curve_to(cr, x - span * 0.6, y - span * 0.6, x - span * 0.2, y - span * 0.4, x, y);
    cairo_curve_to(cr, x + span * 0.2, y - span * 0.4, x + span * 0.6, y - span * 0.6, x + span,
                   y - span * 0.35);
    cairo_set_line_width(cr, 1.3);
    setColour(cr, 0x1A2433, 0.8);
    cairo_stroke(cr);
  }
}

// A fishing junk heading home, a silhouette against the sun's path.
void drawBoat(cairo_t* cr, const SeaScene& s) {
  // The early return comes before any save or random draw. A scene without a boat leaves the state
  // and the shared sequence untouched.
  if (s.boatScale <= 0) return;
  cairo_save(cr);
  // From here on, coordinates are in boat units around the waterline at the origin, scaled by
  // boatScale.
  cairo_translate(cr, s.boatX, s.boatY);
  cairo_scale(cr, s.boatScale, s.boatScale);
  const unsigned ink = 0x0A1C2A;
  // Its broken reflection first.
  for (int i = 0; i < 5; ++i) {
    // Each reflection line is narrower, lower and fainter than the one before. The fifth is 28
    // units wide at alpha 0.11.
    cairo_rectangle(cr, -28 + i * 2, 2 + i * 3, 52 - i * 6, 1.6);
    setColour(cr, ink, 0.35 - i * 0.06);
    cairo_fill(cr);
  }
  cairo_move_to(cr, -36, -8);
  cairo_line_to(cr, 34, -10);
  cairo_curve_to(cr, 29, 0, 14, 3, -22, 2);
  cairo_curve_to(cr, -29, 1, -33, -3, -36, -8);
  cairo_close_path(cr);
  setColour(cr, ink);
  cairo_fill(cr);
  cairo_rectangle(cr, -0.9, -56, 1.8, 48);
  cairo_fill(cr);
  // The main sail and the foresail, with battens showing the sky through.
  cairo_move_to(cr, -3, -46);
  cairo_curve_to(cr, -12, -38, -20, -26, -24, -16);
  cairo_line_to(cr, -3, -14);
  cairo_close_path(cr);
  setColour(cr, 0x12283A);
  cairo_fill(cr);
  cairo_move_to(cr, 2, -54);
  cairo_curve_to(cr, 14, -55, 24, -52, 28, -48);
  cairo_curve_to(cr, 31, -36, 31, -24, 30, -14);
  cairo_line_to(cr, 3, -12);
  cairo_close_path(cr);
  // The fill keeps the foresail path for the clip, so the batten lines are cut to the sail's
  // shape. The restore below lifts both clip and transform.
  cairo_fill_preserve(cr);
  cairo_clip(cr);
  for (double y = -44; y < -14; y += 8) {
    cairo_move_to(cr, 2, y);
    cairo_line_to(cr, 32, y + 1);
  }
  cairo_set_line_width(cr, 0.8);
  setColour(cr, ink);
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace

// The save/restore pair returns the context with its source, line settings and transform as the
// caller left it.
void drawSeaScene(cairo_t* cr, const SeaScene& scene) {
  Random random(scene.seed);
  cairo_save(cr);
  drawSky(cr, scene, random);
  drawSun(cr, scene);
  drawBirds(cr, scene, random);
  drawIslands(cr, scene);
  drawWater(cr, scene, random);
  drawWaves(cr, scene);
  drawRipples(cr, scene, random);
  drawBoat(cr, scene);
  cairo_restore(cr);
}

void clipWindow(cairo_t* cr, int w, int h) {
  // The clip stays on the context with no save, so everything drawn afterwards is confined to the
  // rounded window.
  roundedRect(cr, 0, 0, w, h, 12);
  cairo_clip(cr);
}

void drawWindowEdge(cairo_t* cr, int w, int h) {
  // The half-pixel inset centres the 1 px line on the outermost pixels. The 11.5 radius follows
  // the 12 px clip curve inset by half a pixel.
  roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 11.5);
  strokeLinear(cr, 0, 0, 0, h, 1, {{0, 0xA8D8E6, 0.35}, {1, 0x5E97AA, 0.25}});
}

void drawTitleArt(Painter& painter, cairo_t* cr, double x, double y, double w, double h,
                  double titlePixels) {
  const std::string title = "潮汐收获";
  const std::string subtitle = "TIDAL HARVESTS";
  const Font titleFont{titlePixels, PANGO_WEIGHT_BOLD, titlePixels * 0.08};
  const Font subtitleFont{titlePixels * 0.2, PANGO_WEIGHT_NORMAL, titlePixels * 0.09};
  // The title, gap and subtitle together take 1.49 × titlePixels, centred in the box. With the
  // manual skin's 70 px in a 150 px box at y 62, that block is 104.3 px tall and starts at 84.85.
  const double titleH = titlePixels * 1.05;
  const double gap = titlePixels * 0.2;
  const double subH = titlePixels * 0.24;
  const double top = y + (h - titleH - gap - subH) / 2;

  cairo_save(cr);
  cairo_new_path(cr);
  painter.textPath(cr, title, titleFont, x, top, w, titleH, Align::kCentre);
  // The glyph outline is copied because each stroke consumes the current path. Every halo pass and
  // the final outline re-append it.
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // A soft dark halo keeps the letters readable over the bright sky.
  for (double width = titlePixels * 0.32; width > 2; width *= 0.7) {
    cairo_new_path(cr);
    cairo_append_path(cr, path);
    cairo_set_line_width(cr, width);
    setColour(cr, 0x021424, 0.09);
    cairo_stroke(cr);
  }
  cairo_new_path(cr);
  cairo_append_path(cr, path);
  cairo_set_line_width(cr, titlePixels * 0.05);
  setColour(cr, 0x0A2A40, 0.9);
  // The stroke keeps the path so the gradient fill covers the inner half of the dark outline,
  // leaving a thin rim outside.
  cairo_stroke_preserve(cr);
  fillLinear(cr, 0, top, 0, top + titleH,
             {{0.0, 0xFFFFFF}, {0.45, 0xFFF1CF}, {0.7, 0xFFD48A}, {1.0, 0xF2A85A}});
  cairo_path_destroy(path);

  const double subTop = top + titleH + gap;
  const double subW = painter.inkWidth(cr, subtitle, subtitleFont);
  const double cx = x + w / 2;
  painter.shadowedText(cr, subtitle, subtitleFont, x, subTop, w, subH, Align::kCentre, 0xE6F4F7,
                       0.92);
  // Fine rules either side of the subtitle, fading outwards.
  for (int side = -1; side <= 1; side += 2) {
    // Each rule starts 0.18 × titlePixels beyond the subtitle's ink edge and runs to 0.9 ×
    // titlePixels. The gradient runs from inner to outer, so on the left side it fades leftwards.
    const double inner = cx + side * (subW / 2 + titlePixels * 0.18);
    const double outer = cx + side * (subW / 2 + titlePixels * 0.9);
    // Rounding and adding 0.5 puts the 1 px rule on a pixel centre so it stays crisp.
    const double ly = std::round(subTop + subH / 2) + 0.5;
    cairo_move_to(cr, inner, ly);
    cairo_line_to(cr, outer, ly);
    strokeLinear(cr, inner, 0, outer, 0, 1, {{0, 0xFFE2B0, 0.85}, {1, 0xFFE2B0, 0}});
  }
  cairo_restore(cr);
}

}  // namespace skin
}  // namespace zid
