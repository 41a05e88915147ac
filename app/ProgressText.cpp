#include "app/ProgressText.h"

#include <cmath>

#include "platform/text/FixedText.h"

namespace zid {
namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = kKiB * 1024;
constexpr uint64_t kGiB = kMiB * 1024;

// The unit a count of |bytes| reads best in, and its size.
struct Unit {
  const char* name;
  uint64_t bytes;
};
Unit unitFor(uint64_t bytes) {
  if (bytes >= kGiB) return {"GB", kGiB};
  if (bytes >= kMiB) return {"MB", kMiB};
  if (bytes >= kKiB) return {"KB", kKiB};
  return {"B", 1};
}

std::string in(uint64_t bytes, Unit unit) {
  FixedText<32> text;
  if (unit.bytes == 1) {
    text.format("%llu", static_cast<unsigned long long>(bytes));
  } else {
    text.format("%.1f", static_cast<double>(bytes) / static_cast<double>(unit.bytes));
  }
  return text.str();
}

}  // namespace

void ProgressText::start() { *this = ProgressText(); }

void ProgressText::update(uint64_t position, uint64_t total, uint64_t base, uint64_t nowMs) {
  total_ = total;
  position_ = position;
  if (!started_ || base != base_ || position < samplePosition_) {
    // A first report, another attempt (a resume from what is on disk) or a file begun again:
    // new bytes are counted from here; the speed so far still holds.
    started_ = true;
    base_ = base;
    samplePosition_ = position;
    sampleMs_ = nowMs;
    return;
  }
  if (nowMs < sampleMs_ + kSampleMs) return;
  const double rate = static_cast<double>(position - samplePosition_) * 1000.0 /
                      static_cast<double>(nowMs - sampleMs_);
  speed_ = speed_ > 0 ? speed_ + kSmoothing * (rate - speed_) : rate;
  samplePosition_ = position;
  sampleMs_ = nowMs;
}

std::string ProgressText::detail() const {
  // Nothing done of a total of 1 is the worker's report that it connected, before the
  // server's length is known: no bytes to tell yet.
  if (!started_ || (position_ == 0 && total_ <= 1)) return "";
  if (base_ > 0 && speed_ <= 0) return resumed(base_);
  std::string text = amount(position_, total_);
  if (speed_ <= 0) return text;
  text += " · " + speed(speed_);
  if (total_ > position_) {
    // Rounded up: "0 秒" while bytes are missing would be a promise broken.
    const double seconds = std::ceil(static_cast<double>(total_ - position_) / speed_);
    text += " · " + timeLeft(static_cast<uint64_t>(seconds));
  }
  return text;
}

std::string ProgressText::size(uint64_t bytes) {
  const Unit unit = unitFor(bytes);
  return in(bytes, unit) + " " + unit.name;
}

std::string ProgressText::amount(uint64_t done, uint64_t total) {
  if (total == 0) return size(done);
  const Unit unit = unitFor(total);
  return in(done, unit) + " / " + in(total, unit) + " " + unit.name;
}

std::string ProgressText::speed(double bytesPerSecond) {
  const uint64_t whole = bytesPerSecond > 0 ? static_cast<uint64_t>(bytesPerSecond) : 0;
  return size(whole) + "/s";
}

std::string ProgressText::timeLeft(uint64_t seconds) {
  FixedText<64> text;
  if (seconds < 60) {
    text.format("剩余 %llu 秒", static_cast<unsigned long long>(seconds));
  } else if (seconds < 3600) {
    text.format("剩余 %llu 分 %llu 秒", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60));
  } else {
    text.format("剩余 %llu 小时 %llu 分", static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds % 3600 / 60));
  }
  return text.str();
}

std::string ProgressText::retry(int attempt) {
  FixedText<96> text;
  text.format("连接中断，正在重试（%d/%d）…", attempt, kRetryAttempts);
  return text.str();
}

std::string ProgressText::resumed(uint64_t bytes) {
  return "已下载 " + size(bytes) + "，继续下载…";
}

}  // namespace zid
