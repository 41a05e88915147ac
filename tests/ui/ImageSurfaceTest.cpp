/*
 * Checks that PNG bytes decode to a cairo ARGB32 surface whose pixels are premultiplied and stored
 * B, G, R, A in memory, with the reported size and alpha flag, and that a colour key clears
 * matching pixels. Each test builds an exact PNG with encodePng or solidPng, decodes it through
 * decode or LoadImageSurface, and reads raw pixel bytes back with bytesAt to compare with bgra.
 * The last two tests cover lookup by type and numeric id in a ResourcePack and by file path when
 * no type is given, including failures that must leave every output untouched.
 */
#include <gtest/gtest.h>

#include "platform/resources/ResourcePack.h"
#include "tests/support/TempDir.h"
#include "tests/ui/TestPng.h"
#include "ui/ImageSurface.h"

namespace zid {
namespace {

using test::encodePng;
using test::Rgba;
using test::solidPng;

// Width and height start at -1 so a decoder that never writes them fails the size checks instead
// of matching by chance.
struct Loaded {
  SurfacePtr surface;
  int width = -1, height = -1, hasAlpha = 0;
};

Loaded decode(const std::string& png, uint32_t colorKey = 0) {
  Loaded out;
  out.surface = DecodeImageSurface(png, &out.width, &out.height, &out.hasAlpha, colorKey);
  return out;
}

// The four bytes of a pixel in memory order.
std::string bytesAt(cairo_surface_t* surface, int x, int y) {
  // The offset is row times stride plus four bytes per pixel; the stride can be wider than width *
  // 4, so rows are not indexed by width alone.
  const unsigned char* p =
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4;
  return std::string(reinterpret_cast<const char*>(p), 4);
}

std::string bgra(int b, int g, int r, int a) {
  return {static_cast<char>(b), static_cast<char>(g), static_cast<char>(r), static_cast<char>(a)};
}

TEST(LoadImageSurface, ConvertsEachPixelToPremultipliedBgra) {
  struct Case {
    Rgba in;
    std::string out;
  };
  // Expected values are each channel times alpha over 255, truncated: (10, 20, 30, 128) gives blue
  // 30*128/255 = 15.06, stored as 15, green 10 and red 5; alpha 0 zeroes every channel and alpha 1
  // turns 255 into 1.
  const Case cases[] = {
      {{10, 20, 30, 128}, bgra(15, 10, 5, 128)},    {{10, 20, 30, 255}, bgra(30, 20, 10, 255)},
      {{200, 100, 50, 0}, bgra(0, 0, 0, 0)},        {{255, 255, 255, 1}, bgra(1, 1, 1, 1)},
      {{255, 254, 3, 254}, bgra(2, 253, 254, 254)},  // truncates: 254*254/255 = 253.0…
  };
  for (const Case& c : cases) {
    Loaded img = decode(solidPng(1, 1, c.in));
    ASSERT_TRUE(img.surface);
    EXPECT_EQ(c.out, bytesAt(img.surface.get(), 0, 0))
        << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b) << "," << int(c.in.a);
    // The flag is 1 for any alpha below 255, even 254, and 0 only for a fully opaque pixel.
    EXPECT_EQ(c.in.a < 255 ? 1 : 0, img.hasAlpha);
  }
}

TEST(LoadImageSurface, KeepsSizeAndPixelPositions) {
  std::vector<Rgba> pixels;
  for (int y = 0; y < 3; ++y) {
    // Red grows by 40 per column and green by 60 per row, so (4, 2) must read red 160 and green
    // 120; a transposed or flipped copy would put other values there.
    for (int x = 0; x < 5; ++x) pixels.push_back({uint8_t(x * 40), uint8_t(y * 60), 7, 255});
  }
  Loaded img = decode(encodePng(5, 3, pixels));
  ASSERT_TRUE(img.surface);
  EXPECT_EQ(5, img.width);
  EXPECT_EQ(3, img.height);
  EXPECT_EQ(0, img.hasAlpha);  // fully opaque: drawn with a plain copy
  EXPECT_EQ(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_format(img.surface.get()));
  EXPECT_EQ(bgra(7, 120, 160, 255), bytesAt(img.surface.get(), 4, 2));
  EXPECT_EQ(bgra(7, 60, 40, 255), bytesAt(img.surface.get(), 1, 1));
}

TEST(LoadImageSurface, ColourKeyMatchesTheConvertedPixel) {
  const std::vector<Rgba> pixels = {
      {0x10, 0x20, 0x30, 255}, {0x10, 0x20, 0x31, 255}, {10, 20, 30, 128}};
  const std::string png = encodePng(3, 1, pixels);

  // The key reads as 0xAARRGGBB: 0xFF102030 is opaque red 0x10, green 0x20, blue 0x30, so only the
  // first pixel matches; the second differs by one in blue and stays.
  Loaded keyed = decode(png, 0xFF102030);
  ASSERT_TRUE(keyed.surface);
  EXPECT_EQ(bgra(0, 0, 0, 0), bytesAt(keyed.surface.get(), 0, 0));
  EXPECT_EQ(bgra(0x31, 0x20, 0x10, 255), bytesAt(keyed.surface.get(), 1, 0));
  // The third pixel's alpha of 128 would set this flag to 1 even without the keyed pixel.
  EXPECT_EQ(1, keyed.hasAlpha);

  // The key is compared after premultiplication: (10, 20, 30, 128) is 0x80050A0F by then.
  Loaded premultipliedKey = decode(png, 0x80050A0F);
  EXPECT_EQ(bgra(0, 0, 0, 0), bytesAt(premultipliedKey.surface.get(), 2, 0));
  EXPECT_EQ(bgra(0x30, 0x20, 0x10, 255), bytesAt(premultipliedKey.surface.get(), 0, 0));

  // No pixel matches the key and all are opaque, so the alpha flag stays 0.
  Loaded opaqueKeyMiss = decode(solidPng(2, 2, {1, 2, 3, 255}), 0xFF102030);
  EXPECT_EQ(0, opaqueKeyMiss.hasAlpha);
}

TEST(LoadImageSurface, FindsResourcesByTypeAndId) {
  // Id 106 holds bytes that are not a PNG, so it is found but fails to decode.
  const ResourcePack pack({{"IMAGE/105.png", solidPng(4, 2, {1, 2, 3, 255})},
                           {"PICS/7", solidPng(1, 3, {1, 2, 3, 0})},
                           {"IMAGE/106.png", "not a picture"}});
  int w = -1, h = -1, alpha = 0;
  SurfacePtr s = LoadImageSurface(105, &w, &h, &alpha, 0, "IMAGE", &pack);
  ASSERT_TRUE(s);
  EXPECT_EQ(4, w);
  EXPECT_EQ(2, h);
  EXPECT_EQ(0, alpha);
  s = LoadImageSurface(7, &w, &h, &alpha, 0, "PICS", &pack);
  ASSERT_TRUE(s);
  EXPECT_EQ(1, w);
  EXPECT_EQ(3, h);
  EXPECT_EQ(1, alpha);

  // Every failure returns nothing and leaves the outputs as they were.
  struct Failure {
    const char* what;
    ImageName name;
    const char* type;
  };
  const Failure failures[] = {
      {"no name", ImageName(), "IMAGE"},
      {"string name with a type", ImageName("105"), "IMAGE"},
      {"missing id", ImageName(104), "IMAGE"},
      {"id beyond 16 bits", ImageName(0x10000 + 105), "IMAGE"},
      {"undecodable bytes", ImageName(106), "IMAGE"},
      {"wrong type", ImageName(105), "PICS"},
  };
  for (const Failure& f : failures) {
    // Resetting to 42 before every case shows that each failure writes none of the three outputs.
    w = h = alpha = 42;
    EXPECT_FALSE(LoadImageSurface(f.name, &w, &h, &alpha, 0, f.type, &pack)) << f.what;
    EXPECT_EQ(42, w) << f.what;
    EXPECT_EQ(42, h) << f.what;
    EXPECT_EQ(42, alpha) << f.what;
  }
}

TEST(LoadImageSurface, ReadsFilesWithoutAType) {
  test::TempDir dir;
  test::writeFile(dir / "ok.png", solidPng(3, 3, {9, 9, 9, 200}));
  test::writeFile(dir / "bad.png", "\x89PNG but cut short");
  int w = 0, h = 0, alpha = 0;
  // With a null type and pack the name is read as a file path. (9, 9, 9, 200) premultiplies to
  // 9*200/255 = 7.06, stored as 7.
  SurfacePtr s = LoadImageSurface(dir / "ok.png", &w, &h, &alpha, 0, nullptr, nullptr);
  ASSERT_TRUE(s);
  EXPECT_EQ(3, w);
  EXPECT_EQ(1, alpha);
  EXPECT_EQ(bgra(7, 7, 7, 200), bytesAt(s.get(), 2, 2));

  alpha = 0;
  // A truncated PNG, a missing file, a directory and a bare id without a type all fail; alpha is
  // checked afterwards to show none of them wrote it.
  EXPECT_FALSE(LoadImageSurface(dir / "bad.png", &w, &h, &alpha, 0, nullptr, nullptr));
  EXPECT_FALSE(LoadImageSurface(dir / "missing.png", &w, &h, &alpha, 0, nullptr, nullptr));
  EXPECT_FALSE(LoadImageSurface(dir.path(), &w, &h, &alpha, 0, nullptr, nullptr));
  EXPECT_FALSE(LoadImageSurface(105, &w, &h, &alpha, 0, nullptr, nullptr));
  EXPECT_EQ(0, alpha);
}

}  // namespace
}  // namespace zid
