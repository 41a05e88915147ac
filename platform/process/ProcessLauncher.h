#pragma once

#include <string>
#include <vector>

namespace zid {

// Starts programs that outlive the downloader (the game).
class ProcessLauncher {
 public:
  // Starts |program| with |arguments| in |workingFolder|, detached: a session of its own,
  // standard input, output and error on /dev/null, no descriptor of ours inherited (ours are
  // close-on-exec). A Windows program (a file beginning with "MZ") is started through the
  // program named by $WINE, else "wine" on PATH. True once the child runs the program;
  // false, with |error| saying why, when it could not be started (the program or wine not
  // found, not executable, no such folder).
  static bool startDetached(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& workingFolder, std::string* error);

  // True when the file at |path| begins with the two bytes "MZ".
  static bool isWindowsProgram(const std::string& path);

  // The program that runs Windows programs: $WINE when set and not empty, else "wine".
  static std::string windowsLoader();
};

}  // namespace zid
