#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/DownloadThread.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/LoopbackPort.h"

namespace zid {
namespace {

using test::kServerStamp;

struct Event {
  bool complete;  // OnComplete, else OnProgress (or OnRetry: retry > 0)
  int result;
  uint32_t elapsedMs;
  uint64_t received, total, position;
  std::thread::id thread;
  int retry = 0;  // OnRetry's attempt, with its wait in elapsedMs
};

// Collects the callback calls; tests wait on them, never on time.
class Recorder : public IUpdateCallback {
 public:
  void OnProgress(uint32_t elapsedMs, uint64_t received, uint64_t total,
                  uint64_t position) override {
    add({false, 0, elapsedMs, received, total, position, std::this_thread::get_id()});
  }
  void OnComplete(int result) override {
    add({true, result, 0, 0, 0, 0, std::this_thread::get_id()});
  }
  void OnRetry(int attempt, uint32_t waitMs) override {
    add({false, 0, waitMs, 0, 0, 0, std::this_thread::get_id(), attempt});
  }
  void OnFailure(const FailureCause& cause) override {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.push_back(cause);
  }

  // Waits (at most 30 s) until |done| holds for the events so far.
  template <typename Predicate>
  bool waitFor(Predicate done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return done(events_); });
  }
  bool waitForComplete() {
    return waitFor([](const std::vector<Event>& e) { return !e.empty() && e.back().complete; });
  }
  std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<FailureCause> failures() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
  }

 private:
  void add(const Event& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::vector<FailureCause> failures_;
};

// The OnRetry calls among |events|: attempt and wait.
std::vector<std::pair<int, uint32_t>> retriesIn(const std::vector<Event>& events) {
  std::vector<std::pair<int, uint32_t>> list;
  for (const Event& e : events) {
    if (e.retry > 0) list.emplace_back(e.retry, e.elapsedMs);
  }
  return list;
}

bool isStartNotice(const Event& e) {
  return !e.complete && e.elapsedMs == 1 && e.received == 0 && e.total == 1 && e.position == 0;
}

int completions(const std::vector<Event>& events) {
  int n = 0;
  for (const Event& e : events) n += e.complete ? 1 : 0;
  return n;
}

class DownloadThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(peer.start()); }

  // Runs one worker for |host| and "/f.bin" into the output folder to its completion; the
  // calls it made, in order.
  std::vector<Event> runToCompletion(const std::string& host) {
    DownloadThread worker(&recorder, out.path().c_str());
    worker.Configure(host.c_str(), "/f.bin", "f.bin");
    EXPECT_TRUE(worker.Start());
    EXPECT_TRUE(recorder.waitForComplete());
    worker.Stop();
    EXPECT_FALSE(worker.Start());  // a worker runs once
    return recorder.events();
  }

  test::FixtureServer peer;
  test::TempDir out;
  Recorder recorder;
};

TEST_F(DownloadThreadTest, DownloadsWithStartNoticeAndOneCompletionLast) {
  const std::string body = test::patternBytes(250000);
  peer.serve("f.bin", body);
  auto events = runToCompletion(peer.host());
  ASSERT_GE(events.size(), 3u);
  EXPECT_TRUE(isStartNotice(events.front()));
  EXPECT_EQ(0, events.back().result);
  EXPECT_EQ(1, completions(events));
  EXPECT_EQ(body.size(), events[events.size() - 2].position);
  for (const Event& e : events) EXPECT_NE(std::this_thread::get_id(), e.thread);
  EXPECT_EQ(body, test::readFile(out / "f.bin"));
}

TEST_F(DownloadThreadTest, CompleteFileGivesOneReportAndResultOne) {
  const std::string body = test::patternBytes(40000);
  peer.serve("f.bin", body);
  test::writeStamped(out / "f.bin", body, kServerStamp);
  auto events = runToCompletion(peer.host());
  ASSERT_EQ(3u, events.size());
  EXPECT_TRUE(isStartNotice(events[0]));
  EXPECT_FALSE(events[1].complete);
  EXPECT_EQ(body.size(), events[1].position);
  EXPECT_EQ(body.size(), events[1].total);
  EXPECT_TRUE(events[2].complete);
  EXPECT_EQ(1, events[2].result);
}

