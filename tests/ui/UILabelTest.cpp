/*
 * Tests UILabel and the TextLayout it draws with. The first test renders Chinese text in a label
 * and compares every pixel of its box with the same text drawn straight by TextLayout onto a grey
 * Canvas, then checks centring through inkBox, the bounding box of pixels that differ from a
 * background colour. Other tests cover the opaque fill a label makes on a layered harness window,
 * clearing the text, setters that strip DT_CALCRECT and skip repaints for repeated values, click
 * notifications once forwarding is on, and TextLayout alignment and width scaling.
 */
#include <gtest/gtest.h>

#include "tests/ui/UiHarness.h"
#include "ui/PixelOps.h"
#include "ui/UILabel.h"

namespace zid {
namespace {

using test::Canvas;
using test::kGrey;
using test::kOpaqueSmall;
using test::testPack;
using test::UiHarness;

// The bounding box of pixels in |area| that differ from |background|.
Rect inkBox(const std::function<uint32_t(int, int)>& pixel, const Rect& area, uint32_t background) {
  // Starts inverted, with right and bottom at the area's left and top, so the first ink pixel sets
  // every edge; with no ink it comes back inverted, e.g. area {40, 40, 48, 48} returns {48, 48,
  // 40, 40}.
  Rect ink{area.right, area.bottom, area.left, area.top};
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (pixel(x, y) == background) continue;
      ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1),
             std::max(ink.bottom, y + 1)};
    }
  }
  return ink;
}

const char kChinese[] = "下载中 50%";

TEST(UILabel, DrawsChineseTextLikeAPlainRenderOfIt) {
  UiHarness ui;
  const Rect box{4, 20, 116, 50};
  UILabel* label = new UILabel(box, ImageName(), ui.window.get(), 7);
  UIFont font;
  font.height = -20;
  label->SetFont(&font, DT_SINGLELINE | DT_CENTER | DT_VCENTER, 0xFFFFFF);
  label->SetText(kChinese);
  ui.pump();
  // A nonzero count means glyphs fell back to placeholders, so the pixel comparison below would
  // compare boxes, not characters.
  EXPECT_EQ(0, label->UnknownGlyphs()) << "no CJK font: the text would be boxes";

  // The same text drawn straight with the same font over the same background.
  Canvas reference(120, 80);
  // Painting grey 128 and clipping to the label box reproduce the harness background and the
  // label's bounds; SetClipBoxAlpha then sets the clipped box to alpha 255 as the label does on
  // the layered window, so pixels can match exactly.
  cairo_set_source_rgb(reference.cr, 128 / 255.0, 128 / 255.0, 128 / 255.0);
  cairo_paint(reference.cr);
  cairo_rectangle(reference.cr, box.left, box.top, box.width(), box.height());
  cairo_clip(reference.cr);
  TextLayout text;
  text.setFont(font);
  text.setText(kChinese);
  text.draw(reference.cr, box, DT_SINGLELINE | DT_CENTER | DT_VCENTER, 0xFFFFFF);
  SetClipBoxAlpha(reference.cr, 255);

  int differing = 0, inked = 0;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      differing += ui.pixel(x, y) != reference.pixel(x, y);
      inked += ui.pixel(x, y) != kGrey;
    }
  }
  EXPECT_EQ(0, differing);
  EXPECT_GT(inked, 100) << "text was drawn";
  // Centred both ways, within a pixel or two of rounding and glyph side bearings.
  const Rect ink = inkBox([&](int x, int y) { return ui.pixel(x, y); }, box, kGrey);
  // Sums of opposite edges compare centres: a tolerance of 4 in the sum is two pixels of offset
  // across, 6 is three pixels down.
  EXPECT_NEAR(box.left + box.right, ink.left + ink.right, 4);
  EXPECT_NEAR(box.top + box.bottom, ink.top + ink.bottom, 6);
}

TEST(UILabel, MakesItsVisibleAreaOpaqueOnALayeredWindow) {
  UiHarness ui;
  ASSERT_EQ(0u, ui.pixel(0, 0));
  // A label without text over the transparent corner: an opaque rectangle of what the
  // back buffer held there (nothing: black).
  new UILabel(Rect{0, 0, 10, 10}, ImageName(), ui.window.get(), 7);
  ui.pump();
  // The corner pixel was 0 and becomes opaque black; (5, 5) already held the grey background and
  // keeps it.
  EXPECT_EQ(0xFF000000u, ui.pixel(0, 0));
  EXPECT_EQ(kGrey, ui.pixel(5, 5));
  EXPECT_EQ(0u, ui.pixel(119, 0)) << "outside the label nothing changes";

  // A window that is not layered keeps the label's alpha as drawn.
  UiHarness plain([](WindowSystem& system) {
    return new test::RecordingWindow(system, 10, 20, test::kBackground, WS_POPUP | WS_VISIBLE, 0);
  });
  new UILabel(Rect{0, 0, 10, 10}, ImageName(), plain.window.get(), 7);
  plain.pump();
  // Without the layered style the label's own alpha, here 0, reaches the buffer.
  EXPECT_EQ(0u, plain.pixel(0, 0));
}

