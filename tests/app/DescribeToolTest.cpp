// The publisher's tool: what it prints is a configuration reply the downloader reads back,
// with each package's real size and digest; what the downloader would refuse, it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/RemoteConfig.h"
#include "net/Sha256.h"
#include "tests/app/InstallHarness.h"

namespace zid {
namespace {

using namespace test;

// Path of the built tool; each test runs it as a separate process through runProgram.
const std::string kDescribe = kBuildDir + "/zid-describe";

// Each test gets a fresh isolated home with the demo packages written to its packages folder
// before the test body runs.
class DescribeTool : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(makeDemoPackages(home_.packages())); }
  std::string package(const char* name) const { return home_.packages() + "/" + name; }
  IsolatedHome home_;
};

// Checks that an expected-file entry read back from the reply has both a size and a digest. They
// must equal the file's stat size and its SHA-256 computed on disk. Digests are compared as hex so
// that a mismatch prints readably.
void expectDescribes(const ExpectedFile& expected, const std::string& path) {
  struct stat info {};
  ASSERT_EQ(0, stat(path.c_str(), &info));
  Sha256::Digest digest{};
  ASSERT_TRUE(Sha256::ofFile(path, &digest));
  EXPECT_TRUE(expected.hasSize);
  EXPECT_EQ(static_cast<uint64_t>(info.st_size), expected.size);
  EXPECT_TRUE(expected.hasDigest);
  EXPECT_EQ(Sha256::toHex(digest), Sha256::toHex(expected.sha256));
}

// The arguments after --version are pairs of package path and URL. The first pair fills the main
// package and the second the extra one. RemoteConfig::read must accept the tool's whole stdout and
// store it.
TEST_F(DescribeTool, PrintsAReplyTheDownloaderReadsBack) {
  const RunResult r = runProgram({kDescribe, "--version", "v2.1", package("tidal-main.zip"),
                                  "https://cdn.example/g/tidal-main.zip",
                                  package("tidal-extra.zip"), "http://cdn.example/g/x.zip"});
  ASSERT_EQ(0, r.exitStatus) << r.err;
  AppSettings settings;
  ASSERT_EQ(RemoteConfig::Result::kStored,
            RemoteConfig::read(r.out.data(), static_cast<int>(r.out.size()), settings))
      << r.out;
  EXPECT_EQ("https://cdn.example/g/tidal-main.zip", settings.mainPackageUrl.str());
  EXPECT_EQ("v2.1", settings.version.str());
  EXPECT_EQ("http://cdn.example/g/x.zip", settings.extraPackageUrl.str());
  expectDescribes(settings.mainExpected, package("tidal-main.zip"));
  expectDescribes(settings.extraExpected, package("tidal-extra.zip"));

  // With only one pair, the text zipext must not appear anywhere in the output.
  const RunResult one = runProgram({kDescribe, package("tidal-main.zip"), "http://h/a.zip"});
  ASSERT_EQ(0, one.exitStatus) << one.err;
  EXPECT_EQ(std::string::npos, one.out.find("zipext")) << one.out;
}

// Usage errors exit with status 2: a lone path, an unpaired argument, a version containing / or
// being .., a URL with a backslash, an ftp URL or a URL without a path. A missing package file or
// a directory exits with status 1.
TEST_F(DescribeTool, RefusesWhatTheDownloaderWouldRefuse) {
  const std::string main = package("tidal-main.zip");
  struct Case {
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {{main}, 2},
      {{main, "http://h/a.zip", main}, 2},
      {{"--version", "1.0/beta", main, "http://h/a.zip"}, 2},
      {{"--version", "..", main, "http://h/a.zip"}, 2},
      {{main, "http://h/a\\b.zip"}, 2},
      {{main, "ftp://h/a.zip"}, 2},
      {{main, "http://h"}, 2},
      {{home_.packages() + "/missing.zip", "http://h/a.zip"}, 1},
      {{home_.packages(), "http://h/a.zip"}, 1},
  };
  // In every case stdout must stay empty, and stderr must begin with the tool's name.
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kDescribe};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const RunResult r = runProgram(argv);
    // The last argument is printed to identify the failing case.
    EXPECT_EQ(c.status, r.exitStatus) << c.arguments.back() << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0u, r.err.find("zid-describe: ")) << r.err;
  }
}

}  // namespace
}  // namespace zid
