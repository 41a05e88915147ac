#pragma once

#include <string>

#include "app/AppSettings.h"
#include "platform/registry/RegistryStore.h"
#include "platform/shell/ShellFolders.h"

namespace zid {

// The install folder offered at start-up (manual mode). A folder remembered in the registry
// (value displayName of the install key) is copied into settings.installDir and returned as
// stored, when it fits that field (at most 259 bytes up to its first NUL); a longer one
// counts as not remembered. Otherwise "<Program Files>/<folderName>/" is returned and
// installDir stays empty until the user starts the installation. Empty when neither can be
// had.
std::string installFolderAtStartup(AppSettings& settings, const RegistryStore& registry,
                                   const ShellFolders& shell);

// Remembers settings.installDir (manual mode, as the installation starts) once the folder is
// made and this user may write in it. A folder that cannot be made or written is not
// remembered, and a remembered value naming it goes, so that the next start does not offer it
// again. True when remembered.
bool rememberInstallFolder(const AppSettings& settings, RegistryStore& registry);

}  // namespace zid
