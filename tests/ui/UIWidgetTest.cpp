/*
 * Checks UIWidget on its own: where widgets land in window coordinates, when events are forwarded,
 * how hit testing picks a widget, how frames, mirroring and opacity change the picture, when
 * setters invalidate, and how a tree paints. Widgets are built from the test pictures of testPack
 * through the helpers at and box, either under a parentless root widget or inside a UiHarness
 * window. The harness window collects forwarded events in seen, and its native window reports the
 * pending update rectangle. Children are created with new and handed to their parent; tests delete
 * one directly only to check that it leaves the tree.
 */
#include <gtest/gtest.h>

#include "tests/ui/UiHarness.h"
#include "ui/UIWidget.h"

namespace zid {
namespace {

using test::Canvas;
using test::kBar;
using test::kGrid;
using test::kOpaqueSmall;
using test::kStrip;
using test::Seen;
using test::testPack;
using test::UiHarness;

// Widgets of the test pictures; the constructors differ only in the pack they read.
UIWidget* at(int x, int y, int image, UIWidget* parent, int id) {
  // Position form: the widget sits at (x, y) relative to its parent and takes its size from the
  // picture, so an 80 x 10 picture yields an 80 x 10 widget.
  return new UIWidget(x, y, image, parent, id, 0, "IMAGE", &testPack());
}
UIWidget* box(const Rect& r, int image, UIWidget* parent, int id) {
  // Rectangle form: r is relative to the parent, and the widget reports itself as stretched.
  return new UIWidget(r, image, parent, id, 0, "IMAGE", &testPack());
}

// Exposes the picture so that pixel changes can be read back.
class PictureWidget : public UIWidget {
 public:
  using UIWidget::UIWidget;
  // Reads one 32-bit pixel of the widget's own picture. The flush writes pending drawing to memory
  // first; the row starts at data + y * stride, and x then indexes whole 32-bit words.
  uint32_t pixel(int x, int y) {
    cairo_surface_flush(image());
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image()) +
                                             y * cairo_image_surface_get_stride(image()))[x];
  }
};

// Wraps the out-parameter GetRect so results can be compared in one EXPECT_EQ.
Rect rectOf(UIWidget* w) {
  Rect r;
  w->GetRect(&r);
  return r;
}

TEST(UIWidget, ConstructorsPlaceWidgetsInWindowCoordinates) {
  // With no parent, the rectangle is used as given, and the rectangle form counts as stretched.
  UIWidget root(Rect{5, 6, 105, 86}, ImageName(), nullptr, 1);
  EXPECT_EQ((Rect{5, 6, 105, 86}), rectOf(&root));
  EXPECT_EQ(1, root.IsStretched());

  UIWidget* positioned = at(10, 20, kStrip, &root, 2);
  // Worked: root origin (5, 6) plus offset (10, 20) gives (15, 26); adding the 80 x 10 picture
  // gives right 95 and bottom 36.
  EXPECT_EQ((Rect{15, 26, 95, 36}), rectOf(positioned));  // 80 x 10 image
  EXPECT_EQ(0, positioned->IsStretched());

  UIWidget* nested = box({1, 2, 4, 6}, kGrid, positioned, 3);
  // Worked: positioned's corner (15, 26) plus (1, 2) gives (16, 28); the 3 x 4 size gives (19,
  // 32).
  EXPECT_EQ((Rect{16, 28, 19, 32}), rectOf(nested));  // shifted by both ancestors
  EXPECT_EQ(1, nested->IsStretched());

  // A picture that cannot be loaded leaves a position-form widget 0 x 0.
  UIWidget* broken = at(7, 7, 999, &root, 4);
  // Worked: (5 + 7, 6 + 7) = (12, 13), with right and bottom equal to left and top.
  EXPECT_EQ((Rect{12, 13, 12, 13}), rectOf(broken));
  // A grandchild reports the same window handle as the root of its tree.
  EXPECT_EQ(root.GetWindowHandle(), nested->GetWindowHandle());

  // ContainsWidget finds descendants at any depth; nested is a grandchild of root.
  EXPECT_EQ(1, root.ContainsWidget(nested));
  // broken is positioned's sibling, not its child. A widget never contains itself, and null gives
  // 0.
  EXPECT_EQ(0, positioned->ContainsWidget(broken));
  EXPECT_EQ(0, root.ContainsWidget(&root));
  EXPECT_EQ(0, root.ContainsWidget(nullptr));

  // Deleting a child takes it off its parent's list.
  delete positioned;
  // After the deletion, neither the deleted widget nor its former child is found under root.
  EXPECT_EQ(0, root.ContainsWidget(nested) + root.ContainsWidget(positioned));
  // (16, 28) was nested's corner; with that branch gone, the hit falls to root.
  EXPECT_EQ(&root, root.HitTest(16, 28));
}

