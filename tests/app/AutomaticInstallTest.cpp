// The automatic design end to end, without a display: the demo service on loopback, a branded
// build, a home of the test's own.
#include <gtest/gtest.h>

#include "tests/app/InstallHarness.h"

namespace zid {
namespace {

using namespace test;

class AutomaticInstall : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(makeDemoPackages(home_.packages())); }

  IsolatedHome home_;
  DemoService service_;
};

TEST_F(AutomaticInstall, OnePackageEndsWithTheGameStarted) {
  ASSERT_TRUE(service_.start(home_.packages(), home_.dir() / "service.log", {"--no-extra"}));
  const std::string program = home_.bin() + "/zid-downloader";
  ASSERT_TRUE(brandDownloader(program, service_, true, "none"));

  const RunResult run = runDownloader(program, {"first", "second"}, home_.environment());
  EXPECT_EQ(0, run.exitStatus) << run.err;
  const std::string folder = home_.bin() + "/tidalharvests/";
  EXPECT_NE(std::string::npos, run.out.find("game started")) << run.out << run.err;
  EXPECT_TRUE(fileExists(folder + "tidal.exe"));
  const std::string started = readFile(folder + "tidal-started.log");
  EXPECT_NE(std::string::npos, started.find("argument \"first\"\nargument \"second\"\n"))
      << started;
  EXPECT_NE(std::string::npos, started.find("folder " + home_.bin() + "/tidalharvests"));
}

}  // namespace
}  // namespace zid
