#include "platform/shell/ShellFolders.h"

#include <cstdlib>
#include <fstream>
#include <utility>

namespace zid {
namespace {

const char kDesktopKey[] = "XDG_DESKTOP_DIR";
const char kHomePrefix[] = "$HOME/";

void dropTrailingSlashes(std::string* path) {
  while (path->size() > 1 && path->back() == '/') path->pop_back();
}

// |base| + "/" + |leaf| without doubling the slash when |base| is the file-system root.
std::string join(const std::string& base, const std::string& leaf) {
  return (base == "/" ? std::string() : base) + "/" + leaf;
}

size_t skipBlanks(const std::string& line, size_t i) {
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i;
}

// Parses one line of user-dirs.dirs as the shell would see it: KEY="value", where a
// backslash keeps the next character. True and the raw value when the line sets |key|.
bool quotedValueOf(const std::string& line, const std::string& key, std::string* value) {
  size_t i = skipBlanks(line, 0);
  if (line.compare(i, key.size(), key) != 0) return false;
  i = skipBlanks(line, i + key.size());
  if (i >= line.size() || line[i] != '=') return false;
  i = skipBlanks(line, i + 1);
  if (i >= line.size() || line[i] != '"') return false;
  value->clear();
  for (++i; i < line.size(); ++i) {
    if (line[i] == '"') return true;
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value->push_back(line[i]);
  }
  return false;  // no closing quote
}

// The desktop folder that user-dirs.dirs names, if it names a usable one. The last valid
// line wins, as when the file is sourced by a shell.
bool desktopFromUserDirs(const std::string& file, const std::string& home, std::string* path) {
  std::ifstream in(file);
  std::string line, value;
  bool found = false;
  while (std::getline(in, line)) {
    if (!quotedValueOf(line, kDesktopKey, &value)) continue;
    if (value.compare(0, sizeof kHomePrefix - 1, kHomePrefix) == 0) {
      *path = join(home, value.substr(sizeof kHomePrefix - 1));
    } else if (!value.empty() && value[0] == '/') {
      *path = value;
    } else {
      continue;  // relative or another variable: the file's own rules reject it
    }
    dropTrailingSlashes(path);
    found = true;
  }
  return found;
}

}  // namespace

ShellFolders::ShellFolders() : env_([](const char* name) { return std::getenv(name); }) {}

ShellFolders::ShellFolders(EnvLookup env) : env_(std::move(env)) {}

bool ShellFolders::home(std::string* path) const {
  const char* home = env_("HOME");
  if (home == nullptr || home[0] == '\0') return false;
  *path = home;
  dropTrailingSlashes(path);
  return true;
}

std::string ShellFolders::xdgFolder(const char* variable, const std::string& home,
                                    const char* fallback) const {
  // The XDG rules ignore a variable that is empty or not absolute.
  const char* value = env_(variable);
  if (value == nullptr || value[0] != '/') return join(home, fallback);
  std::string path = value;
  dropTrailingSlashes(&path);
  return path;
}

bool ShellFolders::programFiles(std::string* path) const {
  std::string home;
  if (!this->home(&home)) return false;
  *path = join(home, "Games");
  return true;
}

bool ShellFolders::desktop(std::string* path) const {
  std::string home;
  if (!this->home(&home)) return false;
  std::string config = xdgFolder("XDG_CONFIG_HOME", home, ".config");
  if (!desktopFromUserDirs(join(config, "user-dirs.dirs"), home, path)) {
    *path = join(home, "Desktop");
  }
  return true;
}

bool ShellFolders::programs(std::string* path) const {
  if (!dataHome(path)) return false;
  *path = join(*path, "applications");
  return true;
}

bool ShellFolders::dataHome(std::string* path) const {
  std::string home;
  if (!this->home(&home)) return false;
  *path = xdgFolder("XDG_DATA_HOME", home, ".local/share");
  return true;
}

}  // namespace zid
