// The downloader's window on an X server of the test's own: the manual design from the first
// click to the started game, closing it half-way, the automatic design under a close request,
// and the folder dialog. Each test has its own Xvfb, home, demo service and branded build;
// the pixels it expects come from the pack of the built program, so any skin will do.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/InstallActions.h"
#include "app/MainWindowLayout.h"
#include "platform/headless/HeadlessSystem.h"
#include "platform/headless/HeadlessWindow.h"
#include "platform/registry/RegistryStore.h"
#include "platform/text/TextCodec.h"
#include "tests/app/InstallHarness.h"
#include "tests/app/X11Probe.h"
#include "tests/support/DesktopEntryText.h"
#include "tests/support/XvfbServer.h"
#include "ui/UILabel.h"
#include "ui/UIRichEdit.h"
#include "ui/UIWindow.h"

namespace zid {
namespace {

using namespace test;

const char kTitle[] = "潮汐收获 下载";
const char kDisplayName[] = "潮汐收获";
// Where the install folder is remembered, in a value named after the display name.
const char kFolderKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\KESTRAVO\\ZID";
const std::vector<std::string> kArguments = {"first", "second", "third"};
constexpr uint32_t kDesktop = 0x8090A0;
// Not the whole screen, and not centred on it: the window must centre on this.
const Rect kWorkArea{100, 40, 1100, 740};
// A main package this many files longer takes a while to extract.
constexpr int kFillerFiles = 20000;

// Client coordinates of the manual design.
const Rect kFolderBox{155, 451, 655, 471};
const Rect kPercentLabel{140, 479, 190, 579};
// Bytes, speed and time left, right of the percentage.
const Rect kDetailLabel{200, 479, 760, 501};
const Rect kInstallButton{315, 345, 315 + 193, 345 + 69};
constexpr int kInstallX = 315 + 193 / 2, kInstallY = 345 + 69 / 2;
constexpr int kBrowseX = 680 + 68 / 2, kBrowseY = 448 + 22 / 2;
constexpr int kCloseX = 740 + 15, kCloseY = 38 + 15;
constexpr int kMinimiseX = 705 + 15, kMinimiseY = 38 + 15;
// A point of the background that no widget covers: keys go to the window under the pointer.
constexpr int kQuietX = 600, kQuietY = 300;
const Rect kNotice = MainWindowLayout::kFolderNoticeRect;

// Button frames.
constexpr int kNormal = 0, kOver = 1, kDisabled = 3;

// The manual design: the pictures that never change, then |shown| above them.
Scene manualScene(const std::vector<Placed>& shown, std::vector<Rect> unknown = {}) {
  Scene scene;
  scene.layers = {
      {105, 0, 0}, {106, 740, 38, 4, kNormal}, {107, 705, 38, 4, kNormal}, {109, 65, 503}};
  scene.layers.insert(scene.layers.end(), shown.begin(), shown.end());
  unknown.push_back(kFolderBox);
  unknown.push_back(kPercentLabel);
  unknown.push_back(kDetailLabel);
  scene.unknown = unknown;
  return scene;
}

Scene manualStart() {
  return manualScene({{108, 680, 448, 4, kNormal}, {111, 315, 345, 4, kNormal}, {113, 65, 480}});
}

// Downloading: the first 60 columns of the bar filled (at least 10 % done), the rest not told.
Scene manualDownloading() {
  return manualScene({{110, 65, 503, 1, 0, 60},
                      {108, 680, 448, 4, kDisabled},
                      {111, 315, 345, 4, kDisabled},
                      {113, 65, 480}},
                     {Rect{125, 503, 765, 522}});
}

Scene manualInstalled() {
  return manualScene(
      {{110, 65, 503}, {108, 680, 448, 4, kDisabled}, {112, 315, 345, 4, kNormal}, {114, 65, 480}});
}

// The automatic design with |caption|; the bar's first |filled| columns filled, the rest not
// told.
Scene automaticScene(int caption, int filled) {
  Scene scene;
  scene.layers = {
      {130, 0, 0}, {135, 645, 125}, {136, 390, 470}, {caption, 670, 417}, {131, 440, 437}};
  if (filled > 0) scene.layers.push_back({132, 442, 439, 1, 0, filled});
  scene.layers.push_back({137, 640, 472});
  // The bar's rest, and the detail line right of the caption.
  scene.unknown = {Rect{442 + filled, 439, 442 + 536, 439 + 14}, Rect{745, 413, 978, 433}};
  return scene;
}

// The pixels of |box| (0xAARRGGBB, row by row) of a headless window of the pack's manual
// background, once |place| has put its widgets in it.
std::vector<uint32_t> drawnOverBackground(const ResourcePack& pack, const Rect& box,
                                          const std::function<void(UIWindow*)>& place) {
  HeadlessSystem system;
  std::vector<uint32_t> pixels;
  {
    UIWindow window(system, 0, 0, 105, "reference", nullptr, WS_EX_LAYERED, WS_POPUP | WS_VISIBLE,
                    CS_VREDRAW | CS_HREDRAW, 1, 0, "IMAGE", &pack);
    place(&window);
    Message m;
    for (int i = 0; i < 1000 && system.peekMessage(&m); ++i) system.dispatch(m);
    const HeadlessWindow* frame = HeadlessWindow::from(window.GetWindowHandle());
    for (int y = box.top; frame && y < box.bottom; ++y) {
      for (int x = box.left; x < box.right; ++x) pixels.push_back(frame->pixel(x, y));
    }
  }
  return pixels;
}

// The folder box as the toolkit draws it over the manual background when it shows |text|.
std::vector<uint32_t> referenceFolderBox(const ResourcePack& pack, const std::string& text) {
  return drawnOverBackground(pack, kFolderBox, [&](UIWindow* window) {
    auto* box = new UIRichEdit(kFolderBox, ImageName(), window, 0);
    box->SetEnabled(0);
    box->SetTextColor(0xFFFFFF);
    std::u16string units;
    TextCodec::utf8ToUtf16(text, &units);
    box->SetText(units, nullptr, 0);
  });
}

// The notice over the folder box as the design draws it when no folder dialog exists: the
// design's own widgets.
std::vector<uint32_t> referenceNotice(const ResourcePack& pack) {
  return drawnOverBackground(pack, kNotice, [](UIWindow* window) {
    MainWindowLayout ui;
    ui.build(window, false, "");
    ui.folderNotice->SetText(MainWindowLayout::kNoDialogNotice);
    ui.folderNotice->SetVisible(1);
  });
}

// Adds |count| small files, each in folders of its own, to the zip archive at |path|, every
// one as two entries of the same name: an archive whose later entries replace earlier ones
// extracts in archive order on one thread, so the extraction lasts as long on any number of
// cores and the tests can act while it runs. The archive is written anew: its names are UTF-8
// without the UTF-8 flag, which an append by Python would write back as code page 437.
bool addFillerFiles(const std::string& path, int count) {
  return runProgram({"python3", "-c",
                     "import sys, zipfile\n"
                     "with zipfile.ZipFile(sys.argv[1], metadata_encoding='utf-8') as old:\n"
                     "    entries = [(i, old.read(i)) for i in old.infolist()]\n"
                     "with zipfile.ZipFile(sys.argv[1], 'w') as new:\n"
                     "    for info, data in entries:\n"
                     "        new.writestr(info, data)\n"
                     "    for i in range(2 * int(sys.argv[2])):\n"
                     "        j = i // 2\n"
                     "        new.writestr('filler/%d/%d/%d/%d.txt' % (j % 7, j % 11, j, j), "
                     "'tide %d\\n' % j)\n",
                     path, std::to_string(count)})
             .exitStatus == 0;
}

// The path without "." "..", doubled "/" or links; empty when it does not exist.
std::string canonical(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  const std::string text = resolved ? resolved : "";
  std::free(resolved);
  return text;
}

// Waits up to |timeoutMs| for |done|, looking every 20 ms.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  const int64_t deadline = monotonicMs() + timeoutMs;
  while (!done()) {
    if (monotonicMs() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class DownloaderWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.start());
    ASSERT_TRUE(xvfb_.setBackground(kDesktop));
    probe_ = std::make_unique<X11Probe>(xvfb_.display());
    ASSERT_TRUE(probe_->ok());
    probe_->setWorkArea(kWorkArea);
    std::string error;
    ASSERT_TRUE(skin_.open(kBuildDir + "/zid-downloader", &error)) << error;
    ASSERT_TRUE(makeDemoPackages(home_.packages()));
  }

