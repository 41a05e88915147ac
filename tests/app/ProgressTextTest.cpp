// The words of the progress, as the window's detail line and the terminal show them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/ProgressDisplay.h"
#include "app/ProgressText.h"
#include "ui/UILabel.h"

namespace zid {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kGiB = 1024 * kMiB;

struct AmountCase {
  uint64_t done;
  uint64_t total;
  const char* text;
};

TEST(ProgressText, AmountsReadInTheUnitOfTheTotal) {
  const AmountCase cases[] = {
      {12 * kMiB + kMiB / 10, 40 * kMiB, "12.1 / 40.0 MB"},
      {0, 40 * kMiB, "0.0 / 40.0 MB"},
      {512, 800 * 1024, "0.5 / 800.0 KB"},
      {300, 700, "300 / 700 B"},
      {kMiB, 6 * kGiB, "0.0 / 6.0 GB"},
      // Past 4 GiB, where a 32-bit count would have wrapped.
      {5 * kGiB + kGiB / 2, 8 * kGiB, "5.5 / 8.0 GB"},
      {UINT64_MAX / 2, UINT64_MAX, "8589934592.0 / 17179869184.0 GB"},
      // The total unknown: what is there, in its own unit.
      {12 * kMiB, 0, "12.0 MB"},
      {0, 0, "0 B"},
  };
  for (const AmountCase& c : cases) {
    EXPECT_EQ(c.text, ProgressText::amount(c.done, c.total)) << c.done << " of " << c.total;
  }
}

TEST(ProgressText, SpeedsAndTimesLeft) {
  EXPECT_EQ("3.9 MB/s", ProgressText::speed(3.9 * kMiB));
  EXPECT_EQ("512.0 KB/s", ProgressText::speed(512 * 1024));
  EXPECT_EQ("10 B/s", ProgressText::speed(10.7));
  EXPECT_EQ("0 B/s", ProgressText::speed(-1));
  const std::pair<uint64_t, const char*> times[] = {
      {7, "剩余 7 秒"},
      {59, "剩余 59 秒"},
      {60, "剩余 1 分 0 秒"},
      {200, "剩余 3 分 20 秒"},
      {3600, "剩余 1 小时 0 分"},
      {7500, "剩余 2 小时 5 分"},
      {360000, "剩余 100 小时 0 分"},
  };
  for (const auto& [seconds, text] : times) EXPECT_EQ(text, ProgressText::timeLeft(seconds));
  EXPECT_EQ("连接中断，正在重试（2/3）…", ProgressText::retry(2));
  EXPECT_EQ("已下载 12.0 MB，继续下载…", ProgressText::resumed(12 * kMiB));
}

// A run of reports (position, total, base, time) and the line after each.
struct Report {
  uint64_t position;
  uint64_t total;
  uint64_t base;
  uint64_t ms;
  const char* line;
};

void play(const std::vector<Report>& reports, const char* name) {
  ProgressText text;
  EXPECT_EQ("", text.detail()) << name;
  for (size_t i = 0; i < reports.size(); ++i) {
    const Report& r = reports[i];
    text.update(r.position, r.total, r.base, r.ms);
    EXPECT_EQ(r.line, text.detail()) << name << ", report " << i;
  }
}

TEST(ProgressText, SpeedAndTimeLeftFollowTheReports) {
  // 4 MiB a second, steady: no time left before a speed is known, then the rest over it.
  play({{0, 40 * kMiB, 0, 1000, "0.0 / 40.0 MB"},
        {1 * kMiB, 40 * kMiB, 0, 1250, "1.0 / 40.0 MB"},
        {2 * kMiB, 40 * kMiB, 0, 1500, "2.0 / 40.0 MB · 4.0 MB/s · 剩余 10 秒"},
        {4 * kMiB, 40 * kMiB, 0, 2000, "4.0 / 40.0 MB · 4.0 MB/s · 剩余 9 秒"}},
       "steady");
  // A quick sample after a slow one moves the speed part of the way (smoothed), not all.
  play({{0, 100 * kMiB, 0, 0, "0.0 / 100.0 MB"},
        {1 * kMiB, 100 * kMiB, 0, 1000, "1.0 / 100.0 MB · 1.0 MB/s · 剩余 1 分 39 秒"},
        {11 * kMiB, 100 * kMiB, 0, 2000, "11.0 / 100.0 MB · 3.7 MB/s · 剩余 25 秒"}},
       "smoothed");
  // Nothing arrives: the speed is not known, so no time left is promised.
  play({{0, 40 * kMiB, 0, 0, "0.0 / 40.0 MB"}, {0, 40 * kMiB, 0, 5000, "0.0 / 40.0 MB"}},
       "stalled from the start");
  // The total unknown: bytes and speed, no time left.
  play({{0, 0, 0, 0, ""}, {2 * kMiB, 0, 0, 1000, "2.0 MB · 2.0 MB/s"}}, "unknown total");
  // Done: nothing is left to wait for.
  play({{0, 2 * kMiB, 0, 0, "0.0 / 2.0 MB"},
        {2 * kMiB, 2 * kMiB, 0, 1000, "2.0 / 2.0 MB · 2.0 MB/s"}},
       "complete");
}

TEST(ProgressText, AResumedPackageSaysWhatIsThereUntilTheNewBytesHaveASpeed) {
  play({{0, 1, 0, 0, ""},  // the worker's "connected" report comes first: nothing to tell
        {12 * kMiB + 4096, 40 * kMiB, 12 * kMiB, 100, "已下载 12.0 MB，继续下载…"},
        {13 * kMiB, 40 * kMiB, 12 * kMiB, 300, "已下载 12.0 MB，继续下载…"},
        // The speed counts the new bytes only, not the 12 MB found on disk.
        {14 * kMiB + 4096, 40 * kMiB, 12 * kMiB, 1100, "14.0 / 40.0 MB · 2.0 MB/s · 剩余 13 秒"}},
       "resumed");
}

TEST(ProgressDisplay, TheWindowLabelShowsBytesTheRetryWaitAndNothingWhileInstalling) {
  // A label of its own: what it is told to show is what the window would paint.
  UILabel label(Rect{0, 0, 100, 20}, ImageName(), nullptr, 9);
  ProgressDisplay display(false);
  display.attach(&label);
  display.startTransfer();

  testing::internal::CaptureStdout();
  display.show("download", 0, true, 0, 40 * kMiB, 0, 0);
  EXPECT_STREQ("0.0 / 40.0 MB", label.GetText());
  display.show("download", 10, true, 4 * kMiB, 40 * kMiB, 0, 1000);
  EXPECT_STREQ("4.0 / 40.0 MB · 4.0 MB/s · 剩余 9 秒", label.GetText());
  display.retry(2, 10);
  EXPECT_STREQ("连接中断，正在重试（2/3）…", label.GetText());
  // The next report brings the line back.
  display.show("download", 10, false, 4 * kMiB + 1, 40 * kMiB, 4 * kMiB, 3000);
  EXPECT_STREQ("4.0 / 40.0 MB · 4.0 MB/s · 剩余 9 秒", label.GetText());
  display.show("install", 0, true, 0, 10, 0, 3000);
  EXPECT_EQ(nullptr, label.GetText());
  display.line("zid-downloader: installed in /x/\n");

  // Not a terminal: the lines scripts read, one per new percentage and nothing else.
  EXPECT_EQ(
      "zid-downloader: download 0%\n"
      "zid-downloader: download 10%\n"
      "zid-downloader: install 0%\n"
      "zid-downloader: installed in /x/\n",
      testing::internal::GetCapturedStdout());
}

TEST(ProgressDisplay, OnATerminalTheLineIsRewrittenInPlaceAndEndedBeforeOtherLines) {
  ProgressDisplay display(true);
  display.startTransfer();
  testing::internal::CaptureStdout();
  display.show("download", 0, true, 0, 40 * kMiB, 0, 0);
  display.show("download", 0, false, kMiB / 10, 40 * kMiB, 0, 50);  // too soon: not redrawn
  display.show("download", 10, true, 4 * kMiB, 40 * kMiB, 0, 1000);
  display.retry(1, 10);
  display.line("zid-downloader: installed in /x/\n");
  EXPECT_EQ(
      "\r下载 0%  0.0 / 40.0 MB\033[K"
      "\r下载 10%  4.0 / 40.0 MB · 4.0 MB/s · 剩余 9 秒\033[K"
      "\r下载 10%  连接中断，正在重试（1/3）…\033[K"
      "\nzid-downloader: installed in /x/\n",
      testing::internal::GetCapturedStdout());
}

}  // namespace
}  // namespace zid
