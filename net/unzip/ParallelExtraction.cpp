#include "net/unzip/ParallelExtraction.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "net/unzip/ZipEntry.h"

namespace zid {
namespace {

// Small items are taken in runs: the items that follow each other in one folder, up to this
// many. A worker keeps its folder open from one item to the next, and two workers rarely
// create files in the same folder at once (they would queue on the folder's lock).
const size_t kRunOfSmallItems = 128;

// What the threads share: which item to take next, and the codes of the items done.
struct Progress {
  const ExtractionPlan* plan;
  std::vector<size_t> order;
  size_t next = 0;
  std::mutex mutex;
  std::condition_variable done;
  std::vector<int> codes;
  // The item the reporting thread waits for; a run that leaves its code set wakes it.
  size_t awaited = 0;
};

// Takes the next items of the order: [*first, *end), one large item or a run of small ones.
// False when none is left.
bool take(Progress* progress, size_t* first, size_t* end) {
  std::lock_guard<std::mutex> lock(progress->mutex);
  const std::vector<size_t>& order = progress->order;
  const std::vector<ExtractionPlan::Item>& items = progress->plan->items();
  if (progress->next >= order.size()) return false;
  *first = progress->next;
  *end = *first + 1;
  const ExtractionPlan::Item& head = items[order[*first]];
  if (head.weight < ExtractionPlan::kLargeItem) {
    const size_t limit = std::min(order.size(), *first + kRunOfSmallItems);
    while (*end < limit) {
      const ExtractionPlan::Item& item = items[order[*end]];
      if (item.weight >= ExtractionPlan::kLargeItem || item.folder != head.folder) break;
      ++*end;
    }
  }
  progress->next = *end;
  return true;
}

// Takes items until none is left, first helping with the ranges of stored items posted by
// the others; each item and each range is taken once, so this ends.
void work(ExtractionWorker* worker, Progress* progress) {
  size_t first, end;
  std::vector<int> codes;
  while (true) {
    if (worker->help()) continue;
    if (!take(progress, &first, &end)) return;
    codes.clear();
    for (size_t taken = first; taken < end; ++taken) {
      codes.push_back(worker->extract(progress->plan->items()[progress->order[taken]]));
    }
    // A run's codes go in at once and wake the reporting thread once, if at all: a lock and
    // a wake-up per item would cost a thread switch per small file.
    std::lock_guard<std::mutex> lock(progress->mutex);
    for (size_t taken = first; taken < end; ++taken) {
      progress->codes[progress->order[taken]] = codes[taken - first];
    }
    if (progress->codes[progress->awaited] != ExtractionPlan::kPending) {
      progress->done.notify_one();
    }
  }
}

// Reports every item of |progress| in order, each once it is done, with its name read from
// |zip| (the plan's records, |overlapping| as the plan had it); returns the last code.
int report(Progress* progress, unzFile zip, const std::vector<bool>& overlapping, int count,
           void* user, UnzipItemCallback callback) {
  const std::vector<ExtractionPlan::Item>& items = progress->plan->items();
  int result = kUnzipOk;
  ZipEntry entry;
  std::string name;
  for (size_t index = 0; index < items.size(); ++index) {
    // The plan read these records already: one that cannot be read now is reported unnamed.
    const int moved = index == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip);
    name.clear();
    if (moved == UNZ_OK && entry.read(zip)) {
      ExtractionPlan::decide(entry, static_cast<int>(index), overlapping, &name);
    }
    {
      std::unique_lock<std::mutex> lock(progress->mutex);
      progress->awaited = index;
      progress->done.wait(lock, [&] { return progress->codes[index] != ExtractionPlan::kPending; });
      result = progress->codes[index];
    }
    if (callback != nullptr) {
      callback(result, count, static_cast<int>(index), name.c_str(), user);
    }
  }
  return result;
}

}  // namespace

int ParallelExtraction::open(const char* archive, const char* folder, int workers,
                             ArrivingFile* arriving) {
  workers_.clear();
  for (int i = 0; i < workers; ++i) {
    std::unique_ptr<ExtractionWorker> worker(new ExtractionWorker());
    if (!worker->open(archive, folder, &ranges_, arriving)) break;
    workers_.push_back(std::move(worker));
  }
  return static_cast<int>(workers_.size());
}

bool ParallelExtraction::run(const ExtractionPlan& plan, unzFile zip,
                             const std::vector<bool>& overlapping, int count, void* user,
                             UnzipItemCallback callback, int* result, bool inArchiveOrder) {
  Progress progress;
  progress.plan = &plan;
  progress.order = plan.order(inArchiveOrder);
  for (const ExtractionPlan::Item& item : plan.items()) progress.codes.push_back(item.code);
  std::vector<std::thread> threads;
  for (const std::unique_ptr<ExtractionWorker>& worker : workers_) {
    try {
      threads.emplace_back(work, worker.get(), &progress);
    } catch (const std::system_error&) {
      break;  // fewer threads share the items
    }
  }
  if (threads.empty()) return false;
  *result = report(&progress, zip, overlapping, count, user, callback);
  for (std::thread& thread : threads) thread.join();
  if (plan.endsEarly()) {
    // The directory holds no more records: none after this one can be reached either.
    const int index = static_cast<int>(plan.items().size());
    if (callback != nullptr) callback(kUnzipBadIndex, count, index, "", user);
    *result = kUnzipBadIndex;
  }
  return true;
}

}  // namespace zid
