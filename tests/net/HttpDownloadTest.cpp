/*
 * Tests HttpDownload against a local fixture server, and once against nginx. Each test serves a
 * body, may first seed the output folder with a stamped whole, partial or junk file, and runs
 * RecordingDownload::fetch. It then checks the file's bytes, its mtime against kServerStamp, the
 * recorded OnTransfer reports and the raw requests the server received. expectSteadyProgress
 * checks the shape of the reports, and "range:bytes=N-" lines show that a run resumed. The results
 * checked are 0 for a download, 1 for a file already complete, -1 for a rejected reply, -2 for a
 * drop or stall, -3 for a path error and -4 for a cancel.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "net/HttpDownload.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/NginxServer.h"

namespace zid {
namespace {

using test::kServerStamp;

// One OnTransfer report as recorded; withFile is true when the file argument was non-negative.
struct Transfer {
  int status;
  uint32_t elapsedMs;
  uint64_t received, total, position;
  bool withFile;
};

// Records every OnTransfer call; |onTransfer| may act on it (cancel, for one).
class RecordingDownload : public HttpDownload {
 public:
  // Clears calls first, so the assertions after each run see only that run's reports; a refused
  // Connect gives -100, a value the tests never expect from Download itself.
  int fetch(const std::string& host, const std::string& path, const std::string& folder,
            const char* fileName = "f.bin", int resumeAllowed = 1) {
    calls.clear();
    // Tag 7 goes in here and must come back unchanged in every OnTransfer call (see the EXPECT_EQ
    // below).
    if (Connect(host.c_str(), "", "", 7) != 1) return -100;
    return Download(path.c_str(), fileName, folder.c_str(), resumeAllowed);
  }

  std::vector<Transfer> calls;
  std::function<void(RecordingDownload*, const Transfer&)> onTransfer;

 protected:
  void OnTransfer(int file, int status, uint32_t elapsedMs, uint64_t received, uint64_t total,
                  uint64_t position, int tag) override {
    EXPECT_EQ(7, tag);
    calls.push_back({status, elapsedMs, received, total, position, file >= 0});
    // calls.back() is the entry just pushed, so the callback sees the current report and may call
    // Cancel from inside the transfer.
    if (onTransfer) onTransfer(this, calls.back());
  }
};

class HttpDownloadTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp ends the test before its body runs, so no test talks to a server that
  // did not start.
  void SetUp() override { ASSERT_TRUE(peer.start()); }

  std::string target() const { return out / "f.bin"; }

  test::FixtureServer peer;
  test::TempDir out;
  RecordingDownload download;
};

// Reads of at most 8 KiB, each reported with growing position and received bytes.
void expectSteadyProgress(const std::vector<Transfer>& calls, uint64_t from, uint64_t total) {
  // An ASSERT here returns from this helper only; it guards calls.back() at the end.
  ASSERT_FALSE(calls.empty());
  uint64_t position = from, received = 0;
  for (const Transfer& t : calls) {
    EXPECT_EQ(1, t.status);
    EXPECT_TRUE(t.withFile);
    EXPECT_EQ(total, t.total);
    // Strictly greater: a report that adds no bytes fails, as does one that moves backwards.
    EXPECT_GT(t.position, position);
    EXPECT_LE(t.position - position, HttpDownload::kReadSize);
    // Position and received must grow by the same amount. For example, with from = 100000 and a
    // first read of k bytes, the first report must show position 100000 + k and received k.
    EXPECT_EQ(t.position - position, t.received - received);
    position = t.position;
    received = t.received;
  }
  // The last report must reach total, so the whole body was reported.
  EXPECT_EQ(total, calls.back().position);
}

// The three missing folders a, b and c must be created, and one plain HTTP/1.0 GET with no range
// must be enough.
TEST_F(HttpDownloadTest, CreatesStampedFileWithEveryMissingFolder) {
  const std::string body = test::patternBytes(300000);
  peer.serve("f.bin", body);
  const std::string folder = out / "a/b/c";
  ASSERT_EQ(0, download.fetch(peer.host(), "/f.bin", folder));
  EXPECT_EQ(body, test::readFile(folder + "/f.bin"));
  EXPECT_EQ(kServerStamp, test::mtimeOf(folder + "/f.bin"));
  expectSteadyProgress(download.calls, 0, body.size());
  ASSERT_EQ(1u, peer.requests().size());
  EXPECT_NE(std::string::npos, peer.requests()[0].find("GET /f.bin HTTP/1.0\r\n"));
}

// A file with the server's size and stamp gives result 1 and a single status-0 report with
// received 0. The one request seen is the one that learned size and stamp; no second request
// follows.
TEST_F(HttpDownloadTest, CompleteFileIsLeftAloneWithOneReport) {
  const std::string body = test::patternBytes(100000);
  peer.serve("f.bin", body);
  test::writeStamped(target(), body, kServerStamp);
  ASSERT_EQ(1, download.fetch(peer.host(), "/f.bin", out.path()));
  ASSERT_EQ(1u, download.calls.size());
  EXPECT_EQ(0, download.calls[0].status);
  EXPECT_EQ(body.size(), download.calls[0].position);
  EXPECT_EQ(body.size(), download.calls[0].total);
  EXPECT_EQ(0u, download.calls[0].received);
  EXPECT_EQ(1u, peer.requests().size());
  EXPECT_EQ(kServerStamp, test::mtimeOf(target()));
}

// A half file with the server's stamp is continued with "range:bytes=N-": the first report
// counts only the first read as received, on top of N.
void expectResumedAtHalf(RecordingDownload* download, const std::string& host,
                         const std::string& target, const std::string& body) {
  // For the 200001-byte bodies used by the callers, half is 100000, which matches their
  // "range:bytes=100000-" checks.
  const size_t half = body.size() / 2;
  test::writeStamped(target, body.substr(0, half), kServerStamp);
  // Everything before the last slash is the folder that fetch downloads into.
  const size_t cut = target.rfind('/');
  ASSERT_EQ(0, download->fetch(host, "/f.bin", target.substr(0, cut)));
  EXPECT_EQ(body, test::readFile(target));
  EXPECT_EQ(kServerStamp, test::mtimeOf(target));
  const Transfer& first = download->calls.front();
  EXPECT_GT(first.received, 0u);
  // received counts only this run's bytes, while position includes the half already on disk.
  EXPECT_EQ(half + first.received, first.position);
  expectSteadyProgress(download->calls, half, body.size());
}

// Two requests: the first without a range, the second continuing at byte 100000.
TEST_F(HttpDownloadTest, ResumesFromPartialFileWithSameStamp) {
  const std::string body = test::patternBytes(200001);
  peer.serve("f.bin", body);
  expectResumedAtHalf(&download, peer.host(), target(), body);
  auto requests = peer.requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_FALSE(test::hasLine(requests[0], "range:bytes=100000-"));
  EXPECT_TRUE(test::hasLine(requests[1], "range:bytes=100000-"));
}

// The same resume against nginx; its access log must show the request answered with 206 for
// "bytes=100000-".
TEST_F(HttpDownloadTest, ResumesFromNginx) {
  const std::string body = test::patternBytes(200001);
  peer.serve("f.bin", body);
  test::NginxServer nginx;
  ASSERT_TRUE(nginx.start(peer.root()));
  expectResumedAtHalf(&download, "127.0.0.1:" + std::to_string(nginx.port()), target(), body);
  const std::string line = "GET /f.bin 206 \"bytes=100000-\"";
  const std::string log = nginx.accessLogWith(line);
  EXPECT_NE(std::string::npos, log.find(line)) << log;
}

struct LocalFile {
  const char* name;
  // Example: 150001 against the 150000-byte body gives the whole body plus one 'x'.
  size_t size;  // bytes of the server's file kept locally (more than all: junk appended)
  time_t stamp;
  int resumeAllowed;
  mode_t mode;
};

class HttpDownloadStartOverTest : public HttpDownloadTest,
                                  public ::testing::WithParamInterface<LocalFile> {};

TEST_P(HttpDownloadStartOverTest, DownloadsWholeFileWithoutRange) {
  const LocalFile& local = GetParam();
  const std::string body = test::patternBytes(150000);
  peer.serve("f.bin", body);
  // Takes at most the body's length from the server's bytes; resize then pads with 'x' only when
  // local.size is larger.
  std::string bytes = body.substr(0, std::min(local.size, body.size()));
  bytes.resize(local.size, 'x');
  test::writeStamped(target(), bytes, local.stamp);
  // The ReadOnly case gives the file mode 0444, and the run must still end with the full body in
  // it.
  chmod(target().c_str(), local.mode);
  ASSERT_EQ(0, download.fetch(peer.host(), "/f.bin", out.path(), "f.bin", local.resumeAllowed));
  EXPECT_EQ(body, test::readFile(target()));
  EXPECT_EQ(kServerStamp, test::mtimeOf(target()));
  expectSteadyProgress(download.calls, 0, body.size());
  // Every request, including the first, must lack a range header: the local file is never
  // continued.
  for (const std::string& request : peer.requests()) {
    EXPECT_EQ(std::string::npos, request.find("range:")) << request;
  }
}

// Each case must start over: a different stamp (earlier, or later with the full size), a larger
// file, a resume flag of 0 or 2 (only 1 resumes), or a read-only file with another stamp.
INSTANTIATE_TEST_SUITE_P(
    HttpDownload, HttpDownloadStartOverTest,
    ::testing::Values(LocalFile{"OtherStamp", 75000, kServerStamp - 1, 1, 0644},
                      LocalFile{"OtherStampSameSize", 150000, kServerStamp + 3600, 1, 0644},
                      LocalFile{"LargerThanServer", 150001, kServerStamp, 1, 0644},
                      LocalFile{"ResumeNotAllowed", 75000, kServerStamp, 0, 0644},
                      LocalFile{"ResumeFlagNotOne", 75000, kServerStamp, 2, 0644},
                      LocalFile{"ReadOnly", 75000, kServerStamp - 1, 1, 0444}),
    [](const ::testing::TestParamInfo<LocalFile>& info) { return info.param.name; });

struct BadReply {
  const char* name;
  // Query the fixture server reads to spoil its reply.
  const char* query;
};

class HttpDownloadBadReplyTest : public HttpDownloadTest,
                                 public ::testing::WithParamInterface<BadReply> {};

// The reply is rejected before anything reaches the disk: the missing folder "new" is not created
// and no report is made.
TEST_P(HttpDownloadBadReplyTest, FailsTheRequestAndCreatesNothing) {
  peer.serve("f.bin", test::patternBytes(5000));
  const std::string folder = out / "new";
  EXPECT_EQ(-1, download.fetch(peer.host(), std::string("/f.bin?") + GetParam().query, folder));
  EXPECT_FALSE(test::fileExists(folder));
  EXPECT_TRUE(download.calls.empty());
}

// The Content-Length cases require a plain unsigned decimal that fits in 63 bits; a '+' sign,
// trailing text or two different values are rejected. AcceptsRepeatedEqualLengths covers the
// allowed repeat.
INSTANTIATE_TEST_SUITE_P(
    HttpDownload, HttpDownloadBadReplyTest,
    ::testing::Values(BadReply{"NoLastModified", "no_lm=1"}, BadReply{"NoContentLength", "no_cl=1"},
                      BadReply{"NegativeLength", "cl=-5"}, BadReply{"LengthNotANumber", "cl=abc"},
                      BadReply{"LengthWithTrailingText", "cl=5000x"},
                      BadReply{"LengthWithSign", "cl=%2B5000"},
                      BadReply{"LengthBeyond63Bits", "cl=9223372036854775808"},
                      BadReply{"LengthFarBeyond64Bits", "cl=99999999999999999999"},
                      BadReply{"TwoDifferentLengths", "cl=5000&cl=4000"},
                      BadReply{"NotFound", "status=404"}, BadReply{"ServerError", "status=500"},
                      BadReply{"PartialReplyToPlainRequest", "partial=1000"},
                      BadReply{"WholeBodyAsPartialReply", "partial=0"}),
    [](const ::testing::TestParamInfo<BadReply>& info) { return info.param.name; });

// A 206 to a request without a range is no answer to it: whatever is on disk stays as it was.
TEST_F(HttpDownloadTest, PartialReplyToPlainRequestLeavesLocalFileAlone) {
  const std::string body = test::patternBytes(5000);
  peer.serve("f.bin", body);
  const struct {
    const char* name;
    std::string bytes;
    time_t stamp;
  } locals[] = {
      {"complete", body, kServerStamp},
      {"partial", body.substr(0, 2000), kServerStamp},
      {"partial, other stamp", body.substr(0, 2000), kServerStamp - 1},
  };
  // Each pass rewrites the local file before the run, so the passes do not depend on one another.
  for (const auto& local : locals) {
    SCOPED_TRACE(local.name);
    test::writeStamped(target(), local.bytes, local.stamp);
    EXPECT_EQ(-1, download.fetch(peer.host(), "/f.bin?partial=1000", out.path()));
    // Bytes and stamp must match exactly: the 206 changed nothing, not even the stamp of an
    // incomplete file.
    EXPECT_EQ(local.bytes, test::readFile(target()));
    EXPECT_EQ(local.stamp, test::mtimeOf(target()));
    EXPECT_TRUE(download.calls.empty());
  }
}

// "/r?redirect=<the next target>" |levels| times over, ending at /f.bin.
std::string redirectChain(int levels) {
  // Each level wraps the previous target as a percent-encoded query value. One level gives
  // "/r?redirect=%2Ff.bin"; a second one encodes that '%' again as %25, so each level nests inside
  // the next.
  std::string target = "/f.bin";
  for (int i = 0; i < levels; ++i) {
    std::string encoded;
    for (char c : target) {
      // The cast avoids passing a negative char to isalnum, which is undefined for such values.
      if (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_') {
        encoded += c;
      } else {
        char hex[4];
        // "%%%02X" writes '%' plus two upper-case hex digits; hex has room for those three
        // characters and the terminating NUL.
        snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        encoded += hex;
      }
    }
    target = "/r?redirect=" + encoded;
  }
  return target;
}

// Ten redirect requests plus the final /f.bin make 11. An eleventh redirect fails with -1 and
// creates no folder.
TEST_F(HttpDownloadTest, FollowsUpToTenRedirects) {
  const std::string body = test::patternBytes(70000);
  peer.serve("f.bin", body);
  ASSERT_EQ(0, download.fetch(peer.host(), redirectChain(10), out.path()));
  EXPECT_EQ(body, test::readFile(target()));
  EXPECT_EQ(11u, peer.requests().size());
  EXPECT_EQ(-1, download.fetch(peer.host(), redirectChain(11), out / "more"));
  EXPECT_FALSE(test::fileExists(out / "more"));
}

TEST_F(HttpDownloadTest, AcceptsRepeatedEqualLengths) {
  const std::string body = test::patternBytes(5000);
  peer.serve("f.bin", body);
  ASSERT_EQ(0, download.fetch(peer.host(), "/f.bin?cl=5000&cl=5000", out.path()));
  EXPECT_EQ(body, test::readFile(target()));
}

TEST_F(HttpDownloadTest, CancelKeepsStampAndNextRunResumes) {
  // Longer than two reads, so that the cancel comes with the block part-filled.
  const std::string body = test::patternBytes(2 * HttpDownload::kReadSize + 400000);
  peer.serve("f.bin", body);
  uint64_t cancelledAt = 0;
  download.onTransfer = [&](RecordingDownload* d, const Transfer& t) {
    // cancelledAt == 0 makes the Cancel happen once, at the first report past 100000 bytes.
    if (t.position >= 100000 && cancelledAt == 0) {
      cancelledAt = t.position;
      d->Cancel();
    }
  };
  ASSERT_EQ(-4, download.fetch(peer.host(), "/f.bin", out.path()));
  // The last report is the one that cancelled: no report follows Cancel.
  EXPECT_EQ(cancelledAt, download.calls.back().position);
  // Everything received before the cancel is on disk, under the server's stamp.
  EXPECT_EQ(body.substr(0, cancelledAt), test::readFile(target()));
  EXPECT_EQ(kServerStamp, test::mtimeOf(target()));

  download.onTransfer = nullptr;
  ASSERT_EQ(0, download.fetch(peer.host(), "/f.bin", out.path()));
  EXPECT_EQ(body, test::readFile(target()));
  EXPECT_TRUE(
      test::hasLine(peer.requests().back(), "range:bytes=" + std::to_string(cancelledAt) + "-"));
}

// drop=300000 closes the connection after 300000 body bytes; exactly those bytes stay on disk and
// the next run asks from there.
TEST_F(HttpDownloadTest, DroppedConnectionLeavesResumablePartialFile) {
  const std::string body = test::patternBytes(500000);
  peer.serve("f.bin", body);
  ASSERT_EQ(-2, download.fetch(peer.host(), "/f.bin?drop=300000", out.path()));
  EXPECT_EQ(body.substr(0, 300000), test::readFile(target()));
  EXPECT_EQ(kServerStamp, test::mtimeOf(target()));
  EXPECT_EQ(300000u, download.calls.back().position);

  ASSERT_EQ(0, download.fetch(peer.host(), "/f.bin", out.path()));
  EXPECT_EQ(body, test::readFile(target()));
  EXPECT_EQ(kServerStamp, test::mtimeOf(target()));
  EXPECT_TRUE(test::hasLine(peer.requests().back(), "range:bytes=300000-"));
}

// The one slow test: the receive time-out is 5 s.
TEST_F(HttpDownloadTest, StalledServerTimesOutWithStampedPartialFile) {
  const std::string body = test::patternBytes(200000);
  peer.serve("f.bin", body);
  // A stall after 50000 bytes fails like a drop (-2), and the bytes received before it stay
  // stamped.
  ASSERT_EQ(-2, download.fetch(peer.host(), "/f.bin?stall=8&stall_after=50000", out.path()));
  EXPECT_EQ(body.substr(0, 50000), test::readFile(target()));
  EXPECT_EQ(kServerStamp, test::mtimeOf(target()));
}

struct RangeFault {
  const char* name;
  const char* query;
  // Example: ignore_range answers the range request with the whole body, so two requests suffice;
  // the other faults need a third, plain request.
  size_t requests;  // the range request answered wrongly, then a plain one if needed
};

class HttpDownloadRangeFaultTest : public HttpDownloadTest,
                                   public ::testing::WithParamInterface<RangeFault> {};

// The local half holds junk under the right stamp: only a download that rewrites the file
// from its start, whole, leaves the server's bytes.
TEST_P(HttpDownloadRangeFaultTest, RewritesTheWholeFile) {
  const std::string body = test::patternBytes(120000);
  peer.serve("f.bin", body);
  // 60000 junk bytes under the right stamp: the range request asks for 60000-, and any reply that
  // is not a matching 206 must restart from byte 0.
  test::writeStamped(target(), std::string(60000, 'x'), kServerStamp);
  const std::string path = std::string("/f.bin?") + GetParam().query;
  ASSERT_EQ(0, download.fetch(peer.host(), path, out.path()));
  EXPECT_EQ(body, test::readFile(target()));
  EXPECT_EQ(kServerStamp, test::mtimeOf(target()));
  // Progress counted from 0 shows that the junk half was rewritten, not kept.
  expectSteadyProgress(download.calls, 0, body.size());
  auto requests = peer.requests();
  ASSERT_EQ(GetParam().requests, requests.size());
  // requests[0] is the plain first request, so the range request is always the second.
  EXPECT_TRUE(test::hasLine(requests[1], "range:bytes=60000-"));
  if (requests.size() == 3) {
    EXPECT_EQ(std::string::npos, requests[2].find("range:"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    HttpDownload, HttpDownloadRangeFaultTest,
    ::testing::Values(RangeFault{"WholeBodyForRange", "ignore_range=1", 2},
                      RangeFault{"RangeStartsEarlier", "range_start=1000", 3},
                      RangeFault{"RangeStartsLater", "range_start=60005", 3},
                      RangeFault{"RangeWithoutStamp", "range_no_lm=1", 3},
                      RangeFault{"RangeWithOtherStamp",
                                 "range_lm=Wed,%2015%20Nov%202023%2022:13:20%20GMT", 3}),
    [](const ::testing::TestParamInfo<RangeFault>& info) { return info.param.name; });

// A range request answered with an error: the partial file must not pass for complete, so
// the file is fetched whole again.
TEST_F(HttpDownloadTest, RefusedRangeStartsOverWithTheWholeFile) {
  const std::string body = test::patternBytes(100000);
  peer.serve("f.bin", body);
  test::writeStamped(target(), body.substr(0, 30000), kServerStamp);
  // A 416 to the range request leads to a third, plain request, which fetches the whole file.
  ASSERT_EQ(0, download.fetch(peer.host(), "/f.bin?range_status=416", out.path()));
  ASSERT_FALSE(download.calls.empty());
  EXPECT_EQ(1, download.calls.back().status);
  EXPECT_EQ(body.size(), download.calls.back().position);
  EXPECT_EQ(body, test::readFile(target()));
  EXPECT_EQ(kServerStamp, test::mtimeOf(target()));
  auto requests = peer.requests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_TRUE(test::hasLine(requests[1], "range:bytes=30000-"));
  EXPECT_FALSE(test::hasLine(requests[2], "range:bytes=30000-"));
}

// An empty body still creates the file and stamps it, with one status-1 report at position and
// total 0.
TEST_F(HttpDownloadTest, EmptyServerFileCompletesAtOnce) {
  peer.serve("f.bin", "");
  ASSERT_EQ(0, download.fetch(peer.host(), "/f.bin", out.path()));
  ASSERT_EQ(1u, download.calls.size());
  EXPECT_EQ(1, download.calls[0].status);
  EXPECT_EQ(0u, download.calls[0].total);
  EXPECT_EQ(0u, download.calls[0].position);
  EXPECT_TRUE(test::fileExists(target()));
  EXPECT_EQ(kServerStamp, test::mtimeOf(target()));
}

struct MonthCase {
  const char* name;
  const char* lastModified;  // URL-encoded
  bool stamps;
};

class HttpDownloadMonthTest : public HttpDownloadTest,
                              public ::testing::WithParamInterface<MonthCase> {};

// A month the server spells oddly still stamps the file, so the second run has nothing to do;
// an unknown month cannot stamp it, so every run downloads it whole.
TEST_P(HttpDownloadMonthTest, DecidesWhetherTheFileCanBeStamped) {
  const std::string body = test::patternBytes(20000);
  peer.serve("f.bin", body, 1);
  const std::string path = std::string("/f.bin?lm=") + GetParam().lastModified;
  ASSERT_EQ(0, download.fetch(peer.host(), path, out.path()));
  EXPECT_EQ(body, test::readFile(target()));
  EXPECT_EQ(GetParam().stamps, test::mtimeOf(target()) == kServerStamp);
  EXPECT_EQ(GetParam().stamps ? 1 : 0, download.fetch(peer.host(), path, out.path()));
  EXPECT_EQ(body, test::readFile(target()));
}

// NoSuchDay has a month that parses but a date (31 November) that does not exist, and it must not
// stamp the file.
INSTANTIATE_TEST_SUITE_P(
    HttpDownload, HttpDownloadMonthTest,
    ::testing::Values(MonthCase{"LowerCase", "Tue,%2014%20nov%202023%2022:13:20%20GMT", true},
                      MonthCase{"UpperCase", "Tue,%2014%20NOV%202023%2022:13:20%20GMT", true},
                      MonthCase{"Unknown", "Tue,%2014%20Nuv%202023%2022:13:20%20GMT", false},
                      MonthCase{"NoSuchDay", "Thu,%2031%20Nov%202023%2022:13:20%20GMT", false}),
    [](const ::testing::TestParamInfo<MonthCase>& info) { return info.param.name; });

// Changes the working folder for one test.
class ScopedWorkingFolder {
 public:
  // Saves the current folder before chdir; if either call fails, ADD_FAILURE marks the test failed
  // without stopping it.
  explicit ScopedWorkingFolder(const std::string& path) {
    if (getcwd(saved_, sizeof saved_) && chdir(path.c_str()) == 0) return;
    ADD_FAILURE() << "cannot work in " << path;
  }
  // Restores the saved folder, so later tests run where they started.
  ~ScopedWorkingFolder() { EXPECT_EQ(0, chdir(saved_)); }

 private:
  char saved_[4096] = {};
};

struct PathCase {
  const char* name;
  // A std::string, not a pointer, because PathTooLong builds its folder at run time.
  std::string folder;  // "{out}" stands for the output folder
  const char* fileName;
  const char* expected;  // below the output folder; empty: nothing is written
  int result;
};

class HttpDownloadPathTest : public HttpDownloadTest,
                             public ::testing::WithParamInterface<PathCase> {};

TEST_P(HttpDownloadPathTest, JoinsFolderPiecesWithSlash) {
  const PathCase& c = GetParam();
  const std::string body = test::patternBytes(3000);
  peer.serve("f.bin", body);
  test::writeFile(out / "plain", "a file, not a folder");
  std::string folder = c.folder;
  // Only a leading "{out}" is replaced; relative and empty folders are left as they are and
  // resolve against the working folder set below.
  if (folder.compare(0, 5, "{out}") == 0) folder = out.path() + folder.substr(5);
  // Relative and empty folders then resolve inside out, which lets the checks read results from
  // out / c.expected.
  ScopedWorkingFolder here(out.path());
  EXPECT_EQ(c.result, download.fetch(peer.host(), "/f.bin", folder, c.fileName));
  // An empty expected means no file is read back; only the result is checked.
  if (*c.expected) {
    EXPECT_EQ(body, test::readFile(out / c.expected));
  }
}

// Doubled and trailing slashes collapse; a fileName may carry its own subfolder. A regular file in
// place of a folder, or a 5000-character folder name, gives -3.
INSTANTIATE_TEST_SUITE_P(
    HttpDownload, HttpDownloadPathTest,
    ::testing::Values(PathCase{"Absolute", "{out}/a/b", "f.bin", "a/b/f.bin", 0},
                      PathCase{"EmptyPieces", "{out}//a//b/", "f.bin", "a/b/f.bin", 0},
                      PathCase{"Relative", "rel/x", "f.bin", "rel/x/f.bin", 0},
                      PathCase{"EmptyFolder", "", "f.bin", "f.bin", 0},
                      PathCase{"FolderInFileName", "{out}", "sub/f.bin", "sub/f.bin", 0},
                      PathCase{"FolderIsAFile", "{out}/plain", "f.bin", "", -3},
                      PathCase{"PathTooLong", "{out}/" + std::string(5000, 'd'), "f.bin", "", -3}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

// A null file name returns 0 before any request reaches the server.
TEST_F(HttpDownloadTest, NullFileNameDoesNothing) {
  peer.serve("f.bin", "abc");
  EXPECT_EQ(0, download.fetch(peer.host(), "/f.bin", out.path(), nullptr));
  EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
}  // namespace zid
