#pragma once

#include <functional>
#include <string>

namespace zid {

// The special folders of the shell, found by the XDG rules. Nothing is created here: the
// caller creates a folder when it first writes into it.
class ShellFolders {
 public:
  // Looks up an environment variable; returns null when it is not set.
  using EnvLookup = std::function<const char*(const char*)>;

  // Uses the process environment.
  ShellFolders();
  // Uses |env| instead of the process environment (tests).
  explicit ShellFolders(EnvLookup env);

  // Each returns true and the folder (no trailing "/") on success, false when it cannot be
  // determined (no HOME).
  // "Program Files": $HOME/Games.
  bool programFiles(std::string* path) const;
  // The desktop: XDG_DESKTOP_DIR of ${XDG_CONFIG_HOME:-~/.config}/user-dirs.dirs, else
  // $HOME/Desktop.
  bool desktop(std::string* path) const;
  // The start-menu programs: ${XDG_DATA_HOME:-~/.local/share}/applications.
  bool programs(std::string* path) const;
  // The user's data folder: ${XDG_DATA_HOME:-~/.local/share}.
  bool dataHome(std::string* path) const;

 private:
  // $HOME without a trailing "/"; false when it is unset or empty.
  bool home(std::string* path) const;
  // |variable| when it holds an absolute path, else |home|/|fallback|.
  std::string xdgFolder(const char* variable, const std::string& home, const char* fallback) const;

  EnvLookup env_;
};

}  // namespace zid
