#pragma once

#include <cstdio>
#include <string>

namespace zid {

// Where the program's words go. The terminal gets the progress and the outcome (say); what
// only someone chasing a fault needs (channel events, report bodies and replies, the
// configuration, library messages: debug) goes to a log of the run, and to standard error as
// well when ZID_DEBUG=1. Report bodies carry the player's identifiers: the log is the
// player's alone (0600 in a 0700 folder), and only the last few runs are kept.
// Safe to call from any thread; before open() (or when it failed) the log is simply left out.
class RunLog {
 public:
  // Runs whose logs are kept, this one included.
  static constexpr int kKeptRuns = 5;

  // Opens this run's log, run-<date>-<time>.<microseconds>-<pid>-<n>.log, in folder() (made when
  // missing), and removes the oldest logs beyond kKeptRuns. False when the log cannot be written;
  // the program goes on without it.
  static bool open();
  // ${XDG_STATE_HOME:-~/.local/state}/zid/log; empty when no home is known.
  static std::string folder();
  // The path of this run's log; empty when none is open.
  static std::string path();

  // Standard output and the log: a line the player reads.
  static void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // The log, and standard error when ZID_DEBUG=1.
  static void debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // Standard error and the log: a failure the player must see even without a window.
  static void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // ZID_DEBUG=1 is set (read at each call, so a test may change it).
  static bool debugging();

  // For tests: closes the log (the next open() starts another).
  static void close();
};

}  // namespace zid
