#pragma once

#include <cstdint>
#include <string>

#include "platform/window/Rect.h"

namespace zid {

class UIButton;
class UILabel;
class UIRichEdit;
class UIWidget;

// The widgets of the main window, in one of its two designs: manual (folder choice, buttons,
// percent label) and automatic (no controls a user needs; the buttons exist hidden so that
// timers can act as if they were clicked). The window owns the widgets as their parent;
// pointers of widgets the design lacks are null.
struct MainWindowLayout {
  // Widget ids.
  static constexpr int kCloseId = 1;
  static constexpr int kMinimiseId = 2;
  static constexpr int kBrowseId = 3;
  static constexpr int kInstallId = 4;
  static constexpr int kLaunchId = 5;
  static constexpr int kWindowId = 100000;
  // The notice over the folder box (manual design): where it stands, and what it says when the
  // browse button finds no folder dialog.
  static constexpr Rect kFolderNoticeRect{155, 429, 655, 447};
  static constexpr char kNoDialogNotice[] =
      "未找到文件夹选择对话框，请直接在输入框中输入安装目录。";

  // Creates the widgets of the design under |window|, in their z-order. The progress fill
  // starts with empty bounds; its full extent is kept in progressRect. The folder box shows
  // |folderText| (manual design).
  void build(UIWidget* window, bool automatic, const std::string& folderText);

  // The fill's bounds for |done| of |total| (full 64-bit counts): its left part, as wide as
  // the fraction done. Nothing is done while the total is unknown (0); more than the total
  // counts as all of it.
  Rect fillFor(uint64_t done, uint64_t total) const;
  // The whole percentage of |done| of |total|, by the same rules.
  static int percentOf(uint64_t done, uint64_t total);

  Rect progressRect;
  UIButton* close = nullptr;
  UIButton* minimise = nullptr;
  UIButton* browse = nullptr;
  UIButton* install = nullptr;
  UIButton* launch = nullptr;
  UIWidget* progressBackground = nullptr;
  UIWidget* progressFill = nullptr;
  UIWidget* downloadingCaption = nullptr;
  UIWidget* installingCaption = nullptr;
  UILabel* percentLabel = nullptr;
  // Bytes, speed and time left, or the wait before a retry: right of the percentage (manual),
  // beside the caption over the bar (automatic).
  UILabel* detailLabel = nullptr;
  UIRichEdit* folderEdit = nullptr;
  UILabel* folderNotice = nullptr;  // hidden until it has something to say
  UIWidget* decorations[3] = {nullptr, nullptr, nullptr};

 private:
  void buildManual(UIWidget* window, const std::string& folderText);
  void buildAutomatic(UIWidget* window);
  // Right after the fill exists: remember its extent and empty it.
  void takeProgressRect();
};

}  // namespace zid
