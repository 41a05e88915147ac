/*
 * Tests the download bookkeeping types. ByteRanges is a set of half-open byte spans with a text
 * form. RangeSchedule hands spans to numbered connections and splits what one connection still
 * holds. PartState saves a size, a stamp and the done spans beside a file. Each RangeSchedule test
 * drives it as a download would: take gives a connection its next span, wrote reports landed bytes
 * and returns where that connection should stop, and giveBack returns what a leaving connection
 * did not write.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/ByteRanges.h"
#include "net/PartState.h"
#include "net/RangeSchedule.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

using Range = ByteRanges::Range;

TEST(ByteRanges, AddsMergesRemovesAndMeasures) {
  ByteRanges r;
  r.add(10, 20);
  r.add(30, 40);
  // Spans are half-open, so 20-25 starts exactly where 10-20 ends and the two join into 10-25.
  r.add(20, 25);  // touches: merged
  r.add(5, 5);    // empty: nothing
  EXPECT_EQ("10-25,30-40", r.text());
  r.add(24, 31);  // bridges both
  EXPECT_EQ("10-40", r.text());
  r.remove(15, 18);
  EXPECT_EQ("10-15,18-40", r.text());
  // 5 bytes in 10-15 plus 22 bytes in 18-40.
  EXPECT_EQ(27u, r.bytes());
  // runFrom gives the end of the span holding the byte, so from 10 the run ends at 15.
  EXPECT_EQ(15u, r.runFrom(10));
  EXPECT_EQ(40u, r.runFrom(20));
  EXPECT_EQ(16u, r.runFrom(16)) << "a byte it lacks runs nowhere";
  EXPECT_TRUE(r.contains(18, 40));
  EXPECT_FALSE(r.contains(14, 19));
  // missingFrom lists the gaps within 0-50, including the stretches before the first span and
  // after the last.
  EXPECT_EQ("0-10,15-18,40-50", r.missingFrom(0, 50).text());
}

TEST(ByteRanges, ParsesOnlyWhatItWrites) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"", true},         {"0-5", true},
      {"0-5,7-9", true},  {"0-5,5-9", false},
      {"7-9,0-5", false}, {"5-5", false},
      {"0-11", false},    {"0-5,", false},
      {" 0-5", false},    {"+0-5", false},
      {"0-5x", false},    {"0--5", false},
      {"0-5,6-7", true},  {"18446744073709551616-1", false},
  };
  // parse takes only text that text() would write: ascending spans with a gap between them, none
  // empty, none past the limit 10, and no spaces, signs, trailing bytes or numbers too large for
  // 64 bits. A refused text keeps the prior 1-2.
  for (const Case& c : cases) {
    ByteRanges r(1, 2);
    EXPECT_EQ(c.ok, r.parse(c.text, 10)) << c.text;
    EXPECT_EQ(c.ok ? std::string(c.text) : "1-2", r.text()) << c.text;
  }
}

TEST(RangeSchedule, HandsOutLowestFirstAndKeepsAReplyGoing) {
  // In units of a tenth of the least split, so that 30 units are worth splitting.
  const uint64_t u = RangeSchedule::kMinSplit / 10;
  // Size 100u, with 0-10u already on disk.
  RangeSchedule s(100 * u, ByteRanges(0, 10 * u));
  Range r;
  bool continues = false;
  // The first connection's reply runs from 0: what is on disk is skipped, no reply goes on.
  ASSERT_TRUE(s.take(0, 0, 30 * u, &r, &continues));
  EXPECT_EQ((Range{10 * u, 40 * u}), r);
  EXPECT_FALSE(continues);
  ASSERT_TRUE(s.take(1, UINT64_MAX, 30 * u, &r, &continues));
  EXPECT_EQ((Range{40 * u, 70 * u}), r);
  // The returned 40u is the end of connection 0's own span, since no one has taken any of it.
  EXPECT_EQ(40 * u, s.wrote(0, 10 * u, 40 * u));
  // Connection 0 stands at 40, taken by 1: it gets the lowest free range, a new request.
  ASSERT_TRUE(s.take(0, 40 * u, 30 * u, &r, &continues));
  EXPECT_EQ((Range{70 * u, 100 * u}), r);
  EXPECT_FALSE(continues);
  EXPECT_EQ(100 * u, s.wrote(0, 70 * u, 100 * u));
  // Connection 1 holds 40u-70u and has written none of it, so 0 takes the upper half, 55u-70u.
  ASSERT_TRUE(s.take(0, 100 * u, 30 * u, &r, &continues)) << "half of what 1 still has";
  EXPECT_EQ((Range{55 * u, 70 * u}), r);
  EXPECT_EQ(55 * u, s.wrote(1, 40 * u, 50 * u)) << "1 stops where 0 took over";
  EXPECT_EQ(70 * u, s.wrote(0, 55 * u, 70 * u));
  EXPECT_EQ(55 * u, s.wrote(1, 50 * u, 55 * u));
  // Every byte from 0 to 100u is now written.
  EXPECT_TRUE(s.complete());
  EXPECT_FALSE(s.take(1, 55 * u, 30 * u, &r, &continues));
}

TEST(RangeSchedule, ContinuesAReplyPutsTheFirstBytesAheadAndTakesBackWhatALeaverHad) {
  RangeSchedule s(10 << 20, ByteRanges());
  s.putFirst((10 << 20) - 1000, 20 << 20);  // beyond the end: cut
  Range r;
  bool continues = false;
  ASSERT_TRUE(s.take(0, 0, 1 << 20, &r, &continues));
  EXPECT_EQ((Range{(10 << 20) - 1000, 10 << 20}), r) << "the bytes put first";
  ASSERT_TRUE(s.take(1, 0, 1 << 20, &r, &continues));
  // The connection's position 0 equals the span's start, so its running reply carries on.
  EXPECT_EQ((Range{0, 1 << 20}), r);
  EXPECT_TRUE(continues) << "its reply stands at 0";
  s.wrote(1, 0, 1000);
  s.giveBack(1);  // refused: the rest goes back
  ASSERT_TRUE(s.take(2, UINT64_MAX, 1 << 20, &r, &continues));
  // The rest starts after the 1000 written bytes, and the new span is a full 1 MiB from there.
  EXPECT_EQ((Range{1000, (1 << 20) + 1000}), r);
  // Only bytes reported through wrote count as done; giving back adds nothing.
  EXPECT_EQ(1000u, s.done().bytes());
}

TEST(RangeSchedule, SplitsOnlyRangesWorthTwoConnections) {
  RangeSchedule s(3 * RangeSchedule::kMinSplit, ByteRanges());
  Range r;
  bool continues = false;
  ASSERT_TRUE(s.take(0, 0, 3 * RangeSchedule::kMinSplit, &r, &continues));
  // 2 * kMinSplit - 1 bytes remain unwritten in connection 0's span.
  s.wrote(0, 0, RangeSchedule::kMinSplit + 1);
  // Less than twice the least split is left: the second connection finds nothing.
  EXPECT_FALSE(s.take(1, UINT64_MAX, 1 << 20, &r, &continues));
}

TEST(PartState, WritesReadsAndRefusesWhatItCannotTrust) {
  test::TempDir dir;
  const std::string path = dir / "p.zip.parts";
  PartState state;
  state.stamp = "Tue, 14 Nov 2023 22:13:20 GMT";
  state.size = 1000;
  state.done = ByteRanges(0, 100);
  state.done.add(500, 600);
  ASSERT_TRUE(state.write(path));
  // A successful write leaves no .new file beside the state.
  EXPECT_FALSE(test::fileExists(path + ".new"));
  PartState back;
  ASSERT_TRUE(back.read(path));
  EXPECT_EQ(state.stamp, back.stamp);
  EXPECT_EQ(1000u, back.size);
  EXPECT_EQ(state.done, back.done);

  // Each text breaks one rule: empty, another version, a span past the size, no final newline, a
  // negative size, an empty stamp, an extra line.
  const char* broken[] = {
      "",
      "zid-parts 2\nsize 1000\nstamp x\ndone 0-1\n",
      "zid-parts 1\nsize 1000\nstamp x\ndone 0-1001\n",  // past the end
      "zid-parts 1\nsize 1000\nstamp x\ndone 0-10",      // cut short
      "zid-parts 1\nsize -5\nstamp x\ndone \n",
      "zid-parts 1\nsize 1000\nstamp \ndone \n",
      "zid-parts 1\nsize 1000\nstamp x\ndone 0-1\nmore\n",
  };
  for (const char* text : broken) {
    test::writeFile(path, text);
    PartState kept = state;
    // A refused read must leave the object as it was, which the next check confirms through done.
    EXPECT_FALSE(kept.read(path)) << text;
    EXPECT_EQ(state.done, kept.done) << text;
  }
  // The format is line based, so a stamp holding a newline is refused rather than written.
  state.stamp = "two\nlines";
  EXPECT_FALSE(state.write(path));
  PartState::remove(path);
  EXPECT_FALSE(test::fileExists(path));
}

}  // namespace
}  // namespace zid
