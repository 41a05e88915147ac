/*
 * Tests MachineFacts, which fills three text fields: an adapter's hardware address, the local
 * time, and a summary of processor name, OS name and memory. Each case swaps one of the Sources
 * for a lambda or for a file in a temp folder, so the output is fixed. Every case checks both the
 * text written and the returned count, which must equal the text's length. One last test reads the
 * real machine and can only check the shape of each text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "channel/MachineFacts.h"
#include "platform/netif/NetInterfaces.h"
#include "platform/text/FixedText.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

// Memory cases show the system text counting whole units of 1000 MiB, rounded down. So 4010 MiB
// gives 4, 999 MiB gives 0, and 2^40 bytes (1048576 MiB) gives 1048.
constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

// A private temp folder for the cpuinfo and os-release files a case writes.
class MachineFactsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A case must not run without its own folder, or it could read files left by another case.
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
  }

  // Writes |content| to |name| in the folder, or removes it when |content| is null.
  std::string file(const std::string& name, const char* content) {
    std::string path = dir_ + "/" + name;
    // Removing first means a null |content| leaves no file behind, so the source sees it as
    // missing.
    std::filesystem::remove(path);
    if (content) std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  MachineFacts::Sources sources(const char* cpuinfo, const char* osRelease, uint64_t memory) {
    MachineFacts::Sources s;
    s.cpuinfoPath = file("cpuinfo", cpuinfo);
    // The second path is never written, so it is always a missing fallback after the real
    // os-release file.
    s.osReleasePaths = {file("os-release", osRelease), file("missing", nullptr)};
    s.totalMemoryBytes = [memory] { return memory; };
    return s;
  }

  std::string systemText(const char* cpuinfo, const char* osRelease, uint64_t memory) {
    // The field starts full of other text, so the test checks that getSystemText replaces it
    // rather than appending.
    FixedText<256> field("stale text");
    int n = MachineFacts(sources(cpuinfo, osRelease, memory)).getSystemText(field);
    EXPECT_EQ(field.size(), static_cast<size_t>(n));
    return field.str();
  }

  test::TempDir temp_;
  std::string dir_;
};

// The name comes from the index, so adapter(3, kMac6) is "if3", not loopback, with six address
// bytes.
NetInterface adapter(unsigned index, std::vector<unsigned char> address, bool loopback = false) {
  return NetInterface{index, "if" + std::to_string(index), loopback, std::move(address)};
}

MachineFacts withInterfaces(std::vector<NetInterface> list, bool ok = true) {
  MachineFacts::Sources s;
  // The lister copies |list| out and returns |ok|. With ok false, even a usable adapter in the
  // list must not be reported.
  s.interfaces = [list, ok](std::vector<NetInterface>* out) {
    *out = list;
    return ok;
  };
  return MachineFacts(std::move(s));
}

const std::vector<unsigned char> kZeros6(6, 0);
const std::vector<unsigned char> kMac6 = {0x00, 0x1a, 0x2b, 0x3c, 0xd4, 0xef};
const std::vector<unsigned char> kMac8 = {0xfe, 0x80, 0x01, 0x02, 0x03, 0x04, 0x0a, 0xff};

TEST(MachineFacts, MacTextIsTheFirstUsableInterfaceInHexGroups) {
  struct Case {
    const char* name;
    std::vector<NetInterface> list;
    const char* expected;
  };
  // The expected rules are to skip loopback and empty addresses, then take the lowest index
  // whatever the list order. Bytes print as uppercase hex pairs joined by '-'.
  const Case cases[] = {
      {"six bytes", {adapter(1, kZeros6, true), adapter(2, kMac6)}, "00-1A-2B-3C-D4-EF"},
      {"eight bytes", {adapter(4, kMac8)}, "FE-80-01-02-03-04-0A-FF"},
      {"loopback first by index skipped",
       {adapter(2, kMac8), adapter(1, kMac6, true)},
       "FE-80-01-02-03-04-0A-FF"},
      {"no address skipped", {adapter(2, {}), adapter(3, kMac6)}, "00-1A-2B-3C-D4-EF"},
      {"lowest index wins over list order",
       {adapter(7, kMac8), adapter(3, kMac6)},
       "00-1A-2B-3C-D4-EF"},
  };
  for (const Case& c : cases) {
    FixedText<128> field("stale");
    int n = withInterfaces(c.list).getMacText(field);
    EXPECT_STREQ(c.expected, field.c_str()) << c.name;
    // Six bytes give 17 characters and eight give 23, three per byte less the missing last dash.
    EXPECT_EQ(static_cast<int>(strlen(c.expected)), n) << c.name;
  }
}

TEST(MachineFacts, MacTextIsEmptyWithoutAUsableAdapter) {
  struct Case {
    const char* name;
    std::vector<NetInterface> list;
    bool ok;
  };
  const Case cases[] = {
      {"no interfaces", {}, true},
      {"only loopback", {adapter(1, kZeros6, true)}, true},
      {"only interfaces without address", {adapter(1, {}), adapter(2, {})}, true},
      {"list fails", {adapter(2, kMac6)}, false},
  };
  for (const Case& c : cases) {
    FixedText<64> field("stale text that must go");
    EXPECT_EQ(0, withInterfaces(c.list, c.ok).getMacText(field)) << c.name;
    // Every byte up to capacity must be zero, not just the first, so an empty result clears the
    // whole old text.
    for (size_t i = 0; i < field.capacity(); ++i) ASSERT_EQ('\0', field.c_str()[i]) << c.name;
  }
}

TEST(MachineFacts, LocalTimeTextUsesTheLocalZone) {
  struct Case {
    const char* zone;
    time_t when;
    const char* expected;
  };
  const Case cases[] = {
      {"UTC0", 1610496000, "2021-01-13 00:00:00"},
      {"UTC0", 1000000000, "2001-09-09 01:46:40"},
      {"UTC0", 951868799, "2000-02-29 23:59:59"},
      {"CST-8", 1610496000, "2021-01-13 08:00:00"},  // eight hours east of UTC
      {"EST5", 1610496000, "2021-01-12 19:00:00"},
  };
  for (const Case& c : cases) {
    // TZ is set only for this iteration's scope. In POSIX zone text the sign is inverted, so
    // "EST5" is five hours behind UTC: 1610496000 shows as 19:00 the day before.
    test::ScopedEnv zone("TZ", c.zone);
    MachineFacts::Sources s;
    s.now = [&c] { return c.when; };
    FixedText<64> field("stale");
    // The text is always "YYYY-MM-DD HH:MM:SS", 19 characters.
    EXPECT_EQ(19, MachineFacts(std::move(s)).getLocalTimeText(field)) << c.expected;
    EXPECT_STREQ(c.expected, field.c_str());
  }
}

// Only the first block's "model name" may be taken. "model" and the second processor's name must
// be ignored.
const char kCpuinfo[] =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "model\t\t: 158\n"
    "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n"
    "\n"
    "processor\t: 1\n"
    "model name\t: Second CPU\n";
// PRETTY_NAME is used, not NAME.
const char kOsRelease[] =
    "NAME=\"Ubuntu\"\n"
    "PRETTY_NAME=\"Ubuntu 22.04.3 LTS\"\n"
    "ID=ubuntu\n";

TEST_F(MachineFactsFiles, SystemTextJoinsProcessorOsNameAndMemory) {
  struct Case {
    const char* name;
    const char* cpuinfo;
    const char* osRelease;
    uint64_t memory;
    const char* expected;
  };
  // Parts are joined by commas. A missing OS name drops its part and comma, while a missing
  // processor name leaves an empty first part: ",Ubuntu 22.04.3 LTS,4".
  const Case cases[] = {
      {"all present", kCpuinfo, kOsRelease, 16 * kGiB,
       "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz,Ubuntu 22.04.3 LTS,16"},
      {"no os-release", kCpuinfo, nullptr, 8 * kGiB, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz,8"},
      {"no cpuinfo", nullptr, kOsRelease, 4010 * kMiB, ",Ubuntu 22.04.3 LTS,4"},
      {"neither", nullptr, nullptr, 999 * kMiB, ",0"},
      {"cpuinfo without model name", "processor\t: 0\nHardware\t: BCM2835\n", kOsRelease,
       1000 * kMiB, ",Ubuntu 22.04.3 LTS,1"},
      {"os-release without pretty name", kCpuinfo, "NAME=Arch\n", 2 * kGiB,
       "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz,2"},
      {"memory past 32 bits", nullptr, nullptr, uint64_t{1} << 40, ",1048"},
      {"no memory answer", nullptr, nullptr, 0, ",0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, systemText(c.cpuinfo, c.osRelease, c.memory)) << c.name;
  }
}

TEST_F(MachineFactsFiles, ProcessorNameIsKeptAsStoredUpTo127Bytes) {
  const std::string x126(126, 'x');
  struct Case {
    const char* name;
    std::string cpuinfo;
    std::string expected;
  };
  // The text after the first colon is kept unchanged, blanks included. It is cut to 127 bytes on a
  // character boundary: 126 'x' plus a three-byte character makes 129, so that character goes
  // whole.
  const Case cases[] = {
      {"blanks kept", "model name\t:   Intel  CPU   \n", "  Intel  CPU   "},
      {"no blank after colon", "model name:ARM v8\n", "ARM v8"},
      {"colon inside the name", "model name\t: AMD Ryzen: 7 5800X\n", "AMD Ryzen: 7 5800X"},
      {"similar key ignored", "model\t\t: 158\nmodel name\t: Real\n", "Real"},
      {"long name cut", "model name\t: " + std::string(200, 'y') + "\n", std::string(127, 'y')},
      {"cut keeps characters whole", "model name\t: " + x126 + "\xE4\xB8\xAD\n", x126},
      {"exactly 127 fits", "model name\t: " + x126 + "z\n", x126 + "z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected + ",4", systemText(c.cpuinfo.c_str(), nullptr, 4 * kGiB)) << c.name;
  }
}

TEST_F(MachineFactsFiles, OsNameIsUnquotedLikeAShellAssignment) {
  struct Case {
    const char* osRelease;
    const char* expected;
  };
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Fedora Linux 39'\n", "Fedora Linux 39"},
      {"PRETTY_NAME=Arch\n", "Arch"},
      {"PRETTY_NAME=\"A \\\"quoted\\\" \\$name \\\\ \\`x\\`\"\n", "A \"quoted\" $name \\ `x`"},
      {"PRETTY_NAME=\"keeps \\n other backslashes\"\n", "keeps \\n other backslashes"},
      {"PRETTY_NAME='single \\ \"literal\"'\n", "single \\ \"literal\""},
      {"PRETTY_NAME=\"Joined\"' parts'\n", "Joined parts"},
      {"PRETTY_NAME=\"  padded  \"   \r\n", "  padded  "},
      {"#PRETTY_NAME=\"Commented\"\nPRETTY_NAME=\"Real\"\n", "Real"},
      {"PRETTY_NAME=\"Old\"\nPRETTY_NAME=\"New\"\n", "New"},
      {"PRETTY_NAME=\"Unterminated\n", "Unterminated"},
      {"PRETTY_NAME_EXTRA=\"Other\"\n", nullptr},
      {"PRETTY_NAME=\"\"\n", nullptr},
  };
  for (const Case& c : cases) {
    // A null expectation means no OS part at all, so only ",1" remains.
    std::string expected = c.expected ? std::string(",") + c.expected + ",1" : ",1";
    EXPECT_EQ(expected, systemText(nullptr, c.osRelease, 1000 * kMiB)) << c.osRelease;
  }
}

TEST_F(MachineFactsFiles, FirstExistingOsReleaseFileDecides) {
  // Memory 0 makes the memory part "0" in every expectation below.
  MachineFacts::Sources s = sources(nullptr, nullptr, 0);
  std::string etc = file("etc-os-release", nullptr);
  std::string lib = file("lib-os-release", "PRETTY_NAME=\"From lib\"\n");
  s.osReleasePaths = {etc, lib};
  FixedText<256> field;
  MachineFacts(s).getSystemText(field);
  // The first path is missing, so the second one is read.
  EXPECT_STREQ(",From lib,0", field.c_str()) << "the fallback is read when the first is missing";

  // A present file without the field still wins over the fallback.
  file("etc-os-release", "NAME=\"Only a name\"\n");
  // The field is reused, so this call must overwrite the earlier ",From lib,0".
  MachineFacts(s).getSystemText(field);
  EXPECT_STREQ(",0", field.c_str());
}

TEST_F(MachineFactsFiles, SystemTextTruncatesToTheField) {
  // A 300-byte OS name overflows the 256-byte field. The text is cut to 255 characters, leaving
  // room for the terminator, and the processor part stays at the front.
  std::string osRelease = "PRETTY_NAME=\"" + std::string(300, 'o') + "\"\n";
  std::string text = systemText(kCpuinfo, osRelease.c_str(), 16 * kGiB);
  EXPECT_EQ(255u, text.size());
  EXPECT_EQ(0u, text.find("Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz,ooo"));
}

// The real machine: only the shapes can be checked.
TEST(MachineFacts, RealSourcesGiveWellFormedTexts) {
  MachineFacts facts;
  FixedText<128> mac;
  int n = facts.getMacText(mac);
  EXPECT_EQ(mac.size(), static_cast<size_t>(n));
  // A machine without a usable adapter gives an empty text, so the pattern is checked only when
  // there is one.
  if (n > 0) {
    EXPECT_THAT(mac.str(), ::testing::MatchesRegex("[0-9A-F]{2}(-[0-9A-F]{2})*"));
  }

  FixedText<64> now;
  EXPECT_EQ(19, facts.getLocalTimeText(now));
  EXPECT_THAT(now.str(),
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));

  FixedText<256> system;
  n = facts.getSystemText(system);
  EXPECT_GT(n, 0);
  EXPECT_EQ(system.size(), static_cast<size_t>(n));
  // Whatever the processor and OS parts hold, the text must end with a comma and the memory count.
  EXPECT_THAT(system.str(), ::testing::ContainsRegex(",[0-9]+$"));

  std::vector<NetInterface> list;
  ASSERT_TRUE(NetInterfaces::list(&list));
  // The platform list must come back in strictly increasing index order.
  for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].index, list[i].index);
}

}  // namespace
}  // namespace zid
