#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/FixtureServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RunProgram.h"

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

}  // namespace
}  // namespace zid
