/*
 * Drives a game download and installation from one window. The constructor asks the configuration
 * service for the package addresses, splits them into host, path and file names, and prepares one
 * download worker per package. Clicking install, or the start timer in the automatic design, picks
 * the folder and downloads the extra package first, then the main one. While the main package
 * downloads, its extraction already reads the arriving bytes. Workers and helper threads only post
 * WM_APP_* messages, and WindowProc hands each one to a step on this thread: rename the package,
 * extract it, extract the extra archive, register the game, show launch. Each step reports a
 * numbered event to the channel.
 */
#include "app/AppWindow.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/EmbeddedConfig.h"
#include "app/FailureAdvice.h"
#include "app/FatalError.h"
#include "app/InstallActions.h"
#include "app/InstallFolder.h"
#include "app/MainWindowKeys.h"
#include "app/PackageCheck.h"
#include "app/PackageUrl.h"
#include "app/RemoteConfig.h"
#include "channel/ChannelFactory.h"
#include "net/ArrivingFile.h"
#include "net/HttpClient.h"
#include "platform/clock/Clock.h"
#include "platform/fs/Directories.h"
#include "platform/log/RunLog.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/resources/ResourcePack.h"
#include "platform/shell/FolderChooser.h"
#include "ui/UIButton.h"
#include "ui/UILabel.h"

