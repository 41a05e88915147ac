#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/FailureCause.h"

namespace zid {

class ArrivingFile;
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
//
// A task with |arriving| extracts the package while it downloads (UnzipOptions::arriving),
// from the moment its directory is on disk: the file is held open from the start, so that
// renaming it once whole changes nothing. Its messages are held until reveal(): the player
// sees the installation begin when the download has ended, as before, and catch up at once
// with what is done.
class ExtractionJob {
 public:
  struct Task {
    std::string archive;
    std::string folder;
    bool reportProgress = false;
    uint32_t progressMessage = 0;
    uint32_t doneMessage = 0;
    // The download the archive is still arriving from; null: it is whole.
    std::shared_ptr<ArrivingFile> arriving;
    // Where the archive goes once whole (renamed), should the job open it only then.
    std::string wholeArchive;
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
  // True from start until the done message was posted (or, for a held task, until its last
  // item was done).
  bool running() const { return state_ && state_->running.load(); }
  // Whether the task extracts a package still arriving.
  bool streaming() const { return state_ && state_->held; }
  // Lets a held task's messages go: the progress so far at once, the rest as it comes.
  // Returns how many items were done by then.
  int reveal();
  // Stops the task, waits for it (a few seconds at most) and removes every file and folder it
  // made: the package it read is not the one the configuration names. Returns how many
  // items it had extracted.
  int discard();
  // Stops the task and waits for it (as discard), keeping what it extracted.
  void stop();
  // Why the last task failed, once its done message has come.
  FailureCause failure() const { return state_ ? state_->failure : FailureCause(); }

 private:
  struct State {
    std::atomic<bool> running{false};
    FailureCause failure;  // written by the job's thread before its done message
    bool held = false;
    std::mutex mutex;  // guards what follows
    std::condition_variable ended;
    bool revealed = false;
    bool finished = false;
    int code = 0;
    int count = 0, lastIndex = -1;  // the last item reported
    // The items extracted, in order: their names in the folder, each ended by a NUL (one
    // block: tens of thousands of names cost their bytes, not an allocation each).
    std::string made;
    int madeCount = 0;
  };
  struct Run;
  static void onItem(int code, int count, int index, const char* name, void* user);
  // Posts what a revealed task did so far; under |state|'s lock.
  static void post(WindowSystem* system, NativeWindow* window, const Task& task, State* state);
  // Waits for the task to end and takes its list of items.
  bool waitForEnd(std::string* made);

  WindowSystem& system_;
  NativeWindow* window_;
  std::shared_ptr<State> state_;
  Task task_;
};

}  // namespace zid
