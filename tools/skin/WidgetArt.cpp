// The pictures of the widgets both designs share: the window buttons, the browse button, the
// two large action buttons and the progress bar.
#include <cmath>

#include "tools/skin/SkinParts.h"

namespace zid {
namespace skin {
namespace {

// The colours of a large action button, top to bottom, and its glow.
struct ActionColours {
  // top, middle and bottom are the fill's stops at 0, 0.5 and 1. The frame's outline is bottom
  // darkened by 35%, edge is the fading inner rim at the top, glow is the hover halo and
  // textShadow is the label's shadow.
  unsigned top, middle, bottom, edge, glow, textShadow;
};

constexpr ActionColours kInstallColours{0xFFCB73, 0xF8993E, 0xDD6A22, 0xFFE7B5, 0xFFB25E, 0x8A3A0A};
constexpr ActionColours kLaunchColours{0x7BEBD6, 0x2BB8A2, 0x12857A, 0xC8FFF2, 0x4FE0C8, 0x0B4E48};
// This glow colour is never drawn: the glow appears only on hover, and these colours are chosen
// only for the disabled state.
constexpr ActionColours kDisabledColours{0x8A98A2, 0x6C7A84, 0x56636C,
                                         0xB8C4CC, 0x000000, 0x2A3238};

// Mixes |rgb| with white (amount > 0) or black (amount < 0).
unsigned shade(unsigned rgb, double amount) {
  // Works on red (shift 16), green and blue in turn. For example, 0xDD with amount -0.35 gives 221
  // × 0.65 = 143.65, rounded to 144. An amount of 0 returns rgb unchanged.
  unsigned out = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    const double c = (rgb >> shift) & 0xFF;
    const double mixed = amount > 0 ? c + (255 - c) * amount : c * (1 + amount);
    out |= static_cast<unsigned>(std::lround(mixed)) << shift;
  }
  return out;
}

// Draws one 193 x 69 cell. The 175 x 49 pill at (9, 9) leaves a margin of 9 pixels or more, which
// holds the 8-pixel hover glow and the shadow.
void actionFrame(Painter& painter, cairo_t* cr, ButtonState state, const std::string& label,
                 const ActionColours& normal) {
  const bool disabled = state == ButtonState::kDisabled;
  const ActionColours& c = disabled ? kDisabledColours : normal;
  // At most one of lift and dim is non-zero. Shading by 0 changes nothing, so the nested shade
  // calls in the fill serve every state.
  const double lift = state == ButtonState::kHover ? 0.14 : 0;
  const double dim = state == ButtonState::kPressed ? -0.16 : 0;
  // A pressed button moves 2 pixels down. Its shadow stays at y + 3 - drop = 12 in every state and
  // narrows from 6 to 3, so the button looks sunk onto it.
  const double drop = state == ButtonState::kPressed ? 2 : 0;
  // With r = h / 2 = 24.5 the ends are full half-circles.
  const double x = 9, y = 9 + drop, w = 175, h = 49, r = h / 2;

  if (state == ButtonState::kHover) softGlow(cr, x, y, w, h, r, 8, c.glow, 0.35);
  if (!disabled) {
    const double spread = state == ButtonState::kPressed ? 3 : 6;
    softGlow(cr, x, y + 3 - drop, w, h, r, spread, 0x000000, 0.35);
  }

  framedRect(cr, x, y, w, h, r,
             {{0, shade(shade(c.top, lift), dim)},
              {0.5, shade(shade(c.middle, lift), dim)},
              {1, shade(shade(c.bottom, lift), dim)}},
             {{0, shade(c.bottom, -0.35), 0.8}});

  // Gloss over the upper half and a bright inner rim at the top.
  roundedRect(cr, x + 3, y + 2, w - 6, h / 2 - 1, r - 3);
  // The gradient is vertical, so only the y coordinates matter. A pressed button gets a weaker
  // gloss (0.12 instead of 0.3).
  fillLinear(cr, 0, y + 2, 0, y + h / 2,
             {{0, 0xFFFFFF, state == ButtonState::kPressed ? 0.12 : 0.3}, {1, 0xFFFFFF, 0.04}});
  roundedRect(cr, x + 1.5, y + 1.5, w - 3, h - 3, r - 1.5);
  // The alpha reaches 0 at stop 0.5, so the rim shows only on the upper half.
  strokeLinear(cr, 0, y, 0, y + h, 1, {{0, c.edge, 0.9}, {0.5, c.edge, 0.0}});

  const Font font{25, PANGO_WEIGHT_BOLD, 3};
  // The shadow copy is drawn 1.5 pixels lower at 55% opacity, and the label is drawn after it so
  // it lies on top.
  painter.text(cr, label, font, x, y + 1.5, w, h, Align::kCentre, c.textShadow, 0.55);
  painter.text(cr, label, font, x, y, w, h, Align::kCentre, disabled ? 0xDDE3E7 : 0xFFFFFF,
               disabled ? 0.85 : 1.0);
}

// Round backing of the window buttons: none at rest, a disc when hovered or pressed.
void windowButtonBacking(cairo_t* cr, ButtonState state, unsigned hover, unsigned pressed,
                         double hoverAlpha, double pressedAlpha) {
  // The rest and disabled frames get no disc. The 13-pixel radius, centred at (15, 15), leaves 2
  // pixels of the 30 x 30 frame clear.
  if (state != ButtonState::kHover && state != ButtonState::kPressed) return;
  cairo_arc(cr, 15, 15, 13, 0, 2 * M_PI);
  if (state == ButtonState::kHover) {
    setColour(cr, hover, hoverAlpha);
  } else {
    setColour(cr, pressed, pressedAlpha);
  }
  cairo_fill(cr);
}

double glyphAlpha(ButtonState state) { return state == ButtonState::kDisabled ? 0.3 : 0.92; }

void drawWindowButtons(Painter& painter) {
  // The cross runs from 10 to 20 around the frame's centre at 15. Pressed moves it half a pixel
  // right and down.
  painter.save(kCloseButton, painter.buttonStrip(30, 30, [](cairo_t* cr, ButtonState state) {
    windowButtonBacking(cr, state, 0xE0533D, 0xA83525, 0.95, 1.0);
    const double d = state == ButtonState::kPressed ? 0.5 : 0;
    cairo_set_line_width(cr, 1.8);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, 10 + d, 10 + d);
    cairo_line_to(cr, 20 + d, 20 + d);
    cairo_move_to(cr, 20 + d, 10 + d);
    cairo_line_to(cr, 10 + d, 20 + d);
    setColour(cr, 0xFFFFFF, glyphAlpha(state));
    cairo_stroke(cr);
  }));
  // Pressed moves this bar only downwards.
  painter.save(kMinimiseButton, painter.buttonStrip(30, 30, [](cairo_t* cr, ButtonState state) {
    windowButtonBacking(cr, state, 0xFFFFFF, 0x000000, 0.2, 0.3);
    const double d = state == ButtonState::kPressed ? 0.5 : 0;
    cairo_set_line_width(cr, 1.8);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, 9.5, 15.5 + d);
    cairo_line_to(cr, 20.5, 15.5 + d);
    setColour(cr, 0xFFFFFF, glyphAlpha(state));
    cairo_stroke(cr);
  }));
}

