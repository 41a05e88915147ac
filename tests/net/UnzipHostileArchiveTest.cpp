// Archives made to hurt the machine that extracts them: counts that cost time, entries that
// cost space. Each is built here from a few bytes.
#include <gtest/gtest.h>
#include <time.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "net/unzip/UnzipToFolder.h"
#include "tests/net/UnzipFixture.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

using test::UnzipItem;

// Keeps the first few calls and counts them all, so that a run of billions of calls shows
// as a number rather than as memory.
struct Calls {
  std::vector<UnzipItem> first;
  long long count = 0;
};

void countCall(int code, int count, int index, const char* name, void* user) {
  Calls* calls = static_cast<Calls*>(user);
  if (calls->first.size() < 8) calls->first.push_back({code, count, index, name});
  ++calls->count;
}

class UnzipHostileArchiveTest : public ::testing::Test, protected test::ArchiveScratch {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
};

TEST_F(UnzipHostileArchiveTest, TwoBillionDeclaredEntriesEndAtTheFirstMissingRecord) {
  // Under 300 bytes whose zip64 end records declare 2^31 entries: two records are there.
  test::RawZip raw;
  raw.add("a", "first");
  raw.add("b", "second");
  const std::string bytes = raw.finish(int64_t{1} << 31);
  ASSERT_LT(bytes.size(), 300u);
  test::writeFile(archive_, bytes);

  Calls calls;
  const clock_t start = clock();
  EXPECT_EQ(kUnzipBadIndex, UnzipToFolder(archive_.c_str(), dest_.c_str(), &calls, countCall));
  const double seconds = static_cast<double>(clock() - start) / CLOCKS_PER_SEC;
  // The count as declared (capped at what an int holds), and one failure for the record
  // that is not there.
  const std::vector<UnzipItem> expected = {
      {0, INT_MAX, 0, "a"}, {0, INT_MAX, 1, "b"}, {kUnzipBadIndex, INT_MAX, 2, ""}};
  EXPECT_EQ(expected, calls.first);
  EXPECT_EQ(3, calls.count);
  EXPECT_LT(seconds, 1.0);
  EXPECT_EQ("first", test::readFile(dest_ + "/a"));
  EXPECT_EQ("second", test::readFile(dest_ + "/b"));
}

TEST_F(UnzipHostileArchiveTest, EntriesSharingTheirDataAreRefused) {
  // Several central records pointing at one local header: the trick that makes a 205 KB
  // archive unpack to gigabytes. Every entry whose data overlaps another's is refused, on
  // either side; the entries around them are extracted as usual.
  const std::string shared = test::patternBytes(4096, 5);
  test::RawZip raw;
  raw.add("before", "before");
  const size_t local = raw.addLocal("k", shared);
  raw.add("between", "between");
  for (const char* name : {"x", "y", "z"}) raw.addCentral(name, shared, local);
  raw.add("after", "after");
  test::writeFile(archive_, raw.finish());

  EXPECT_EQ(0, unzip());
  const std::vector<UnzipItem> expected = {
      {0, 6, 0, "before"},
      {0, 6, 1, "between"},
      {kUnzipOverlappingData, 6, 2, "x"},
      {kUnzipOverlappingData, 6, 3, "y"},
      {kUnzipOverlappingData, 6, 4, "z"},
      {0, 6, 5, "after"},
  };
  EXPECT_EQ(expected, items_);
  EXPECT_EQ((std::set<std::string>{"before", "between", "after"}), test::treeBelow(dest_));
  EXPECT_EQ("between", test::readFile(dest_ + "/between"));
}

TEST_F(UnzipHostileArchiveTest, AnEntryWhoseDataHoldsAnotherIsRefusedWithIt) {
  // The other form of the trick: an entry whose stored data quotes the next entry's local
  // header and data, so that the same bytes are extracted twice.
  const std::string innerData = "inner data, extracted twice";
  test::RawZip inner;
  inner.addLocal("i", innerData);
  const std::string quoted = inner.finish().substr(0, 30 + 1 + innerData.size());

  test::RawZip raw;
  raw.add("first", "first");
  const size_t outer = raw.addLocal("o", quoted);
  const size_t innerAt = outer + 30 + 1;  // the quoted local header
  raw.addCentral("o", quoted, outer);
  raw.addCentral("i", innerData, innerAt);
  raw.add("last", "last");
  test::writeFile(archive_, raw.finish());

  EXPECT_EQ(0, unzip());
  const std::vector<UnzipItem> expected = {{0, 4, 0, "first"},
                                           {kUnzipOverlappingData, 4, 1, "o"},
                                           {kUnzipOverlappingData, 4, 2, "i"},
                                           {0, 4, 3, "last"}};
  EXPECT_EQ(expected, items_);
  EXPECT_EQ((std::set<std::string>{"first", "last"}), test::treeBelow(dest_));
}

TEST_F(UnzipHostileArchiveTest, EmptyEntriesAndNeighboursDoNotOverlap) {
  // Entries side by side, empty ones among them (no data, nothing to share), and empty
  // entries at one local header: all are extracted.
  test::RawZip raw;
  raw.add("a", "a");
  raw.add("empty", "");
  raw.add("b", "b");
  const size_t local = raw.addLocal("e0", "");  // names of one length: minizip compares them
  raw.addCentral("e1", "", local);
  raw.addCentral("e2", "", local);
  test::writeFile(archive_, raw.finish());

  EXPECT_EQ(0, unzip());
  const std::vector<UnzipItem> expected = {
      {0, 5, 0, "a"}, {0, 5, 1, "empty"}, {0, 5, 2, "b"}, {0, 5, 3, "e1"}, {0, 5, 4, "e2"}};
  EXPECT_EQ(expected, items_);
}

}  // namespace
}  // namespace zid