  // Starts the demo service with |options| and a build of the design on the 360 channel (so
  // that channel events print and reach the service) on this display, with |env| on top of
  // the home's; waits for its window, which must be centred on the work area (the test's, or
  // the one a window manager published over it).
  void start(bool automatic, const std::vector<std::string>& options,
             const std::vector<std::string>& env = {}) {
    ASSERT_TRUE(service_.start(home_.packages(), home_.dir() / "service.log", options));
    const std::string program = home_.bin() + "/zid-downloader";
    ASSERT_TRUE(brandDownloader(program, service_, automatic, "pcQihoo"));
    std::vector<std::string> all = home_.environment(xvfb_.display());
    all.insert(all.end(), env.begin(), env.end());
    ASSERT_TRUE(startDownloader(&run_, program, kArguments, all));
    ASSERT_TRUE(xvfb_.waitUntil(
        [&](xcb_connection_t* c, xcb_window_t root) {
          return X11Probe::findWindow(c, root, kTitle, &window_);
        },
        30000))
        << run_.out() << run_.err();
    const Picture* background = skin_.picture(automatic ? 130 : 105);
    ASSERT_TRUE(background);
    EXPECT_EQ(background->width, window_.width);
    EXPECT_EQ(background->height, window_.height);
    const std::vector<uint32_t> published = probe_->property32(probe_->root(), "_NET_WORKAREA");
    ASSERT_GE(published.size(), 4u);
    const Rect area{static_cast<int>(published[0]), static_cast<int>(published[1]),
                    static_cast<int>(published[0] + published[2]),
                    static_cast<int>(published[1] + published[3])};
    if (!windowManager_.running()) {
      EXPECT_EQ(kWorkArea, area);
    }
    EXPECT_EQ(area.left + (area.width() - window_.width) / 2, window_.x);
    EXPECT_EQ(area.top + (area.height() - window_.height) / 2, window_.y);
  }

