#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/Spawn.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace test {

// What a finished program left behind.
struct RunResult {
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs |argv| to its end with extra "NAME=value" |env| entries on top of ours (an entry
// "NAME=" with nothing after it removes NAME), standard input from /dev/null and the
// outputs captured.
inline RunResult runProgram(const std::vector<std::string>& argv,
                            const std::vector<std::string>& env = {}) {
  TempDir scratch;
  const std::string outPath = scratch / "out", errPath = scratch / "err";
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  RunResult result;
  const pid_t pid = out >= 0 && err >= 0 ? spawnProgram(argv, env, kDevNull, out, err) : -1;
  if (out >= 0) close(out);
  if (err >= 0) close(err);
  if (pid < 0) return result;
  const int status = reapProcess(pid);
  if (status != -1 && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

}  // namespace test
}  // namespace zid
