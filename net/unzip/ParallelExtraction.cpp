#include "net/unzip/ParallelExtraction.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace zid {
namespace {

// Small items are taken this many at a time: items that follow each other mostly share their
// folder, which a worker keeps open from one item to the next.
const size_t kRunOfSmallItems = 16;

// What the threads share: which item to take next, and the codes of the items done.
struct Progress {
  const ExtractionPlan* plan;
  std::vector<size_t> order;
  size_t next = 0;
  std::mutex mutex;
  std::condition_variable done;
  std::vector<int> codes;
};

// Takes the next items of the order: [*first, *end), one large item or a run of small ones.
// False when none is left.
bool take(Progress* progress, size_t* first, size_t* end) {
  std::lock_guard<std::mutex> lock(progress->mutex);
  const std::vector<size_t>& order = progress->order;
  if (progress->next >= order.size()) return false;
  const bool large = progress->plan->items()[order[progress->next]].weight >=
                     ExtractionPlan::kLargeItem;
  *first = progress->next;
  *end = std::min(order.size(), *first + (large ? 1 : kRunOfSmallItems));
  progress->next = *end;
  return true;
}

// Takes items until none is left, first helping with the ranges of stored items posted by
// the others; each item and each range is taken once, so this ends.
void work(ExtractionWorker* worker, Progress* progress) {
  size_t first, end;
  while (true) {
    if (worker->help()) continue;
    if (!take(progress, &first, &end)) return;
    for (size_t taken = first; taken < end; ++taken) {
      const size_t index = progress->order[taken];
      const int code = worker->extract(progress->plan->items()[index]);
      std::lock_guard<std::mutex> lock(progress->mutex);
      progress->codes[index] = code;
      progress->done.notify_one();
    }
  }
}

// Reports every item of |progress| in order, each once it is done; returns the last code.
int report(Progress* progress, int count, void* user, UnzipItemCallback callback) {
  const std::vector<ExtractionPlan::Item>& items = progress->plan->items();
  int result = kUnzipOk;
  for (size_t index = 0; index < items.size(); ++index) {
    {
      std::unique_lock<std::mutex> lock(progress->mutex);
      progress->done.wait(lock, [&] { return progress->codes[index] != ExtractionPlan::kPending; });
      result = progress->codes[index];
    }
    if (callback != nullptr) {
      callback(result, count, static_cast<int>(index), items[index].name.c_str(), user);
    }
  }
  return result;
}

}  // namespace

int ParallelExtraction::open(const char* archive, const char* folder, int workers) {
  workers_.clear();
  for (int i = 0; i < workers; ++i) {
    std::unique_ptr<ExtractionWorker> worker(new ExtractionWorker());
    if (!worker->open(archive, folder, &ranges_)) break;
    workers_.push_back(std::move(worker));
  }
  return static_cast<int>(workers_.size());
}

bool ParallelExtraction::run(const ExtractionPlan& plan, int count, void* user,
                             UnzipItemCallback callback, int* result) {
  Progress progress;
  progress.plan = &plan;
  progress.order = plan.order();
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
  *result = report(&progress, count, user, callback);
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
