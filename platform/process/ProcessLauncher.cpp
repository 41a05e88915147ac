#include "platform/process/ProcessLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/fs/ScopedFd.h"

namespace zid {

bool ProcessLauncher::isWindowsProgram(const std::string& path) {
  const ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  char magic[2] = {};
  return fd.valid() && read(fd.get(), magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

std::string ProcessLauncher::windowsLoader() {
  const char* wine = std::getenv("WINE");
  return wine && *wine ? wine : "wine";
}

bool ProcessLauncher::startDetached(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    const std::string& workingFolder, std::string* error) {
  std::vector<std::string> argv;
  if (isWindowsProgram(program)) argv.push_back(windowsLoader());
  argv.push_back(program);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(&a[0]);
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  // A session of its own: the game must not end with the terminal or process group that
  // started the downloader. Signals we ignore (SIGPIPE) go back to their defaults.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  const int failed = posix_spawnp(&child, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    if (error) *error = argv[0] + ": " + std::strerror(failed);
    return false;
  }
  return true;
}

}  // namespace zid
