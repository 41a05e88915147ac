#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "net/ExpectedFile.h"
#include "net/HttpDownload.h"
#include "net/Sha256.h"
#include "tests/support/FixtureServer.h"

namespace zid {
namespace {

using test::kServerStamp;

Sha256::Digest digestOf(const std::string& bytes) {
  Sha256 sum;
  sum.update(bytes.data(), bytes.size());
  Sha256::Digest digest{};
  EXPECT_TRUE(sum.finish(&digest));
  return digest;
}

ExpectedFile expectDigest(const std::string& bytes) {
  ExpectedFile expected;
  expected.hasDigest = true;
  expected.sha256 = digestOf(bytes);
  return expected;
}

// Counts what the transfer reports; |onTransfer| may act on each report (cancel, for one).
class CheckedDownload : public HttpDownload {
 public:
  int fetch(const std::string& host, const std::string& path, const std::string& folder) {
    reports = 0;
    received = 0;
    if (Connect(host.c_str(), "", "", 0) != 1) return -100;
    return Download(path.c_str(), "f.bin", folder.c_str(), 1);
  }

  int reports = 0;
  uint64_t received = 0;
  std::function<void(CheckedDownload*, uint64_t position)> onTransfer;

 protected:
  void OnTransfer(int, int, uint32_t, uint64_t receivedNow, uint64_t, uint64_t position,
                  int) override {
    ++reports;
    received = receivedNow;
    if (onTransfer) onTransfer(this, position);
  }
};

class HttpDownloadIntegrityTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(peer.start()); }

  std::string target() const { return out / "f.bin"; }
  int fetch(const std::string& path) { return download.fetch(peer.host(), path, out.path()); }

  test::FixtureServer peer;
  test::TempDir out;
  CheckedDownload download;
};

// What an earlier run left, under the server's stamp.
enum class Local { kNothing, kHalf, kJunkHalf, kWhole };
// What the caller expects of a size or a digest.
enum class Check { kNothing, kRight, kWrong };

struct IntegrityCase {
  const char* name;
  size_t serverSize;
  Local local;
  const char* query;
  Check size, digest;
  int result;
  bool kept;  // the server's file is on disk at the end; else no file is
};

class HttpDownloadCheckTest : public HttpDownloadIntegrityTest,
                              public ::testing::WithParamInterface<IntegrityCase> {};

