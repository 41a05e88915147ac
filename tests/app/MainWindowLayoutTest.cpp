// The progress bar's arithmetic: full 64-bit counts, an unknown total, overshoot.
#include <gtest/gtest.h>

#include "app/MainWindowLayout.h"

namespace zid {
namespace {

TEST(MainWindowLayout, ProgressFollowsTheFullCounts) {
  MainWindowLayout layout;
  layout.progressRect = Rect{65, 503, 765, 522};
  constexpr uint64_t kGiB = 1ull << 30;
  struct Case {
    uint64_t done, total;
    int right, percent;
  } cases[] = {
      {0, 0, 65, 0},                        // no total yet
      {5000, 0, 65, 0},                     // still none
      {0, 1, 65, 0},                        // the start notification
      {350, 700, 415, 50},                  // half
      {5 * kGiB, 6 * kGiB, 648, 83},        // past 4 GiB: not the low 32 bits
      {4 * kGiB + 1, 8 * kGiB, 415, 50},    // low 32 bits would say 0 %
      {7 * kGiB, 6 * kGiB, 765, 100},       // more than the total
      {6 * kGiB, 6 * kGiB, 765, 100},
  };
  for (const Case& c : cases) {
    const Rect fill = layout.fillFor(c.done, c.total);
    EXPECT_EQ(65, fill.left);
    EXPECT_EQ(503, fill.top);
    EXPECT_EQ(522, fill.bottom);
    EXPECT_EQ(c.right, fill.right) << c.done << "/" << c.total;
    EXPECT_EQ(c.percent, MainWindowLayout::percentOf(c.done, c.total)) << c.done << "/" << c.total;
  }
}

}  // namespace
}  // namespace zid
