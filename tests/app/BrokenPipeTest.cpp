// A launcher that closed the downloader's output must not end the installation half-way.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/app/InstallHarness.h"

namespace zid {
namespace {

using namespace test;

TEST(BrokenPipe, TheInstallationGoesOnWhenNobodyReadsTheOutput) {
  IsolatedHome home;
  ASSERT_TRUE(makeDemoPackages(home.packages()));
  DemoService service;
  ASSERT_TRUE(service.start(home.packages(), home.dir() / "service.log", {"--no-extra"}));
  const std::string program = home.bin() + "/zid-downloader";
  ASSERT_TRUE(brandDownloader(program, service, true, "pcQihoo"));

  int out[2];
  ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
  close(out[0]);
  const pid_t pid = spawnProgram({"timeout", "-k", "5", "90", program}, home.environment(),
                                 kDevNull, out[1], out[1]);
  close(out[1]);
  ASSERT_GT(pid, 0);
  const int status = reapProcess(pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_NE(std::string::npos,
            waitForText(home.bin() + "/tidalharvests/tidal-started.log", "\nfolder ")
                .find("\nfolder "));
}

}  // namespace
}  // namespace zid
