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
};

void onItem(int code, int count, int index, const char* /*name*/, void* user) {
  Run* run = static_cast<Run*>(user);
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
      // The first item that failed, else the extraction's own result (a file that is no
      // archive gives kUnzipNotAnArchive).
      const int code = run.firstFailure != kUnzipOk ? run.firstFailure : result;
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