TEST(UIWidget, NotifiesOnlyWhenForwardingIsOn) {
  UiHarness ui;
  UIWidget* container = box({0, 0, 60, 40}, 0, ui.window.get(), 10);
  UIWidget* leaf = box({5, 5, 25, 25}, kOpaqueSmall, container, 11);
  // Click, focus request and enable toggles all happen before any forwarding is switched on.
  ui.click(10, 10);
  ui.window->RequestFocus();
  leaf->SetEnabled(0);
  leaf->SetEnabled(1);
  EXPECT_TRUE(ui.window->seen.empty()) << "created with forwarding off";

  // A parentless widget ignores the call and so do its children.
  UIWidget loose(Rect{0, 0, 10, 10}, ImageName(), nullptr, 20);
  UIWidget* looseChild = box({0, 0, 5, 5}, 0, &loose, 21);
  // The second argument extends the setting to children. Without a parent the whole call has no
  // effect.
  loose.SetEventForwarding(1, 1);
  EXPECT_EQ(0, loose.ForwardsEvents());
  EXPECT_EQ(0, looseChild->ForwardsEvents());

  // Turning forwarding on for the container with children included reaches the leaf.
  container->SetEventForwarding(1, 1);
  EXPECT_EQ(1, leaf->ForwardsEvents());
  ui.move(12, 12);  // disabling the leaf cleared the hover: the pointer comes back
  ui.click(10, 10);
  // The leaf's events travel through the container to the window, the leaf as source.
  EXPECT_EQ((std::vector<int>{UIE_MOUSEENTER, UIE_MOUSEMOVE, UIE_MOUSEMOVE, UIE_LBUTTONDOWN,
                              UIE_SETFOCUS, UIE_LBUTTONUP}),
            ui.window->codesFrom(11));
  // Forwarded events keep the id of the widget that raised them, not of the container they pass
  // through.
  EXPECT_TRUE(ui.window->codesFrom(10).empty()) << "the container itself saw no event";
  ui.window->seen.clear();
  // Repeated calls notify only on a change: two disables and two hides yield one ENABLED and one
  // VISIBLE event.
  leaf->SetEnabled(0);
  leaf->SetEnabled(0);
  leaf->SetVisible(0);
  leaf->SetVisible(0);
  EXPECT_EQ((std::vector<Seen>{{11, UIE_ENABLED}, {11, UIE_VISIBLE}}), ui.window->seen);
  // The last notification, for the hide, carries zero in both parameters.
  EXPECT_EQ(0, ui.window->lastEvent.lParam);
  EXPECT_EQ(0, ui.window->lastEvent.wParam);
}

TEST(UIWidget, HitTestFindsTheTopmostVisibleEnabledWidget) {
  UIWidget root(Rect{0, 0, 100, 100}, ImageName(), nullptr, 1);
  UIWidget* below = box({10, 10, 50, 50}, 0, &root, 2);
  UIWidget* above = box({30, 30, 70, 70}, 0, &root, 3);
  UIWidget* container = box({60, 0, 100, 40}, 0, &root, 4);
  UIWidget* inner = box({5, 5, 60, 30}, 0, container, 5);  // reaches past its parent

  struct Case {
    int x, y, id;
  };
  // Worked cases: (20, 20) lies only in below; (40, 40) lies in both squares, and above was
  // created later, so it wins. inner spans window x 65..120 and y 5..30, so (70, 10) hits it. (62,
  // 2) hits only its container.
  const Case visible[] = {{20, 20, 2}, {40, 40, 3}, {65, 65, 3}, {70, 10, 5},
                          {62, 2, 4},  {5, 5, 1},   {99, 99, 1}};
  for (const Case& c : visible) {
    UIWidget* hit = root.HitTest(c.x, c.y);
    ASSERT_TRUE(hit) << c.x << "," << c.y;
    EXPECT_EQ(c.id, hit->GetId()) << c.x << "," << c.y;
  }
  // Right edges are exclusive: x 100 is outside root.
  EXPECT_EQ(nullptr, root.HitTest(100, 50));
  // inner reaches window x 120, but hit testing cuts it at its parent's right edge, 100.
  EXPECT_EQ(nullptr, inner->HitTest(110, 10)) << "cut to the parent's rectangle";

  container->SetEnabled(0);
  inner->SetEnabled(1);
  // The hit falls to root, not to the enabled inner widget.
  EXPECT_EQ(&root, root.HitTest(70, 10)) << "a disabled container hides its children";
  container->SetEnabled(1);
  container->SetVisible(0);
  // Hiding the container hides inner from hit testing in the same way.
  EXPECT_EQ(&root, root.HitTest(70, 10));
  above->SetVisible(0);
  // With above hidden, the overlap at (40, 40) goes to below.
  EXPECT_EQ(below, root.HitTest(40, 40));
  root.SetEnabled(0);
  // A disabled root returns null even inside its own rectangle.
  EXPECT_EQ(nullptr, root.HitTest(20, 20));
}

