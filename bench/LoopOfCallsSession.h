// Benchmark support for sessions on the loop-of-calls program (main calls
// f; f calls g N times): the program, built at run time by the stand-in tool
// chain as a debug build of either generation, the line of a label's
// paragraph in its sources, and a recorder of the stop reports with bounded
// waits.
#pragma once

#include <sys/stat.h>

#include <cerrno>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "debugger/DebuggerApi.h"
#include "testing/TempDir.h"
#include "tests/debugger/support/LoopOfCalls.h"
#include "tests/tools/DemoBuild.h"

namespace loopofcalls {

// The program's source of a generation, with g called n times.
inline std::string Source(const std::string& text, int generation, long n) {
  std::string s = text;
  auto replace = [&s](const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
  };
  replace("%N", std::to_string(n));
  replace("%W", generation == 1 ? ".quad" : ".word");
  replace("%R", generation == 1 ? "rdq" : "rdl");
  replace("%S", generation == 1 ? "wrq" : "wrl");
  return s;
}

// The line of a label's paragraph's first instruction in a source.
inline long LineAfterLabel(const std::string& source, const std::string& label) {
  std::istringstream lines(source);
  std::string line;
  for (long n = 1; std::getline(lines, line); ++n)
    if (line == label + ":") return n + 1;
  return 0;
}

// Counts the stop reports.
class Reports : public TDBGParrent {
 public:
  void ExecutionEpiloge(const char* file, unsigned long line, bool) override {
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = std::string(file != nullptr ? file : "") + ":" + std::to_string(line);
    ++count_;
    changed_.notify_all();
  }
  // Waits (bounded) for the n-th report and then for the worker.
  bool WaitFor(int n, std::chrono::seconds bound = std::chrono::seconds(120)) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!changed_.wait_for(lock, bound, [&] { return count_ >= n; })) return false;
    }
    return WaitWorkerFree();
  }
  // Waits (bounded) until the worker is free.
  static bool WaitWorkerFree() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Thfree.load())
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      else
        std::this_thread::yield();
    return true;
  }
  int Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  std::string Last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string last_;
  int count_ = 0;
};

struct Program {
  zqtest::TempDir dir{"bench-loop-of-calls"};
  std::string path, main, routines;
  // The loop of calls, or main with other routines (a source of
  // LoopOfCalls.h, or one written alike); extra is appended to them.
  bool Build(int generation, long n, std::string* err, const std::string& routinesText = RoutinesSource,
             const std::string& extra = std::string()) {
    return BuildTexts(generation, Source(MainSource, generation, n),
                      Source(routinesText, generation, n) + extra, err);
  }
  // Builds main.s and routines.s as given, in the generation's dialect.
  bool BuildTexts(int generation, const std::string& mainText, const std::string& routinesText,
                  std::string* err) {
    const std::string folder = dir.file("src");
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    main = mainText;
    std::ofstream(folder + "/main.s") << main;
    routines = routinesText;
    std::ofstream(folder + "/routines.s") << routines;
    path = dir.file("prog.imagebin");
    const std::string arch = generation == 1 ? "ZQc7752600703" : "ZQc775K600704";
    return zqdemo::BuildDemo(folder, arch, generation == 2, true, ZQ_TOOLS_LIB_SOURCE, arch, dir.file(""),
                             path, err);
  }
  // ":line" of the paragraph at a label, as a stop report ends.
  std::string At(const std::string& label) const {
    long line = LineAfterLabel(main, label);
    if (line == 0) line = LineAfterLabel(routines, label);
    return ":" + std::to_string(line);
  }
};

// Whether a stop report ("file:line") ends with the ":line" given.
inline bool StopsAt(const std::string& stop, const std::string& at) {
  return stop.size() >= at.size() && stop.compare(stop.size() - at.size(), at.size(), at) == 0;
}

}  // namespace loopofcalls
