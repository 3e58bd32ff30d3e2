// A job of a test run on a thread of its own, as the plug-in runs run
// control beside the GTK thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace bridgetest {

// The job may use what its test holds (the bridge, its model, the capture of
// std::cout) until it has returned, so the test frees none of that before:
// End asks the job to stop and waits for it. A job that outlives even that
// wait fails the test, and End answers false: the test then keeps (leaks)
// what the job may still use instead of freeing it under a running thread.
class Worker {
 public:
  // How long End waits for a job told to stop: far longer than any job takes
  // on a loaded machine, so that a slow job is never taken for a hung one.
  static constexpr std::chrono::milliseconds EndLimit{60000};

  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // Joins an ended job; one that still runs (End answered false) is let go.
  ~Worker();

  // Runs job on a new thread once the job before has returned (waiting for
  // that as End does, without asking it to stop).
  void Start(std::function<void()> job);
  // Whether a job was started and has returned, waiting up to limit for it.
  bool Finished(std::chrono::milliseconds limit);
  // While the job runs, calls stop (again every few milliseconds: a run that
  // begins after a request may clear it) and waits for the job to return, up
  // to limit. True once no job runs; false, failing the test, when the job
  // still runs at the limit.
  bool End(const std::function<void()>& stop, std::chrono::milliseconds limit = EndLimit);

 private:
  // Shared with the thread, which outlives this object when it is let go.
  struct State {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Done = true;
  };
  std::shared_ptr<State> Shared = std::make_shared<State>();
  std::thread Thread;
  bool Started = false;
};

}  // namespace bridgetest
