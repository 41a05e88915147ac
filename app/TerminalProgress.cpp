#include "app/TerminalProgress.h"

#include <cstdio>
#include <cstring>

#include "platform/log/RunLog.h"

namespace zid {
namespace {

// The step as the player reads it.
const char* stepName(const char* stage) {
  if (std::strcmp(stage, "download") == 0) return "下载";
  if (std::strcmp(stage, "install") == 0) return "安装";
  return stage;
}

}  // namespace

TerminalProgress::TerminalProgress(bool terminal) : terminal_(terminal) {}

void TerminalProgress::show(const char* stage, int percent, const std::string& detail,
                            bool newPercent, uint64_t nowMs) {
  if (!terminal_) {
    if (newPercent) RunLog::say("zid-downloader: %s %d%%\n", stage, percent);
    return;
  }
  if (!newPercent && nowMs < drawnMs_ + kRedrawMs) return;
  drawnMs_ = nowMs;
  draw(stage, percent, detail);
}

void TerminalProgress::note(const char* stage, int percent, const std::string& text) {
  if (terminal_) draw(stage, percent, text);
}

void TerminalProgress::line(const std::string& text) {
  if (open_) {
    std::fputs("\n", stdout);
    open_ = false;
  }
  RunLog::say("%s", text.c_str());
}

void TerminalProgress::draw(const char* stage, int percent, const std::string& detail) {
  // Back to the line's start, the new text, and away with what the longer old one left.
  std::printf("\r%s %d%%%s%s\033[K", stepName(stage), percent, detail.empty() ? "" : "  ",
              detail.c_str());
  std::fflush(stdout);
  open_ = true;
}

}  // namespace zid