  Rect windowArea() const {
    return {window_.x, window_.y, window_.x + window_.width, window_.y + window_.height};
  }

  // Whether the window comes to show |scene| within |timeoutMs|.
  testing::AssertionResult shows(const Scene& scene, int timeoutMs = 20000) {
    SceneMatch m;
    waitFor(
        [&] {
          m = compareScene(probe_->grab(windowArea()), window_.x, window_.y, skin_, scene);
          return m.matches() || !m.missing.empty();
        },
        timeoutMs);
    if (m.matches()) return testing::AssertionSuccess() << m.known << " pixels as expected";
    return testing::AssertionFailure() << m.missing << " " << m.differing << " of " << m.known
                                       << " known pixels differ, first " << m.first;
  }

  // Whether the folder box comes to show |text|, pixel for pixel as the toolkit draws it.
  testing::AssertionResult folderBoxShows(const std::string& text, int timeoutMs = 10000) {
    return areaShows(kFolderBox, referenceFolderBox(skin_.pack(), text), "\"" + text + "\"",
                     timeoutMs);
  }

  // Whether the notice over the folder box comes to show what it says without a dialog.
  testing::AssertionResult noticeShows(int timeoutMs = 10000) {
    return areaShows(kNotice, referenceNotice(skin_.pack()), "the notice", timeoutMs);
  }

  // Whether the window's |box| (client coordinates) comes to show |want| (0xAARRGGBB, row by
  // row): every opaque pixel of it, which must differ from the background in places.
  testing::AssertionResult areaShows(const Rect& box, const std::vector<uint32_t>& want,
                                     const std::string& what, int timeoutMs) {
    const Picture* background = skin_.picture(105);
    if (want.empty() || !background) return testing::AssertionFailure() << "no reference";
    int ink = 0, differing = 0;
    std::string first;
    waitFor(
        [&] {
          const ScreenArea shot = probe_->grab(box.translated(window_.x, window_.y));
          if (!shot.ok()) return false;
          ink = differing = 0;
          for (int y = box.top; y < box.bottom; ++y) {
            for (int x = box.left; x < box.right; ++x) {
              const uint32_t w = want[(y - box.top) * box.width() + (x - box.left)];
              ink += w != background->at(x, y);
              if ((w >> 24) != 0xFF || shot.at(window_.x + x, window_.y + y) == (w & 0xFFFFFF)) {
                continue;
              }
              if (differing++ == 0) first = std::to_string(x) + "," + std::to_string(y);
            }
          }
          return differing == 0;
        },
        timeoutMs);
    // A box empty on both sides would match too: the text must have left its mark.
    if (differing == 0 && ink > 50) return testing::AssertionSuccess();
    return testing::AssertionFailure() << differing << " pixels differ from " << what
                                       << ", first at " << first << "; ink " << ink;
  }

  // Whether the window's |box| shows the bare background (nothing drawn over it).
  bool showsBackground(const Rect& box) {
    const ScreenArea shot = probe_->grab(box.translated(window_.x, window_.y));
    const Picture* background = skin_.picture(105);
    if (!shot.ok() || !background) return false;
    for (int y = box.top; y < box.bottom; ++y) {
      for (int x = box.left; x < box.right; ++x) {
        const uint32_t w = background->at(x, y);
        if ((w >> 24) == 0xFF && shot.at(window_.x + x, window_.y + y) != (w & 0xFFFFFF)) {
          return false;
        }
      }
    }
    return true;
  }

  bool xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, {xvfb_.env()}).exitStatus == 0;
  }
  // Moves the pointer to client point (x, y) and clicks there.
  bool clickAt(int x, int y) {
    return xdotool(
        {"mousemove", std::to_string(window_.x + x), std::to_string(window_.y + y), "click", "1"});
  }
  // Moves the pointer off the window, so that no button shows its hover frame.
  bool park() { return xdotool({"mousemove", "0", "0"}); }
  // Keys go to the window under the pointer (no window manager gives the focus): the pointer
  // rests on the window where no widget is, then |keys| are pressed.
  bool pressKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"mousemove",
                                     std::to_string(window_.x + kQuietX),
                                     std::to_string(window_.y + kQuietY),
                                     "key",
                                     "--delay",
                                     "50"};
    args.insert(args.end(), keys.begin(), keys.end());
    return xdotool(args);
  }
  // Starts openbox on the display; before start().
  bool manageWindows() { return xvfb_.startWindowManager(&windowManager_); }

  // Waits until the downloader printed "<stage> N%" with N >= |percent|.
  bool waitForProgress(const std::string& stage, int percent, int timeoutMs = 30000) {
    return waitFor(
        [&] {
          const std::string out = run_.out();
          const std::string mark = "zid-downloader: " + stage + " ";
          for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
            if (std::atoi(out.c_str() + at + mark.size()) >= percent) return true;
          }
          return false;
        },
        timeoutMs);
  }

  // Pixels of the detail line that differ from the background: its text's ink (0 when it
  // shows nothing; -1 when the screen could not be read).
  int detailInk() {
    const Picture* background = skin_.picture(105);
    const ScreenArea shot = probe_->grab(kDetailLabel.translated(window_.x, window_.y));
    if (!background || !shot.ok()) return -1;
    int ink = 0;
    for (int y = kDetailLabel.top; y < kDetailLabel.bottom; ++y) {
      for (int x = kDetailLabel.left; x < kDetailLabel.right; ++x) {
        ink += shot.at(window_.x + x, window_.y + y) != (background->at(x, y) & 0xFFFFFF);
      }
    }
    return ink;
  }

  // Whether the game comes to be installed in |folder|, which is then the remembered one.
  testing::AssertionResult installedAndRemembered(const std::string& folder) {
    if (!run_.waitForOutput("installed in " + folder + "\n", 30000)) {
      return testing::AssertionFailure() << run_.out() << run_.err();
    }
    if (!fileExists(folder + "tidal.exe")) return testing::AssertionFailure() << "no game";
    if (rememberedFolder() != folder) {
      return testing::AssertionFailure() << "remembered: " << rememberedFolder();
    }
    return testing::AssertionSuccess();
  }

  std::string defaultFolder() const { return home_.home() + "/Games/tidalharvests/"; }
  std::string rememberedFolder() const {
    std::string value;
    RegistryStore(home_.registry()).readValue(kFolderKey, kDisplayName, &value);
    return value;
  }

  XvfbServer xvfb_;
  ChildProcess windowManager_;
  std::unique_ptr<X11Probe> probe_;
  Skin skin_;
  IsolatedHome home_;
  DemoService service_;
  ChildProcess run_;
  WindowPlace window_;
};

