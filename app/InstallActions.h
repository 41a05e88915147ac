#pragma once

#include <string>

#include "app/AppSettings.h"
#include "platform/registry/RegistryStore.h"
#include "platform/shell/ShellFolders.h"

namespace zid {

class ResourcePack;

// The steps that turn extracted packages into an installed game, each on its own: marker
// files, shortcuts, the uninstall entry and the launch. Called on the user-interface thread.
// Apart from the launch they fail quietly for the user (a line on standard error says why):
// the game is installed either way.
class InstallActions {
 public:
  // Paths are built in fields of this size; one that does not fit is refused, never cut.
  static constexpr size_t kPathField = 260;
  static constexpr char kUninstallKey[] =
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
      "Newtidalharvests";

  // True when every path the installation builds from installDir (package files, markers,
  // game, uninstaller) fits its field.
  static bool pathsFit(const AppSettings& settings);

  // "<installDir>_zid_write_data.conf" holding channelId and, for the QQGame channel,
  // "<installDir>_macinfo_write_data.conf" holding macText; neither has a line end.
  static void writeConfFiles(const AppSettings& settings, bool qqGameChannel);

  // The game's icon (GameIcon, named after folderName) in the user's icon theme, for the
  // shortcuts; drawn from the pictures of |pack| (the running program's).
  static void installIcon(const AppSettings& settings, const ShellFolders& shell,
                          const ResourcePack& pack);
  // The game's launcher "<displayName>.desktop" in the desktop folder (when the user has
  // one), and in the folder displayName (created) of the programs menu. They start the game
  // as launchGame does (GameCommand; a Windows program through wine with the game's prefix)
  // and name the game's icon when it is installed.
  static void createDesktopShortcut(const AppSettings& settings, const ShellFolders& shell);
  static void createStartMenuShortcut(const AppSettings& settings, const ShellFolders& shell);

  // The uninstall entry: UninstallString and DisplayIcon "<installDir>/unins000.exe",
  // DisplayName, DisplayVersion.
  static void writeUninstallEntry(const AppSettings& settings, RegistryStore& registry);

  // An installation counts as installed only once it ran to its end: the last step writes
  // "<installDir>_zid_installed.conf" (the version, no line end; replaced whole), every
  // installation that begins removes it first. A game found without it (an extraction that
  // failed or was killed half-way) is installed again.
  static constexpr char kInstalledMarker[] = "_zid_installed.conf";
  static void markInstalled(const AppSettings& settings);
  static void forgetInstalled(const AppSettings& settings);
  // The game is in installDir and its installation completed.
  static bool isInstalled(const AppSettings& settings);

  enum class Launch { kStarted, kNoWine, kFailed };
  // What the player reads when the game is a Windows program and no wine exists.
  static constexpr char kNoWineMessage[] =
      "未找到 Wine，无法启动 Windows 游戏。请先安装 Wine（例如：sudo apt install "
      "wine）后再启动游戏。";
  // False when the installed game is a Windows program and no wine exists to start it.
  static bool gameCanStart(const AppSettings& settings);

  // Starts "<workerFolder>/tidal.exe" in |workerFolder| with the command-line tail split at
  // spaces as its arguments, each passed whole whatever the tail's length; a Windows program
  // through wine with the prefix named after |prefixName| (GameCommand). kNoWine when it
  // needs wine and there is none; kFailed, with |error| saying why, when the program's path is
  // too long for the system or it could not be started.
  static Launch launchGame(const char* workerFolder, const char* commandLine,
                           const std::string& prefixName, std::string* error);
};

}  // namespace zid