namespace zid {
namespace {

// Channel events, by id.
enum Event {
  // raise hands these numbers unchanged to the channel's OnEvent.
  kDownloaderStart = 0,
  kDownloadStart = 1,
  kDownloadSuccess = 2,
  kDownloadDisconnected = 3,
  kDownloadExit = 4,
  kUnzipSuccess = 5,
  kUnzipFailed = 6,
  kUnzipExit = 7,
  kGameStart = 8,
  kGameStartFailed = 9,
};

// Period of the quit and start timers; every timer kills itself when it fires, so each acts once.
constexpr uint32_t kTimerPeriodMs = 500;
// Delay before the automatic design clicks launch by itself after the installation.
constexpr uint32_t kLaunchDelayMs = 100;
// Request receives one byte less than this, so the zero-filled last byte always ends the text.
constexpr int kConfigBufferSize = 10240;
// A configuration service that accepts and never answers must not hold the user for ever.
constexpr int kConfigTimeLimitMs = 30000;
// The configuration reply is small; more than this is no configuration.
constexpr size_t kMaxConfigReply = 1 << 20;
// The automatic design installs beside the program, in this folder.
constexpr char kAutomaticFolderName[] = "tidalharvests";
// About 1000 / 60, one screen refresh.
constexpr int64_t kProgressIntervalMs = 16;

// F_OK tests only that the path exists, not that it can be read.
bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

// appSettings() must already hold backgroundImageId and the embedded values, because the base
// window and the title read them here.
AppWindow::AppWindow(WindowSystem& system, const ResourcePack& pack)
    : UIWindow(system, 0, 0, appSettings().backgroundImageId, "Download", nullptr, WS_EX_LAYERED,
               WS_POPUP, CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, MainWindowLayout::kWindowId),
      settings_(appSettings()),
      extraction_(system, GetWindowHandle()),
      registry_(RegistryStore::defaultRoot()),
      progress_(isatty(STDOUT_FILENO) == 1) {
  FixedText<512> title;
  title.format("%s 下载", settings_.displayName.c_str());
  if (GetWindowHandle()) GetWindowHandle()->setTitle(title.str());

  std::string folderText;
  // Only the manual design shows a folder; it comes from what installFolderAtStartup finds in the
  // registry or shell folders.
  if (!settings_.autoMode) folderText = installFolderAtStartup(settings_, registry_, shell_);
  ui_.build(this, settings_.autoMode != 0, folderText);
  progress_.attach(ui_.detailLabel);
  if (!settings_.autoMode) folder_.attach(ui_, FolderChooser::available());

  ChannelContext context;
  // A getMacText result of 0 leaves the placeholder text in macText.
  if (context.facts.getMacText(settings_.macText) == 0) settings_.macText.assign("xxxx");

  // Must come before preparePackages: RemoteConfig::read fills mainPackageUrl, extraPackageUrl and
  // the expected sizes and digests that preparePackages uses.
  requestConfiguration();
  preparePackages();

  // With an extra package the extra download runs first, so progress reports start out ignored
  // until startWorker marks the main one.
  settings_.currentIsMainPackage = !settings_.hasExtraPackage;
  commandLine_.clear();
  FixedText<512> report360;
  FixedText<512> reportQq;
  // Resources 157 and 158 hold the report addresses; they join the context before it is moved into
  // the channel.
  loadConfigResource(pack, 157, report360);
  loadConfigResource(pack, 158, reportQq);
  context.report360Url = report360.str();
  context.reportQqUrl = reportQq.str();
  channel_ = createChannel(settings_.channelName.c_str(), std::move(context));

  CenterWindow(nullptr);
  SetVisible(1);
  // The start timer fires once; only the automatic design acts on it.
  SetTimer(kStartTimer, kTimerPeriodMs);
}

AppWindow::~AppWindow() {
  // Workers post to this window and read its folder text: stop them before anything goes.
  mainWorker_.reset();
  extraWorker_.reset();
  channel_.reset();
}

void AppWindow::requestConfiguration() {
  // The buffer is zero-filled; the reply itself is collected in configReply_ by OnResponse.
  std::unique_ptr<char[]> buffer(new char[kConfigBufferSize]());
  HttpClient client;
  client.SetTimeLimit(kConfigTimeLimitMs);
  // Synchronous request: OnResponse is called with the reply's pieces before Request returns,
  // since this window is passed as the receiver.
  const int result = client.Request(settings_.configUrl.c_str(), buffer.get(),
                                    kConfigBufferSize - 1, this, "POST", nullptr, nullptr);
  if (result != 0) {
    FixedText<64> text;
    text.format("获取下载地址失败[%d]", result);
    FatalError::show(&system(), FailureAdvice::boxText(
                                    text.str(), FailureAdvice::configurationSentence(result)));
  }
  // When no piece arrived, the settings keep their embedded values.
  if (!configAnswered_) return;
  // OnResponse appends while the text is at most 1 MiB, so the text can pass the limit by one
  // piece; any text over the limit is refused whole, as a parse failure.
  const RemoteConfig::Result read =
      configReply_.size() > kMaxConfigReply
          ? RemoteConfig::Result::kParseFailed
          : RemoteConfig::read(configReply_.data(), static_cast<int>(configReply_.size()),
                               settings_);
  configReply_.clear();
  if (read == RemoteConfig::Result::kStored) return;
  showMessageBox(&system(), nullptr, "错误",
                 FailureAdvice::boxText(RemoteConfig::message(read),
                                        FailureAdvice::configurationReplySentence()));
  // Only a reply without a package ends the run; other refused replies show the box and the flow
  // goes on with the settings as they stand.
  if (read == RemoteConfig::Result::kNoPackage) system().postQuit(0);
}

void AppWindow::OnResponse(HttpClient*, const char* data, int length) {
  // The reply may come in pieces; it is read whole once the request is over.
  configAnswered_ = true;
  // Once past the limit, later pieces are dropped; the size check in requestConfiguration still
  // rejects the whole reply.
  if (data && length > 0 && configReply_.size() <= kMaxConfigReply) {
    configReply_.append(data, static_cast<size_t>(length));
  }
}

void AppWindow::preparePackages() {
  // split fills host, path, temporary and final file names of the package from its address.
  PackageUrl::Result split =
      PackageUrl::split(settings_.mainPackageUrl.c_str(), settings_, &settings_.mainPackage);
  // The extra address is split only when the main one succeeded, so split holds the first failure.
  if (split == PackageUrl::kOk && settings_.hasExtraPackage) {
    split =
        PackageUrl::split(settings_.extraPackageUrl.c_str(), settings_, &settings_.extraPackage);
  }
  if (split != PackageUrl::kOk) {
    FatalError::show(&system(),
                     FailureAdvice::boxText(PackageUrl::message(split),
                                            FailureAdvice::configurationReplySentence()));
  }

  // Both workers get workerFolder_'s text while it is still empty. chooseInstallFolder assigns
  // into that same buffer before any Start, which is why the destructor stops the workers first.
  mainWorker_ = std::make_unique<DownloadThread>(this, workerFolder_.c_str());
  // Downloads go to the temporary name; onMainDone renames the main one to its final name.
  mainWorker_->Configure(PackageUrl::connectHost(settings_.mainPackage).c_str(),
                         settings_.mainPackage.path.c_str(),
                         settings_.mainPackage.tempFileName.c_str());
  // The expected size and digest let the worker finish with kSizeMismatch or kDigestMismatch.
  mainWorker_->SetExpected(settings_.mainExpected);
  if (settings_.hasExtraPackage) {
    extraWorker_ = std::make_unique<DownloadThread>(this, workerFolder_.c_str());
    extraWorker_->Configure(PackageUrl::connectHost(settings_.extraPackage).c_str(),
                            settings_.extraPackage.path.c_str(),
                            settings_.extraPackage.tempFileName.c_str());
    extraWorker_->SetExpected(settings_.extraExpected);
  }
}

// commandLine_ holds at most 1,023 bytes, so a longer tail is cut; a null text counts as empty.
void AppWindow::setCommandLine(const char* text, int argumentCount) {
  commandLine_.clear();
  commandLine_.assign(text ? text : "");
  // Without a channel nothing is initialised and event 0 is not reported.
  if (!channel_) return;
  channel_->Init(commandLine_.c_str(), argumentCount);
  raise(kDownloaderStart);
}

void AppWindow::raise(int eventId) {
  if (channel_) channel_->OnEvent(eventId);
}

// Runs on the worker thread. Only the main package moves the bar; the extra download's reports are
// dropped here.
void AppWindow::OnProgress(uint32_t, uint64_t received, uint64_t total, uint64_t position) {
  if (!settings_.currentIsMainPackage) return;
  // Bytes already on disk before this attempt: position 500 MB with 100 MB received gives
  // resumedFrom_ 400 MB.
  if (position >= received) resumedFrom_ = position - received;
  // The bar cannot show finer steps than thousandths, nor the screen much more than 60 a
  // second: skip posts that would change nothing the player sees (each one is a repaint on
  // the user-interface thread, taken from the download's processors). The last one always goes.
  const int permille =
      total > 0 ? static_cast<int>(std::min<uint64_t>(position, total) * 1000 / total) : 0;
  if (postedPermille_.load() == permille) return;
  const int64_t now = static_cast<int64_t>(Clock::system().monotonicMs());
  // Only the final report, where position reaches total, skips the 16 ms wait.
  if (position < total && now - lastPostMs_.load() < kProgressIntervalMs) return;
  postedPermille_ = permille;
  lastPostMs_ = now;
  // The 64-bit position and total ride in wParam and lParam; WindowProc reads them back in the
  // same order.
  system().post(GetWindowHandle(), WM_APP_DOWNLOAD_PROGRESS, static_cast<uintptr_t>(position),
                static_cast<intptr_t>(total));
}

// Posted on every retry; showRetry logs it and updates the display.
void AppWindow::OnRetry(int attempt, uint32_t waitMs) {
  system().post(GetWindowHandle(), WM_APP_DOWNLOAD_RETRY, static_cast<uintptr_t>(attempt),
                static_cast<intptr_t>(waitMs));
}

// A plain write from the worker thread. It is read only after the completion message, which the
// worker posts after this call.
void AppWindow::OnFailure(const FailureCause& cause) {
  // Read on this window's thread once the result posted after it arrives.
  downloadFailure_ = cause;
}

// Workers run one after another (extra, then main), so the flag tells which one finished.
void AppWindow::OnComplete(int result) {
  system().post(GetWindowHandle(),
                settings_.currentIsMainPackage ? WM_APP_MAIN_DONE : WM_APP_EXTRA_DONE, 0,
                static_cast<intptr_t>(result));
}

intptr_t AppWindow::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    // The low four bits of an SC_* command are masked off before comparing.
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        // The automatic design cannot be closed; a close refused (the folder dialog is open)
        // closes nothing either: the channel hears of a cut only when the window goes.
        if (settings_.autoMode) return 1;
        // IsEnabled is 0 while the folder dialog is open, since onBrowse disables the window. The
        // close then reaches the base window unchanged.
        if (IsEnabled() == 1 && CanClose() == 1 && workInProgress()) raiseStepCut();
      }
      break;
    case WM_APP_DOWNLOAD_PROGRESS:
      // wParam is the position in the file and lParam the total.
      showFraction(static_cast<uint64_t>(wParam), static_cast<uint64_t>(lParam), "download");
      break;
    case WM_APP_DOWNLOAD_RETRY:
      showRetry(static_cast<int>(wParam), lParam);
      break;
    case WM_APP_EXTRA_DONE:
      onExtraDone(lParam);
      break;
    case WM_APP_MAIN_DONE:
      onMainDone(lParam);
      break;
    case WM_APP_UNZIP_PROGRESS:
      // The extraction posts the reverse order: wParam the item count, lParam the index.
      showFraction(static_cast<uint64_t>(lParam), static_cast<uint64_t>(wParam), "install");
      break;
    case WM_APP_UNZIP_MAIN_DONE:
      onUnzipMainDone(wParam);
      break;
    case WM_APP_INSTALL_DONE:
      onInstallDone(wParam);
      break;
    case WM_APP_PACKAGE_CHECKED:
      // The check's verdict is itself the cause: the kept package is not what the reply says.
      if (lParam == HttpDownload::kSizeMismatch || lParam == HttpDownload::kDigestMismatch) {
        downloadFailure_ = FailureCause::of(lParam == HttpDownload::kSizeMismatch
                                                ? FailureCause::Kind::kSizeMismatch
                                                : FailureCause::Kind::kDigestMismatch);
      }
      // A passing check (0) becomes kAlreadyPresent. keptPackageChecked_ is already set, so
      // onMainDone goes on to the extraction without checking again or renaming.
      onMainDone(lParam == 0 ? kAlreadyPresent : lParam);
      break;
    case WM_APP_FOLDER_CHOSEN:
      // onFolderChosen takes ownership of the posted string and deletes it; the base window never
      // sees this message.
      onFolderChosen(reinterpret_cast<std::string*>(lParam), wParam == 1);
      return 0;
    case WM_KEYDOWN:
      // Before the focused edit box sees it. A held key (bit 30: it was down already) presses
      // nothing again.
      if ((lParam & (intptr_t{1} << 30)) == 0) {
        if (UIButton* button = MainWindowKeys::buttonFor(static_cast<uint32_t>(wParam), ui_)) {
          clickButton(button);
          return 0;
        }
      }
      break;
    default:
      break;
  }
  return UIWindow::WindowProc(message, wParam, lParam);
}

