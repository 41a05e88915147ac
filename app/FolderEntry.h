#pragma once

#include <string>

#include "app/MainWindowLayout.h"

namespace zid {

// The install folder's part of the manual design: the edit box, the browse button and the
// notice over the box. A folder dialog (FolderChooser) fills the box when there is one;
// without one the box takes a typed folder, and the notice tells the player so when the browse
// button finds nothing to open.
class FolderEntry {
 public:
  // Takes the widgets of |ui| (the automatic design has none: every call then does nothing).
  // Without a folder dialog the box takes typing from the start.
  void attach(const MainWindowLayout& ui, bool dialogExists);
  // The browse button found no dialog: the notice shows, and the box takes typing and the
  // keyboard, its text selected so that typing replaces it.
  void noDialog();
  // Closed while the installation works: neither the box nor the browse button take input.
  void setOpen(bool open);
  // The folder the box shows, ending with "/"; a leading "~/" is the home folder. Empty when
  // the box is empty or cannot be read.
  std::string folder() const;
  // Shows the game's folder |folderName| inside the folder the dialog chose.
  void showChosen(const std::string& chosen, const std::string& folderName);

 private:
  UIRichEdit* edit_ = nullptr;
  UIButton* browse_ = nullptr;
  UILabel* notice_ = nullptr;
  bool typing_ = false;
};

}  // namespace zid