TEST_F(DownloadThreadTest, DigestMismatchReachesOnCompleteAndTheFileIsGone) {
  peer.serve("f.bin", test::patternBytes(40000));
  ExpectedFile expected;
  expected.hasDigest = true;  // all zero: no file has that digest
  DownloadThread worker(&recorder, out.path().c_str());
  worker.Configure(peer.host().c_str(), "/f.bin", "f.bin");
  worker.SetExpected(expected);
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(recorder.waitForComplete());
  EXPECT_EQ(-7, recorder.events().back().result);
  EXPECT_FALSE(test::fileExists(out / "f.bin"));
}

TEST_F(DownloadThreadTest, UnreachableHostFailsWithoutStartNotice) {
  test::LoopbackPort refusing;
  ASSERT_GT(refusing.port(), 0);
  auto events = runToCompletion("127.0.0.1:" + std::to_string(refusing.port()));
  // A refused connection may be a server restarting: tried again three times, then -1.
  const std::vector<std::pair<int, uint32_t>> retries = {{1, 1000}, {2, 2000}, {3, 4000}};
  EXPECT_EQ(retries, retriesIn(events));
  ASSERT_EQ(4u, events.size());
  EXPECT_TRUE(events.back().complete);
  EXPECT_EQ(-1, events.back().result);
  ASSERT_EQ(1u, recorder.failures().size());
  EXPECT_EQ(FailureCause::Kind::kConnect, recorder.failures()[0].kind);
  EXPECT_FALSE(test::fileExists(out / "f.bin"));
}

TEST_F(DownloadThreadTest, StopDuringTransferCompletesWithCancelledFirst) {
  const std::string body = test::patternBytes(2000000);
  peer.serve("f.bin", body);
  DownloadThread worker(&recorder, out.path().c_str());
  // About 12 s for the whole file: the stop comes long before the end.
  worker.Configure(peer.host().c_str(), "/f.bin?pace=8192,50", "f.bin");
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(recorder.waitFor([](const std::vector<Event>& e) {
    return !e.empty() && !e.back().complete && e.back().received > 0;
  }));
  worker.Stop();
  // Stop returned: the completion is in, it is the last call, and there is only one.
  auto events = recorder.events();
  ASSERT_TRUE(events.back().complete);
  EXPECT_EQ(-4, events.back().result);
  EXPECT_EQ(1, completions(events));
  EXPECT_LT(events[events.size() - 2].position, body.size());
  EXPECT_EQ(kServerStamp, test::mtimeOf(out / "f.bin"));
}

TEST_F(DownloadThreadTest, WorkerNeverStartedMakesNoCalls) {
  {
    DownloadThread worker(&recorder, out.path().c_str());
    worker.Configure(peer.host().c_str(), "/f.bin", "f.bin");
  }
  {
    // Stopped before it started, the worker does not run at all.
    DownloadThread worker(&recorder, out.path().c_str());
    worker.Configure(peer.host().c_str(), "/f.bin", "f.bin");
    worker.Stop();
    ASSERT_TRUE(worker.Start());
  }
  EXPECT_TRUE(recorder.events().empty());
  EXPECT_TRUE(peer.requests().empty());
}

