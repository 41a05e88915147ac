#pragma once

#include <cstdint>
#include <string>

namespace zid {

// Turns a download's progress reports into the words the player reads, the same for the
// window's line and the terminal's: "12.0 / 40.0 MB · 3.9 MB/s · 剩余 7 秒". The speed is
// smoothed over the reports (a single slow or quick report does not swing it), and the time
// left is said only once a speed is known. A transfer that begins with bytes already on disk
// (a resumed package) says how much is there until the speed of the new bytes is known.
class ProgressText {
 public:
  // The shortest span a speed sample covers: reports come up to 60 a second, and a rate over
  // a few milliseconds is noise.
  static constexpr uint64_t kSampleMs = 500;
  // Weight of the newest sample in the smoothed speed.
  static constexpr double kSmoothing = 0.3;
  // Attempts a broken download gets on its own after the first.
  static constexpr int kRetryAttempts = 3;

  // A new transfer: forgets what the last one did.
  void start();
  // One report: |position| bytes of |total| (0: unknown) in the file at |nowMs| (monotonic),
  // of which |base| were on disk before this attempt's request (a resume).
  void update(uint64_t position, uint64_t total, uint64_t base, uint64_t nowMs);

  // The line for the last report (empty before the first one).
  std::string detail() const;
  // The smoothed speed in bytes a second; 0 while unknown.
  double bytesPerSecond() const { return speed_; }

  // "12.0 MB" (B, KB, MB, GB by size).
  static std::string size(uint64_t bytes);
  // "12.0 / 40.0 MB", both in the unit of the total; "12.0 MB" when the total is unknown.
  static std::string amount(uint64_t done, uint64_t total);
  // "3.9 MB/s".
  static std::string speed(double bytesPerSecond);
  // "剩余 7 秒", "剩余 3 分 20 秒", "剩余 2 小时 5 分".
  static std::string timeLeft(uint64_t seconds);
  // "连接中断，正在重试（2/3）…".
  static std::string retry(int attempt);
  // "已下载 12.0 MB，继续下载…".
  static std::string resumed(uint64_t bytes);

 private:
  bool started_ = false;
  uint64_t base_ = 0;
  uint64_t position_ = 0;
  uint64_t total_ = 0;
  uint64_t samplePosition_ = 0;
  uint64_t sampleMs_ = 0;
  double speed_ = 0;
};

}  // namespace zid