TEST(UIWidget, HidingAContainerResetsTheFramesOfItsSubtree) {
  UIWidget root(Rect{0, 0, 100, 100}, ImageName(), nullptr, 1);
  UIWidget* container = at(0, 0, kStrip, &root, 2);
  UIWidget* child = at(0, 0, kStrip, container, 3);
  UIWidget* grandchild = at(0, 0, kStrip, child, 4);
  UIWidget* leaf = at(0, 20, kStrip, &root, 5);
  for (UIWidget* w : {container, child, grandchild, leaf}) {
    // Four frames across and one down; each widget shows frame column 2.
    w->SetFrameGrid(4, 1);
    w->SetFrame(2, 0);
  }
  container->SetVisible(0);
  leaf->SetVisible(0);
  for (UIWidget* w : {container, child, grandchild, leaf}) {
    int col = -1, row = -1;
    w->GetFrame(&col, &row);
    // Hiding the container resets column 0 for it, its child and its grandchild, while the
    // childless leaf keeps column 2 when hidden.
    EXPECT_EQ(w == leaf ? 2 : 0, col) << "widget " << w->GetId();
  }
  EXPECT_EQ(0, container->IsVisible());
  // Only the container's own visible flag changes; its child still reports 1.
  EXPECT_EQ(1, child->IsVisible());
}

TEST(UIWidget, SettersInvalidateOnlyOnChange) {
  UiHarness ui;
  // The widget starts on frame (0, 0), at full alpha, unmirrored, enabled, visible and stretched,
  // as the no-op steps below show.
  UIWidget* w = box({10, 10, 30, 30}, kGrid, ui.window.get(), 5);
  ui.pump();
  const Rect own = rectOf(w);
  struct Step {
    const char* what;
    std::function<void()> call;
    bool repaints;
  };
  // A step expects a repaint only when it changes state. A value of 300 clamps to the current 255,
  // a second identical mirror does nothing, and stretch 0 counts as a change even for the same
  // rectangle.
  const Step steps[] = {
      {"same frame", [&] { w->SetFrame(0, 0); }, false},
      {"new frame", [&] { w->SetFrame(1, 0); }, true},
      {"alpha 255", [&] { w->SetAlpha(255); }, false},
      {"alpha 300 stays 255", [&] { w->SetAlpha(300); }, false},
      {"alpha 100", [&] { w->SetAlpha(100); }, true},
      {"mirror none", [&] { w->SetMirror(0, 0); }, false},
      {"mirror", [&] { w->SetMirror(1, 0); }, true},
      {"mirror again", [&] { w->SetMirror(1, 0); }, false},
      {"enabled", [&] { w->SetEnabled(1); }, false},
      {"disabled", [&] { w->SetEnabled(0); }, true},
      {"visible", [&] { w->SetVisible(1); }, false},
      {"same bounds",
       [&] {
         Rect r{10, 10, 30, 30};
         w->SetBounds(nullptr, &r, 1);
       },
       false},
      {"bounds stretch 0",
       [&] {
         Rect r{10, 10, 30, 30};
         w->SetBounds(nullptr, &r, 0);
       },
       true},
  };
  for (const Step& s : steps) {
    s.call();
    // Each change invalidates exactly the widget's rectangle. Pumping afterwards empties the
    // update area before the next step.
    EXPECT_EQ(s.repaints ? own : Rect{}, ui.native().updateRect()) << s.what;
    ui.pump();
  }
  uint32_t alpha = 0;
  // Out-of-range alpha is clamped to 255.
  w->SetAlpha(300);
  w->GetAlpha(&alpha);
  EXPECT_EQ(255u, alpha);
}

