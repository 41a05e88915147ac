#pragma once

#include <cstdint>
#include <string>

#include "app/ProgressText.h"
#include "app/TerminalProgress.h"

namespace zid {

class UILabel;

// Where the progress shows besides the bar: the window's detail label and standard output.
// Both read the same words (ProgressText): bytes, speed and time left while downloading, the
// wait before a retry, how much a resumed package already holds.
class ProgressDisplay {
 public:
  // |terminal|: standard output is a terminal (the line rewritten in place).
  explicit ProgressDisplay(bool terminal);

  // The label the window shows the detail in (null: none).
  void attach(UILabel* detail) { label_ = detail; }
  // A new download: speed and resume point start again.
  void startTransfer() { text_.start(); }
  // The step |stage| ("download" or "install") at |percent| (|newPercent|: not shown before),
  // |done| of |total| of which |base| were there before the download's request, at |nowMs|.
  // Installation has no bytes to tell: its detail is empty.
  void show(const char* stage, int percent, bool newPercent, uint64_t done, uint64_t total,
            uint64_t base, uint64_t nowMs);
  // The connection broke; attempt |attempt| (1 to 3) follows after a wait. Shown until the
  // next report; |percent| is the last one shown.
  void retry(int attempt, int percent);
  // The installation is complete: the bar is full, so is a terminal's line (the last item's
  // report stops short of 100%); scripts' lines stay as they were.
  void installed();
  // A line of the outcome on standard output.
  void line(const std::string& text) { terminal_.line(text); }
  bool onTerminal() const { return terminal_.terminal(); }

 private:
  void showDetail(const std::string& text);

  ProgressText text_;
  TerminalProgress terminal_;
  UILabel* label_ = nullptr;
};

}  // namespace zid
