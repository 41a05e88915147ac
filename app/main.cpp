// The downloader's entry point: one copy at a time, settings from the program's own
// resources, the window and its loop, then the end.
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/AppSettings.h"
#include "app/AppWindow.h"
#include "app/EmbeddedConfig.h"
#include "app/FatalError.h"
#include "platform/lock/InstanceLock.h"
#include "platform/log/RunLog.h"
#include "platform/resources/ResourcePack.h"
#include "platform/window/WindowSystem.h"
#include "ui/TextLayout.h"
#include "ui/UIWindow.h"

namespace {

// The command-line tail: the arguments after the program's name, joined by spaces.
std::string commandLineTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

}  // namespace

int main(int argc, char** argv) {
  // Large buffers (decoded pictures, download blocks, extraction buffers) come and go in
  // turn; from their own mappings, each goes back to the system when freed. Left to itself,
  // malloc raises this threshold after the first such free and serves the next ones from a
  // heap that keeps what it once held.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // A launcher that closed our output must not end us in the middle of an installation.
  std::signal(SIGPIPE, SIG_IGN);

  // Held for the life of the process; a second copy brings the first one's window to the
  // front (the player looked for it) and ends without a word. A lock that cannot be trusted
  // must not keep the user from installing: run without it.
  zid::InstanceLock lock;
  std::string lockProblem;
  const zid::InstanceLock::Result held = lock.acquire(zid::kInstanceLockName, &lockProblem);
  if (held == zid::InstanceLock::Result::kAlreadyRunning) {
    zid::WindowSystem::activate(zid::InstanceLock::noteOf(zid::kInstanceLockName));
    return 0;
  }
  if (held == zid::InstanceLock::Result::kUnavailable) {
    std::fprintf(stderr, "zid-downloader: running without the single-instance lock: %s\n",
                 lockProblem.c_str());
  }
  // Only the running copy keeps a log (a second one ends above and says nothing); without
  // one the program works the same.
  zid::RunLog::open();
  // The fonts' set-up is the longest step before the first paint that waits on nothing of
  // ours: started here, it runs beside reading the settings, the configuration request and
  // decoding the pictures.
  zid::TextLayout::PrepareFonts();
  zid::AppSettings& settings = zid::appSettings();
  const zid::ResourcePack& pack = zid::ResourcePack::self();
  zid::loadEmbeddedConfig(settings, pack);

  std::string error;
  std::unique_ptr<zid::WindowSystem> system = zid::WindowSystem::open(&error);
  if (!system) {
    std::fprintf(stderr, "zid-downloader: %s\n", error.c_str());
    return 0;
  }
  if (!settings.autoMode && system->backend() == zid::WindowBackend::kHeadless &&
      std::getenv("ZID_BACKEND") == nullptr) {
    // Nobody could click the install button: say so instead of waiting for ever.
    std::fprintf(stderr,
                 "zid-downloader: no display; this build asks the user to click, so it needs "
                 "one (an automatic build, zid-brand --auto-mode 1, runs without)\n");
    return 0;
  }

  zid::UIWindow::EnterProgramFolder();
  auto* window = new zid::AppWindow(*system, pack);
  // From here on a second start finds the window to raise.
  if (window->GetWindowHandle()) lock.publish(window->GetWindowHandle()->activationName());
  window->setCommandLine(commandLineTail(argc, argv).c_str(), argc);
  zid::UIWindow::RunMessageLoop(*system);
  const bool working = window->unstoppableWorkRunning();
  delete window;
  // An extraction cannot be stopped; the process ends around it.
  if (working) zid::FatalError::endProcess();
  return 0;
}
