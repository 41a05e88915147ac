// Shows how this program draws a message box's text with the fonts it finds: fonts set up as
// the downloader does (TextLayout::PrepareFonts first, then the first text), then one line
// per fact on standard output:
//   families <family of each run of TEXT, in order, comma-separated>
//   unknown <characters of the box that no font could draw>
// and the box drawn offscreen into PNG. With --show the box then appears on the display and
// the program ends when it is answered.
//   zid-font-probe CAPTION TEXT PNG [--show]
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/msgbox/MessageBox.h"
#include "platform/msgbox/MessageBoxView.h"
#include "ui/TextLayout.h"

namespace {

// The families Pango picked for the runs of |text|, as the labels lay it out.
std::string runFamilies(const std::string& text) {
  zid::TextLayout layout;
  layout.setText(text);
  std::string families;
  PangoLayoutIter* iter = pango_layout_get_iter(layout.layout());
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    if (!run) continue;
    PangoFontDescription* font = pango_font_describe(run->item->analysis.font);
    if (!families.empty()) families += ',';
    families += pango_font_description_get_family(font);
    pango_font_description_free(font);
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
  return families;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (argc == 5 && std::strcmp(argv[4], "--show") != 0) || argc > 5) {
    std::fprintf(stderr, "usage: zid-font-probe CAPTION TEXT PNG [--show]\n");
    return 2;
  }
  zid::TextLayout::PrepareFonts();
  std::printf("families %s\n", runFamilies(argv[2]).c_str());
  zid::MessageBoxView view(argv[1], argv[2]);
  std::printf("unknown %d\n", view.unknownGlyphs());
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, view.width(), view.height());
  cairo_t* cr = cairo_create(surface);
  view.paint(cr, zid::MessageBoxView::ButtonState::kNormal);
  cairo_destroy(cr);
  const bool written = cairo_surface_write_to_png(surface, argv[3]) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  std::fflush(stdout);
  if (!written) return 1;
  if (argc == 5) zid::showMessageBox(nullptr, nullptr, argv[1], argv[2]);
  return 0;
}
