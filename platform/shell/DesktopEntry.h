#pragma once

#include <string>
#include <vector>

namespace zid {

// A launcher file of the desktop (freedesktop Desktop Entry Specification 1.5): the shortcut
// the shell makes for the game on the desktop and in the programs menu.
class DesktopEntry {
 public:
  // Writes |path| (normally "<folder>/<name>.desktop") atomically with mode 0755: an
  // Application entry of the category Game named |name| that runs |command| (the program and
  // its arguments) in |workingFolder|, with the icon |icon| (an icon name or an absolute path;
  // none when empty). Names and paths may hold any characters: they are escaped and quoted as
  // the format asks, except that the command, the folder and the icon may hold no control
  // character other than newline, tab and carriage return, as the format has no way to write
  // one. False, with |error| saying why, when the file could not be written or a value holds
  // such a character (nothing is written then).
  static bool write(const std::string& path, const std::string& name,
                    const std::vector<std::string>& command, const std::string& workingFolder,
                    const std::string& icon, std::string* error);

  // The text of such a file.
  static std::string text(const std::string& name, const std::vector<std::string>& command,
                          const std::string& workingFolder, const std::string& icon);

  // One argument of Exec quoted for the command line: in double quotes, with '"', '`', '$'
  // and '\' escaped by a backslash, and '%' doubled (a field code otherwise).
  static std::string quoteArgument(const std::string& argument);
  // A value of type string or localestring: '\' doubled, and newline, tab, carriage return
  // and a leading space written as \n, \t, \r and \s.
  static std::string escapeValue(const std::string& value);
};

}  // namespace zid
