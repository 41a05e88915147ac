#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/ArrivingFile.h"
#include "net/unzip/UnzipToFolder.h"
#include "platform/fs/ScopedFd.h"
#include "tests/net/UnzipFixture.h"

namespace zid {
namespace {

// How the archive's bytes come in.
enum class Order {
  kWishesFirst,    // what readers wait for first (the directory), the rest shuffled
  kDirectoryLast,  // front to back, readers' wishes ignored: the directory arrives last
  kStopsHalfWay,   // front to back, then the download fails at half the file
};

struct Case {
  const char* name;
  Order order;
  int workers;
};

// Hands the archive's bytes to |target| piece by piece as a download would, reporting each to
// |arriving|; with kWishesFirst the pieces readers wait for go first. Bounded by the pieces.
void feed(const std::string& zip, int target, ArrivingFile* arriving, Order order) {
  const uint64_t piece = 64 << 10;
  std::vector<uint64_t> starts;
  for (uint64_t at = 0; at < zip.size(); at += piece) starts.push_back(at);
  if (order == Order::kWishesFirst) {
    std::mt19937 shuffle(5);
    std::shuffle(starts.begin(), starts.end(), shuffle);
  }
  const size_t last = order == Order::kStopsHalfWay ? starts.size() / 2 : starts.size();
  arriving->begin(zip.size());
  ByteRanges sent;
  for (size_t i = 0; i < last; ++i) {
    uint64_t at = starts[i];
    if (order == Order::kWishesFirst) {
      // A wish not yet met goes before the next piece in line.
      const ByteRanges wished = arriving->wanted().missingFrom(0, zip.size());
      for (const auto& r : wished.ranges()) {
        for (uint64_t w = r.begin / piece * piece; w < r.end; w += piece) {
          if (sent.contains(w, std::min<uint64_t>(w + piece, zip.size()))) continue;
          const size_t n = static_cast<size_t>(std::min<uint64_t>(piece, zip.size() - w));
          ASSERT_EQ(static_cast<ssize_t>(n), pwrite(target, zip.data() + w, n, w));
          sent.add(w, w + n);
          arriving->arrived(w, w + n);
        }
      }
    }
    const uint64_t end = std::min<uint64_t>(at + piece, zip.size());
    if (sent.contains(at, end)) continue;
    ASSERT_EQ(static_cast<ssize_t>(end - at), pwrite(target, zip.data() + at, end - at, at));
    sent.add(at, end);
    arriving->arrived(at, end);
    usleep(200);
  }
  arriving->end();
}

class UnzipArriving : public ::testing::TestWithParam<Case>, protected test::ArchiveScratch {
 protected:
  void SetUp() override {
    // Small deflated files in two folders, then one stored file of several ranges.
    const std::string src = dir_ / "src";
    for (const std::string& folder : {src, src + "/a", src + "/b"}) mkdir(folder.c_str(), 0755);
    for (int i = 0; i < 60; ++i) {
      test::writeFile(src + "/" + (i % 2 ? "a" : "b") + "/f" + std::to_string(i) + ".txt",
                      std::string(2000 + i * 37, static_cast<char>('a' + i % 26)));
    }
    test::writeFile(src + "/big.bin", test::patternBytes(3 << 20, 11));
    ASSERT_EQ(0, test::runIn(src, {"zip", "-q", "-r", archive_, "a", "b"}).exitStatus);
    ASSERT_EQ(0, test::runIn(src, {"zip", "-q", "-0", archive_, "big.bin"}).exitStatus);
    ASSERT_EQ(kUnzipOk,
              UnzipToFolder(archive_.c_str(), (dir_ / "whole").c_str(), nullptr, nullptr));
  }
};

// Extraction from a file still arriving gives what extraction of the whole file gives, in
// whatever order its bytes come; a download that stops leaves only whole files behind.
TEST_P(UnzipArriving, ExtractsAsTheBytesCome) {
  const Case c = GetParam();
  const std::string zip = test::readFile(archive_);
  const std::string arrivingPath = dir_ / "arriving.zip";
  ScopedFd target(open(arrivingPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(target.valid());
  ArrivingFile arriving;
  std::thread download(feed, zip, target.get(), &arriving, c.order);
  UnzipOptions options;
  options.arriving = &arriving;
  options.workers = c.workers;
  options.rangeBytes = 1 << 20;  // the stored file in three ranges
  items_.clear();
  const int result =
      UnzipToFolder(arrivingPath.c_str(), dest_.c_str(), &items_, test::collectItem, options);
  download.join();

  if (c.order == Order::kStopsHalfWay) {
    EXPECT_NE(kUnzipOk, result);
    // Whatever is there is whole; nothing else lies in the folders.
    for (const std::string& name : test::treeBelow(dest_)) {
      if (name.back() == '/') continue;
      EXPECT_TRUE(test::readFile(dir_ / "whole" + "/" + name) == test::readFile(dest_ + "/" + name))
          << name;
    }
    return;
  }
  EXPECT_EQ(kUnzipOk, result);
  EXPECT_EQ(63u, items_.size());  // 60 files, two folders, the stored one
  EXPECT_EQ(test::treeBelow(dir_ / "whole"), test::treeBelow(dest_));
  for (const std::string& name : test::treeBelow(dest_)) {
    if (name.back() == '/') continue;
    EXPECT_TRUE(test::readFile(dir_ / "whole" + "/" + name) == test::readFile(dest_ + "/" + name))
        << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, UnzipArriving,
                         ::testing::Values(Case{"WishesFirst", Order::kWishesFirst, 2},
                                           Case{"WishesFirstOneWorker", Order::kWishesFirst, 1},
                                           Case{"DirectoryLast", Order::kDirectoryLast, 2},
                                           Case{"StopsHalfWay", Order::kStopsHalfWay, 2}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zid