// The whole road of the manual design, from the folder offered at start to the started game
// and the shortcuts left behind.
struct Road {
  const char* name;
  // A folder remembered from an earlier installation (below the test's folder), or none.
  const char* remembered;
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

class ManualRoad : public DownloaderWindow, public testing::WithParamInterface<Road> {};

TEST_P(ManualRoad, FromTheInstallButtonToTheStartedGame) {
  const Road road = GetParam();
  const std::string folder = road.remembered[0] ? home_.dir() / road.remembered : defaultFolder();
  if (road.remembered[0]) {
    RegistryStore registry(home_.registry());
    ASSERT_EQ(RegResult::kOk, registry.createKey(kFolderKey));
    ASSERT_EQ(RegResult::kOk, registry.writeValue(kFolderKey, kDisplayName, folder));
  }
  // About two seconds for the main package: time to see the download.
  ASSERT_NO_FATAL_FAILURE(start(false, {"--pace", "100,100"}));
  ASSERT_TRUE(park());
  EXPECT_TRUE(shows(manualStart()));
  EXPECT_TRUE(folderBoxShows(folder));
  EXPECT_EQ(0, detailInk()) << "no detail before the download";

  ASSERT_TRUE(clickAt(kInstallX, kInstallY));
  ASSERT_TRUE(run_.waitForOutput("installing into " + folder + "\n", 30000)) << run_.out();
  ASSERT_TRUE(park());
  ASSERT_TRUE(waitForProgress("download", 10)) << run_.out();
  EXPECT_TRUE(shows(manualDownloading()));
  // "0.2 / 1.7 KB · …": a line of text beside the percentage while the bytes come.
  EXPECT_TRUE(waitFor([&] { return detailInk() > 100; }, 10000)) << detailInk();

  ASSERT_TRUE(run_.waitForOutput("installed in " + folder + "\n", 30000))
      << run_.out() << run_.err();
  EXPECT_TRUE(shows(manualInstalled()));
  EXPECT_TRUE(folderBoxShows(folder));
  EXPECT_EQ(0, detailInk()) << "installed: the detail line is empty again";
  EXPECT_EQ(folder, rememberedFolder());

  // Each shortcut is valid and starts the installed game in its folder.
  for (const std::string& entry : {home_.home() + "/Desktop/" + kDisplayName + ".desktop",
                                   home_.home() + "/.local/share/applications/" + kDisplayName +
                                       "/" + kDisplayName + ".desktop"}) {
    SCOPED_TRACE(entry);
    const RunResult valid = runProgram({"desktop-file-validate", entry});
    EXPECT_EQ(0, valid.exitStatus) << valid.out << valid.err;
    EXPECT_EQ(std::string::npos, (valid.out + valid.err).find("warning")) << valid.out << valid.err;
    const std::string text = readFile(entry);
    const std::vector<std::string> exec = execArguments(entryValue(text, "Exec"));
    const std::string path = entryValue(text, "Path");
    ASSERT_EQ(1u, exec.size()) << text;
    EXPECT_EQ(canonical(folder + "tidal.exe"), canonical(exec[0])) << text;
    // A game for the menus' Games section, with an icon drawn from its own pictures.
    EXPECT_EQ("Game;", entryValue(text, "Categories")) << text;
    for (const char* size : {"128x128", "256x256"}) {
      const std::string icon = home_.home() + "/.local/share/icons/hicolor/" + size + "/apps/" +
                               entryValue(text, "Icon") + ".png";
      EXPECT_EQ("\x89PNG", readFile(icon).substr(0, 4)) << icon;
    }
    EXPECT_EQ(canonical(folder), canonical(path)) << text;
    unlink((folder + "tidal-started.log").c_str());
    std::vector<std::string> argv = {"env", "-C", path};
    argv.insert(argv.end(), exec.begin(), exec.end());
    EXPECT_EQ(0, runProgram(argv, {"DISPLAY="}).exitStatus);
    EXPECT_NE(std::string::npos,
              readFile(folder + "tidal-started.log").find("folder " + canonical(folder) + "\n"))
        << text;
  }

  // The launch button stands where the install button stood.
  unlink((folder + "tidal-started.log").c_str());
  ASSERT_TRUE(clickAt(kInstallX, kInstallY));
  EXPECT_TRUE(run_.waitForOutput("game started: " + folder + "tidal.exe\n", 30000)) << run_.out();
  EXPECT_EQ(0, run_.waitForExit(30000)) << run_.err();
  // The game writes its record on its own time, maybe after the downloader has gone.
  const std::string record =
      "argument \"first\"\nargument \"second\"\nargument \"third\"\nfolder " + canonical(folder) +
      "\n";
  const std::string started = waitForText(folder + "tidal-started.log", record);
  EXPECT_NE(std::string::npos, started.find(record)) << started;
}

INSTANTIATE_TEST_SUITE_P(Folders, ManualRoad,
                         testing::Values(Road{"OfferedFolder", ""},
                                         Road{"RememberedFolder", "游戏 库/潮汐/"}),
                         [](const testing::TestParamInfo<Road>& info) {
                           return std::string(info.param.name);
                         });

// A Windows game and no wine: the player hears of it when the launch button shows, before any
// click; the button stays, and a click says it again before the channel hears event 9.
TEST_F(DownloaderWindow, NoWineIsToldWhenTheLaunchButtonShowsAndAtTheClick) {
  ASSERT_TRUE(makeDemoPackages(home_.packages(), {"--windows"}));
  const std::string nothing = home_.dir() / "nothing";
  ASSERT_EQ(0, mkdir(nothing.c_str(), 0700));
  ASSERT_NO_FATAL_FAILURE(start(false, {}, {"PATH=" + nothing, "WINE="}));
  ASSERT_TRUE(shows(manualStart()));
  ASSERT_TRUE(clickAt(kInstallX, kInstallY));

  // Each box is closed with Enter once it is on the screen and has the keyboard.
  auto answer = [&](const char* caption) {
    const std::string line = caption + std::string(": ") + InstallActions::kNoWineMessage + "\n";
    EXPECT_TRUE(run_.waitForOutput(line, 30000, true)) << run_.err();
    WindowPlace box;
    EXPECT_TRUE(xvfb_.waitUntil(
        [&](xcb_connection_t* c, xcb_window_t root) {
          return X11Probe::findWindow(c, root, caption, &box) && X11Probe::hasFocus(c, box.id);
        },
        10000));
    EXPECT_EQ(std::string::npos, run_.err().find("OnEvent iEventID = 9")) << run_.err();
    EXPECT_TRUE(xdotool({"key", "Return"}));
  };
  answer("提示");
  ASSERT_TRUE(park());
  EXPECT_TRUE(shows(manualInstalled()));

  ASSERT_TRUE(clickAt(kInstallX, kInstallY));
  answer("错误");
  EXPECT_EQ(0, run_.waitForExit(30000)) << run_.err();
  EXPECT_NE(std::string::npos, run_.err().find("OnEvent iEventID = 9\n")) << run_.err();
  EXPECT_EQ(std::string::npos, run_.out().find("game started")) << run_.out();
  EXPECT_NE(std::string::npos, service_.log().find("game_start_failed")) << service_.log();
}

// Closing the manual design half-way: the channel hears which step was cut short, and the
// program ends well.
enum class CloseBy { kCloseButton, kWindowManager, kEscapeKey };

struct Closing {
  const char* name;
  bool slowExtraction;  // the main package holds kFillerFiles more files
  const char* stage;    // the step to close in: "download" or "install"
  CloseBy by;           // the close button, a WM_DELETE_WINDOW or the Escape key
  int event;
  const char* eventName;
  int otherEvent;
};

void PrintTo(const Closing& closing, std::ostream* out) { *out << closing.name; }

class ClosingHalfWay : public DownloaderWindow, public testing::WithParamInterface<Closing> {};

TEST_P(ClosingHalfWay, ReportsTheStepItCut) {
  const Closing row = GetParam();
  std::vector<std::string> options;
  if (row.slowExtraction) {
    ASSERT_TRUE(addFillerFiles(home_.packages() + "/tidal-main.zip", kFillerFiles));
  } else {
    options = {"--pace", "100,100"};
  }
  ASSERT_NO_FATAL_FAILURE(start(false, options));
  ASSERT_TRUE(shows(manualStart()));
  ASSERT_TRUE(clickAt(kInstallX, kInstallY));
  ASSERT_TRUE(waitForProgress(row.stage, 0)) << run_.out();
  switch (row.by) {
    case CloseBy::kWindowManager:
      ASSERT_TRUE(probe_->sendDeleteWindow(window_.id));
      break;
    case CloseBy::kCloseButton:
      ASSERT_TRUE(clickAt(kCloseX, kCloseY));
      break;
    case CloseBy::kEscapeKey:
      ASSERT_TRUE(pressKeys({"Escape"}));
      break;
  }

  EXPECT_EQ(0, run_.waitForExit(30000)) << run_.err();
  const std::string out = run_.out();
  const std::string events = run_.err();  // ZID_DEBUG=1 (the harness): event lines on stderr
  EXPECT_NE(std::string::npos,
            events.find("OnEvent iEventID = " + std::to_string(row.event) + "\n"))
      << events;
  EXPECT_EQ(std::string::npos,
            events.find("OnEvent iEventID = " + std::to_string(row.otherEvent) + "\n"))
      << events;
  EXPECT_EQ(std::string::npos, out.find("installed in")) << out;
  EXPECT_NE(std::string::npos, service_.log().find(row.eventName)) << service_.log();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ClosingHalfWay,
    testing::Values(Closing{"CloseButtonWhileDownloading", false, "download", CloseBy::kCloseButton,
                            4, "game_download_exit", 7},
                    Closing{"CloseButtonWhileExtracting", true, "install", CloseBy::kCloseButton, 7,
                            "game_unzip_exit", 4},
                    Closing{"CloseRequestWhileDownloading", false, "download",
                            CloseBy::kWindowManager, 4, "game_download_exit", 7},
                    Closing{"EscapeWhileDownloading", false, "download", CloseBy::kEscapeKey, 4,
                            "game_download_exit", 7},
                    Closing{"EscapeWhileExtracting", true, "install", CloseBy::kEscapeKey, 7,
                            "game_unzip_exit", 4}),
    [](const testing::TestParamInfo<Closing>& info) { return std::string(info.param.name); });

// The automatic design has nothing to close it with and ignores the window manager's close
// request; as nothing was cut short, the channel hears of no exit.
TEST_F(DownloaderWindow, AutomaticDesignIgnoresTheCloseRequest) {
  ASSERT_TRUE(addFillerFiles(home_.packages() + "/tidal-main.zip", kFillerFiles));
  ASSERT_NO_FATAL_FAILURE(start(true, {"--pace", "131072,100"}));
  ASSERT_TRUE(park());
  ASSERT_TRUE(waitForProgress("download", 5)) << run_.out();
  EXPECT_TRUE(shows(automaticScene(133, 20)));

  ASSERT_TRUE(probe_->sendDeleteWindow(window_.id));
  ASSERT_TRUE(waitForProgress("install", 0)) << run_.out();
  EXPECT_TRUE(shows(automaticScene(134, 0)));

  const std::string folder = home_.bin() + "/tidalharvests/";
  EXPECT_TRUE(run_.waitForOutput("game started: " + folder + "tidal.exe\n", 30000)) << run_.out();
  EXPECT_EQ(0, run_.waitForExit(30000)) << run_.err();
  const std::string started = waitForText(folder + "tidal-started.log", "folder ");
  EXPECT_NE(std::string::npos, started.find("folder " + canonical(folder) + "\n")) << started;
  EXPECT_NE(std::string::npos, run_.err().find("OnEvent iEventID = 8\n")) << run_.err();
  EXPECT_EQ(std::string::npos, run_.err().find("OnEvent iEventID = 4\n"));
  EXPECT_EQ(std::string::npos, run_.err().find("OnEvent iEventID = 7\n"));
  EXPECT_EQ(std::string::npos, service_.log().find("game_download_exit"));
}

// The browse button asks the desktop's folder dialog; the game goes into a folder of its
// name inside the chosen one.
TEST_F(DownloaderWindow, BrowseOffersTheChosenFolder) {
  const std::string dialogs = home_.dir() / "dialogs";
  const std::string chosen = home_.dir() / "chosen";
  ASSERT_EQ(0, mkdir(dialogs.c_str(), 0700));
  ASSERT_EQ(0, mkdir(chosen.c_str(), 0700));
  writeFile(dialogs + "/zenity", "#!/bin/sh\nprintf '%s\\n' \"$*\" > '" + dialogs +
                                     "/asked'\nprintf '%s\\n' '" + chosen + "'\n");
  ASSERT_EQ(0, chmod((dialogs + "/zenity").c_str(), 0700));
  ASSERT_NO_FATAL_FAILURE(start(false, {}, {"PATH=" + dialogs}));
  ASSERT_TRUE(shows(manualStart()));
  EXPECT_TRUE(folderBoxShows(defaultFolder()));

  ASSERT_TRUE(clickAt(kBrowseX, kBrowseY));
  const std::string folder = chosen + "/tidalharvests/";
  EXPECT_TRUE(folderBoxShows(folder));
  EXPECT_NE(std::string::npos, readFile(dialogs + "/asked").find("--directory"));

  ASSERT_TRUE(clickAt(kInstallX, kInstallY));
  EXPECT_TRUE(installedAndRemembered(folder));
}

// Without a folder dialog (no portal, no zenity, no kdialog) the browse button says so in the
// window, the folder box takes a typed folder, and Enter in it installs there.
TEST_F(DownloaderWindow, WithoutAFolderDialogTheTypedFolderInstalls) {
  const std::string nothing = home_.dir() / "nothing";
  ASSERT_EQ(0, mkdir(nothing.c_str(), 0700));
  ASSERT_NO_FATAL_FAILURE(start(false, {}, {"PATH=" + nothing}));
  ASSERT_TRUE(shows(manualStart()));
  EXPECT_TRUE(showsBackground(kNotice)) << "the notice shows before it has anything to say";

  ASSERT_TRUE(clickAt(kBrowseX, kBrowseY));
  EXPECT_TRUE(
      waitFor([&] { return run_.err().find("no folder dialog") != std::string::npos; }, 10000))
      << run_.err();
  EXPECT_NE(std::string::npos, run_.err().find("zenity")) << run_.err();
  EXPECT_TRUE(noticeShows());

  // The window takes input again once the dialog is given up: the install button lights up
  // under the pointer (moved anew until it does, as a move while disabled is lost).
  Scene lit = manualScene({{111, 315, 345, 4, kOver}});
  lit.within = kInstallButton;
  int moves = 0;
  bool litUp = false;
  while (!litUp && moves < 50) {
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(window_.x + kInstallX + moves % 2),
                         std::to_string(window_.y + kInstallY)}));
    litUp = shows(lit, 200);
    ++moves;
  }
  EXPECT_TRUE(litUp);

  // The box has the keyboard, its text selected: typing replaces it. "~/" is the home.
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "~/typed games/tidal"}));
  const std::string folder = home_.home() + "/typed games/tidal/";
  EXPECT_TRUE(folderBoxShows("~/typed games/tidal"));
  ASSERT_TRUE(pressKeys({"Return"}));
  EXPECT_TRUE(installedAndRemembered(folder));
}

