#pragma once

#include <string>

namespace zid {

class ResourcePack;

// The game's icon for its shortcuts, drawn from the game's own pictures: a square cut from
// the top of the manual design's background (the artwork; its lower part holds the window's
// controls), else the automatic design's title picture centred on a clear square. Installed
// as PNG files of the sizes below in the user's hicolor theme,
// <data home>/icons/hicolor/<n>x<n>/apps/<name>.png, where every desktop looks up an icon
// by name and picks the size it shows.
class GameIcon {
 public:
  static constexpr int kSizes[] = {128, 256};

  // The icon name of the game installed under |folderName|: "zid-<folderName>".
  static std::string name(const std::string& folderName);
  // The file of the icon |name| at |size| below |dataHome|.
  static std::string path(const std::string& dataHome, const std::string& name, int size);

  // True when every size of the icon |name| is there below |dataHome|.
  static bool installed(const std::string& dataHome, const std::string& name);

  // Draws the icon from |pack| and writes every size (each file replaced whole). False, with
  // |error| saying why, when the pack has neither picture or a file could not be written.
  static bool install(const ResourcePack& pack, const std::string& dataHome,
                      const std::string& name, std::string* error);
};

}  // namespace zid