void drawBrowseButton(Painter& painter) {
  painter.save(kBrowseButton, painter.buttonStrip(68, 22, [&](cairo_t* cr, ButtonState state) {
    // Each state starts from the normal colours and overrides some of them. Pressed reverses the
    // gradient, with the darker colour on top, and lowers the label by 1 pixel.
    unsigned top = 0x2A7D96, bottom = 0x175A70, edge = 0x6FC3D8, ink = 0xFFFFFF;
    double drop = 0;
    if (state == ButtonState::kHover) {
      top = 0x3A98B2, bottom = 0x22708A, edge = 0x9BE0F0;
    } else if (state == ButtonState::kPressed) {
      top = 0x124A5C, bottom = 0x1B5E73, edge = 0x4FA3BA, drop = 1;
    } else if (state == ButtonState::kDisabled) {
      top = 0x4A5860, bottom = 0x3A464D, edge = 0x6A7880, ink = 0xA8B4BA;
    }
    framedRect(cr, 0, 0, 68, 22, 4.5, {{0, top}, {1, bottom}}, {{0, edge, 0.85}});
    painter.text(cr, "浏览…", Font{13, PANGO_WEIGHT_NORMAL, 1}, 0, drop, 68, 22, Align::kCentre,
                 ink);
  }));
}

