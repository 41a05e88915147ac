/*
 * Runs the zid-fetch program from the build folder against a local fixture server and checks what
 * it prints and leaves on disk. A run prints "progress" lines and ends with a "result" line on
 * standard output, which lines() splits for comparison. Bad arguments must give exit status 2 and
 * a usage message on standard error. DownloadThreadKill kills a run once one block is on disk. It
 * then checks that a second run, against the same server or against nginx serving the same folder,
 * asks only for the rest with a Range header. That run must complete the file with the server's
 * stamp.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "net/HttpDownload.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RunProgram.h"

namespace zid {
namespace {

using test::kServerStamp;

// ZID_BUILD_DIR must expand to a string literal, since it is joined to the program name by literal
// concatenation.
const std::string kFetch = ZID_BUILD_DIR "/zid-fetch";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> list;
  std::istringstream in(text);
  // getline drops each newline, and a trailing newline adds no empty element, so "result 1\n"
  // gives one line.
  for (std::string line; std::getline(in, line);) list.push_back(line);
  return list;
}

class DownloadThreadFetchTool : public ::testing::Test {
 protected:
  // An ASSERT failure in SetUp ends the test before its body runs.
  void SetUp() override { ASSERT_TRUE(peer.start()); }
  std::string url(const std::string& target) const { return "http://" + peer.host() + target; }

  test::FixtureServer peer;
  test::TempDir out;
};

TEST_F(DownloadThreadFetchTool, PrintsEachReportAndTheResult) {
  // More than two reads' worth, so that there are several reports to print.
  const std::string body = test::patternBytes(2 * HttpDownload::kReadSize + 30000);
  peer.serve("f.bin", body);
  auto first = test::runProgram({kFetch, url("/f.bin?x=1"), out.path()});
  EXPECT_EQ(0, first.exitStatus) << first.err;
  EXPECT_EQ(body, test::readFile(out / "f.bin"));  // named after the path, not the query
  auto report = lines(first.out);
  // At least a first progress line, a middle one, the last progress line and the result.
  ASSERT_GE(report.size(), 4u);
  EXPECT_EQ("progress 1 0 1 0", report.front());
  EXPECT_EQ("result 0", report.back());
  unsigned elapsed;
  unsigned long long received, total, position;
  // The fields are read as elapsed, received, total and position. The last progress line must show
  // the whole body in the last three of them.
  ASSERT_EQ(4, sscanf(report[report.size() - 2].c_str(), "progress %u %llu %llu %llu", &elapsed,
                      &received, &total, &position));
  EXPECT_EQ(body.size(), received);
  EXPECT_EQ(body.size(), total);
  EXPECT_EQ(body.size(), position);

  // The complete file is already in place, so this run prints exactly three lines and ends
  // differently.
  auto again = test::runProgram({kFetch, url("/f.bin"), out.path()});
  EXPECT_EQ(0, again.exitStatus);
  ASSERT_EQ(3u, lines(again.out).size()) << again.out;
  EXPECT_EQ("result 1", lines(again.out).back());

  auto quiet = test::runProgram({kFetch, "--quiet", url("/f.bin"), out.path()});
  EXPECT_EQ(0, quiet.exitStatus);
  // --quiet leaves only the result line.
  EXPECT_EQ("result 1\n", quiet.out);
}

TEST_F(DownloadThreadFetchTool, ExitStatusFollowsTheResult) {
  const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  peer.serve("f.bin", "abc");
  // Longer than the four bytes one attempt and its three retries get before each drop.
  peer.serve("long.bin", "abcdefgh");
  // A null lastLine marks an argument error: the check is then for "usage" on standard error
  // instead of a result line.
  struct Case {
    std::vector<std::string> args;
    int exitStatus;
    const char* lastLine;
  } cases[] = {
      {{url("/missing.bin"), out.path()}, 1, "result -1"},
      {{url("/long.bin?drop=1"), out.path()}, 1, "result -2"},
      {{url("/f.bin"), out / "plain"}, 1, "result -3"},
      {{"ftp://127.0.0.1/f.bin", out.path()}, 2, nullptr},
      {{url("/"), out.path()}, 2, nullptr},
      {{url("/f.bin")}, 2, nullptr},
      {{"--size", "4", url("/f.bin"), out / "sized"}, 1, "result -6"},
      {{"--sha256", std::string(64, '0'), url("/f.bin"), out / "digest"}, 1, "result -7"},
      {{"--quiet", "--size", "3", "--sha256", kAbcDigest, url("/f.bin"), out / "checked"},
       0,
       "result 0"},
      {{"--size", "3x", url("/f.bin"), out.path()}, 2, nullptr},
      {{"--sha256", "abc", url("/f.bin"), out.path()}, 2, nullptr},
      {{"--unknown", url("/f.bin"), out.path()}, 2, nullptr},
      {{"--size", url("/f.bin"), out.path()}, 2, nullptr},
  };
  // Made before the loop so that the "/plain" case finds a file where its destination folder
  // should be.
  test::writeFile(out / "plain", "a file where a folder should be");
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kFetch};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = test::runProgram(argv);
    // c.args[0] identifies the failing case in the message.
    EXPECT_EQ(c.exitStatus, r.exitStatus) << c.args[0];
    if (c.lastLine) {
      ASSERT_FALSE(lines(r.out).empty()) << c.args[0];
      EXPECT_EQ(c.lastLine, lines(r.out).back());
    } else {
      EXPECT_NE(std::string::npos, r.err.find("usage")) << c.args[0];
    }
  }
}

off_t sizeOf(const std::string& path) {
  struct stat st;
  // A missing file gives -1, so the polling loop below keeps waiting.
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

enum class SecondRun { kSameServer, kNginx };

class DownloadThreadKill : public DownloadThreadFetchTool,
                           public ::testing::WithParamInterface<SecondRun> {};

// A download killed in the middle leaves a stamped partial file; the next run asks only for
// the rest and ends with the server's file. The server stops sending after one block and
// waits far longer than the test, so the kill lands when exactly that block is on disk.
TEST_P(DownloadThreadKill, NextRunResumesWithRangeRequest) {
  const std::string body = test::patternBytes(4 << 20);
  peer.serve("f.bin", body);
  const std::string target = out / "f.bin";
  const off_t block = static_cast<off_t>(HttpDownload::kBlockSize);
  test::ChildProcess fetch;
  test::ChildProcess::Options quiet;
  quiet.out = quiet.err = test::ChildProcess::kNull;
  // The query only steers the fixture server; the saved file is still named f.bin after the path.
  const std::string stalled = "/f.bin?stall=600&stall_after=" + std::to_string(block);
  ASSERT_TRUE(fetch.start({kFetch, url(stalled), out.path()}, quiet));
  // Wait (bounded) until the block is on disk under the server's stamp.
  for (int i = 0; i < 3000 && !(sizeOf(target) == block && test::mtimeOf(target) == kServerStamp);
       ++i) {
    // 3000 polls of 10 ms bound the wait at about 30 seconds. The file must have both the block's
    // size and the server's stamp before the kill is sent.
    usleep(10000);
  }
  fetch.signal(SIGKILL);
  fetch.waitForExit(60000);
  // endSignal confirms that the kill ended the run, not an exit of its own before it.
  ASSERT_EQ(SIGKILL, fetch.endSignal());
  const off_t partial = sizeOf(target);
  ASSERT_EQ(block, partial);
  ASSERT_EQ(kServerStamp, test::mtimeOf(target));
  EXPECT_EQ(body.substr(0, static_cast<size_t>(partial)), test::readFile(target));

  // The resumed request must ask from the partial size to the end: with a partial of one block,
  // "bytes=<block>-".
  const std::string range = "bytes=" + std::to_string(partial) + "-";
  if (GetParam() == SecondRun::kSameServer) {
    auto second = test::runProgram({kFetch, "--quiet", url("/f.bin"), out.path()});
    EXPECT_EQ(0, second.exitStatus);
    EXPECT_EQ("result 0\n", second.out);
    // hasLine matches a whole CRLF-delimited header line in the last request the server received.
    EXPECT_TRUE(test::hasLine(peer.requests().back(), "range:" + range));
  } else {
    test::NginxServer nginx;
    ASSERT_TRUE(nginx.start(peer.root()));
    const std::string url = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/f.bin";
    auto second = test::runProgram({kFetch, "--quiet", url, out.path()});
    EXPECT_EQ(0, second.exitStatus);
    EXPECT_EQ("result 0\n", second.out);
    // nginx serves the same folder; its access log must show a 206 answer to exactly this range.
    const std::string line = "GET /f.bin 206 \"" + range + "\"";
    const std::string log = nginx.accessLogWith(line);
    EXPECT_NE(std::string::npos, log.find(line)) << log;
  }
  // Compared inside EXPECT_TRUE so that a failure does not print both 4 MiB strings.
  EXPECT_TRUE(test::readFile(target) == body);
  EXPECT_EQ(kServerStamp, test::mtimeOf(target));
}

INSTANTIATE_TEST_SUITE_P(DownloadThread, DownloadThreadKill,
                         ::testing::Values(SecondRun::kSameServer, SecondRun::kNginx),
                         [](const ::testing::TestParamInfo<SecondRun>& info) {
                           // These names become the suffixes of the two instantiated tests.
                           return info.param == SecondRun::kNginx ? "Nginx" : "SameServer";
                         });

}  // namespace
}  // namespace zid