TEST(UILabel, EmptyTextRemovesTheTextButNotTheBackground) {
  UiHarness ui;
  const Rect box{40, 40, 48, 48};
  UILabel* label = new UILabel(box, kOpaqueSmall, ui.window.get(), 7, 0, "IMAGE", &testPack());
  UIFont font;
  font.height = -8;
  label->SetFont(&font, DT_SINGLELINE, 0xFFFFFF);
  label->SetText("中");
  ui.pump();
  EXPECT_NE(box, inkBox([&](int x, int y) { return ui.pixel(x, y); }, box, 0xFF000000)) << "ink";
  // Both the empty string and null clear the text; each pass sets text again first, so clearing is
  // tested from a drawn state.
  for (const char* none : {"", static_cast<const char*>(nullptr)}) {
    label->SetText("中");
    label->SetText(none);
    ui.pump();
    EXPECT_EQ(nullptr, label->GetText());
    // The inverted rectangle means inkBox found nothing but opaque black in the box, so the glyph
    // is gone while the black background image stays.
    EXPECT_EQ((Rect{48, 48, 40, 40}),
              inkBox([&](int x, int y) { return ui.pixel(x, y); }, box, 0xFF000000));
  }
}

TEST(UILabel, SettersDropCalcRectAndSkipRepeats) {
  UiHarness ui;
  UILabel* label = new UILabel(Rect{40, 10, 80, 30}, ImageName(), ui.window.get(), 7);
  EXPECT_EQ(DT_SINGLELINE | DT_VCENTER, label->GetFlags());
  EXPECT_EQ(0xFFFFFFu, label->GetTextColor());
  label->SetFont(nullptr, DT_SINGLELINE | DT_CALCRECT, 0x00FF00);
  // DT_CALCRECT is stripped from the stored flags; the rest are kept as given.
  EXPECT_EQ(DT_SINGLELINE, label->GetFlags());
  label->SetText("0%");
  ui.pump();
  label->SetText("0%");
  label->SetFont(nullptr, DT_SINGLELINE | DT_CALCRECT, 0x00FF00);
  // Repeating the same text and the same font, flags and colour after a pump invalidates nothing;
  // a new text marks the whole label rectangle.
  EXPECT_TRUE(ui.native().updateRect().empty());
  label->SetText("1%");
  EXPECT_EQ((Rect{40, 10, 80, 30}), ui.native().updateRect());
}

TEST(UILabel, ReleaseInsideNotifiesOnceForwardingIsOn) {
  UiHarness ui;
  UILabel* label = new UILabel(Rect{40, 10, 80, 30}, ImageName(), ui.window.get(), 7);
  ui.click(50, 20);
  EXPECT_TRUE(ui.window->seen.empty());
  label->SetEventForwarding(1, 0);
  ui.click(50, 20);
  ui.click(51, 20, MouseButton::kRight);
  ui.move(50, 20);
  ui.press(50, 20);
  ui.move(100, 70);
  ui.release(100, 70);
  std::vector<int> clicks;
  for (int code : ui.window->codesFrom(7)) {
    // Keeps the button-up codes and any code below -200, which catches the label click codes; the
    // last press is released outside the label, so it adds a button-up but no click.
    if (code < -200 || code == UIE_LBUTTONUP || code == UIE_RBUTTONUP) clicks.push_back(code);
  }
  EXPECT_EQ((std::vector<int>{UIE_LBUTTONUP, UIE_LABEL_CLICK, UIE_RBUTTONUP, UIE_LABEL_RCLICK,
                              UIE_LBUTTONUP}),
            clicks);
}

TEST(TextLayout, AlignsInItsBoxAndScalesToAGivenWidth) {
  struct Case {
    uint32_t flags;
    bool right, bottom;
  };
  const Rect box{10, 10, 110, 50};
  for (const Case& c : {Case{DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, true, true},
                        Case{DT_SINGLELINE, false, false}}) {
    Canvas canvas(120, 60);
    TextLayout text;
    text.setText("88");
    text.draw(canvas.cr, box, c.flags, 0xFFFFFF);
    const Rect ink = inkBox([&](int x, int y) { return canvas.pixel(x, y); }, box, 0);
    EXPECT_FALSE(ink.empty());
    if (c.right) {
      // Right and bottom alignment put the ink within 3 pixels of the box's right edge and 6 of
      // its bottom; the default puts it that near the left and top.
      EXPECT_GE(ink.right, box.right - 3);
    }
    if (!c.right) {
      EXPECT_LE(ink.left, box.left + 3);
    }
    if (c.bottom) {
      EXPECT_GE(ink.bottom, box.bottom - 6);
    }
    if (!c.bottom) {
      EXPECT_LE(ink.top, box.top + 6);
    }
  }

  // A 20 x 8 font, as the progress label uses: about 8 pixels per character.
  TextLayout narrow;
  UIFont font;
  font.height = 20;
  font.width = 8;
  narrow.setFont(font);
  narrow.setText("0000000000");
  // Ten characters at width 8 come to about 80 pixels; doubling the width to 16 roughly doubles
  // that.
  EXPECT_NEAR(80, narrow.width(), 12);
  font.width = 16;
  narrow.setFont(font);
  EXPECT_NEAR(160, narrow.width(), 24);
}

}  // namespace
}  // namespace zid
