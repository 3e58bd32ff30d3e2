// The image loaders of both processor models on arbitrary image files,
// through the target bridge as the debugger loads them: the bridge picks the
// model by the image's machine, loads it, and then the loaded program runs
// for a bounded number of paragraphs, one step at a time. No crash, no hang,
// no leak, no undefined behaviour, whatever the image holds.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "debugger/ModelBridge.h"
#include "fuzz/FuzzSupport.h"
#include "model/ParrentModel.h"

namespace {
// Paragraphs each loaded program runs, and the time they may take: a step
// runs until the target halts, and a second-generation program without the
// software-breakpoint routines never does, as on the real debugger, where the
// user then stops it. Here the deadline stops it.
constexpr int kParagraphs = 8;
constexpr auto kDeadline = std::chrono::milliseconds(50);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = zqfuzz::File("model.imagebin");
  if (!zqfuzz::WriteBytes(path, data, size)) return 0;
  zqfuzz::QuietOutput quiet;
  TBridge bridge;
  // "0": the UART bridge listens on an ephemeral port.
  if (!bridge.Inicialize(path.c_str(), nullptr, "0", true) && bridge.Model) {
    bridge.Model->DebuggerMode = true;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> stop{false};
    std::thread worker([&] {
      for (int i = 0; i < kParagraphs && !stop; ++i) bridge.SilentStep();
      std::lock_guard<std::mutex> hold(lock);
      done = true;
      finished.notify_one();
    });
    {
      std::unique_lock<std::mutex> hold(lock);
      if (!finished.wait_for(hold, kDeadline, [&] { return done; })) {
        stop = true;
        bridge.StopRequested = true;
        bridge.Busy = false;
      }
    }
    worker.join();
  }
  bridge.Exit();
  bridge.ReleaseModel();
  return 0;
}