// The whole window rectangle drags, but only when the press hits the window itself rather than a
// child widget.
int AppWindow::IsDragArea(Rect* area, UIWidget* hit) {
  GetRect(area);
  return hit == this ? 1 : 0;
}

void AppWindow::OnTimer(uintptr_t id) {
  switch (id) {
    case kQuitTimer:
      KillTimer(kQuitTimer);
      system().postQuit(0);
      break;
    case kStartTimer:
      KillTimer(kStartTimer);
      // The automatic design starts the installation with a synthetic click 500 ms after the
      // window shows.
      if (settings_.autoMode) clickButton(ui_.install);
      break;
    case kLaunchTimer:
      KillTimer(kLaunchTimer);
      // Armed by showInstalled in the automatic design only.
      if (settings_.autoMode) clickButton(ui_.launch);
      break;
    default:
      break;
  }
}

// A synthetic click takes the same path as a real one, through onCommand.
void AppWindow::clickButton(UIButton* button) {
  UIEvent click{0, 0, UIE_BUTTON_CLICK};
  onCommand(&click, button);
}

void AppWindow::OnNotify(const UIEvent* event, UIWidget* source) { onCommand(event, source); }

void AppWindow::onCommand(const UIEvent* event, UIWidget* widget) {
  // Only button clicks act; every other notification is ignored.
  if (!event || !widget || event->code != UIE_BUTTON_CLICK) return;
  switch (widget->GetId()) {
    case MainWindowLayout::kCloseId:
      // A cut short step is reported before the quit is posted.
      if (workInProgress()) raiseStepCut();
      system().postQuit(0);
      break;
    case MainWindowLayout::kMinimiseId:
      if (GetWindowHandle()) GetWindowHandle()->send(WM_SYSCOMMAND, SC_MINIMIZE, 0);
      break;
    case MainWindowLayout::kBrowseId:
      onBrowse();
      break;
    case MainWindowLayout::kInstallId:
      onInstall();
      break;
    case MainWindowLayout::kLaunchId:
      onLaunch();
      // The quit timer is armed whether or not the game started.
      SetTimer(kQuitTimer, kTimerPeriodMs);
      break;
    default:
      break;
  }
}