TEST(UIWidget, MirrorFlipsEachFrameAndTogglesBack) {
  // Built through the inherited constructor, so the picture is reachable through pixel.
  PictureWidget w(0, 0, kGrid, nullptr, 1, 0, "IMAGE", &testPack());
  w.SetFrameGrid(2, 2);  // frames of 3 x 2; red = 10x + y inside a frame
  const uint32_t original = w.pixel(0, 0);
  auto red = [&](int x, int y) { return (w.pixel(x, y) >> 16) & 0xFF; };
  // A second identical call changes nothing, so the picture is flipped once, not flipped back.
  w.SetMirror(1, 0);
  w.SetMirror(1, 0);
  // Worked: frame (0, 0) local x 0 now shows local x 2, so red = 10 * 2 + 0 = 20.
  EXPECT_EQ(20u, red(0, 0));  // frame (0, 0): x 0 <-> 2
  EXPECT_EQ(0u, red(2, 0));
  // Worked: (3, 3) is local (0, 1) of frame (1, 1). It takes local x 2, so red = 21.
  EXPECT_EQ(21u, red(3, 3));  // frame (1, 1): x 3 <-> 5, rows untouched
  // The mask removes red and keeps alpha, green and blue. Green holds the frame column, 1 at x 5,
  // and mirroring within a frame leaves it there.
  EXPECT_EQ(0xFF000100u, w.pixel(5, 0) & 0xFF00FFFFu) << "green (frame column) stays";
  w.SetMirror(1, 1);
  // Worked: local (0, 0) now takes local (2, 1), so red = 21.
  EXPECT_EQ(21u, red(0, 0));  // frame rows flipped inside themselves: y 0 <-> 1
  EXPECT_EQ(20u, red(0, 1));
  EXPECT_EQ(21u, red(3, 2));
  EXPECT_EQ(20u, red(3, 3));
  // Turning mirroring off restores every pixel exactly, not just the ones tested above.
  w.SetMirror(0, 0);
  EXPECT_EQ(original, w.pixel(0, 0));
  for (int y = 0; y < 4; ++y) {
    // Red equals 10 * (x % 3) + y % 2 across the whole 6 x 4 picture again.
    for (int x = 0; x < 6; ++x) EXPECT_EQ(10u * (x % 3) + y % 2, red(x, y)) << x << "," << y;
  }
  int h = -1, v = -1;
  w.GetMirror(&h, &v);
  EXPECT_EQ(0, h + v);
}

TEST(UIWidget, SetBoundsAndSetParentCarryChildren) {
  UIWidget root(Rect{0, 0, 200, 200}, ImageName(), nullptr, 1);
  UIWidget* panel = box({10, 10, 60, 60}, 0, &root, 2);
  UIWidget* child = box({5, 5, 15, 15}, 0, panel, 3);
  UIWidget* other = box({100, 100, 150, 150}, 0, &root, 4);

  Rect old;
  const Rect moved{20, 30, 90, 90};
  // The new bounds are relative to the parent, and old receives the previous ones in the same
  // terms.
  panel->SetBounds(&old, &moved, 1);
  EXPECT_EQ((Rect{10, 10, 60, 60}), old);
  EXPECT_EQ((Rect{20, 30, 90, 90}), rectOf(panel));
  // The child keeps its (5, 5) offset from panel's new corner (20, 30): (25, 35) to (35, 45).
  EXPECT_EQ((Rect{25, 35, 35, 45}), rectOf(child));
  // Null new bounds only reports the current rectangle.
  child->SetBounds(&old, nullptr, 1);
  EXPECT_EQ((Rect{5, 5, 15, 15}), old) << "reported relative to the parent";

  // SetParent returns the previous parent.
  EXPECT_EQ(panel, child->SetParent(other));
  // other's corner (100, 100) plus the kept (5, 5) offset.
  EXPECT_EQ((Rect{105, 105, 115, 115}), rectOf(child)) << "same offset at the new parent";
  EXPECT_EQ(1, other->ContainsWidget(child));
  EXPECT_EQ(0, panel->ContainsWidget(child));
  EXPECT_EQ(other, child->SetParent(nullptr));
  // Here other stays under root, and root is what the call returns.
  EXPECT_EQ(&root, other->SetParent(child)) << "a widget never goes below its own child";
  EXPECT_EQ(1, root.ContainsWidget(other));
  EXPECT_EQ(0, child->ContainsWidget(other));
}

