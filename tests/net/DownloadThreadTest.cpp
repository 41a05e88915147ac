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
  bool complete;  // OnComplete, else OnProgress
  int result;
  uint32_t elapsedMs;
  uint64_t received, total, position;
  std::thread::id thread;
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

 private:
  void add(const Event& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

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
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(-1, events[0].result);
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

}  // namespace
}  // namespace zid
