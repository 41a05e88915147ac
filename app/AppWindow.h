#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "app/AppSettings.h"
#include "app/ExtractionJob.h"
#include "app/FolderEntry.h"
#include "app/MainWindowLayout.h"
#include "app/ProgressDisplay.h"
#include "channel/IChannelInterFace.h"
#include "net/DownloadThread.h"
#include "net/IHttpResponse.h"
#include "net/IUpdateCallback.h"
#include "platform/registry/RegistryStore.h"
#include "platform/shell/ShellFolders.h"
#include "platform/text/FixedText.h"
#include "ui/UIWindow.h"

namespace zid {

class ArrivingFile;

class ResourcePack;

// Messages from the worker threads to the window. Progress values are the full 64-bit
// counts (packages may pass 4 GiB).
constexpr uint32_t WM_APP_DOWNLOAD_PROGRESS = 1574;  // wParam bytes in the file, lParam total
constexpr uint32_t WM_APP_EXTRA_DONE = 1575;         // lParam: download result
constexpr uint32_t WM_APP_MAIN_DONE = 1576;          // lParam: result, or 10 (already there)
constexpr uint32_t WM_APP_UNZIP_PROGRESS = 1577;     // wParam items in all, lParam item index
constexpr uint32_t WM_APP_UNZIP_MAIN_DONE = 1578;    // wParam: extraction code (0 = success)
constexpr uint32_t WM_APP_INSTALL_DONE = 1579;       // wParam: extraction code (0 = success)
// The folder dialog answered (a thread of its own waits for it). lParam: the chosen folder
// (a std::string the window deletes; empty when none); wParam 1 when no dialog could be shown.
constexpr uint32_t WM_APP_FOLDER_CHOSEN = 1580;
// A kept main package was checked against the reply (lParam: PackageCheck's result).
constexpr uint32_t WM_APP_PACKAGE_CHECKED = 1581;
// A download broke off and its worker waits before it resumes on its own (wParam: the attempt
// about to be made, 1 to 3; lParam: the wait in milliseconds). Only the final outcome of a
// download brings 1575 or 1576.
constexpr uint32_t WM_APP_DOWNLOAD_RETRY = 1582;

// The main window and the controller of the whole flow: asks the configuration service for
// the packages, downloads them, extracts them, registers the game, starts it, and reports
// every step to the channel. Worker threads only post the messages above; every state change
// happens on the user-interface thread. Failures the user must hear about end the process
// (FatalError) after their message box.
class AppWindow : public UIWindow, public IUpdateCallback, public IHttpResponse {
 public:
  // Timers.
  static constexpr uintptr_t kQuitTimer = 100;
  static constexpr uintptr_t kStartTimer = 101;
  static constexpr uintptr_t kLaunchTimer = 102;
  // The answer of a download worker's result when the main package is already on disk.
  static constexpr intptr_t kAlreadyPresent = 10;

  // Builds the window of the current design, fetches the configuration (a failure ends the
  // process), prepares the workers and the channel, shows the window and arms the start
  // timer. Reads and fills appSettings(); |pack| holds the report addresses (157, 158).
  AppWindow(WindowSystem& system, const ResourcePack& pack);
  ~AppWindow() override;

  // Keeps the command-line tail (at most 1,023 bytes) for the game, initialises the
  // channel with it and reports "downloader_start".
  void setCommandLine(const char* text, int argumentCount);
  // True while an extraction, or the check of a kept package, still works on a thread of its
  // own (neither can be stopped).
  bool unstoppableWorkRunning() const { return extraction_.running() || checking_->load(); }

  // IUpdateCallback, on the download worker's thread.
  void OnProgress(uint32_t elapsedMs, uint64_t received, uint64_t total,
                  uint64_t position) override;
  void OnComplete(int result) override;
  void OnRetry(int attempt, uint32_t waitMs) override;
  void OnFailure(const FailureCause& cause) override;
  // IHttpResponse: a piece of the configuration reply.
  void OnResponse(HttpClient* client, const char* data, int length) override;

  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int IsDragArea(Rect* area, UIWidget* hit) override;
  void OnTimer(uintptr_t id) override;
  void OnNotify(const UIEvent* event, UIWidget* source) override;

 private:
  void requestConfiguration();
  void preparePackages();
  void onCommand(const UIEvent* event, UIWidget* widget);
  void raise(int eventId);
  void clickButton(UIButton* button);

  void onInstall();
  bool chooseInstallFolder();
  // The main package's archive is in the install folder, complete (kept from a run that did
  // not finish the installation).
  bool mainPackagePresent() const;
  void onExtraDone(intptr_t result);
  void onMainDone(intptr_t result);
  // Checks the kept main package on a thread of its own (reading a large one takes seconds
  // the window must go on painting); WM_APP_PACKAGE_CHECKED brings the verdict.
  void checkKeptPackage();
  void startExtraction();
  void onUnzipMainDone(uintptr_t code);
  void onInstallDone(uintptr_t code);
  void failExtraction(int code, const std::string& archive);
  // The box of a failed download ("|label|[|result|]" and the advice), event 4, the end.
  [[noreturn]] void failDownload(const char* label, intptr_t result);
  void onLaunch();
  void onBrowse();
  void onFolderChosen(std::string* folder, bool noDialog);

  void showFraction(uint64_t done, uint64_t total, const char* stage);
  void showRetry(int attempt, intptr_t waitMs);
  // A line of the outcome on standard output, |value| put into |format|'s %s.
  void say(const char* format, const std::string& value);
  void showInstalled();
  // The install button was clicked and the work has not ended (the button shows, disabled).
  bool workInProgress();
  // The user cut the work short: event 4 while the downloading caption shows, else 7 while
  // the installing caption shows.
  void raiseStepCut();
  void startWorker(DownloadThread* worker, bool main);
  // Starts extracting the main package while it downloads; its messages wait for
  // startExtraction.
  void startStreamingExtraction();
  // The extraction of the main package, from |fileName| in the install folder, with progress.
  ExtractionJob::Task mainExtraction(const std::string& fileName) const;

  AppSettings& settings_;
  MainWindowLayout ui_;
  FolderEntry folder_;
  std::unique_ptr<DownloadThread> mainWorker_;
  FixedText<260> workerFolder_;
  std::unique_ptr<DownloadThread> extraWorker_;
  FixedText<1024> commandLine_;
  std::unique_ptr<IChannelInterFace> channel_;
  ExtractionJob extraction_;
  // What of the main package is on disk while it downloads, for the extraction that reads it
  // meanwhile; made when its download starts.
  std::shared_ptr<ArrivingFile> arriving_;
  RegistryStore registry_;
  ShellFolders shell_;
  std::string configReply_;
  bool configAnswered_ = false;
  bool choosingFolder_ = false;
  bool keptPackageChecked_ = false;
  std::shared_ptr<std::atomic<bool>> checking_ = std::make_shared<std::atomic<bool>>(false);
  int lastPercent_ = -1;
  ProgressDisplay progress_;
  // Bytes of the main package on disk before the running attempt's request (a resume): set
  // by the worker with each report, read with the report's message.
  std::atomic<uint64_t> resumedFrom_{0};
  // The last progress the worker posted, in thousandths, and when (monotonic ms): posts only
  // when the bar can move, and not more often than the screen shows it.
  std::atomic<int> postedPermille_{-1};
  std::atomic<int64_t> lastPostMs_{INT64_MIN / 2};
  // Why the download that just failed did: set by its worker before the result is posted.
  FailureCause downloadFailure_;
};

}  // namespace zid
