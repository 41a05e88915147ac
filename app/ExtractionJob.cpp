#include "app/ExtractionJob.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "net/ArrivingFile.h"
#include "net/unzip/UnzipToFolder.h"
#include "platform/fs/Directories.h"
#include "platform/fs/FreeSpace.h"
#include "platform/fs/ScopedFd.h"
#include "platform/window/WindowSystem.h"

namespace zid {
namespace {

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
int checkRoom(const ExtractionJob::Task& task, const std::string& archive, FailureCause* cause) {
  uint64_t needed = 0, available = 0;
  if (!UnzipExtractedSize(archive.c_str(), &needed, task.arriving.get()) ||
      !FreeSpace::available(task.folder, &available) || needed <= available) {
    return kUnzipOk;
  }
  *cause = FailureCause::noSpace(needed, available, task.folder.c_str());
  return kUnzipWriteFailed;
}

// Removes the files |made| in |folder| (names relative to it, each ended by a NUL, folders
// ending in "/" or not) and every folder on their way that is left empty, deepest first.
void removeMade(const std::string& folder, const std::string& made) {
  std::set<std::string> folders;
  for (size_t at = 0, end; at < made.size(); at = end + 1) {
    end = made.find('\0', at);
    if (end == std::string::npos) end = made.size();
    std::string name = made.substr(at, end - at);
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (name.empty()) continue;
    const std::string path = folder + "/" + name;
    if (unlink(path.c_str()) != 0) folders.insert(name);
    for (size_t cut = name.rfind('/'); cut != std::string::npos && cut > 0;
         cut = name.rfind('/', cut - 1)) {
      folders.insert(name.substr(0, cut));
    }
  }
  // Longer names first: a folder's contents before the folder.
  std::vector<std::string> order(folders.begin(), folders.end());
  std::sort(order.begin(), order.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& name : order) rmdir((folder + "/" + name).c_str());
}

}  // namespace

// What the item callback sees of the job.
struct ExtractionJob::Run {
  WindowSystem* system;
  NativeWindow* window;
  const Task* task;
  State* state;
  int firstFailure = 0;
};

void ExtractionJob::onItem(int code, int count, int index, const char* name, void* user) {
  Run* run = static_cast<Run*>(user);
  if (code != kUnzipOk && run->firstFailure == 0) run->firstFailure = code;
  if (run->state->held) {
    std::lock_guard<std::mutex> lock(run->state->mutex);
    if (code == kUnzipOk) {
      run->state->made.append(name).push_back('\0');
      ++run->state->madeCount;
    }
    run->state->count = count;
    run->state->lastIndex = index;
    if (!run->state->revealed) return;
  }
  if (run->task->reportProgress) {
    run->system->post(run->window, run->task->progressMessage, static_cast<uintptr_t>(count),
                      static_cast<intptr_t>(index));
  }
}

void ExtractionJob::post(WindowSystem* system, NativeWindow* window, const Task& task,
                         State* state) {
  if (task.reportProgress && state->lastIndex >= 0) {
    system->post(window, task.progressMessage, static_cast<uintptr_t>(state->count),
                 static_cast<intptr_t>(state->lastIndex));
  }
  if (state->finished)
    system->post(window, task.doneMessage, static_cast<uintptr_t>(state->code), 0);
}

int ExtractionJob::reveal() {
  if (!state_ || !state_->held) return 0;
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->revealed) {
    state_->revealed = true;
    post(&system_, window_, task_, state_.get());
  }
  return state_->lastIndex + 1;
}

bool ExtractionJob::waitForEnd(std::string* made) {
  // Every read of a stale file gives up at once: the job ends within an item's work.
  if (task_.arriving) task_.arriving->cut(0);
  std::unique_lock<std::mutex> lock(state_->mutex);
  const bool ended =
      state_->ended.wait_for(lock, std::chrono::seconds(30), [this] { return state_->finished; });
  made->swap(state_->made);
  return ended;
}

int ExtractionJob::discard() {
  if (!state_ || !state_->held) return 0;
  std::string made;
  waitForEnd(&made);
  removeMade(task_.folder, made);
  return state_->madeCount;
}

void ExtractionJob::stop() {
  if (!state_ || !state_->held) return;
  std::string made;
  waitForEnd(&made);
}

ExtractionJob::ExtractionJob(WindowSystem& system, NativeWindow* window)
    : system_(system), window_(window) {}

ExtractionJob::~ExtractionJob() = default;

bool ExtractionJob::start(Task task) {
  if (running()) return false;
  state_ = std::make_shared<State>();
  state_->running = true;
  state_->held = task.arriving != nullptr;
  task_ = task;
  std::shared_ptr<State> state = state_;
  WindowSystem* system = &system_;
  NativeWindow* window = window_;
  try {
    std::thread([state, system, window, task] {
      Run run{system, window, &task, state.get()};
      std::string archive = task.archive;
      ScopedFd pinned;
      uint64_t length = 0;
      // The download makes the file and learns its length first; renamed once whole, it is
      // read on through a descriptor opened before.
      if (task.arriving && task.arriving->waitForLength(&length)) {
        pinned.reset(open(task.archive.c_str(), O_RDONLY | O_CLOEXEC));
        // A small package may be whole, and renamed, before this thread got here.
        if (!pinned.valid() && !task.wholeArchive.empty()) {
          pinned.reset(open(task.wholeArchive.c_str(), O_RDONLY | O_CLOEXEC));
        }
        const std::string held = "/proc/self/fd/" + std::to_string(pinned.get());
        if (pinned.valid() && access(held.c_str(), R_OK) == 0) {
          archive = held;
        } else if (access(archive.c_str(), F_OK) != 0 && !task.wholeArchive.empty()) {
          archive = task.wholeArchive;
        }
      }
      int code = checkRoom(task, archive, &state->failure);
      if (code == kUnzipOk) {
        UnzipOptions options;
        // Whole already (one connection reports its bytes when it ends): read as any finished
        // archive, with larger buffers and the costliest items first.
        if (task.arriving && !task.arriving->whole()) options.arriving = task.arriving.get();
        const int result =
            UnzipToFolder(archive.c_str(), task.folder.c_str(), &run, onItem, options);
        // The first item that failed, else the extraction's own result (a file that is no
        // archive gives kUnzipNotAnArchive).
        code = run.firstFailure != kUnzipOk ? run.firstFailure : result;
        if (code != kUnzipOk) state->failure = causeOf(code, task);
      }
      if (state->held) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
        state->code = code;
        state->running = false;
        if (state->revealed) post(system, window, task, state.get());
        state->ended.notify_all();
        return;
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
