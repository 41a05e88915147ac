#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "net/HttpDownload.h"
#include "net/PartState.h"
#include "net/Sha256.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RunProgram.h"

namespace zid {
namespace {

using test::kServerStamp;

const std::string kFetch = ZID_BUILD_DIR "/zid-fetch";
// Three times what makes a download take several connections.
const size_t kSize = 3 * HttpDownload::kSplitFrom;

struct Progress {
  uint64_t received = 0, total = 0, position = 0;
  bool monotonic = true;  // positions never went back
};

Progress lastProgress(const std::string& out) {
  Progress p;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    unsigned elapsed;
    unsigned long long received, total, position;
    if (sscanf(line.c_str(), "progress %u %llu %llu %llu", &elapsed, &received, &total,
               &position) != 4) {
      continue;
    }
    if (position < p.position) p.monotonic = false;
    p = {received, total, position, p.monotonic};
  }
  return p;
}

std::string digestOf(const std::string& bytes) {
  Sha256 sha;
  sha.update(bytes.data(), bytes.size());
  Sha256::Digest d{};
  sha.finish(&d);
  return Sha256::toHex(d);
}

// Lines of |log| holding |text|.
int count(const std::string& log, const std::string& text) {
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// nginx serving |root| with each connection's rate capped at |rate|, as CDNs do: on the
// loopback one connection would otherwise have the file before a second one is set up.
std::function<std::string(int)> limitedServer(const std::string& root, const std::string& rate) {
  return [root, rate](int port) {
    return "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    root " + root +
           ";\n    limit_rate " + rate + ";\n  }\n";
  };
}

class SegmentedDownload : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(peer.start()); }
  std::string url(const std::string& target) const { return "http://" + peer.host() + target; }
  std::string target() const { return out / "big.bin"; }

  test::FixtureServer peer;
  test::TempDir out;
};

// nginx, several connections: the server's file, byte for byte, under its stamp, with its
// digest checked and no state left; the progress climbs to the whole file once, never back.
TEST_F(SegmentedDownload, SeveralConnectionsFetchTheServersFile) {
  const std::string body = test::patternBytes(kSize, 7);
  peer.serve("big.bin", body);
  test::NginxServer nginx;
  ASSERT_TRUE(nginx.startServer(limitedServer(peer.root(), "8m")));
  const std::string address = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/big.bin";

  auto run = test::runProgram({kFetch, "--connections", "4", "--size", std::to_string(kSize),
                               "--sha256", digestOf(body), address, out.path()});
  EXPECT_EQ(0, run.exitStatus) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("result 0\n"));
  EXPECT_TRUE(test::readFile(target()) == body);
  EXPECT_EQ(kServerStamp, test::mtimeOf(target()));
  EXPECT_FALSE(test::fileExists(PartState::pathFor(target())));
  const Progress p = lastProgress(run.out);
  EXPECT_EQ(kSize, p.position);
  EXPECT_EQ(kSize, p.received) << "no byte fetched twice";
  EXPECT_TRUE(p.monotonic);
  const std::string log = nginx.accessLogWith("206");
  EXPECT_GE(count(log, " 206 \"bytes="), 3) << log;

  // The same download with a digest that does not match: nothing is kept.
  test::TempDir other;
  auto wrong = test::runProgram({kFetch, "--quiet", "--connections", "4", "--sha256",
                                 std::string(64, '0'), address, other.path()});
  EXPECT_EQ("result -7\n", wrong.out);
  EXPECT_FALSE(test::fileExists(other / "big.bin"));
  EXPECT_FALSE(test::fileExists(PartState::pathFor(other / "big.bin")));
}