// A typed folder that cannot be made (it lies under a file) fails the download and is not
// remembered: the next start offers the default folder again.
TEST_F(DownloaderWindow, ATypedFolderThatCannotBeMadeIsNotOfferedAgain) {
  const std::string nothing = home_.dir() / "nothing";
  ASSERT_EQ(0, mkdir(nothing.c_str(), 0700));
  writeFile(home_.dir() / "plain-file", "not a folder");
  ASSERT_NO_FATAL_FAILURE(start(false, {}, {"PATH=" + nothing}));
  ASSERT_TRUE(shows(manualStart()));

  // Enabled from the start: a click gives the box the keyboard.
  ASSERT_TRUE(clickAt(kFolderBox.left + 20, kFolderBox.top + 10));
  const std::string typed = home_.dir() / "plain-file/tidal";
  ASSERT_TRUE(xdotool({"key", "ctrl+a", "type", "--delay", "20", typed}));
  EXPECT_TRUE(folderBoxShows(typed));
  ASSERT_TRUE(pressKeys({"Return"}));
  // The first package to fetch fails (the extra one of the demo): its message box, also on
  // standard error.
  EXPECT_TRUE(waitFor([&] { return run_.err().find("失败[") != std::string::npos; }, 30000))
      << run_.out() << run_.err();
  EXPECT_EQ("", rememberedFolder());
  run_.stop();

  ChildProcess again;
  std::vector<std::string> env = home_.environment(xvfb_.display());
  env.push_back("PATH=" + nothing);
  ASSERT_TRUE(startDownloader(&again, home_.bin() + "/zid-downloader", kArguments, env));
  ASSERT_TRUE(xvfb_.waitUntil(
      [&](xcb_connection_t* c, xcb_window_t root) {
        return X11Probe::findWindow(c, root, kTitle, &window_);
      },
      30000))
      << again.out() << again.err();
  EXPECT_TRUE(folderBoxShows(defaultFolder()));
}

