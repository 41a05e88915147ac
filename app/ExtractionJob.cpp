#include "app/ExtractionJob.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "net/unzip/UnzipToFolder.h"
#include "platform/fs/Directories.h"
#include "platform/fs/FreeSpace.h"
#include "platform/fs/ScopedFd.h"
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

// Under this much free space a failed write counts as a full disk.
constexpr uint64_t kNearlyFull = 1 << 20;

// Why extracting |task| ended with |code|: what the archive says of itself, else what the
// folder's file system answers now (whether a file can be made in it, how much room is left).
FailureCause causeOf(int code, const ExtractionJob::Task& task) {
  if (code != kUnzipCannotCreate && code != kUnzipWriteFailed) {
    return FailureCause::of(FailureCause::Kind::kDamagedArchive);
  }
  const char* folder = task.folder.c_str();
  if (!Directories::create(task.folder)) return FailureCause::notWritable(errno, folder);
  ScopedFd probe(open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (!probe.valid() && errno != EOPNOTSUPP && errno != EISDIR) {
    if (errno != ENOSPC) return FailureCause::notWritable(errno, folder);
  }
  uint64_t available = 0;
  if (FreeSpace::available(task.folder, &available) && available < kNearlyFull) {
    uint64_t needed = 0;
    UnzipExtractedSize(task.archive.c_str(), &needed);
    return FailureCause::noSpace(needed, available, folder);
  }
  return FailureCause();
}

// kUnzipOk when the archive's items fit in the folder's file system (or either cannot be
// measured: the extraction then finds out); else kUnzipWriteFailed with |cause| set.
int checkRoom(const ExtractionJob::Task& task, FailureCause* cause) {
  uint64_t needed = 0, available = 0;
  if (!UnzipExtractedSize(task.archive.c_str(), &needed) ||
      !FreeSpace::available(task.folder, &available) || needed <= available) {
    return kUnzipOk;
  }
  *cause = FailureCause::noSpace(needed, available, task.folder.c_str());
  return kUnzipWriteFailed;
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
      int code = checkRoom(task, &state->failure);
      if (code == kUnzipOk) {
        const int result = UnzipToFolder(task.archive.c_str(), task.folder.c_str(), &run, onItem);
        // The first item that failed, else the extraction's own result (a file that is no
        // archive gives kUnzipNotAnArchive).
        code = run.firstFailure != kUnzipOk ? run.firstFailure : result;
        if (code != kUnzipOk) state->failure = causeOf(code, task);
      }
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