void drawActionButtons(Painter& painter) {
  // These three arrays run in parallel: index 0 is install and index 1 is launch.
  const ActionColours* colours[] = {&kInstallColours, &kLaunchColours};
  const char* labels[] = {"立即安装", "开始游戏"};
  const int ids[] = {kInstallButton, kLaunchButton};
  for (int i = 0; i < 2; ++i) {
    painter.save(ids[i], painter.buttonStrip(193, 69, [&](cairo_t* cr, ButtonState state) {
      actionFrame(painter, cr, state, labels[i], *colours[i]);
    }));
  }
}

}  // namespace

// Each save records only the first failure in painter, so the later pictures are still drawn after
// one fails.
void drawButtons(Painter& painter) {
  drawWindowButtons(painter);
  drawBrowseButton(painter);
  drawActionButtons(painter);
}

cairo_surface_t* progressTrack(Painter& painter, int w, int h) {
  return painter.picture(w, h, [&](cairo_t* cr) {
    const double r = h / 2.0;
    // The fill is a nearly opaque dark colour. The outline runs from black at the top to a light
    // cyan at the bottom.
    framedRect(cr, 0, 0, w, h, r, {{0, 0x020B14, 0.88}}, {{0, 0x000000, 0.6}, {1, 0x6FB6C8, 0.55}});
    // An inner shadow along the top makes it read as a groove.
    roundedRect(cr, 1.5, 1.5, w - 3, h / 2.0, r - 1.5);
    // This darkens the top half, fading out towards the middle.
    fillLinear(cr, 0, 1.5, 0, h / 2.0, {{0, 0x000000, 0.5}, {1, 0x000000, 0}});
  });
}

cairo_surface_t* progressFill(Painter& painter, int w, int h, double inset) {
  return painter.picture(w, h, [&](cairo_t* cr) {
    // For example, w = 540, h = 19 and inset = 2 give a 536 x 15 pill with a radius of 7.5.
    const double x = inset, y = inset, bw = w - 2 * inset, bh = h - 2 * inset, r = bh / 2;
    roundedRect(cr, x, y, bw, bh, r);
    // The clip keeps the bands and the highlight inside the pill, and the preserved path is what
    // the gradient fills.
    cairo_clip_preserve(cr);
    fillLinear(cr, 0, y, 0, y + bh, {{0, 0xFFE6A8}, {0.45, 0xFBB055}, {1, 0xE07828}});
    // Faint diagonal bands give the bar some texture.
    for (double bx = x - bh; bx < x + bw; bx += 12) {
      cairo_move_to(cr, bx, y + bh);
      cairo_line_to(cr, bx + bh, y);
      cairo_line_to(cr, bx + bh + 5, y);
      cairo_line_to(cr, bx + 5, y + bh);
      cairo_close_path(cr);
    }
    setColour(cr, 0xFFFFFF, 0.12);
    cairo_fill(cr);
    cairo_rectangle(cr, x, y, bw, bh / 2);
    fillLinear(cr, 0, y, 0, y + bh / 2, {{0, 0xFFFFFF, 0.35}, {1, 0xFFFFFF, 0.05}});
  });
}

}  // namespace skin
}  // namespace zid
