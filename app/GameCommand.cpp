/*
 * Builds the command that launches a game program. A native program runs as is, while a file
 * starting with "MZ" is put behind a Windows loader (the WINE variable, else "wine"). Unless
 * WINEPREFIX is already set, it also gets a private prefix folder under the data home, passed
 * through "env". make fills argv_ and environment_ and reports whether the loader exists and the
 * prefix could be made, and launcherArgv then gives the full argument list. Every variable is read
 * through an EnvLookup, with processEnvironment reading the real environment.
 */
#include "app/GameCommand.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/fs/ScopedFd.h"

namespace zid {
namespace {

constexpr char kPrefixFolder[] = "/zid/prefixes/";
constexpr char kDefaultPath[] = "/usr/local/bin:/usr/bin:/bin";

bool executableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// mkdir -p, each level made private: a prefix holds the user's Windows registry and saves.
bool makeFolders(const std::string& path) {
  // The search starts past the first byte so that a leading "/" is not taken as an empty level.
  // "/a/b" tries "/a", then the whole "/a/b" once find returns npos.
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string level = path.substr(0, at);
    struct stat st;
    // A failed mkdir is fine only when a directory is already there; a file in the way or any
    // other error stops the walk.
    if (mkdir(level.c_str(), 0700) != 0 &&
        (stat(level.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
      return false;
    }
    if (at == std::string::npos) break;
  }
  return true;
}

}  // namespace

bool GameCommand::isWindowsProgram(const std::string& path) {
  const ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  char magic[2] = {};
  // Only the two-byte "MZ" signature is checked; an unreadable or shorter file counts as a native
  // program.
  return fd.valid() && read(fd.get(), magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

std::string GameCommand::windowsLoader(const ShellFolders::EnvLookup& env) {
  const char* wine = env("WINE");
  return wine && *wine ? wine : "wine";
}

bool GameCommand::executableFound(const std::string& program, const ShellFolders::EnvLookup& env) {
  if (program.empty()) return false;
  // As in the shell, a name containing "/" is checked as given and PATH is not searched.
  if (program.find('/') != std::string::npos) return executableFile(program);
  const char* path = env("PATH");
  // An unset PATH falls back to the fixed list. An empty PATH, or an empty or trailing entry such
  // as "a:", is searched as ".".
  const std::string folders = path ? path : kDefaultPath;
  for (size_t at = 0; at <= folders.size();) {
    size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    // An empty entry is the working folder, as the shell reads it.
    const std::string folder = end > at ? folders.substr(at, end - at) : ".";
    if (executableFile(folder + "/" + program)) return true;
    at = end + 1;
  }
  return false;
}

ShellFolders::EnvLookup GameCommand::processEnvironment() {
  return [](const char* name) -> const char* { return std::getenv(name); };
}

bool GameCommand::wineMissing(const std::string& program, const ShellFolders::EnvLookup& env) {
  return isWindowsProgram(program) && !executableFound(windowsLoader(env), env);
}

GameCommand::Result GameCommand::make(const std::string& program, const std::string& prefixName,
                                      const ShellFolders::EnvLookup& env, GameCommand* command,
                                      std::string* error) {
  command->argv_ = {program};
  command->environment_.clear();
  if (!isWindowsProgram(program)) return Result::kReady;
  const std::string loader = windowsLoader(env);
  command->argv_.insert(command->argv_.begin(), loader);
  const bool wine = executableFound(loader, env);
  // A missing loader is recorded, but the prefix is still prepared, so the command is complete
  // even when the result is kNoWine.
  if (!wine) *error = "no " + loader + " to run the Windows program " + program;
  const char* own = env("WINEPREFIX");
  // A prefix the user chose is inherited by the child as it is, so environment_ stays empty.
  if (own && *own) return wine ? Result::kReady : Result::kNoWine;
  std::string data;
  if (!ShellFolders(env).dataHome(&data)) {
    // Prefix errors replace the message only when the loader exists; otherwise the missing
    // loader's message and kNoWine take precedence.
    if (wine) *error = "no home folder for the wine prefix";
    return wine ? Result::kNoPrefix : Result::kNoWine;
  }
  const std::string prefix = data + kPrefixFolder + prefixName;
  if (!makeFolders(prefix)) {
    if (wine) *error = "cannot create the wine prefix " + prefix + ": " + std::strerror(errno);
    return wine ? Result::kNoPrefix : Result::kNoWine;
  }
  command->environment_ = "WINEPREFIX=" + prefix;
  return wine ? Result::kReady : Result::kNoWine;
}

GameCommand::Result GameCommand::make(const std::string& program, const std::string& prefixName,
                                      GameCommand* command, std::string* error) {
  return make(program, prefixName, processEnvironment(), command, error);
}

std::vector<std::string> GameCommand::launcherArgv() const {
  if (environment_.empty()) return argv_;
  // The prefix is set only for the child. For example, "game.exe" with prefix name "p" gives
  // {"env", "WINEPREFIX=<data>/zid/prefixes/p", "wine", "game.exe"}.
  std::vector<std::string> argv = {"env", environment_};
  argv.insert(argv.end(), argv_.begin(), argv_.end());
  return argv;
}

}  // namespace zid
