// Preloaded into the downloader by bench/first-paint.sh. It notes the wall-clock time at
// which the first image of the program reached the X server's connection (xcb_put_image,
// then a flush), the moment the window's first pixels leave the program, and writes it as
// "<seconds>.<microseconds>" to the file named by ZID_FIRST_PAINT_LOG. Nothing else changes.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

using PutImage = xcb_void_cookie_t (*)(xcb_connection_t*, uint8_t, xcb_drawable_t,
                                       xcb_gcontext_t, uint16_t, uint16_t, int16_t, int16_t,
                                       uint8_t, uint8_t, uint32_t, const uint8_t*);
std::atomic<bool> noted{false};

void note() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const char* path = std::getenv("ZID_FIRST_PAINT_LOG");
  if (!path) return;
  char line[64];
  const int length = std::snprintf(line, sizeof line, "%lld.%06ld\n",
                                   static_cast<long long>(now.tv_sec), now.tv_nsec / 1000);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line, static_cast<size_t>(length)) != length) std::perror("first-paint shim");
  close(fd);
}

}  // namespace

extern "C" xcb_void_cookie_t xcb_put_image(xcb_connection_t* c, uint8_t format,
                                           xcb_drawable_t drawable, xcb_gcontext_t gc,
                                           uint16_t width, uint16_t height, int16_t x, int16_t y,
                                           uint8_t leftPad, uint8_t depth, uint32_t length,
                                           const uint8_t* data) {
  static const PutImage real = reinterpret_cast<PutImage>(dlsym(RTLD_NEXT, "xcb_put_image"));
  const xcb_void_cookie_t cookie =
      real(c, format, drawable, gc, width, height, x, y, leftPad, depth, length, data);
  if (!noted.exchange(true)) {
    xcb_flush(c);
    note();
  }
  return cookie;
}
