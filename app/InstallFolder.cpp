#include "app/InstallFolder.h"

#include <unistd.h>

#include "platform/fs/Directories.h"

namespace zid {

std::string installFolderAtStartup(AppSettings& settings, const RegistryStore& registry,
                                   const ShellFolders& shell) {
  std::string stored;
  if (registry.openKey(kInstallRegistryKey) == RegResult::kOk &&
      registry.readValue(kInstallRegistryKey, settings.displayName.str(), &stored) ==
          RegResult::kOk) {
    // The value was read into a 1,024-byte buffer: the text ends at its first NUL.
    FixedText<1024> value;
    value.assign(stored);
    // A folder cut to fit would lose its end (at least the final "/"): one that does not fit
    // counts as not remembered.
    if (value.size() < settings.installDir.capacity()) settings.installDir.assign(value.str());
  }
  if (!settings.installDir.empty()) return settings.installDir.str();

  std::string folder;
  if (!shell.programFiles(&folder)) return std::string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + settings.folderName.str() + '/';
}

bool rememberInstallFolder(const AppSettings& settings, RegistryStore& registry) {
  const std::string folder = settings.installDir.str();
  const std::string name = settings.displayName.str();
  if (Directories::create(folder) && access(folder.c_str(), W_OK | X_OK) == 0) {
    return registry.createKey(kInstallRegistryKey) == RegResult::kOk &&
           registry.writeValue(kInstallRegistryKey, name, folder) == RegResult::kOk;
  }
  std::string stored;
  if (registry.readValue(kInstallRegistryKey, name, &stored) == RegResult::kOk &&
      stored == folder) {
    registry.deleteValue(kInstallRegistryKey, name);
  }
  return false;
}

}  // namespace zid
