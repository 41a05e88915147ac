#pragma once

// What the window tests of the downloader see of a test's own X server: where a window is,
// the pixels on the screen, the close request a window manager would send, and the pictures
// the window is expected to show, read from the pack of the built program.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/resources/ResourcePack.h"
#include "platform/window/Rect.h"
#include "tests/support/XvfbServer.h"
#include "ui/ImageSurface.h"

namespace zid {
namespace test {

// A top-level window as the X server has it.
struct WindowPlace {
  xcb_window_t id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// A rectangle of the screen, 0xRRGGBB per pixel, at screen coordinates.
struct ScreenArea {
  Rect area;
  std::vector<uint32_t> pixels;
  bool ok() const { return !pixels.empty(); }
  bool holds(int x, int y) const { return area.contains(x, y); }
  uint32_t at(int x, int y) const {
    return pixels[static_cast<size_t>(y - area.top) * area.width() + (x - area.left)];
  }
};

// One connection to a display, for looking and for sending what no tool sends.
class X11Probe {
 public:
  explicit X11Probe(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~X11Probe() { xcb_disconnect(c_); }
  X11Probe(const X11Probe&) = delete;
  X11Probe& operator=(const X11Probe&) = delete;

  bool ok() const { return xcb_connection_has_error(c_) == 0; }
  xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }

  // The viewable window below |root| whose _NET_WM_NAME is |title|, a child of the root or,
  // under a window manager, of its frame (|depth| levels down at most); its place in root
  // coordinates. False when there is none.
  static bool findWindow(xcb_connection_t* c, xcb_window_t root, const std::string& title,
                         WindowPlace* place, int depth = 3) {
    return findBelow(c, root, root, title, place, depth);
  }

  // Whether the keyboard's focus is on |window|: a key sent before the window took it goes to
  // whichever window had it.
  static bool hasFocus(xcb_connection_t* c, xcb_window_t window) {
    xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool yes = f && f->focus == window;
    std::free(f);
    return yes;
  }

  // Whether |window| is mapped and all its ancestors are (shown on the screen).
  bool viewable(xcb_window_t window) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
    const bool yes = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return yes;
  }

  // The 32-bit items of property |name| of |window| (any type); empty when it has none.
  std::vector<uint32_t> property32(xcb_window_t window, const std::string& name) {
    std::vector<uint32_t> items;
    xcb_get_property_reply_t* p =
        xcb_get_property_reply(c_,
                               xcb_get_property(c_, 0, window, XvfbServer::atom(c_, name),
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                               nullptr);
    if (p && p->format == 32) {
      const uint32_t* v = static_cast<const uint32_t*>(xcb_get_property_value(p));
      items.assign(v, v + xcb_get_property_value_length(p) / 4);
    }
    std::free(p);
    return items;
  }
  xcb_atom_t atom(const std::string& name) { return XvfbServer::atom(c_, name); }

  // Sets the work area (_NET_WORKAREA of desktop 0) a window manager would publish.
  void setWorkArea(const Rect& r) {
    const uint32_t values[4] = {static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.top),
                                static_cast<uint32_t>(r.width()),
                                static_cast<uint32_t>(r.height())};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root(), XvfbServer::atom(c_, "_NET_WORKAREA"),
                        XCB_ATOM_CARDINAL, 32, 4, values);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

  // The screen's pixels in |area| (screen coordinates); empty when the server refused.
  ScreenArea grab(const Rect& area) {
    ScreenArea shot;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root(), static_cast<int16_t>(area.left),
                      static_cast<int16_t>(area.top), static_cast<uint16_t>(area.width()),
                      static_cast<uint16_t>(area.height()), ~0u),
        nullptr);
    const size_t count = static_cast<size_t>(area.width()) * area.height();
    // Xvfb's 24-bit screens keep 32 bits per pixel, least significant byte first.
    if (image && static_cast<size_t>(xcb_get_image_data_length(image)) == count * 4) {
      shot.area = area;
      shot.pixels.resize(count);
      std::memcpy(shot.pixels.data(), xcb_get_image_data(image), count * 4);
      for (uint32_t& p : shot.pixels) p &= 0xFFFFFF;
    }
    std::free(image);
    return shot;
  }

