#include "app/ExtractionJob.h"

#include <thread>

#include "net/unzip/UnzipToFolder.h"
#include "platform/window/WindowSystem.h"

namespace zid {
namespace {

// What the item callback sees of the job.
struct Run {
  WindowSystem* system;
  NativeWindow* window;
  const ExtractionJob::Task* task;
  int firstFailure = 0;
  int itemsSeen = 0;
};

void onItem(int code, int count, int index, const char* /*name*/, void* user) {
  Run* run = static_cast<Run*>(user);
  ++run->itemsSeen;
  if (code != kUnzipOk && run->firstFailure == 0) run->firstFailure = code;
  if (run->task->reportProgress) {
    run->system->post(run->window, run->task->progressMessage, static_cast<uintptr_t>(count),
                      static_cast<intptr_t>(index));
  }
}

}  // namespace

ExtractionJob::ExtractionJob(WindowSystem& system, NativeWindow* window)
    : system_(system), window_(window) {}

ExtractionJob::~ExtractionJob() = default;

int ExtractionJob::outcome(int firstItemFailure, int result, int itemsSeen, const char* archive) {
  if (firstItemFailure != 0) return firstItemFailure;
  if (result != kUnzipOk) return result;
  // No item and no error: an empty archive, or a file that is no zip (an error page, a cut
  // download) which extraction passes over in silence.
  if (itemsSeen == 0 && UnzipItemCount(archive) < 0) return kUnzipDataError;
  return kUnzipOk;
}

bool ExtractionJob::start(Task task) {
  if (running()) return false;
  state_ = std::make_shared<State>();
  state_->running = true;
  std::shared_ptr<State> state = state_;
  WindowSystem* system = &system_;
  NativeWindow* window = window_;
  try {
    std::thread([state, system, window, task] {
      Run run{system, window, &task};
      const int result = UnzipToFolder(task.archive.c_str(), task.folder.c_str(), &run, onItem);
      const int code = outcome(run.firstFailure, result, run.itemsSeen, task.archive.c_str());
      state->running = false;
      system->post(window, task.doneMessage, static_cast<uintptr_t>(code), 0);
    }).detach();
  } catch (const std::system_error&) {
    state_->running = false;
    return false;
  }
  return true;
}

}  // namespace zid
