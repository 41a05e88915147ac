#pragma once

#include <string>
#include <vector>

namespace zid {

// Starts programs that outlive the downloader (the game).
class ProcessLauncher {
 public:
  // Starts |argv| (the program, found on PATH when it names no folder, and its arguments) in
  // |workingFolder|, detached: a session of its own, standard input, output and error on
  // /dev/null, no descriptor of ours inherited (ours are close-on-exec), our environment with
  // the "NAME=value" entries of |environment| set on top (others are ignored). True once the child
  // runs the program; false, with |error| saying why, when it could not be started (not found, not
  // executable, no such folder).
  static bool startDetached(const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment,
                            const std::string& workingFolder, std::string* error);
};

}  // namespace zid
