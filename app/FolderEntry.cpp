#include "app/FolderEntry.h"

#include <cstdlib>

#include "platform/text/TextCodec.h"
#include "ui/UIButton.h"
#include "ui/UILabel.h"
#include "ui/UIRichEdit.h"

namespace zid {
namespace {

// The box holds at most this many UTF-16 units.
constexpr size_t kFolderUnits = 520;

}  // namespace

void FolderEntry::attach(const MainWindowLayout& ui, bool dialogExists) {
  edit_ = ui.folderEdit;
  browse_ = ui.browse;
  notice_ = ui.folderNotice;
  typing_ = !dialogExists;
  if (edit_) edit_->SetEnabled(typing_ ? 1 : 0);
}

void FolderEntry::noDialog() {
  if (!edit_) return;
  typing_ = true;
  if (notice_) {
    notice_->SetText(MainWindowLayout::kNoDialogNotice);
    notice_->SetVisible(1);
  }
  edit_->SetEnabled(1);
  edit_->RequestFocus();
  edit_->SetSelection(0, -1);
}

void FolderEntry::setOpen(bool open) {
  if (browse_) browse_->SetEnabled(open ? 1 : 0);
  if (edit_) edit_->SetEnabled(open && typing_ ? 1 : 0);
}

std::string FolderEntry::folder() const {
  if (!edit_) return std::string();
  char16_t text[kFolderUnits + 1] = {};
  int capacity = static_cast<int>(sizeof text);
  if (edit_->GetText(text, &capacity) != 1) capacity = 0;
  std::string folder;
  TextCodec::utf16ToUtf8(std::u16string(text, static_cast<size_t>(capacity)), &folder);
  // Typed folders come as a shell would take them: "~/" is the home.
  const char* home = std::getenv("HOME");
  if (folder.compare(0, 2, "~/") == 0 && home && home[0] == '/') {
    folder = std::string(home) + folder.substr(1);
  }
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

void FolderEntry::showChosen(const std::string& chosen, const std::string& folderName) {
  if (!edit_ || chosen.empty()) return;
  // A drive root on the other system already ended with its separator; "/" does here.
  std::string text = chosen;
  if (text.back() != '/') text += '/';
  text += folderName + "/";
  std::u16string units;
  TextCodec::utf8ToUtf16(text, &units);
  if (units.size() > kFolderUnits) units.resize(kFolderUnits);
  edit_->SetText(units, nullptr, 0);
}

}  // namespace zid
