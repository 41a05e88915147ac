#pragma once

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace zid {
namespace test {

// What a finished program left behind.
struct RunResult {
  int exitStatus = -1;  // -1 when it did not exit normally (or not within the bound)
  std::string out;
  std::string err;
};

// Runs |argv| to its end with extra "NAME=value" |env| entries on top of ours (an entry
// "NAME=" with nothing after it removes NAME), in |folder| when one is given, standard input
// from /dev/null and the outputs captured. A program still running after |timeoutMs| is
// stopped: a hang fails the test instead of stalling the suite.
inline RunResult runProgram(const std::vector<std::string>& argv,
                            const std::vector<std::string>& env = {},
                            const std::string& folder = "", int timeoutMs = 100000) {
  ChildProcess::Options options;
  options.env = env;
  options.folder = folder;
  options.err = ChildProcess::kCapture;
  ChildProcess child;
  RunResult result;
  if (!child.start(argv, options)) return result;
  result.exitStatus = child.waitForExit(timeoutMs);
  child.stop();
  result.out = child.out();
  result.err = child.err();
  return result;
}

}  // namespace test
}  // namespace zid
