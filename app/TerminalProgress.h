#pragma once

#include <cstdint>
#include <string>

namespace zid {

// The progress on standard output. On a terminal it is one line rewritten in place (the
// step, the percentage and the detail of ProgressText), ended before any other line is
// said; elsewhere (a pipe, a file, a script) the lines stay what scripts read:
// "zid-downloader: download 42%", one per new percentage.
class TerminalProgress {
 public:
  // The shortest span between two rewrites of the same percentage (a speed that changes
  // every report would otherwise redraw 60 times a second).
  static constexpr uint64_t kRedrawMs = 250;

  // |terminal|: standard output is a terminal (isatty).
  explicit TerminalProgress(bool terminal);

  // |stage| ("download", "install") at |percent|, with |detail| (may be empty) at |nowMs|.
  // |newPercent|: the percentage differs from the last one shown.
  void show(const char* stage, int percent, const std::string& detail, bool newPercent,
            uint64_t nowMs);
  // On a terminal, |text| in place of the detail (the retry wait); nothing elsewhere, where
  // the lines of scripts stay as they were.
  void note(const char* stage, int percent, const std::string& text);
  // A line of its own ("zid-downloader: installed in …\n"): ends the line in place first.
  void line(const std::string& text);

  bool terminal() const { return terminal_; }

 private:
  void draw(const char* stage, int percent, const std::string& detail);

  bool terminal_;
  bool open_ = false;  // a line in place is on the screen, not yet ended
  uint64_t drawnMs_ = 0;
};

}  // namespace zid
