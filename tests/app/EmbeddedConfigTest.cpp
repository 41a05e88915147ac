/*
 * Tests how text resources, found by number in a ResourcePack, are copied into fixed-size text
 * fields of AppSettings. Each resource is cut at its first NUL. When its second-to-last byte is
 * CR, the text is cut there. It is converted from GBK to UTF-8 and cut to the field's capacity on
 * a character boundary. A missing resource leaves its field as it was. Resource 155 switches the
 * auto mode, which also picks the background image.
 */
#include <gtest/gtest.h>

#include "app/EmbeddedConfig.h"

namespace zid {
namespace {

// Builds a pack holding a single resource under the name configName gives that id; the pack in
// FillsTheFieldsFromTheirResources writes such names as CONFIG/151 directly.
ResourcePack packWith(int id, const std::string& bytes) {
  return ResourcePack(ResourcePack::Entries{{ResourcePack::configName(id), bytes}});
}

TEST(LoadConfigResource, DropsATrailingCrLfAndKeepsEverythingElse) {
  struct Case {
    std::string resource;
    const char* expected;
  };
  const Case cases[] = {
      {"tdhpcgw\r\n", "tdhpcgw"},
      {"tdhpcgw", "tdhpcgw"},
      {"tdhpcgw\n", "tdhpcgw\n"},  // a lone LF is part of the text
      {"a\r", "a\r"},              // CR is last, not second to last
      {"\r\n", ""},
      {"x\ry", "x"},  // the rule looks only at the second-to-last byte
      {"line1\r\nline2\r\n", "line1\r\nline2"},
      {std::string("ab\0cd", 5), "ab"},  // the text ends at its first NUL
  };
  // FixedText<128> holds up to 127 bytes, more than any case needs, so only the cleaning rules
  // change the text.
  for (const Case& c : cases) {
    FixedText<128> field;
    loadConfigResource(packWith(152, c.resource), 152, field);
    EXPECT_STREQ(c.expected, field.c_str()) << testing::PrintToString(c.resource);
  }
}

TEST(LoadConfigResource, MissingResourceLeavesTheFieldAsItWas) {
  FixedText<128> field("kept");
  // The first call looks up id 151 in a pack that holds only 152; the second uses an empty pack.
  loadConfigResource(packWith(152, "other"), 151, field);
  EXPECT_STREQ("kept", field.c_str());
  loadConfigResource(ResourcePack(), 152, field);
  EXPECT_STREQ("kept", field.c_str());
}

TEST(LoadConfigResource, LongTextIsCutToTheFieldOnACharacterBoundary) {
  // A FixedText<64> keeps at most 63 bytes, so the 100 ASCII bytes are cut to 63.
  FixedText<64> field;
  loadConfigResource(packWith(154, std::string(100, 'f')), 154, field);
  EXPECT_EQ(std::string(63, 'f'), field.str());

  std::string chinese;
  for (int i = 0; i < 30; ++i) chinese += "\xE6\xBD\xAE";  // 潮 x 30 = 90 bytes
  // The character is 3 bytes long, so 63 = 21 × 3 and the cut falls exactly between characters.
  loadConfigResource(packWith(153, chinese + "\r\n"), 153, field);
  EXPECT_EQ(chinese.substr(0, 63), field.str());  // 21 whole characters
}

TEST(LoadConfigResource, GbkTextIsConvertedToUtf8) {
  FixedText<64> field;
  // The four GBK bytes become six UTF-8 bytes, and the trailing CR LF is dropped as for any other
  // resource.
  loadConfigResource(packWith(153, "\xB3\xB1\xCF\xAB\r\n"), 153, field);  // 潮汐 in GBK
  EXPECT_STREQ("\xE6\xBD\xAE\xE6\xB1\x90", field.c_str());
}

TEST(LoadEmbeddedConfig, FillsTheFieldsFromTheirResources) {
  ResourcePack pack(ResourcePack::Entries{
      {"CONFIG/151", "http://h/ConfigServer/AppConfig?channel=c&platform=1\r\n"},
      {"CONFIG/152", "tdhpcgw"},
      {"CONFIG/153", "\xE6\xBD\xAE\xE6\xB1\x90"},
      {"CONFIG/154", "tidalharvests\r\n"},
      {"CONFIG/156", "pcQQGame"}});
  AppSettings settings;
  settings.version.assign("v9");
  loadEmbeddedConfig(settings, pack);
  EXPECT_STREQ("http://h/ConfigServer/AppConfig?channel=c&platform=1", settings.configUrl.c_str());
  EXPECT_STREQ("tdhpcgw", settings.channelId.c_str());
  EXPECT_STREQ("\xE6\xBD\xAE\xE6\xB1\x90", settings.displayName.c_str());
  EXPECT_STREQ("tidalharvests", settings.folderName.c_str());
  EXPECT_STREQ("pcQQGame", settings.channelName.c_str());
  // loadEmbeddedConfig sets version itself, replacing the v9 assigned above, and leaves installDir
  // empty.
  EXPECT_STREQ("v1.0", settings.version.c_str());
  EXPECT_TRUE(settings.installDir.empty());
}

// In these cases auto mode is on, with background 130, exactly when the text starts with '1'. A
// leading space, an empty text, a word or a missing resource all give mode 0 with background 105.
TEST(LoadEmbeddedConfig, ModeFlagChoosesTheDesign) {
  struct Case {
    const char* flag;  // null: no resource 155
    int autoMode;
    int background;
  };
  const Case cases[] = {
      {"1", 1, 130}, {"10", 1, 130},    {"1\r\n", 1, 130}, {"0", 0, 105},
      {"", 0, 105},  {nullptr, 0, 105}, {" 1", 0, 105},    {"yes", 0, 105},
  };
  for (const Case& c : cases) {
    ResourcePack pack = c.flag ? packWith(155, c.flag) : ResourcePack();
    AppSettings settings;
    loadEmbeddedConfig(settings, pack);
    EXPECT_EQ(c.autoMode, settings.autoMode) << (c.flag ? c.flag : "(missing)");
    EXPECT_EQ(c.background, settings.backgroundImageId) << (c.flag ? c.flag : "(missing)");
  }
}

}  // namespace
}  // namespace zid
