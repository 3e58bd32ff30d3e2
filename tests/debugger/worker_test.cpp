// The worker that runs a test's bridge operation: a test may free what the
// job uses only once End has answered true, so End must never answer true
// while the job still runs.
#include "support/Worker.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using bridgetest::Worker;

// A job held until it is let go: a run that a stop request ends.
struct HeldJob {
  std::mutex Mutex;
  std::condition_variable Changed;
  bool LetGo = false;
  std::atomic<bool> Returned{false};
  void Run() {
    std::unique_lock<std::mutex> lock(Mutex);
    Changed.wait_for(lock, Worker::EndLimit, [this] { return LetGo; });
    Returned = true;
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      LetGo = true;
    }
    Changed.notify_all();
  }
};

TEST(Worker, EndAnswersTrueOnlyOnceTheJobHasReturned) {
  HeldJob job;
  Worker worker;
  worker.Start([&] { job.Run(); });
  // Not asked to stop, the job outlives the limit: End fails the test and
  // answers false, so that its test keeps what the job uses.
  bool ended = true;
  {
    ::testing::TestPartResultArray failures;
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    ended = worker.End(nullptr, 50ms);
    EXPECT_EQ(failures.size(), 1);
  }
  EXPECT_FALSE(ended);
  EXPECT_FALSE(job.Returned);
  // Asked to stop, it returns before End answers.
  EXPECT_TRUE(worker.End([&] { job.Stop(); }));
  EXPECT_TRUE(job.Returned);
  EXPECT_TRUE(worker.Finished(0ms));
}

}  // namespace
