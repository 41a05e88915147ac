#include "platform/shell/DesktopEntry.h"

#include "platform/fs/FileIo.h"
#include "platform/process/ProcessLauncher.h"

namespace zid {

std::string DesktopEntry::quoteArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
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

std::string DesktopEntry::text(const std::string& name, const std::string& target,
                               const std::string& workingFolder, bool windowsProgram) {
  std::string exec = quoteArgument(target);
  if (windowsProgram) exec = quoteArgument(ProcessLauncher::windowsLoader()) + " " + exec;
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + escapeValue(name) + "\n";
  // Exec is a string value too: its quoted command gets the value escapes on top.
  text += "Exec=" + escapeValue(exec) + "\n";
  if (!workingFolder.empty()) text += "Path=" + escapeValue(workingFolder) + "\n";
  text += "Terminal=false\n";
  return text;
}

bool DesktopEntry::write(const std::string& path, const std::string& name,
                         const std::string& target, const std::string& workingFolder,
                         std::string* error) {
  return FileIo::replaceWhole(
      path, text(name, target, workingFolder, ProcessLauncher::isWindowsProgram(target)), 0755,
      error);
}

}  // namespace zid
