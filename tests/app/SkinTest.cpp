// The default skin drawn at build time and packed into the downloader: every picture of the
// designs' table, at the size the table gives, and the windows' rounded corners see-through.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/design/DesignPictures.h"
#include "platform/resources/ResourcePack.h"
#include "ui/ImageSurface.h"

namespace zid {
namespace {

// A window background: transparent corners, opaque middle.
bool isWindow(int id) { return id == design::kManualBackground || id == design::kAutoBackground; }

int alphaAt(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* row =
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  return static_cast<int>(reinterpret_cast<const uint32_t*>(row)[x] >> 24);
}

TEST(Skin, PackedDownloaderCarriesEveryPictureAtItsSize) {
  ResourcePack pack;
  std::string error;
  ASSERT_TRUE(pack.open(std::string(ZID_BUILD_DIR) + "/zid-downloader", &error)) << error;
  std::string displayName;
  EXPECT_TRUE(pack.config(153, &displayName)) << "the texts of res/ stay in the pack";

  for (const design::PictureUse& p : design::kPictures) {
    SCOPED_TRACE("picture " + std::to_string(p.id));
    std::string png;
    ASSERT_TRUE(pack.image(p.id, &png));
    int width = 0, height = 0, hasAlpha = 0;
    SurfacePtr surface = DecodeImageSurface(png, &width, &height, &hasAlpha, 0);
    ASSERT_TRUE(surface);
    EXPECT_EQ(p.width(), width);
    EXPECT_EQ(p.height(), height);
    EXPECT_EQ(1, hasAlpha);
    if (!isWindow(p.id) || width != p.width() || height != p.height()) continue;
    for (int x : {0, width - 1}) {
      for (int y : {0, height - 1}) EXPECT_EQ(0, alphaAt(surface.get(), x, y)) << x << "," << y;
    }
    EXPECT_EQ(255, alphaAt(surface.get(), width / 2, height / 2));
  }
}

}  // namespace
}  // namespace zid