bool AppWindow::workInProgress() {
  // The install button shows but is disabled from the moment chooseInstallFolder runs in the
  // manual design until it is re-enabled or replaced by launch.
  return ui_.install && ui_.install->IsVisible() && !ui_.install->IsEnabled();
}

void AppWindow::raiseStepCut() {
  // Only a visible caption counts; a missing widget counts as hidden.
  auto shows = [](UIWidget* caption) { return caption && caption->IsVisible() == 1; };
  if (shows(ui_.downloadingCaption)) {
    raise(kDownloadExit);
  } else if (shows(ui_.installingCaption)) {
    raise(kUnzipExit);
  }
}

bool AppWindow::chooseInstallFolder() {
  std::string folder;
  if (settings_.autoMode) {
    // The automatic design ignores any choice: programFolder/tidalharvests/.
    folder = Directories::programFolder() + "/" + kAutomaticFolderName + "/";
  } else {
    // The folder entry is closed and install disabled before reading the folder, so the text
    // cannot change meanwhile.
    folder_.setOpen(false);
    ui_.install->SetEnabled(0);
    folder = folder_.folder();
  }
  // Cleared first, so a refused folder leaves installDir empty rather than holding the last one.
  settings_.installDir.clear();
  // A folder that does not fit workerFolder_ is not assigned. For example, 300 characters leaves
  // installDir empty, and the non-empty folder picks the "path too long" message.
  if (!folder.empty() && folder.size() < workerFolder_.capacity()) {
    workerFolder_.assign(folder);
    settings_.installDir.assign(folder);
  }
  // pathsFit checks the paths built from installDir, not just the folder itself.
  if (!settings_.installDir.empty() && InstallActions::pathsFit(settings_)) return true;

  // A folder that does not fit is refused rather than cut: a cut path is another folder.
  const char* why = folder.empty() ? "请选择安装目录" : "安装目录路径过长，请选择较短的目录";
  // In the automatic design no other folder can be chosen, so a refusal is fatal.
  if (settings_.autoMode) FatalError::show(&system(), why);
  showMessageBox(&system(), GetWindowHandle(), "错误", why);
  // Restores the manual state so the user can choose again.
  settings_.installDir.clear();
  folder_.setOpen(true);
  ui_.install->SetEnabled(1);
  return false;
}

