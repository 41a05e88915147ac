#pragma once

#include <string>
#include <vector>

#include "platform/shell/ShellFolders.h"

namespace zid {

// How the game is started, the same for the launch and for the shortcuts: the program itself,
// or a Windows program (a file beginning with "MZ") through $WINE (when set and not empty)
// else "wine" found on PATH, with WINEPREFIX set to a prefix of the game's own,
// ${XDG_DATA_HOME:-~/.local/share}/zid/prefixes/<prefix name>, so that games do not share
// ~/.wine. A WINEPREFIX the user has set is theirs and is left alone.
class GameCommand {
 public:
  enum class Result {
    kReady,
    // A Windows program and no wine to run it.
    kNoWine,
    // The prefix folder could not be made (or no home to put it in).
    kNoPrefix,
  };

  // The command for |program|; |prefixName| (a plain name: the game's folder name) names its
  // prefix, which is made (mode 0700) when missing. |env| is the environment the command will
  // run in. |error| says why when the result is not kReady. Without wine the command is made
  // all the same (a shortcut written now works once wine is installed).
  static Result make(const std::string& program, const std::string& prefixName,
                     const ShellFolders::EnvLookup& env, GameCommand* command, std::string* error);
  // The same in the process environment.
  static Result make(const std::string& program, const std::string& prefixName,
                     GameCommand* command, std::string* error);

  // The loader (for a Windows program) and the program.
  const std::vector<std::string>& argv() const { return argv_; }
  // "WINEPREFIX=<prefix>" to add to the environment; empty when none is to be set.
  const std::string& environment() const { return environment_; }
  // The command as a launcher runs it, the environment through env(1):
  // "env WINEPREFIX=<prefix> wine <program>", or argv().
  std::vector<std::string> launcherArgv() const;

  // The process environment, for the functions that take one.
  static ShellFolders::EnvLookup processEnvironment();
  // True when |program| is a Windows program and no wine exists in |env| to run it.
  static bool wineMissing(const std::string& program, const ShellFolders::EnvLookup& env);
  // True when the file at |path| begins with the two bytes "MZ".
  static bool isWindowsProgram(const std::string& path);
  // The program named by $WINE when set and not empty, else "wine".
  static std::string windowsLoader(const ShellFolders::EnvLookup& env);
  // True when |program| is a path to an executable file or, without a "/", an executable of
  // that name is in one of PATH's folders (PATH unset: /usr/local/bin, /usr/bin, /bin).
  static bool executableFound(const std::string& program, const ShellFolders::EnvLookup& env);

 private:
  std::vector<std::string> argv_;
  std::string environment_;
};

}  // namespace zid
