/*
 * Builds the main window's widgets for one design and turns download counts into the progress
 * fill's bounds and a percentage. build clears every pointer to null, then calls one of the two
 * builders. Each builder creates the progress fill and at once calls takeProgressRect, which
 * stores the fill's full extent and shrinks it to nothing; fillFor later scales from that stored
 * extent.
 */
#include "app/MainWindowLayout.h"

#include "app/design/DesignPictures.h"
#include "platform/text/TextCodec.h"
#include "ui/UIButton.h"
#include "ui/UILabel.h"
#include "ui/UIRichEdit.h"

namespace zid {
namespace {

using namespace design;

constexpr uint32_t kWhite = 0xFFFFFF;
// Warm yellow: a notice reads apart from the white folder text under it.
constexpr uint32_t kNoticeColour = 0xFFD27F;
constexpr int kNoId = 0;
// The folder text holds at most this many UTF-16 units.
constexpr size_t kFolderUnits = 520;

}  // namespace

void MainWindowLayout::build(UIWidget* window, bool automatic, const std::string& folderText) {
  *this = MainWindowLayout();
  if (automatic) {
    buildAutomatic(window);
  } else {
    buildManual(window, folderText);
  }
}

namespace {

// Always in [0, 1]: 0 while the total is unknown, and capped at 1 so the fill never passes the
// bar's end. For example, 3 of 4 gives 0.75.
double fractionOf(uint64_t done, uint64_t total) {
  if (total == 0) return 0.0;
  return done >= total ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
}

}  // namespace

Rect MainWindowLayout::fillFor(uint64_t done, uint64_t total) const {
  const double f = fractionOf(done, total);
  // For example, with a bar from 65 to 465 and 3 of 4 done, the right edge is 65 + 400 × 0.75 =
  // 365; the int cast drops any fraction of a pixel.
  return Rect{progressRect.left, progressRect.top,
              progressRect.left + static_cast<int>((progressRect.right - progressRect.left) * f),
              progressRect.bottom};
}

int MainWindowLayout::percentOf(uint64_t done, uint64_t total) {
  // Truncates, so 999 of 1000 shows 99, and 100 appears only once done reaches the total.
  return static_cast<int>(fractionOf(done, total) * 100);
}

void MainWindowLayout::takeProgressRect() {
  progressFill->GetRect(&progressRect);
  const Rect empty{0, 0, 0, 0};
  progressFill->SetBounds(nullptr, &empty, 0);
}

void MainWindowLayout::buildManual(UIWidget* window, const std::string& folderText) {
  close = new UIButton(740, 38, kCloseButton, window, kCloseId);
  minimise = new UIButton(705, 38, kMinimiseButton, window, kMinimiseId);
  progressBackground = new UIWidget(65, 503, kManualTrack, window, kNoId);
  progressFill = new UIWidget(65, 503, kManualFill, window, kNoId);
  // Must follow the fill's creation, before anything reads progressRect.
  takeProgressRect();

  percentLabel = new UILabel(Rect{140, 479, 190, 579}, ImageName(), window, kNoId);
  UIFont font;
  font.height = 20;
  font.width = 8;
  font.weight = 0;
  percentLabel->SetFont(&font, DT_SINGLELINE, kWhite);
  // Starts at "0%" before any count arrives.
  percentLabel->SetText("0%");
  // In the free space of the percentage's row, left of the bar's right end.
  detailLabel = new UILabel(Rect{200, 479, 760, 501}, ImageName(), window, kNoId);
  detailLabel->SetFont(&font, DT_SINGLELINE | DT_END_ELLIPSIS, kWhite);

  folderEdit = new UIRichEdit(Rect{155, 451, 655, 471}, ImageName(), window, kNoId);
  folderEdit->SetEnabled(0);
  folderEdit->SetTextColor(kWhite);
  std::u16string text;
  TextCodec::utf8ToUtf16(folderText, &text);
  // Longer folder text is cut to kFolderUnits units before the box shows it.
  if (text.size() > kFolderUnits) text.resize(kFolderUnits);
  folderEdit->SetText(text, nullptr, 0);

  folderNotice = new UILabel(kFolderNoticeRect, ImageName(), window, kNoId);
  UIFont noticeFont;
  noticeFont.height = -13;
  noticeFont.weight = 0;
  folderNotice->SetFont(&noticeFont, DT_SINGLELINE | DT_VCENTER, kNoticeColour);
  folderNotice->SetVisible(0);

  browse = new UIButton(680, 448, kBrowseButton, window, kBrowseId);
  install = new UIButton(315, 345, kInstallButton, window, kInstallId);
  // Created at the install button's place and hidden; MainWindowKeys tries it before install, so
  // only one of the two should be visible at a time.
  launch = new UIButton(315, 345, kLaunchButton, window, kLaunchId);
  launch->SetVisible(0);
  downloadingCaption = new UIWidget(65, 480, kManualDownloading, window, kNoId);
  // Shares the downloading caption's place and starts hidden.
  installingCaption = new UIWidget(65, 480, kManualInstalling, window, kNoId);
  installingCaption->SetVisible(0);
}

void MainWindowLayout::buildAutomatic(UIWidget* window) {
  // Only the automatic design fills decorations; in the manual design all three stay null.
  decorations[0] = new UIWidget(645, 125, kAutoTitle, window, kNoId);
  decorations[1] = new UIWidget(390, 470, kAutoBadge, window, kNoId);
  downloadingCaption = new UIWidget(670, 417, kAutoDownloading, window, kNoId);
  installingCaption = new UIWidget(670, 417, kAutoInstalling, window, kNoId);
  installingCaption->SetVisible(0);
  progressBackground = new UIWidget(440, 437, kAutoTrack, window, kNoId);
  // Placed 2 pixels right of and below the track's corner at 440, 437.
  progressFill = new UIWidget(442, 439, kAutoFill, window, kNoId);
  takeProgressRect();
  // Right of the caption, over the bar's right end.
  detailLabel = new UILabel(Rect{745, 413, 978, 433}, ImageName(), window, kNoId);
  UIFont font;
  font.height = 16;
  detailLabel->SetFont(&font, DT_SINGLELINE | DT_RIGHT | DT_VCENTER, kWhite);
  decorations[2] = new UIWidget(640, 472, kAutoHint, window, kNoId);
  install = new UIButton(315, 345, kInstallButton, window, kInstallId);
  install->SetVisible(0);
  launch = new UIButton(315, 345, kLaunchButton, window, kLaunchId);
  launch->SetVisible(0);
}

}  // namespace zid