void AppWindow::onInstall() {
  // Event 1 is reported on every click, even when the folder is then refused.
  raise(kDownloadStart);
  if (!chooseInstallFolder()) return;
  say("zid-downloader: installing into %s\n", settings_.installDir.str());

  // A complete main archive from an earlier run skips the main download; onMainDone checks it
  // against the expected size and digest.
  if (mainPackagePresent()) {
    // The extra package is fetched (or found whole) all the same: a kept main package means
    // the last installation did not end, and it may be the extra one that failed.
    if (extraWorker_) {
      startWorker(extraWorker_.get(), false);
    } else {
      system().post(GetWindowHandle(), WM_APP_MAIN_DONE, 0, kAlreadyPresent);
    }
    return;
  }
  // An installation that has ended shows launch straight away without downloading.
  if (InstallActions::isInstalled(settings_)) {
    say("zid-downloader: %s is installed already\n", settings_.displayName.str());
    showInstalled();
    return;
  }
  // Failing to store the folder in the registry only logs; the installation goes on.
  if (!settings_.autoMode && !rememberInstallFolder(settings_, registry_)) {
    std::fprintf(stderr, "zid-downloader: cannot remember the install folder\n");
  }
  // The extra package first; onExtraDone then starts the main one.
  if (extraWorker_) {
    startWorker(extraWorker_.get(), false);
  } else {
    startWorker(mainWorker_.get(), true);
  }
}

void AppWindow::startWorker(DownloadThread* worker, bool main) {
  // The flag and the arrival reporting must be set before Start, so the first bytes already reach
  // the extraction and the progress bar.
  if (main) {
    settings_.currentIsMainPackage = true;
    startStreamingExtraction();
  }
  // -1 is never a permille, so the first report of this download always posts.
  postedPermille_ = -1;
  resumedFrom_ = 0;
  progress_.startTransfer();
  // A worker that cannot start follows the failed-download path with result -1.
  if (!worker->Start()) {
    system().post(GetWindowHandle(), main ? WM_APP_MAIN_DONE : WM_APP_EXTRA_DONE, 0, -1);
  }
}

ExtractionJob::Task AppWindow::mainExtraction(const std::string& fileName) const {
  ExtractionJob::Task task;
  // installDir ends with "/", so the file name joins it directly.
  task.archive = settings_.installDir.str() + fileName;
  task.folder = settings_.installDir.str();
  task.reportProgress = true;
  task.progressMessage = WM_APP_UNZIP_PROGRESS;
  task.doneMessage = WM_APP_UNZIP_MAIN_DONE;
  return task;
}

void AppWindow::startStreamingExtraction() {
  // Shared with the extraction task, so it lives as long as either side needs it.
  arriving_ = std::make_shared<ArrivingFile>();
  mainWorker_->ReportArrivals(arriving_.get());
  // Files of the game change from now on: an earlier installation is no longer whole.
  InstallActions::forgetInstalled(settings_);
  ExtractionJob::Task task = mainExtraction(settings_.mainPackage.tempFileName.str());
  task.arriving = arriving_;
  // The task names both the temporary file being written and the name it takes after onMainDone's
  // rename.
  task.wholeArchive = settings_.installDir.str() + settings_.mainPackage.finalFileName.str();
  // Without it the package is extracted after its download, as it would be anyway.
  if (!extraction_.start(task)) {
    // With no streaming extraction, the worker stops reporting arrivals and startExtraction
    // extracts the whole archive later.
    mainWorker_->ReportArrivals(nullptr);
    arriving_.reset();
  }
}