TEST_P(HttpDownloadCheckTest, KeepsOnlyTheExpectedFile) {
  const IntegrityCase& c = GetParam();
  const std::string body = test::patternBytes(c.serverSize);
  peer.serve("f.bin", body);
  const std::string half = body.substr(0, body.size() / 2);
  switch (c.local) {
    case Local::kNothing:
      break;
    case Local::kHalf:
      test::writeStamped(target(), half, kServerStamp);
      break;
    case Local::kJunkHalf:
      test::writeStamped(target(), std::string(half.size(), 'x'), kServerStamp);
      break;
    case Local::kWhole:
      test::writeStamped(target(), body, kServerStamp);
      break;
  }
  ExpectedFile expected;
  expected.hasSize = c.size != Check::kNothing;
  expected.size = body.size() + (c.size == Check::kWrong ? 1 : 0);
  expected.hasDigest = c.digest != Check::kNothing;
  expected.sha256 = digestOf(c.digest == Check::kWrong ? body + "x" : body);
  download.SetExpected(expected);

  EXPECT_EQ(c.result, fetch(std::string("/f.bin?") + c.query));
  if (c.kept) {
    EXPECT_EQ(body, test::readFile(target()));
    EXPECT_EQ(kServerStamp, test::mtimeOf(target()));
  } else {
    EXPECT_FALSE(test::fileExists(target()));
  }
  if (c.result == HttpDownload::kSizeMismatch) {
    // The server stalls before the body: reading any of it would have ended in kReadFailed.
    EXPECT_EQ(0, download.reports);
    EXPECT_EQ(1u, peer.requests().size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    HttpDownload, HttpDownloadCheckTest,
    ::testing::Values(IntegrityCase{"RightSizeAndDigest", 300000, Local::kNothing, "",
                                    Check::kRight, Check::kRight, 0, true},
                      IntegrityCase{"WrongDigest", 300000, Local::kNothing, "", Check::kNothing,
                                    Check::kWrong, -7, false},
                      IntegrityCase{"WrongSizeFetchesNoBody", 300000, Local::kNothing, "stall=8",
                                    Check::kWrong, Check::kRight, -6, false},
                      IntegrityCase{"WrongSizeDeletesPartialFile", 300000, Local::kHalf, "stall=8",
                                    Check::kWrong, Check::kNothing, -6, false},
                      IntegrityCase{"CompleteFileWithWrongDigest", 300000, Local::kWhole, "",
                                    Check::kNothing, Check::kWrong, -7, false},
                      IntegrityCase{"CompleteFileWithRightDigest", 300000, Local::kWhole, "",
                                    Check::kRight, Check::kRight, 1, true},
                      // The part on disk is read back: its own bytes count, not the server's.
                      IntegrityCase{"ResumedOverHalf", 300000, Local::kHalf, "", Check::kNothing,
                                    Check::kRight, 0, true},
                      IntegrityCase{"ResumedOverJunk", 300000, Local::kJunkHalf, "",
                                    Check::kNothing, Check::kRight, -7, false},
                      // The whole body replaces the junk read back before the range request.
                      IntegrityCase{"RangeAnsweredWithWholeBody", 300000, Local::kJunkHalf,
                                    "ignore_range=1", Check::kNothing, Check::kRight, 0, true},
                      IntegrityCase{"EmptyFileWithWrongDigest", 0, Local::kNothing, "",
                                    Check::kRight, Check::kWrong, -7, false}),
    [](const ::testing::TestParamInfo<IntegrityCase>& info) { return info.param.name; });

// A run cut short keeps its part and stamp with a digest expected too, and the next run,
// reading that part back once, passes the check.
TEST_F(HttpDownloadIntegrityTest, CutShortRunResumesAndPassesTheDigest) {
  // Longer than two reads, so that a cancel comes with a block part-filled.
  const std::string body = test::patternBytes(2 * HttpDownload::kReadSize + 400000);
  peer.serve("f.bin", body);
  download.SetExpected(expectDigest(body));
  const struct {
    const char* name;
    const char* query;
    int result;
  } cuts[] = {
      {"dropped", "/f.bin?drop=300000", HttpDownload::kReadFailed},
      {"cancelled", "/f.bin", HttpDownload::kCancelled},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.name);
    unlink(target().c_str());
    uint64_t cutAt = 0;
    download.onTransfer = [&](CheckedDownload* d, uint64_t position) {
      cutAt = position;
      if (cut.result == HttpDownload::kCancelled && position >= 100000) d->Cancel();
    };
    ASSERT_EQ(cut.result, fetch(cut.query));
    ASSERT_GT(cutAt, 0u);
    ASSERT_LT(cutAt, body.size());
    EXPECT_EQ(body.substr(0, cutAt), test::readFile(target()));
    EXPECT_EQ(kServerStamp, test::mtimeOf(target()));

    download.onTransfer = nullptr;
    EXPECT_EQ(0, fetch("/f.bin"));
    EXPECT_TRUE(test::readFile(target()) == body);
    EXPECT_TRUE(
        test::hasLine(peer.requests().back(), "range:bytes=" + std::to_string(cutAt) + "-"));
    EXPECT_EQ(body.size() - cutAt, download.received);
  }
}

// Between two runs the server's file becomes another of the same size under the same
// Last-Modified second. The stamp vouches for the first version's part on disk and the range
// continues with the second's: only the digest tells the splice from the package.
TEST_F(HttpDownloadIntegrityTest, DigestRefusesVersionsSplicedUnderOneStamp) {
  const std::string first = test::patternBytes(400000, 1);
  const std::string second = test::patternBytes(400000, 2);
  const size_t cut = 150000;
  const std::string spliced = first.substr(0, cut) + second.substr(cut);
  const struct {
    const char* name;
    bool digest;
    int result;
  } runs[] = {
      {"without a digest the splice passes for whole", false, 0},
      {"the second version's digest", true, -7},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    unlink(target().c_str());
    download.SetExpected(run.digest ? expectDigest(second) : ExpectedFile());
    peer.serve("f.bin", first);
    ASSERT_EQ(-2, fetch("/f.bin?drop=" + std::to_string(cut)));
    ASSERT_EQ(first.substr(0, cut), test::readFile(target()));
    peer.serve("f.bin", second);

    EXPECT_EQ(run.result, fetch("/f.bin"));
    EXPECT_TRUE(test::hasLine(peer.requests().back(), "range:bytes=" + std::to_string(cut) + "-"));
    if (run.digest) {
      EXPECT_FALSE(test::fileExists(target()));
    } else {
      EXPECT_TRUE(test::readFile(target()) == spliced);
    }
  }
}

}  // namespace
}  // namespace zid