// A transfer that breaks off, stalls or meets a passing server error heals on its own: the
// worker waits 1, 2, 4 s, telling the owner before each wait, and goes on with a range; only the
// last attempt's result reaches OnComplete. What another try cannot mend fails at once.
TEST_F(DownloadThreadTest, RetriesWhatMayHealAndFailsAtOnceOnTheRest) {
  using Kind = FailureCause::Kind;
  const std::string body = test::patternBytes(300000);
  peer.serve("f.bin", body);
  struct Case {
    const char* name;
    const char* target;
    int result;
    int retries;
    const char* resumedWith;  // a range header a request must carry; null: none asked for
    Kind cause;               // for a failure
    int status;
  } cases[] = {
      {"dropped once", "/f.bin?drop=100000&once=1", 0, 1, "range:bytes=100000-", Kind::kUnknown, 0},
      {"stalled once", "/f.bin?stall=8&stall_after=70000&once=1", 0, 1, "range:bytes=70000-",
       Kind::kUnknown, 0},
      {"server error once", "/f.bin?status=503&once=1", 0, 1, nullptr, Kind::kUnknown, 0},
      {"always dropped", "/f.bin?drop=1000", -2, 3, "range:bytes=1000-", Kind::kBroken, 0},
      {"not found", "/f.bin?status=404", -1, 0, nullptr, Kind::kHttpStatus, 404},
      {"forbidden", "/f.bin?status=403", -1, 0, nullptr, Kind::kHttpStatus, 403},
      {"no stamp", "/f.bin?no_lm=1", -1, 0, nullptr, Kind::kBadReply, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir folder;
    Recorder recorder;
    const size_t before = peer.requests().size();
    {
      DownloadThread worker(&recorder, folder.path().c_str());
      worker.Configure(peer.host().c_str(), c.target, "f.bin");
      ASSERT_TRUE(worker.Start());
      ASSERT_TRUE(recorder.waitForComplete());
    }
    const std::vector<Event> events = recorder.events();
    EXPECT_EQ(c.result, events.back().result);
    EXPECT_EQ(1, completions(events));
    std::vector<std::pair<int, uint32_t>> expected;
    for (int i = 1; i <= c.retries; ++i) expected.emplace_back(i, 1000u << (i - 1));
    EXPECT_EQ(expected, retriesIn(events));
    // One request without a range per attempt: each learns the server's version first.
    const std::vector<std::string> requests = peer.requests();
    int plain = 0;
    bool resumed = false;
    for (size_t i = before; i < requests.size(); ++i) {
      const bool ranged = requests[i].find("range:bytes=") != std::string::npos;
      plain += ranged ? 0 : 1;
      resumed = resumed || (c.resumedWith && test::hasLine(requests[i], c.resumedWith));
    }
    EXPECT_EQ(1 + c.retries, plain);
    EXPECT_EQ(c.resumedWith != nullptr, resumed);
    if (c.result == 0) {
      EXPECT_EQ(body, test::readFile(folder / "f.bin"));
      EXPECT_TRUE(recorder.failures().empty());
    } else {
      ASSERT_EQ(1u, recorder.failures().size());
      EXPECT_EQ(c.cause, recorder.failures()[0].kind);
      EXPECT_EQ(c.status, recorder.failures()[0].httpStatus);
    }
  }
}

// Stopped while it waits to retry (the window closed), the worker ends at once with -4, the
// part it has kept for the next run.
TEST_F(DownloadThreadTest, StopDuringTheWaitBeforeARetryEndsIt) {
  peer.serve("f.bin", test::patternBytes(300000));
  DownloadThread worker(&recorder, out.path().c_str());
  worker.Configure(peer.host().c_str(), "/f.bin?drop=5000", "f.bin");
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(recorder.waitFor([](const std::vector<Event>& e) { return !retriesIn(e).empty(); }));
  worker.Stop();
  const std::vector<Event> events = recorder.events();
  ASSERT_TRUE(events.back().complete);
  EXPECT_EQ(-4, events.back().result);
  EXPECT_EQ(1u, retriesIn(events).size());
  EXPECT_EQ(1, completions(events));
  EXPECT_EQ(5000u, test::readFile(out / "f.bin").size());
  EXPECT_EQ(kServerStamp, test::mtimeOf(out / "f.bin"));
}

}  // namespace
}  // namespace zid
