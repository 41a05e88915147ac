#pragma once

#include <string>

namespace zid {

// A launcher file of the desktop (freedesktop Desktop Entry Specification 1.5): the shortcut
// the shell makes for the game on the desktop and in the programs menu.
class DesktopEntry {
 public:
  // Writes |path| (normally "<folder>/<name>.desktop") atomically with mode 0755: an
  // Application entry named |name| that runs |target| in |workingFolder|. A Windows program
  // (beginning with "MZ") runs through wine. Names and paths may hold any characters: they are
  // escaped and quoted as the format asks, except that the program's path and folder (and the
  // loader's) may hold no control character other than newline, tab and carriage return, as
  // the format has no way to write one. False, with |error| saying why, when the file could
  // not be written or a path holds such a character (nothing is written then).
  static bool write(const std::string& path, const std::string& name, const std::string& target,
                    const std::string& workingFolder, std::string* error);

  // The text of such a file.
  static std::string text(const std::string& name, const std::string& target,
                          const std::string& workingFolder, bool windowsProgram);

  // One argument of Exec quoted for the command line: in double quotes, with '"', '`', '$'
  // and '\' escaped by a backslash, and '%' doubled (a field code otherwise).
  static std::string quoteArgument(const std::string& argument);
  // A value of type string or localestring: '\' doubled, and newline, tab, carriage return
  // and a leading space written as \n, \t, \r and \s.
  static std::string escapeValue(const std::string& value);
};

}  // namespace zid