void AppWindow::showInstalled() {
  // A full bar.
  ui_.progressFill->SetBounds(nullptr, &ui_.progressRect, 0);
  if (ui_.percentLabel) ui_.percentLabel->SetText("100%");
  if (settings_.autoMode) {
    // The launch timer clicks launch 100 ms later.
    SetTimer(kLaunchTimer, kLaunchDelayMs);
  } else {
    ui_.install->SetVisible(0);
    ui_.launch->SetVisible(1);
    // The player learns it before clicking; the click checks again (wine may come meanwhile).
    if (!InstallActions::gameCanStart(settings_)) {
      showMessageBox(&system(), GetWindowHandle(), "提示", InstallActions::kNoWineMessage);
    }
  }
}

void AppWindow::showFraction(uint64_t done, uint64_t total, const char* stage) {
  // fillFor gives the part of the bar rectangle for done of total.
  const Rect part = ui_.fillFor(done, total);
  ui_.progressFill->SetBounds(nullptr, &part, 0);
  const int percent = MainWindowLayout::percentOf(done, total);
  FixedText<16> text;
  text.format("%d%%", percent);
  if (ui_.percentLabel) ui_.percentLabel->SetText(text.c_str());
  // Lets the display tell a new percentage from a repeated one.
  const bool newPercent = percent != lastPercent_;
  lastPercent_ = percent;
  progress_.show(stage, percent, newPercent, done, total, resumedFrom_.load(),
                 Clock::system().monotonicMs());
}

void AppWindow::showRetry(int attempt, intptr_t waitMs) {
  RunLog::debug("download: the connection broke; attempt %d in %ld ms\n", attempt,
                static_cast<long>(waitMs));
  // Before any progress lastPercent_ is -1, which shows as 0.
  progress_.retry(attempt, std::max(lastPercent_, 0));
  // Off a terminal, a line of its own, so that a script (and a test) sees the download heal.
  if (!progress_.onTerminal()) {
    FixedText<96> line;
    // The counts are full values like "retry 2/3 in 4000 ms", not a percentage.
    line.format("zid-downloader: download retry %d/%d in %ld ms\n", attempt,
                DownloadThread::kRetries, static_cast<long>(waitMs));
    progress_.line(line.str());
  }
}

// format must hold exactly one %s; lines over 1,023 bytes are cut.
void AppWindow::say(const char* format, const std::string& value) {
  FixedText<1024> line;
  line.format(format, value.c_str());
  progress_.line(line.str());
}

void AppWindow::onExtraDone(intptr_t result) {
  // failDownload does not return, so only a successful extra download goes on.
  if (result < 0) failDownload("下载资源包失败", result);
  // Reset so the main package's first percentage counts as new.
  lastPercent_ = -1;
  // A kept main archive goes straight to onMainDone instead of downloading.
  if (mainPackagePresent()) {
    settings_.currentIsMainPackage = true;
    system().post(GetWindowHandle(), WM_APP_MAIN_DONE, 0, kAlreadyPresent);
    return;
  }
  startWorker(mainWorker_.get(), true);
}

bool AppWindow::mainPackagePresent() const {
  return fileExists(settings_.installDir.str() + settings_.mainPackage.finalFileName.str());
}

void AppWindow::onMainDone(intptr_t result) {
  // A kept package was fetched by an earlier run: it is checked as a download would be.
  if (result == kAlreadyPresent && settings_.mainExpected.any() && !keptPackageChecked_) {
    checkKeptPackage();
    return;
  }
  if (result < 0) {
    // What was extracted of a package that is not the one named stays nowhere.
    if (result == HttpDownload::kDigestMismatch || result == HttpDownload::kSizeMismatch) {
      RunLog::debug("install: removed the %d items extracted of a package that failed its check\n",
                    extraction_.discard());
    } else {
      extraction_.stop();
    }
    raise(kDownloadDisconnected);
    failDownload("下载失败", result);
  }
  // Reached only on success, since failDownload never returns.
  raise(kDownloadSuccess);
  ui_.installingCaption->SetVisible(1);
  ui_.downloadingCaption->SetVisible(0);
  // A kept archive already carries its final name; a fresh download is renamed from its temporary
  // one.
  if (result != kAlreadyPresent) {
    const std::string from = settings_.installDir.str() + settings_.mainPackage.tempFileName.str();
    const std::string to = settings_.installDir.str() + settings_.mainPackage.finalFileName.str();
    if (rename(from.c_str(), to.c_str()) != 0) {
      const FailureCause cause = FailureCause::notWritable(errno, settings_.installDir.c_str());
      FatalError::show(
          &system(),
          FailureAdvice::boxText("下载安装包失败",
                                 FailureAdvice::sentence(cause, FailureAdvice::Step::kDownload)));
    }
  }
  startExtraction();
}