// Enter presses the main button that shows: install, then play.
TEST_F(DownloaderWindow, EnterInstallsThenStartsTheGame) {
  ASSERT_NO_FATAL_FAILURE(start(false, {}));
  ASSERT_TRUE(shows(manualStart()));
  ASSERT_TRUE(pressKeys({"Return"}));
  ASSERT_TRUE(run_.waitForOutput("installed in " + defaultFolder() + "\n", 30000))
      << run_.out() << run_.err();
  EXPECT_TRUE(shows(manualInstalled()));
  ASSERT_TRUE(pressKeys({"Return"}));
  EXPECT_TRUE(run_.waitForOutput("game started: " + defaultFolder() + "tidal.exe\n", 30000))
      << run_.out();
  EXPECT_EQ(0, run_.waitForExit(30000)) << run_.err();
  // The channel hears what the buttons tell it: the download's start, the game's start.
  for (const char* event : {"OnEvent iEventID = 1\n", "OnEvent iEventID = 8\n"}) {
    EXPECT_NE(std::string::npos, run_.err().find(event)) << event << run_.err();
  }
}

// Under a window manager the window is offered at its design's size only: the size hints
// fix it (minimum = maximum), and the manager offers neither resizing nor maximising.
class FixedSize : public DownloaderWindow, public testing::WithParamInterface<bool> {};

