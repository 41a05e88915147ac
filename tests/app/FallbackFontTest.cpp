// The fallback font the programs carry: cut at build time from the fixed texts of the
// sources, packed, and drawing a message box's Chinese where no installed font can, without
// taking the place of an installed font that can.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/resources/ResourcePack.h"
#include "tests/app/FontProbeRun.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

using test::kBareFontProbe;
using test::kFontProbe;
using test::runFontProbe;

const std::string kCaption = "\xE9\x94\x99\xE8\xAF\xAF";  // 错误

// Texts the downloader shows, written out here rather than read from its sources: a text the
// font's maker missed draws as boxes below.
const std::vector<std::string> kFixedTexts = {
    "获取下载地址失败!", "获取下载地址失败[-101]",
    "下载失败[-3]",      "下载资源包失败[-7]",
    "下载安装包失败",    "解压失败[12]",
    "创建安装目录失败",  "安装目录路径过长，请选择较短的目录",
    "请选择安装目录",    "没有找到 JSON 起始符",
    "下载地址错误2",     "潮汐收获 下载",
};

TEST(FallbackFontMaker, CollectsTheTextOfEveryKindOfLiteralAndNoComment) {
  struct Case {
    const char* source;
    const char* collected;  // characters beyond printable ASCII it must add
    const char* ignored;    // characters it must not add
  };
  const Case cases[] = {
      {"const char a[] = \"\\xE4\\xB8\\x8B\";", "下", ""},            // hexadecimal escapes
      {"f(\"\\xE8\\xBD\" /* joined */ \"\\xBD\");", "载", "joined"},  // a character split
      {"std::u16string s = u\"\\u65B0\";", "新", ""},                 // a wide literal
      {"auto r = R\"x(失\")x\";", "失", ""},                          // a raw string
      {"f(\"败\"); // 注释\n/* 块 */ g('\"', \"资\");", "败资", "注释块"},
      {"f(\"\\344\\270\\255\");", "中", ""},  // octal escapes
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    ASSERT_EQ(0, mkdir((dir / "src").c_str(), 0755));
    test::writeFile(dir / "src/a.cpp", c.source);
    test::writeFile(dir / "src/notes.txt", "\"\xE8\xAF\xB4\"");  // 说: not a source file
    test::RunResult r =
        test::runProgram({ZID_FONT_PYTHON, ZID_SOURCE_DIR "/tools/make_fallback_font.py", "--list",
                          "--sources", dir / "src"});
    ASSERT_EQ(0, r.exitStatus) << c.source << "\n" << r.err;
    std::string expected;
    for (int ch = 0x20; ch < 0x7F; ++ch) expected += static_cast<char>(ch);
    expected += "\xE2\x80\xA6";  // the ellipsis of a shortened line
    expected += c.collected;
    expected += "\n";
    EXPECT_EQ(r.out, expected) << c.source;
    EXPECT_EQ(r.out.find("\xE8\xAF\xB4"), std::string::npos);
  }
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

class FallbackFont : public ::testing::Test {
 protected:
  std::string png(const std::string& name) const { return dir_ / (name + ".png"); }

  test::TempDir dir_;
  // A Western desktop: a Latin font and no Chinese one.
  const std::string latin_ = test::writeFontConfig(dir_, "latin", {test::kLatinFonts});
  // A desktop with a Chinese font installed (the one the fallback is cut from).
  const std::string chinese_ = test::writeFontConfig(
      dir_, "chinese", {test::kLatinFonts, folderOf(ZID_FALLBACK_FONT_SOURCE)});
};

TEST_F(FallbackFont, TheDownloaderCarriesItUnderAFamilyOfItsOwn) {
  ResourcePack pack;
  ASSERT_TRUE(pack.open(ZID_BUILD_DIR "/zid-downloader"));
  std::string font;
  ASSERT_TRUE(pack.find(ResourcePack::kFallbackFontName, &font));
  // A subset: a small part of the font it was cut from.
  std::string whole = test::readFile(ZID_FALLBACK_FONT_SOURCE);
  EXPECT_GT(font.size(), 1000u);
  EXPECT_LT(font.size() * 20, whole.size());
  // Shown on a desktop with no Chinese font, the Han characters come from the carried font,
  // which no installed family name leads to.
  test::FontProbeRun run = runFontProbe(kFontProbe, latin_, kCaption, "下载失败[-3]", png("a"));
  ASSERT_EQ(0, run.exitStatus) << run.err;
  EXPECT_EQ(run.families.find("ZID Fallback"), 0u) << run.families;
}

TEST_F(FallbackFont, EveryFixedTextDrawsWithoutAChineseFontInstalled) {
  std::vector<std::string> texts = kFixedTexts;
  // Everything the font's maker collected from the sources at build time, at once.
  std::string collected = test::readFile(ZID_BUILD_DIR "/font/fallback-chars.txt");
  ASSERT_GT(collected.size(), 95u);
  texts.push_back(collected.substr(0, collected.find('\n')));
  for (const std::string& text : texts) {
    test::FontProbeRun carried = runFontProbe(kFontProbe, latin_, kCaption, text, png("c"));
    ASSERT_EQ(0, carried.exitStatus) << carried.err;
    EXPECT_EQ(carried.unknown, 0) << text << " drew as boxes (" << carried.families << ")";
    // Without the carried font the same text is boxes: the check above can fail.
    test::FontProbeRun bare = runFontProbe(kBareFontProbe, latin_, kCaption, text, png("b"));
    ASSERT_EQ(0, bare.exitStatus) << bare.err;
    EXPECT_GT(bare.unknown, 0) << text;
  }
}

TEST_F(FallbackFont, InstalledFontsKeepTheirPlace) {
  struct Case {
    const std::string* config;
    std::string text;
    std::string families;  // of the text's runs, in order
  };
  const Case cases[] = {
      // An installed font draws what it covers, as before the program carried a font.
      {&chinese_, "下载失败[-3]", "WenQuanYi Micro Hei"},
      {&chinese_, "Error [-3]", "DejaVu Math TeX Gyre"},
      // Without one, Latin text stays with the Latin font although the subset has ASCII;
      // only the Han characters come from the carried font.
      {&latin_, "Error [-3]", "DejaVu Math TeX Gyre"},
      {&latin_, "下载失败[-3]", "ZID Fallback,DejaVu Math TeX Gyre"},
  };
  for (const Case& c : cases) {
    test::FontProbeRun run = runFontProbe(kFontProbe, *c.config, kCaption, c.text, png("p"));
    ASSERT_EQ(0, run.exitStatus) << run.err;
    EXPECT_EQ(run.families, c.families) << c.text;
  }
}

// Pixels of two PNG files that differ; -1 when they cannot be read or differ in size.
int differingPixels(const std::string& a, const std::string& b) {
  cairo_surface_t* sa = cairo_image_surface_create_from_png(a.c_str());
  cairo_surface_t* sb = cairo_image_surface_create_from_png(b.c_str());
  int differing = -1;
  const int w = cairo_image_surface_get_width(sa), h = cairo_image_surface_get_height(sa);
  if (cairo_surface_status(sa) == CAIRO_STATUS_SUCCESS &&
      cairo_surface_status(sb) == CAIRO_STATUS_SUCCESS && w == cairo_image_surface_get_width(sb) &&
      h == cairo_image_surface_get_height(sb)) {
    differing = 0;
    for (int y = 0; y < h; ++y) {
      const uint32_t* ra = reinterpret_cast<const uint32_t*>(
          cairo_image_surface_get_data(sa) + y * cairo_image_surface_get_stride(sa));
      const uint32_t* rb = reinterpret_cast<const uint32_t*>(
          cairo_image_surface_get_data(sb) + y * cairo_image_surface_get_stride(sb));
      for (int x = 0; x < w; ++x) differing += ra[x] != rb[x];
    }
  }
  cairo_surface_destroy(sa);
  cairo_surface_destroy(sb);
  return differing;
}

TEST_F(FallbackFont, TheBoxLooksAsWithTheChineseFontInstalled) {
  // All Han characters: caption, text and button come from one font either way.
  const std::string text = "请选择安装目录";
  ASSERT_EQ(0, runFontProbe(kFontProbe, latin_, kCaption, text, png("carried")).exitStatus);
  ASSERT_EQ(0, runFontProbe(kBareFontProbe, chinese_, kCaption, text, png("installed")).exitStatus);
  ASSERT_EQ(0, runFontProbe(kBareFontProbe, latin_, kCaption, text, png("boxes")).exitStatus);
  EXPECT_EQ(differingPixels(png("carried"), png("installed")), 0);
  // The drawing with boxes is another picture (when its size matches at all).
  EXPECT_NE(differingPixels(png("boxes"), png("installed")), 0);
}

}  // namespace
}  // namespace zid
