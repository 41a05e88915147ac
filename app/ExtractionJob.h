#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "net/FailureCause.h"

namespace zid {

class NativeWindow;
class WindowSystem;

// Extracts one package archive on a thread of its own and posts what happens to the window:
// |progressMessage| after each item (wParam items in all, lParam the item's index) when
// progress is asked for, then |doneMessage| with wParam = 0 when every item was extracted,
// else the code of the first item that failed, or the extraction's own result (a file that
// is no readable zip gives kUnzipNotAnArchive). The thread never touches the window itself.
//
// Before the first item the archive's extracted size is compared with the free space of the
// folder's file system: when it does not fit, nothing is written and the done message comes
// at once with kUnzipWriteFailed.
class ExtractionJob {
 public:
  struct Task {
    std::string archive;
    std::string folder;
    bool reportProgress = false;
    uint32_t progressMessage = 0;
    uint32_t doneMessage = 0;
  };

  ExtractionJob(WindowSystem& system, NativeWindow* window);
  // A job still running is left to finish on its own; it posts to a window that no longer
  // exists, which the window system drops.
  ~ExtractionJob();
  ExtractionJob(const ExtractionJob&) = delete;
  ExtractionJob& operator=(const ExtractionJob&) = delete;

  // Starts |task| on a new thread. False when a task is still running or no thread could
  // be made.
  bool start(Task task);
  // True from start until the done message was posted.
  bool running() const { return state_ && state_->running.load(); }
  // Why the last task failed, once its done message has come.
  FailureCause failure() const { return state_ ? state_->failure : FailureCause(); }

 private:
  struct State {
    std::atomic<bool> running{false};
    FailureCause failure;  // written by the job's thread before its done message
  };

  WindowSystem& system_;
  NativeWindow* window_;
  std::shared_ptr<State> state_;
};

}  // namespace zid