void AppWindow::checkKeptPackage() {
  // Set before the thread starts, so the verdict's return to onMainDone does not check again.
  keptPackageChecked_ = true;
  checking_->store(true);
  // The thread gets copies and never touches this window. The shared flag outlives the window if
  // the window goes first.
  WindowSystem* system = &this->system();
  NativeWindow* window = GetWindowHandle();
  const std::string path = settings_.installDir.str() + settings_.mainPackage.finalFileName.str();
  const ExpectedFile expected = settings_.mainExpected;
  std::shared_ptr<std::atomic<bool>> checking = checking_;
  std::thread([system, window, path, expected, checking] {
    const int check = PackageCheck::verify(path, expected);
    // The verdict is posted before the flag is cleared, so unstoppableWorkRunning stays true until
    // the message is queued.
    system->post(window, WM_APP_PACKAGE_CHECKED, 0, check);
    checking->store(false);
  }).detach();
}

void AppWindow::startExtraction() {
  // Event 5 is reported as the extraction begins, before its outcome is known.
  raise(kUnzipSuccess);
  // The folder first, so that the markers land in it on a first installation too.
  if (!Directories::create(settings_.installDir.str())) {
    const FailureCause cause = FailureCause::notWritable(errno, settings_.installDir.c_str());
    FatalError::show(
        &system(),
        FailureAdvice::boxText("创建安装目录失败",
                               FailureAdvice::sentence(cause, FailureAdvice::Step::kExtraction)));
  }
  // The second argument is true only when a channel exists and its kind is QQGame.
  InstallActions::writeConfFiles(
      settings_, channel_ && channelKind(settings_.channelName.c_str()) == ChannelKind::kQQGame);
  // Not installed until this installation has ended, whatever an earlier one left.
  InstallActions::forgetInstalled(settings_);
  // Stage 1 while the main archive extracts, 2 for the extra one.
  settings_.unzipStage = 1;
  lastPercent_ = -1;
  // A streaming extraction has already extracted what arrived; reveal makes its progress and
  // completion reach the window.
  if (extraction_.streaming()) {
    // Extracting since the download began: the player sees what is done, then the rest.
    if (!arriving_->stale()) {
      const int done = extraction_.reveal();
      RunLog::debug("install: %d items extracted while the package downloaded\n", done);
      return;
    }
    // The bytes it read changed under it (the server's file changed): over again, whole.
    extraction_.stop();
  }
  const ExtractionJob::Task task = mainExtraction(settings_.mainPackage.finalFileName.str());
  // A failure to start counts as extraction code -1.
  if (!extraction_.start(task)) failExtraction(-1, task.archive);
}

void AppWindow::onUnzipMainDone(uintptr_t code) {
  // A nonzero code is an extraction failure of the main archive.
  if (code != 0) {
    failExtraction(static_cast<int>(code),
                   settings_.installDir.str() + settings_.mainPackage.finalFileName.str());
  }
  const std::string extra = settings_.installDir.str() + settings_.extraPackage.tempFileName.str();
  // With no extra package, or no extra archive on disk, the installation ends here with code 0.
  if (!settings_.hasExtraPackage || !fileExists(extra)) {
    system().post(GetWindowHandle(), WM_APP_INSTALL_DONE, 0, 0);
    return;
  }
  // The extra archive is extracted from its temporary name, without progress, and reports through
  // WM_APP_INSTALL_DONE.
  settings_.unzipStage = 2;
  ExtractionJob::Task task;
  task.archive = extra;
  task.folder = settings_.installDir.str();
  task.doneMessage = WM_APP_INSTALL_DONE;
  if (!extraction_.start(task)) failExtraction(-1, task.archive);
}

void AppWindow::failExtraction(int code, const std::string& archive) {
  raise(kUnzipFailed);
  // Kept, a broken archive would be found "already there" and fail on every start; one that
  // only lacked room is sound, and the next start with room extracts it without a download.
  const FailureCause cause = extraction_.failure();
  // Only an archive that failed for lack of space is kept.
  if (cause.kind != FailureCause::Kind::kNoSpace) unlink(archive.c_str());
  FixedText<64> text;
  text.format("解压失败[%d]", code);
  FatalError::show(
      &system(), FailureAdvice::boxText(
                     text.str(), FailureAdvice::sentence(cause, FailureAdvice::Step::kExtraction)));
}

