// A launcher that closed the downloader's output must not end the installation half-way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/app/InstallHarness.h"

namespace zid {
namespace {

using namespace test;

// Nothing reads the pipe that gets the downloader's stdout and stderr. The run must still exit
// with status 0, and the installed program must still log its start.
TEST(BrokenPipe, TheInstallationGoesOnWhenNobodyReadsTheOutput) {
  IsolatedHome home;
  ASSERT_TRUE(makeDemoPackages(home.packages()));
  DemoService service;
  ASSERT_TRUE(service.start(home.packages(), home.dir() / "service.log", {"--no-extra"}));
  const std::string program = home.bin() + "/zid-downloader";
  ASSERT_TRUE(brandDownloader(program, service, true, "pcQihoo"));

  int out[2];
  ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
  // Closing the read end before the start leaves nothing that could ever drain the pipe.
  close(out[0]);
  ChildProcess::Options options;
  options.env = home.environment();
  options.out = options.err = out[1];
  ChildProcess run;
  // timeout stops a hung run after 90 seconds and kills it 5 seconds later, so the test cannot
  // hang.
  const bool started = run.start({"timeout", "-k", "5", "90", program}, options);
  close(out[1]);
  ASSERT_TRUE(started);
  // A nonzero status fails the test, for example the downloader dying of SIGPIPE.
  EXPECT_EQ(0, run.waitForExit(100000)) << "signal " << run.endSignal();
  EXPECT_NE(std::string::npos,
            waitForText(home.bin() + "/tidalharvests/tidal-started.log", "\nfolder ")
                .find("\nfolder "));
}

}  // namespace
}  // namespace zid
