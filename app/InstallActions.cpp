#include "app/InstallActions.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/GameCommand.h"
#include "app/GameIcon.h"
#include "platform/fs/Directories.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/FileName.h"
#include "platform/fs/ScopedFd.h"
#include "platform/process/ProcessLauncher.h"
#include "platform/shell/DesktopEntry.h"

namespace zid {
namespace {

constexpr char kChannelMarker[] = "_zid_write_data.conf";
constexpr char kAddressMarker[] = "_macinfo_write_data.conf";

void warn(const std::string& what) {
  std::fprintf(stderr, "zid-downloader: %s\n", what.c_str());
}

// Replaces the file's content with |text| ("w+": created or emptied first).
void writeMarker(const std::string& path, const std::string& text) {
  ScopedFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  const bool written = fd.valid() && FileIo::writeAll(fd.get(), text.data(), text.size());
  if (!fd.close() || !written) warn("cannot write " + path);
}

// installDir ends with "/"; a "//" in the path would reach the game and its shortcuts.
std::string gamePath(const std::string& folder) {
  const bool ends = !folder.empty() && folder.back() == '/';
  return folder + (ends ? "" : "/") + kGameExecutable;
}

// The shortcuts are named after the display name: one that is no plain name (a hand-made pack;
// zid-brand refuses it) would put them elsewhere, so it gets none.
bool namesAShortcut(const AppSettings& settings) {
  if (FileName::isPlainPiece(settings.displayName.str()) && !settings.displayName.empty()) {
    return true;
  }
  warn("the display name is no file name: no shortcuts");
  return false;
}

// Writes the game's launcher at |linkPath|, working in the game's folder, when the game is
// there.
void createShellLink(const AppSettings& settings, const ShellFolders& shell,
                     const std::string& linkPath) {
  const std::string folder = settings.installDir.str();
  const std::string target = gamePath(folder);
  if (access(target.c_str(), F_OK) != 0) return;
  GameCommand command;
  std::string error;
  // Without wine the shortcut still names it: it starts the game once wine is installed.
  if (GameCommand::make(target, settings.folderName.str(), &command, &error) ==
      GameCommand::Result::kNoPrefix) {
    warn(error);
    return;
  }
  std::string icon;
  std::string data;
  const std::string name = GameIcon::name(settings.folderName.str());
  if (shell.dataHome(&data) && GameIcon::installed(data, name)) icon = name;
  // The folder without the "/" installDir ends with.
  const std::string work = folder.substr(0, folder.find_last_not_of('/') + 1);
  if (!DesktopEntry::write(linkPath, settings.displayName.str(), command.launcherArgv(), work, icon,
                           &error)) {
    warn(error);
  }
}

}  // namespace

bool InstallActions::pathsFit(const AppSettings& settings) {
  const size_t names[] = {settings.mainPackage.tempFileName.size(),
                          settings.mainPackage.finalFileName.size(),
                          settings.extraPackage.tempFileName.size(),
                          settings.extraPackage.finalFileName.size(),
                          sizeof kAddressMarker - 1,
                          1 + sizeof kGameExecutable - 1,
                          1 + sizeof kUninstaller - 1};
  return settings.installDir.size() + *std::max_element(std::begin(names), std::end(names)) <
         kPathField;
}

void InstallActions::writeConfFiles(const AppSettings& settings, bool qqGameChannel) {
  writeMarker(settings.installDir.str() + kChannelMarker, settings.channelId.str());
  if (qqGameChannel) writeMarker(settings.installDir.str() + kAddressMarker, settings.macText.str());
}

void InstallActions::installIcon(const AppSettings& settings, const ShellFolders& shell,
                                 const ResourcePack& pack) {
  std::string data;
  std::string error;
  if (!shell.dataHome(&data)) return;
  if (!GameIcon::install(pack, data, GameIcon::name(settings.folderName.str()), &error)) {
    warn(error + ": the shortcuts get no icon");
  }
}

void InstallActions::createDesktopShortcut(const AppSettings& settings, const ShellFolders& shell) {
  if (!namesAShortcut(settings)) return;
  std::string desktop;
  if (!shell.desktop(&desktop)) return;
  if (access(desktop.c_str(), F_OK) != 0) {
    // A desktop folder the user does not have is not ours to make.
    warn("no desktop folder " + desktop + ": no desktop shortcut");
    return;
  }
  createShellLink(settings, shell, desktop + "/" + settings.displayName.str() + ".desktop");
}

void InstallActions::createStartMenuShortcut(const AppSettings& settings,
                                             const ShellFolders& shell) {
  if (!namesAShortcut(settings)) return;
  std::string programs;
  if (!shell.programs(&programs)) return;
  const std::string folder = programs + "/" + settings.displayName.str();
  if (!Directories::create(folder)) {
    warn("cannot create " + folder);
    return;
  }
  createShellLink(settings, shell, folder + "/" + settings.displayName.str() + ".desktop");
}

void InstallActions::writeUninstallEntry(const AppSettings& settings, RegistryStore& registry) {
  if (registry.createKey(kUninstallKey) != RegResult::kOk) {
    warn("cannot create the uninstall entry");
    return;
  }
  // installDir ends with "/", so the uninstaller's path has "//" before its name; kept as
  // the entry has always been written.
  const std::string uninstaller = settings.installDir.str() + "/" + kUninstaller;
  const std::pair<const char*, std::string> values[] = {
      {"UninstallString", uninstaller},
      {"DisplayIcon", uninstaller},
      {"DisplayName", settings.displayName.str()},
      {"DisplayVersion", settings.version.str()},
  };
  for (const auto& value : values) {
    if (registry.writeValue(kUninstallKey, value.first, value.second) != RegResult::kOk) {
      warn(std::string("cannot write the uninstall value ") + value.first);
    }
  }
}

void InstallActions::markInstalled(const AppSettings& settings) {
  std::string error;
  if (!FileIo::replaceWhole(settings.installDir.str() + kInstalledMarker, settings.version.str(),
                            0644, &error)) {
    warn(error);
  }
}

void InstallActions::forgetInstalled(const AppSettings& settings) {
  const std::string marker = settings.installDir.str() + kInstalledMarker;
  if (unlink(marker.c_str()) != 0 && errno != ENOENT) warn("cannot remove " + marker);
}

bool InstallActions::isInstalled(const AppSettings& settings) {
  const std::string folder = settings.installDir.str();
  return access(gamePath(folder).c_str(), F_OK) == 0 &&
         access((folder + kInstalledMarker).c_str(), F_OK) == 0;
}

bool InstallActions::gameCanStart(const AppSettings& settings) {
  return !GameCommand::wineMissing(gamePath(settings.installDir.str()),
                                   GameCommand::processEnvironment());
}

InstallActions::Launch InstallActions::launchGame(const char* workerFolder, const char* commandLine,
                                                  const std::string& prefixName,
                                                  std::string* error) {
  const std::string folder = workerFolder ? workerFolder : "";
  const std::string tail = commandLine ? commandLine : "";
  const std::string program = gamePath(folder);
  // The arguments go to the game whole, however long (a channel's tokens take hundreds of
  // bytes); only the program itself must be a path the system can open.
  if (program.size() >= PATH_MAX) {
    *error = "the game's path is longer than " + std::to_string(PATH_MAX - 1) + " bytes";
    return Launch::kFailed;
  }
  GameCommand command;
  switch (GameCommand::make(program, prefixName, &command, error)) {
    case GameCommand::Result::kNoWine:
      return Launch::kNoWine;
    case GameCommand::Result::kNoPrefix:
      return Launch::kFailed;
    case GameCommand::Result::kReady:
      break;
  }
  std::vector<std::string> argv = command.argv();
  size_t at = 0;
  while (at < tail.size()) {
    size_t space = tail.find(' ', at);
    if (space == std::string::npos) space = tail.size();
    if (space > at) argv.push_back(tail.substr(at, space - at));
    at = space + 1;
  }
  std::vector<std::string> environment;
  if (!command.environment().empty()) environment.push_back(command.environment());
  return ProcessLauncher::startDetached(argv, environment, folder, error) ? Launch::kStarted
                                                                          : Launch::kFailed;
}

}  // namespace zid