TEST_P(FixedSize, TheWindowManagerOffersNoOtherSize) {
  const bool automatic = GetParam();
  ASSERT_TRUE(manageWindows());
  // Paced, so that the automatic design is still there while the test looks.
  ASSERT_NO_FATAL_FAILURE(start(automatic, {"--pace", "100,100"}));
  const Picture* background = skin_.picture(automatic ? 130 : 105);
  ASSERT_TRUE(background);
  const std::vector<uint32_t> hints = probe_->property32(window_.id, "WM_NORMAL_HINTS");
  ASSERT_GE(hints.size(), 9u);
  constexpr uint32_t kMinSize = 16, kMaxSize = 32;
  EXPECT_EQ(kMinSize | kMaxSize, hints[0] & (kMinSize | kMaxSize));
  EXPECT_EQ(static_cast<uint32_t>(background->width), hints[5]);
  EXPECT_EQ(static_cast<uint32_t>(background->height), hints[6]);
  EXPECT_EQ(static_cast<uint32_t>(background->width), hints[7]);
  EXPECT_EQ(static_cast<uint32_t>(background->height), hints[8]);

  std::vector<uint32_t> allowed;
  EXPECT_TRUE(waitFor(
      [&] {
        allowed = probe_->property32(window_.id, "_NET_WM_ALLOWED_ACTIONS");
        return !allowed.empty();
      },
      10000));
  auto offers = [&](const char* action) {
    return std::find(allowed.begin(), allowed.end(), probe_->atom(action)) != allowed.end();
  };
  EXPECT_TRUE(offers("_NET_WM_ACTION_MOVE"));
  EXPECT_TRUE(offers("_NET_WM_ACTION_MINIMIZE"));
  EXPECT_TRUE(offers("_NET_WM_ACTION_CLOSE"));
  EXPECT_FALSE(offers("_NET_WM_ACTION_RESIZE"));
  EXPECT_FALSE(offers("_NET_WM_ACTION_MAXIMIZE_HORZ"));
  EXPECT_FALSE(offers("_NET_WM_ACTION_MAXIMIZE_VERT"));
}

