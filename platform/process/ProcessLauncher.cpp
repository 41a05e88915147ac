#include "platform/process/ProcessLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>

namespace zid {

bool ProcessLauncher::startDetached(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& environment,
                                    const std::string& workingFolder, std::string* error) {
  if (argv.empty()) {
    if (error) *error = "nothing to start";
    return false;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Ours, less the names |environment| sets, then those (an entry without "=" sets nothing).
  std::vector<char*> env;
  for (char** entry = environ; *entry; ++entry) {
    bool replaced = false;
    for (const std::string& set : environment) {
      const size_t equals = set.find('=');
      replaced = replaced || (equals != std::string::npos &&
                              std::strncmp(*entry, set.c_str(), equals + 1) == 0);
    }
    if (!replaced) env.push_back(*entry);
  }
  for (const std::string& set : environment) {
    if (set.find('=') != std::string::npos) env.push_back(const_cast<char*>(set.c_str()));
  }
  env.push_back(nullptr);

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
  const int failed = posix_spawnp(&child, args[0], &actions, &attributes, args.data(), env.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    if (error) *error = argv[0] + ": " + std::strerror(failed);
    return false;
  }
  return true;
}

}  // namespace zid