// Servers that do not take what several connections ask: each download still ends with one
// version of the file, whole, as one connection would have fetched it. The server is paced,
// so that further connections are tried before the first one is done.
TEST_F(SegmentedDownload, ServersThatRefuseRangesOrConnectionsStillGiveTheWholeFile) {
  const std::string body = test::patternBytes(kSize, 3);
  const std::string next = test::patternBytes(kSize, 4);
  peer.serve("big.bin", body);
  peer.serve("big.bin.next", next, kServerStamp + 3600);
  struct Case {
    const char* query;
    const std::string* expected;
    time_t stamp;
  } cases[] = {
      {"max_conn=1", &body, kServerStamp},        // one connection per client
      {"ignore_range=1", &body, kServerStamp},    // ranges answered with the whole body
      {"range_status=503", &body, kServerStamp},  // every range refused
      {"range_lm=Mon,%2001%20Jan%202024%2000:00:00%20GMT", &body, kServerStamp},
      {"swap_after=1", &next, kServerStamp + 3600},  // replaced after the first reply
  };
  for (const Case& c : cases) {
    test::TempDir folder;
    auto run =
        test::runProgram({kFetch, "--quiet", "--connections", "4",
                          url("/big.bin?pace=65536,2&" + std::string(c.query)), folder.path()});
    EXPECT_EQ("result 0\n", run.out) << c.query << run.err;
    EXPECT_TRUE(test::readFile(folder / "big.bin") == *c.expected) << c.query;
    EXPECT_EQ(c.stamp, test::mtimeOf(folder / "big.bin")) << c.query;
    EXPECT_FALSE(test::fileExists(PartState::pathFor(folder / "big.bin"))) << c.query;
  }
  // A range was asked for in every case: the connections were tried.
  int ranged = 0;
  for (const std::string& r : peer.requests()) ranged += r.find("\r\nrange:") != std::string::npos;
  EXPECT_GE(ranged, 5);
}

enum class Restart { kWithState, kStateLost, kStateBroken };

class SegmentedKill : public SegmentedDownload, public ::testing::WithParamInterface<Restart> {};

// Killed while four connections fetch from a server that caps each one's rate: the state
// beside the file says what is on disk, and the next run fetches only the rest (a few MiB
// more at most: what was written after the state's last update). Without a readable state
// the file's holes cannot be told from data: everything is fetched again.
TEST_P(SegmentedKill, NextRunFetchesWhatIsMissing) {
  const std::string body = test::patternBytes(kSize, 9);
  peer.serve("big.bin", body);
  test::NginxServer nginx;
  ASSERT_TRUE(nginx.startServer(limitedServer(peer.root(), "2m")));
  const std::string address = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/big.bin";
  const std::string state = PartState::pathFor(target());
  test::ChildProcess fetch;
  test::ChildProcess::Options quiet;
  quiet.out = quiet.err = test::ChildProcess::kNull;
  ASSERT_TRUE(fetch.start({kFetch, "--connections", "4", address, out.path()}, quiet));
  PartState seen;
  for (int i = 0; i < 2000 && !(seen.read(state) && seen.done.bytes() >= kSize / 3); ++i) {
    usleep(10000);
  }
  fetch.signal(SIGKILL);
  fetch.waitForExit(60000);
  ASSERT_EQ(SIGKILL, fetch.endSignal());
  PartState atKill;
  ASSERT_TRUE(atKill.read(state));
  ASSERT_LT(atKill.done.bytes(), kSize);
  EXPECT_GE(atKill.done.ranges().size(), 1u);
  EXPECT_NE(kServerStamp, test::mtimeOf(target())) << "a file with holes passes for no version";
  // What the state claims is there.
  const std::string partial = test::readFile(target());
  for (const auto& r : atKill.done.ranges()) {
    ASSERT_LE(r.end, partial.size());
    EXPECT_TRUE(partial.compare(r.begin, r.size(), body, r.begin, r.size()) == 0);
  }

  if (GetParam() == Restart::kStateLost) unlink(state.c_str());
  if (GetParam() == Restart::kStateBroken) test::writeFile(state, "zid-parts 1\nsize x\n");
  auto again = test::runProgram({kFetch, "--connections", "4", address, out.path()});
  EXPECT_EQ(0, again.exitStatus) << again.err;
  EXPECT_TRUE(test::readFile(target()) == body);
  EXPECT_EQ(kServerStamp, test::mtimeOf(target()));
  EXPECT_FALSE(test::fileExists(state));
  const Progress p = lastProgress(again.out);
  EXPECT_EQ(kSize, p.position);
  if (GetParam() == Restart::kWithState) {
    EXPECT_LE(p.received, kSize - atKill.done.bytes() + (3u << 20));
  } else {
    EXPECT_EQ(kSize, p.received);
  }
}

INSTANTIATE_TEST_SUITE_P(Restarts, SegmentedKill,
                         ::testing::Values(Restart::kWithState, Restart::kStateLost,
                                           Restart::kStateBroken),
                         [](const ::testing::TestParamInfo<Restart>& info) {
                           switch (info.param) {
                             case Restart::kWithState:
                               return "WithState";
                             case Restart::kStateLost:
                               return "StateLost";
                             case Restart::kStateBroken:
                               break;
                           }
                           return "StateBroken";
                         });

}  // namespace
}  // namespace zid
