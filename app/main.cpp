// The downloader's entry point: one copy at a time, settings from the program's own
// resources, then the window (which arrives with the user interface).
#include <cstdio>
#include <string>

#include "app/AppSettings.h"
#include "app/EmbeddedConfig.h"
#include "app/InstallFolder.h"
#include "platform/lock/InstanceLock.h"
#include "platform/registry/RegistryStore.h"
#include "platform/resources/ResourcePack.h"
#include "platform/shell/ShellFolders.h"

int main() {
  // Held for the life of the process; a second copy shows nothing and does nothing.
  zid::InstanceLock lock;
  if (lock.acquire(zid::kInstanceLockName) == zid::InstanceLock::Result::kAlreadyRunning) {
    return 0;
  }
  zid::AppSettings& settings = zid::appSettings();
  zid::loadEmbeddedConfig(settings, zid::ResourcePack::self());
  std::string folder;
  if (!settings.autoMode) {
    zid::RegistryStore registry(zid::RegistryStore::defaultRoot());
    folder = zid::installFolderAtStartup(settings, registry, zid::ShellFolders());
  }
  std::printf("zid-downloader: %s (%s, %s mode), configuration %s\n", settings.displayName.c_str(),
              settings.channelName.c_str(), settings.autoMode ? "automatic" : "manual",
              settings.configUrl.c_str());
  if (!settings.autoMode) std::printf("zid-downloader: install folder %s\n", folder.c_str());
  std::printf("zid-downloader: the window is not built yet; nothing more to do\n");
  return 0;
}
