// Prints the settings this program loads from its own resources, one "name=value" a line, so
// that tests can brand it and read the values back.
#include <cstdio>
#include <string>

#include "app/AppSettings.h"
#include "app/EmbeddedConfig.h"
#include "app/InstallFolder.h"
#include "platform/registry/RegistryStore.h"
#include "platform/resources/ResourcePack.h"
#include "platform/shell/ShellFolders.h"

// The embedded configuration is loaded into the shared settings first, so installFolderAtStartup
// and every value printed below see what the pack carries; the registry opened at its default root
// also takes part in choosing the folder that is shown.
int main() {
  zid::AppSettings& s = zid::appSettings();
  const zid::ResourcePack& pack = zid::ResourcePack::self();
  zid::loadEmbeddedConfig(s, pack);
  zid::RegistryStore registry(zid::RegistryStore::defaultRoot());
  std::string folder = zid::installFolderAtStartup(s, registry, zid::ShellFolders());
  std::printf("configUrl=%s\n", s.configUrl.c_str());
  std::printf("channelId=%s\n", s.channelId.c_str());
  std::printf("displayName=%s\n", s.displayName.c_str());
  std::printf("folderName=%s\n", s.folderName.c_str());
  std::printf("channelName=%s\n", s.channelName.c_str());
  std::printf("version=%s\n", s.version.c_str());
  std::printf("autoMode=%d\n", s.autoMode);
  std::printf("backgroundImageId=%d\n", s.backgroundImageId);
  std::printf("installDir=%s\n", s.installDir.c_str());
  std::printf("installFolderShown=%s\n", folder.c_str());
  // Both ids go through loadConfigResource into a 512-byte text and are printed as resource157=
  // and resource158=.
  for (int id : {157, 158}) {
    zid::FixedText<512> text;
    zid::loadConfigResource(pack, id, text);
    std::printf("resource%d=%s\n", id, text.c_str());
  }
  // Only entries named with the IMAGE/ prefix, or exactly the fallback font's name, are listed,
  // each with the byte size of its content; a name shorter than six characters simply compares
  // unequal to the prefix.
  for (const auto& entry : pack.entries()) {
    if (entry.first.compare(0, 6, "IMAGE/") == 0) {
      std::printf("image=%s %zu\n", entry.first.c_str(), entry.second.size());
    }
    if (entry.first == zid::ResourcePack::kFallbackFontName) {
      std::printf("font=%s %zu\n", entry.first.c_str(), entry.second.size());
    }
  }
  return 0;
}
