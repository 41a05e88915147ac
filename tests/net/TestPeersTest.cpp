#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/NginxServer.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/Subprocess.h"

namespace zid {
namespace {

TEST(TestPeers, FixtureServerAndNginxServeAFile) {
  test::TempDir dir;
  test::writeFile(dir / "a.txt", "hello");
  test::ServerProcess fixture;
  ASSERT_TRUE(test::startFixtureServer(&fixture, dir.path(), dir / "log"));
  test::NginxServer nginx;
  ASSERT_TRUE(nginx.start(dir.path()));
  for (int port : {fixture.port(), nginx.port()}) {
    auto r = test::runProgram({"/usr/bin/curl", "-s", "-r", "1-",
                               "http://127.0.0.1:" + std::to_string(port) + "/a.txt"});
    EXPECT_EQ("ello", r.out) << port;
  }
  EXPECT_NE(std::string::npos, test::readFile(dir / "log").find("Range: bytes=1-"));
  EXPECT_NE(std::string::npos, nginx.accessLogWith("GET /a.txt 206").find("GET /a.txt 206"));
}

}  // namespace
}  // namespace zid