void AppWindow::failDownload(const char* label, intptr_t result) {
  FixedText<64> text;
  // For example, result -3 gives "<label>[-3]".
  text.format("%s[%d]", label, static_cast<int>(result));
  showMessageBox(
      &system(), nullptr, "错误",
      FailureAdvice::boxText(
          text.str(), FailureAdvice::sentence(downloadFailure_, FailureAdvice::Step::kDownload)));
  // Event 4 reaches the channel before the process ends.
  raise(kDownloadExit);
  FatalError::endProcess();
}

void AppWindow::onInstallDone(uintptr_t code) {
  if (code != 0) {
    failExtraction(static_cast<int>(code),
                   settings_.installDir.str() + settings_.extraPackage.tempFileName.str());
  }
  // Icon and shortcuts only in the manual design.
  if (!settings_.autoMode) {
    InstallActions::installIcon(settings_, shell_, ResourcePack::self());
    InstallActions::createDesktopShortcut(settings_, shell_);
    InstallActions::createStartMenuShortcut(settings_, shell_);
  }
  // The main archive is deleted once the installation has ended; the extra one is left in place.
  unlink((settings_.installDir.str() + settings_.mainPackage.finalFileName.str()).c_str());
  InstallActions::writeUninstallEntry(settings_, registry_);
  // Marked only now, after forgetInstalled cleared the marker when the extraction began.
  InstallActions::markInstalled(settings_);
  progress_.installed();
  say("zid-downloader: installed in %s\n", settings_.installDir.str());
  showInstalled();
}

void AppWindow::onLaunch() {
  std::string error;
  // workerFolder_ holds the same folder as installDir.
  const InstallActions::Launch launched = InstallActions::launchGame(
      workerFolder_.c_str(), commandLine_.c_str(), settings_.folderName.str(), &error);
  if (launched == InstallActions::Launch::kStarted) {
    // The logged path is the folder followed by the game executable's name.
    say("zid-downloader: game started: %s\n", std::string(workerFolder_.c_str()) + kGameExecutable);
    raise(kGameStart);
    return;
  }
  std::fprintf(stderr, "zid-downloader: the game could not be started: %s\n", error.c_str());
  // Only a missing wine gets a box; other failures go to standard error only.
  if (launched == InstallActions::Launch::kNoWine) {
    showMessageBox(&system(), GetWindowHandle(), "错误", InstallActions::kNoWineMessage);
  }
  raise(kGameStartFailed);
}

void AppWindow::onBrowse() {
  // A second click while the dialog is open does nothing.
  if (choosingFolder_) return;
  choosingFolder_ = true;
  // The dialog blocks until answered: a thread waits for it while the window goes on
  // painting; the window takes no input meanwhile, as under a modal dialog.
  if (GetWindowHandle()) GetWindowHandle()->enable(false);
  WindowSystem* system = &this->system();
  NativeWindow* window = GetWindowHandle();
  std::thread([system, window] {
    // Heap string handed over through the message; it is deleted here only when the post fails.
    auto* chosen = new std::string;
    std::string why;
    const FolderChooser::Outcome outcome = FolderChooser::choose("选择安装目录", chosen, &why);
    if (outcome == FolderChooser::Outcome::kUnavailable) {
      std::fprintf(stderr, "zid-downloader: no folder dialog: %s\n", why.c_str());
    }
    // A cancelled or absent dialog sends an empty folder.
    if (outcome != FolderChooser::Outcome::kChosen) chosen->clear();
    const uintptr_t noDialog = outcome == FolderChooser::Outcome::kUnavailable ? 1 : 0;
    if (!system->post(window, WM_APP_FOLDER_CHOSEN, noDialog, reinterpret_cast<intptr_t>(chosen))) {
      delete chosen;
    }
  }).detach();
}

void AppWindow::onFolderChosen(std::string* chosen, bool noDialog) {
  // Takes ownership of the string posted by onBrowse's thread.
  std::unique_ptr<std::string> folder(chosen);
  choosingFolder_ = false;
  if (GetWindowHandle()) GetWindowHandle()->enable(true);
  // Tells the folder entry that no dialog could be shown (wParam 1).
  if (noDialog) folder_.noDialog();
  if (folder) folder_.showChosen(*folder, settings_.folderName.str());
}

}  // namespace zid
