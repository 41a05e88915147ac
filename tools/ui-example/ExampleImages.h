#pragma once

// What the example window is made of: picture ids in its resource pack, widget ids and
// places. Shared by the example, the program that draws its pictures and the tests that
// look at it on screen.
namespace zid {
namespace example {

enum Image {
  kBackgroundImage = 1,  // 420 x 260, rounded, transparent corners
  kStartImage = 2,       // 4 frames of 110 x 36: normal, over, pressed, disabled
  kCloseImage = 3,       // 4 frames of 24 x 24
  kFieldImage = 4,       // 380 x 26
  kTrackImage = 5,       // 380 x 14
  kFillImage = 6,        // 380 x 14
};

constexpr int kWidth = 420, kHeight = 260, kCornerRadius = 14;
// 0xRRGGBB of the pictures' flat areas.
constexpr unsigned kBackgroundColour = 0x1F2B3C;
constexpr unsigned kBorderColour = 0x3A5070;
constexpr unsigned kStartColours[4] = {0x2E7D32, 0x43A047, 0x1B5E20, 0x616161};
constexpr unsigned kCloseColours[4] = {0x455A64, 0xE53935, 0xB71C1C, 0x9E9E9E};
constexpr unsigned kFieldColour = 0x0F1620;
constexpr unsigned kFillColour = 0x29B6F6;

enum WidgetId {
  kWindowId = 100000,
  kStartId = 201,
  kCloseId = 202,
  kTitleId = 301,
  kProgressTextId = 302,
  kFieldId = 401,
  kTrackId = 501,
  kFillId = 502,
};

// Widget rectangles in client coordinates.
struct Box {
  int left, top, right, bottom;
};
constexpr Box kTitleBox{20, 20, 380, 56};
constexpr Box kFieldBox{20, 74, 400, 100};
constexpr Box kTrackBox{20, 120, 400, 134};
constexpr Box kProgressTextBox{20, 142, 400, 164};
constexpr Box kStartBox{20, 200, 130, 236};
constexpr Box kCloseBox{384, 12, 408, 36};

constexpr char kTitleText[] = "界面工具包示例：下载器";
constexpr int kTitlePixels = 22;
constexpr char kWindowName[] = "zid-ui-example";

}  // namespace example
}  // namespace zid
