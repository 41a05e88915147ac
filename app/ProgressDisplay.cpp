/*
 * Sends each progress report to the window's detail label and to TerminalProgress, with the detail
 * built once by ProgressText for both; with no attached label only the terminal side shows it.
 */
#include "app/ProgressDisplay.h"

#include <cstring>

#include "ui/UILabel.h"

namespace zid {

ProgressDisplay::ProgressDisplay(bool terminal) : terminal_(terminal) {}

void ProgressDisplay::show(const char* stage, int percent, bool newPercent, uint64_t done,
                           uint64_t total, uint64_t base, uint64_t nowMs) {
  std::string detail;
  // Only the download stage feeds the speed text; any other stage shows an empty detail, which
  // also clears a retry note from the label.
  if (std::strcmp(stage, "download") == 0) {
    text_.update(done, total, base, nowMs);
    detail = text_.detail();
  }
  showDetail(detail);
  terminal_.show(stage, percent, detail, newPercent, nowMs);
}

void ProgressDisplay::retry(int attempt, int percent) {
  const std::string text = ProgressText::retry(attempt);
  showDetail(text);
  terminal_.note("download", percent, text);
}

void ProgressDisplay::installed() {
  showDetail("");
  terminal_.note("install", 100, "");
}

void ProgressDisplay::showDetail(const std::string& text) {
  if (label_) label_->SetText(text.c_str());
}

}  // namespace zid
