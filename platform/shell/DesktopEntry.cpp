/*
 * Builds and writes a desktop launcher. text() assembles the keys, quoting each command argument
 * with quoteArgument() and then passing every string value, the joined command included, through
 * escapeValue(). write() first refuses control characters the format cannot hold, then hands the
 * text to FileIo::replaceWhole.
 */
#include "platform/shell/DesktopEntry.h"

#include "platform/fs/FileIo.h"

namespace zid {
namespace {

// Exec and Path are values of type string, which may hold no control character, and only
// newline, tab and carriage return have an escape.
bool writableString(const std::string& value) {
  for (char c : value) {
    // Bytes from 0x80 up pass, so UTF-8 paths are kept as they are.
    const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    if (control && c != '\n' && c != '\t' && c != '\r') return false;
  }
  return true;
}

}  // namespace

std::string DesktopEntry::quoteArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    // a$b%c becomes "a\$b%%c" here, and escapeValue later doubles that backslash in the file.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  return quoted + "\"";
}

std::string DesktopEntry::escapeValue(const std::string& value) {
  std::string escaped;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == ' ' && i == 0) {
      escaped += "\\s";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string DesktopEntry::text(const std::string& name, const std::vector<std::string>& command,
                               const std::string& workingFolder, const std::string& icon) {
  std::string exec;
  // Arguments are joined by single spaces; an empty command gives an empty Exec.
  for (const std::string& argument : command) {
    if (!exec.empty()) exec += ' ';
    exec += quoteArgument(argument);
  }
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + escapeValue(name) + "\n";
  // Exec is a string value too: its quoted command gets the value escapes on top.
  text += "Exec=" + escapeValue(exec) + "\n";
  // Path and Icon are left out when empty rather than written with no value.
  if (!workingFolder.empty()) text += "Path=" + escapeValue(workingFolder) + "\n";
  if (!icon.empty()) text += "Icon=" + escapeValue(icon) + "\n";
  text += "Terminal=false\n";
  text += "Categories=Game;\n";
  return text;
}

bool DesktopEntry::write(const std::string& path, const std::string& name,
                         const std::vector<std::string>& command, const std::string& workingFolder,
                         const std::string& icon, std::string* error) {
  bool writable = writableString(workingFolder) && writableString(icon);
  for (const std::string& argument : command) writable = writable && writableString(argument);
  if (!writable) {
    if (error) *error = "cannot write " + path + ": a control character in a path";
    return false;
  }
  return FileIo::replaceWhole(path, text(name, command, workingFolder, icon), 0755, error);
}

}  // namespace zid