  // The close request of a window manager (WM_PROTOCOLS / WM_DELETE_WINDOW), sent to the
  // client that made |window|.
  bool sendDeleteWindow(xcb_window_t window) {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = XvfbServer::atom(c_, "WM_PROTOCOLS");
    event.data.data32[0] = XvfbServer::atom(c_, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_void_cookie_t sent = xcb_send_event_checked(c_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                    reinterpret_cast<const char*>(&event));
    xcb_generic_error_t* error = xcb_request_check(c_, sent);
    std::free(error);
    return error == nullptr;
  }

 private:
  static bool findBelow(xcb_connection_t* c, xcb_window_t root, xcb_window_t parent,
                        const std::string& title, WindowPlace* place, int depth) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
    if (!tree) return false;
    const xcb_atom_t name = XvfbServer::atom(c, "_NET_WM_NAME"),
                     utf8 = XvfbServer::atom(c, "UTF8_STRING");
    const xcb_window_t* children = xcb_query_tree_children(tree);
    bool found = false;
    for (int i = 0; !found && i < xcb_query_tree_children_length(tree); ++i) {
      xcb_get_property_reply_t* p = xcb_get_property_reply(
          c, xcb_get_property(c, 0, children[i], name, utf8, 0, 1024), nullptr);
      const bool named = p && std::string(static_cast<const char*>(xcb_get_property_value(p)),
                                          xcb_get_property_value_length(p)) == title;
      std::free(p);
      if (!named) continue;
      xcb_get_window_attributes_reply_t* a =
          xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
      xcb_get_geometry_reply_t* g =
          xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
      if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE) {
        xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, children[i], root, 0, 0), nullptr);
        *place = {children[i], t ? t->dst_x : g->x, t ? t->dst_y : g->y, g->width, g->height};
        std::free(t);
        found = true;
      }
      std::free(a);
      std::free(g);
    }
    for (int i = 0; !found && depth > 1 && i < xcb_query_tree_children_length(tree); ++i) {
      found = findBelow(c, root, children[i], title, place, depth - 1);
    }
    std::free(tree);
    return found;
  }

  xcb_connection_t* c_;
};

// A picture of the pack, premultiplied 0xAARRGGBB.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
  uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

// The pictures a built program carries, decoded as the toolkit decodes them.
class Skin {
 public:
  bool open(const std::string& program, std::string* error) { return pack_.open(program, error); }
  // Null when the pack has no such picture.
  const Picture* picture(int id) {
    auto known = pictures_.find(id);
    if (known != pictures_.end()) return &known->second;
    std::string png;
    int width = 0, height = 0, hasAlpha = 0;
    if (!pack_.image(id, &png)) return nullptr;
    SurfacePtr surface = DecodeImageSurface(png, &width, &height, &hasAlpha, 0);
    if (!surface) return nullptr;
    Picture& p = pictures_[id];
    p.width = width;
    p.height = height;
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(data + y * stride);
      p.argb.insert(p.argb.end(), row, row + width);
    }
    return &p;
  }
  const ResourcePack& pack() const { return pack_; }

 private:
  ResourcePack pack_;
  std::map<int, Picture> pictures_;
};

// A picture placed in a window: frame |frame| of a strip of |frames| equal frames side by
// side, at (x, y) of the client area, |width| columns of it (-1: all).
struct Placed {
  int image;
  int x, y;
  int frames = 1;
  int frame = 0;
  int width = -1;
};

// What a window should show: pictures bottom to top, the first one the window's background,
// and rectangles whose content the pictures do not tell (text, a bar of unknown length); only
// inside |within| when it is not empty. Client coordinates.
struct Scene {
  std::vector<Placed> layers;
  std::vector<Rect> unknown;
  Rect within;
};

struct SceneMatch {
  int known = 0;        // pixels the scene tells
  int differing = 0;    // of those, pixels the screen shows otherwise
  std::string first;    // where the first difference is, and what it is
  std::string missing;  // a picture the pack lacks
  bool matches() const { return missing.empty() && known > 0 && differing == 0; }
};

// Compares the window at (left, top) of |screen| with |scene|. A pixel is known when no
// unknown rectangle covers it and the pictures over it are, from the top, fully transparent
// ones down to a fully opaque one: partly transparent pixels blend, and without a compositor
// the window is cut to its opaque part.
inline SceneMatch compareScene(const ScreenArea& screen, int left, int top, Skin& skin,
                               const Scene& scene) {
  SceneMatch m;
  std::vector<const Picture*> pictures;
  for (const Placed& p : scene.layers) {
    pictures.push_back(skin.picture(p.image));
    if (!pictures.back()) m.missing = "no picture " + std::to_string(p.image);
  }
  if (!m.missing.empty() || !screen.ok()) return m;
  const Picture& base = *pictures.front();
  for (int y = 0; y < base.height; ++y) {
    for (int x = 0; x < base.width; ++x) {
      bool hidden = !scene.within.empty() && !scene.within.contains(x, y);
      for (const Rect& r : scene.unknown) hidden = hidden || r.contains(x, y);
      if (hidden || !screen.holds(left + x, top + y)) continue;
      // -1: nothing opaque yet; -2: a blend.
      int want = -1;
      for (size_t i = scene.layers.size(); want == -1 && i-- > 0;) {
        const Placed& p = scene.layers[i];
        const Picture& picture = *pictures[i];
        const int frameWidth = picture.width / p.frames;
        const int shown = p.width < 0 ? frameWidth : std::min(p.width, frameWidth);
        if (x < p.x || y < p.y || x >= p.x + shown || y >= p.y + picture.height) continue;
        const uint32_t pixel = picture.at(p.frame * frameWidth + x - p.x, y - p.y);
        if ((pixel >> 24) == 0) continue;
        want = (pixel >> 24) == 0xFF ? static_cast<int>(pixel & 0xFFFFFF) : -2;
      }
      if (want < 0) continue;
      ++m.known;
      const uint32_t got = screen.at(left + x, top + y);
      if (got == static_cast<uint32_t>(want)) continue;
      if (m.differing++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "at %d,%d the screen shows %06x instead of %06x", x, y,
                      got, static_cast<uint32_t>(want));
        m.first = text;
      }
    }
  }
  return m;
}

}  // namespace test
}  // namespace zid