TEST(UIWidget, PaintTreeClipsToParentsAndCutsUnstretchedFrames) {
  UIWidget root(Rect{0, 0, 64, 32}, ImageName(), nullptr, 1);
  UIWidget* panel = box({0, 0, 30, 20}, 0, &root, 2);
  // 8 x 8 black, reaching past the panel's right edge.
  at(26, 2, kOpaqueSmall, panel, 3);
  // Progress bar: stretch 0, 10 pixels of a 40-pixel frame.
  UIWidget* bar = at(0, 24, kBar, &root, 4);
  Rect part{0, 24, 10, 30};
  // Stretch 0 shows the frame unscaled, cut to the first 10 columns.
  bar->SetBounds(nullptr, &part, 0);
  // Stretched: the 40 x 6 bar squeezed into 20 x 3.
  box({40, 24, 60, 27}, kBar, &root, 5);

  Canvas canvas(64, 32);
  root.PaintTree(canvas.cr, nullptr);
  EXPECT_EQ(0xFF000000u, canvas.pixel(29, 5));
  EXPECT_EQ(0u, canvas.pixel(30, 5)) << "cut at the panel's edge";
  EXPECT_EQ(0xFFFFFF00u, canvas.pixel(9, 24)) << "frame shown 1:1 from its left";
  EXPECT_EQ(0u, canvas.pixel(10, 24));
  EXPECT_EQ(0xFFFFFF00u, canvas.pixel(49, 25));  // scaled: the yellow half spans 40..49
  EXPECT_EQ(0xFF00FFFFu, canvas.pixel(50, 25));
  // y 27 is the widget's exclusive bottom, so nothing is painted there.
  EXPECT_EQ(0u, canvas.pixel(50, 27));

  Canvas clipped(64, 32);
  const Rect clip{0, 0, 28, 32};
  // A clip rectangle further limits painting: the square now stops at x 28.
  root.PaintTree(clipped.cr, &clip);
  EXPECT_EQ(0xFF000000u, clipped.pixel(27, 5));
  EXPECT_EQ(0u, clipped.pixel(28, 5));

  panel->SetVisible(0);
  Canvas hidden(64, 32);
  root.PaintTree(hidden.cr, nullptr);
  // Hiding the panel also removes its child from painting.
  EXPECT_EQ(0u, hidden.pixel(27, 5)) << "nothing of a hidden subtree";
}

TEST(UIWidget, DrawBlendsWithConstantOpacityOrCopies) {
  Canvas canvas(8, 8);
  cairo_set_source_rgba(canvas.cr, 1, 1, 1, 1);
  cairo_paint(canvas.cr);
  UIWidget w(0, 0, kOpaqueSmall, nullptr, 1, 0, "IMAGE", &testPack());
  // Opaque black at full opacity replaces the white.
  w.Draw(canvas.cr);
  EXPECT_EQ(0xFF000000u, canvas.pixel(3, 3));

  Canvas over(8, 8);
  // 51 / 255 is 20 %; on a transparent canvas that leaves black with alpha 0x33.
  w.SetAlpha(51);  // 20 %
  w.Draw(over.cr);
  EXPECT_EQ(0x33000000u, over.pixel(3, 3));

  // A picture with transparent pixels blends even at full opacity: its corners keep what
  // lay below.
  Canvas under(120, 80);
  cairo_set_source_rgba(under.cr, 0, 0, 1, 1);
  cairo_paint(under.cr);
  UIWidget bg(0, 0, test::kBackground, nullptr, 1, 0, "IMAGE", &testPack());
  bg.Draw(under.cr);
  // The picture's transparent corner leaves the blue fill showing.
  EXPECT_EQ(0xFF0000FFu, under.pixel(0, 0));
  EXPECT_EQ(test::kGrey, under.pixel(2, 2));
}

TEST(UIWidget, UserDataIsCopied) {
  UIWidget w(Rect{}, ImageName(), nullptr, 1);
  EXPECT_EQ(nullptr, w.GetUserData());
  char text[] = "abc";
  // Size -1 copies the string with its terminator, so changing the source afterwards does not
  // affect the stored copy.
  w.SetUserData(text, -1);
  text[0] = 'x';
  EXPECT_STREQ("abc", static_cast<const char*>(w.GetUserData()));
  const uint8_t bytes[] = {1, 0, 2};
  // An explicit length copies all three bytes, including the embedded zero.
  w.SetUserData(bytes, 3);
  EXPECT_EQ(0, memcmp(bytes, w.GetUserData(), 3));
  // Null data clears the stored copy whatever size is given.
  w.SetUserData(nullptr, 5);
  EXPECT_EQ(nullptr, w.GetUserData());
}

}  // namespace
}  // namespace zid
