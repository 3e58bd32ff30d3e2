/*
 * Runs one test job at a time on its own thread, sharing a mutex-guarded Done flag through a
 * shared State so that the thread can outlive the Worker. Start waits for the earlier job as End
 * does, then launches the next. End calls stop and waits in short slices until Done or the
 * deadline.
 */
#include "Worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace bridgetest {

Worker::~Worker() {
  if (!Thread.joinable()) return;
  // A zero wait only checks Done; a still-running thread is detached and keeps State alive through
  // its own shared_ptr copy.
  if (Finished(std::chrono::milliseconds(0)))
    Thread.join();
  else
    Thread.detach();
}

void Worker::Start(std::function<void()> job) {
  // If the earlier job still runs after End's wait, the new job is not started.
  if (!End(nullptr)) return;
  if (Thread.joinable()) Thread.join();
  Shared->Done = false;
  Started = true;
  Thread = std::thread([state = Shared, job = std::move(job)] {
    try {
      job();
    } catch (...) {
      ADD_FAILURE() << "the job threw";
    }
    {
      std::lock_guard<std::mutex> lock(state->Mutex);
      state->Done = true;
    }
    // Done is set under the lock, so a waiter checking the predicate cannot miss the notify that
    // follows.
    state->Changed.notify_all();
  });
}

bool Worker::Finished(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(Shared->Mutex);
  // Started matters because Done begins true: without it, a job that was never started would count
  // as finished.
  return Started && Shared->Changed.wait_for(lock, limit, [this] { return Shared->Done; });
}

bool Worker::End(const std::function<void()>& stop, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(Shared->Mutex);
      if (Shared->Done) return true;
      if (std::chrono::steady_clock::now() >= deadline) break;
    }
    if (stop) stop();
    std::unique_lock<std::mutex> lock(Shared->Mutex);
    // Waking at least every 20 ms lets stop be called again; with the 60000 ms default that is up
    // to about 3000 calls.
    Shared->Changed.wait_until(
        lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)),
        [this] { return Shared->Done; });
  }
  ADD_FAILURE() << "the test's job still runs " << limit.count() << " ms after it was told to stop";
  return false;
}

}  // namespace bridgetest
