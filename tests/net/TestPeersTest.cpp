#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedEnv.h"

namespace zid {
namespace {

TEST(TestPeers, FixtureServerAndNginxServeAFile) {
  test::FixtureServer fixture;
  test::writeFile(fixture / "a.txt", "hello");
  ASSERT_TRUE(fixture.start());
  test::NginxServer nginx;
  ASSERT_TRUE(nginx.start(fixture.root()));
  for (int port : {fixture.port(), nginx.port()}) {
    auto r = test::runProgram({"/usr/bin/curl", "-s", "-r", "1-",
                               "http://127.0.0.1:" + std::to_string(port) + "/a.txt"});
    EXPECT_EQ("ello", r.out) << port;
  }
  EXPECT_NE(std::string::npos, fixture.log().find("Range: bytes=1-"));
  EXPECT_NE(std::string::npos, nginx.accessLogWith("GET /a.txt 206").find("GET /a.txt 206"));
}

// The owner every test starts programs through: standard input, working folder, environment
// and both outputs reach the program and come back whole, with its exit status.
TEST(TestPeers, ChildProcessGivesInputFolderAndEnvironment) {
  test::TempDir dir;
  test::ScopedEnv gone("ZID_TEST_GONE", "ours");
  test::ChildProcess child;
  test::ChildProcess::Options options;
  options.input = "line one\nline two\n";
  options.folder = dir.path();
  options.env = {"ZID_TEST_ADDED=added", "ZID_TEST_GONE="};
  options.err = test::ChildProcess::kCapture;
  ASSERT_TRUE(child.start({"sh", "-c",
                           "cat; echo \"$ZID_TEST_ADDED ${ZID_TEST_GONE-unset}\"; : >made; "
                           "echo to-err >&2; exit 3"},
                          options));
  EXPECT_EQ(3, child.waitForExit(30000));
  EXPECT_EQ("line one\nline two\nadded unset\n", child.out());
  EXPECT_EQ("to-err\n", child.err());
  EXPECT_TRUE(test::fileExists(dir / "made"));
  EXPECT_FALSE(child.start({dir / "missing-program"}));
}

// A program that ignores SIGTERM is still ended, by SIGKILL once the grace is over; waits
// before that end at their deadline.
TEST(TestPeers, ChildProcessStopsAProgramThatIgnoresTerm) {
  test::ChildProcess child;
  ASSERT_TRUE(child.start({"sh", "-c", "trap '' TERM; echo ready; exec sleep 600"}));
  ASSERT_TRUE(child.waitForOutput("ready\n", 30000));
  EXPECT_EQ(-1, child.waitForExit(1));
  EXPECT_TRUE(child.running());
  child.stop(100);
  EXPECT_FALSE(child.running());
  EXPECT_EQ(SIGKILL, child.endSignal());
}

}  // namespace
}  // namespace zid