INSTANTIATE_TEST_SUITE_P(Designs, FixedSize, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Automatic" : "Manual");
                         });

// A second start while the first runs ends at once, silently and with status 0, and brings the
// first one's window back from the task bar to the front.
TEST_F(DownloaderWindow, ASecondStartBringsTheRunningWindowToTheFront) {
  ASSERT_TRUE(manageWindows());
  ASSERT_NO_FATAL_FAILURE(start(false, {}));
  ASSERT_TRUE(shows(manualStart()));
  ASSERT_TRUE(clickAt(kMinimiseX, kMinimiseY));
  ASSERT_TRUE(waitFor([&] { return !probe_->viewable(window_.id); }, 10000));

  const RunResult second = runProgram({home_.bin() + "/zid-downloader", "again"},
                                      home_.environment(xvfb_.display()), "", 30000);
  EXPECT_EQ(0, second.exitStatus);
  EXPECT_EQ("", second.out);
  EXPECT_EQ("", second.err);
  EXPECT_TRUE(waitFor(
      [&] {
        const std::vector<uint32_t> active =
            probe_->property32(probe_->root(), "_NET_ACTIVE_WINDOW");
        return probe_->viewable(window_.id) && !active.empty() && active[0] == window_.id;
      },
      10000));
  EXPECT_TRUE(run_.running());
  ASSERT_TRUE(park());
  EXPECT_TRUE(shows(manualStart()));
}

// Under the folder dialog the window takes no close request: it stays, and the channel hears
// of no exit, neither then nor when the window is closed before anything began.
TEST_F(DownloaderWindow, ACloseRefusedUnderTheFolderDialogReportsNothing) {
  const std::string dialogs = home_.dir() / "dialogs";
  const std::string chosen = home_.dir() / "chosen";
  ASSERT_EQ(0, mkdir(dialogs.c_str(), 0700));
  ASSERT_EQ(0, mkdir(chosen.c_str(), 0700));
  // The dialog stays open until the test answers it (30 s at most).
  writeFile(dialogs + "/zenity", "#!/bin/sh\n: > '" + dialogs + "/asked'\ni=0\nwhile [ ! -e '" +
                                     dialogs +
                                     "/answer' ] && [ $i -lt 300 ]; do /bin/sleep 0.1; "
                                     "i=$((i+1)); done\nprintf '%s\\n' '" +
                                     chosen + "'\n");
  ASSERT_EQ(0, chmod((dialogs + "/zenity").c_str(), 0700));
  ASSERT_NO_FATAL_FAILURE(start(false, {}, {"PATH=" + dialogs}));
  ASSERT_TRUE(shows(manualStart()));

  ASSERT_TRUE(clickAt(kBrowseX, kBrowseY));
  ASSERT_TRUE(waitFor([&] { return fileExists(dialogs + "/asked"); }, 10000));
  ASSERT_TRUE(probe_->sendDeleteWindow(window_.id));
  writeFile(dialogs + "/answer", "");
  // The answer arrives after the close request: once it shows, the request was handled.
  EXPECT_TRUE(folderBoxShows(chosen + "/tidalharvests/"));
  EXPECT_TRUE(run_.running()) << "the window closed under its dialog";

  ASSERT_TRUE(clickAt(kCloseX, kCloseY));
  EXPECT_EQ(0, run_.waitForExit(30000)) << run_.err();
  EXPECT_NE(std::string::npos, run_.err().find("OnEvent iEventID = 0\n")) << run_.err();
  EXPECT_EQ(std::string::npos, run_.err().find("OnEvent iEventID = 4\n")) << run_.err();
  EXPECT_EQ(std::string::npos, service_.log().find("game_download_exit")) << service_.log();
}

}  // namespace
}  // namespace zid
