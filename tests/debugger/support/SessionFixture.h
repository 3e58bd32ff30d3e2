// Test support for whole debugging sessions through the C interface: a stop
// report recorder, bounded waits for the worker, and a fixture that writes
// the session program of a generation and ends the session after each test.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "debugger/DebuggerApi.h"
#include "debugger/Interface.h"
#include "debugger/ModelBridge.h"
#include "InterfaceFixture.h"
#include "SessionProgram.h"
#include "testing/ElfWriter.h"
#include "testing/TempDir.h"

namespace sessiontest {

struct Stop {
  std::string file;
  unsigned long line = 0;
  bool valid = false;
  bool operator==(const Stop& o) const { return file == o.file && line == o.line && valid == o.valid; }
};

inline std::ostream& operator<<(std::ostream& out, const Stop& s) {
  return out << '"' << s.file << "\":" << s.line << (s.valid ? " valid" : " end");
}

// Records every stop report; a closed gate holds the reporting thread.
class Recorder : public TDBGParrent {
 public:
  void ExecutionEpiloge(const char* file, unsigned long line, bool valid) override {
    std::unique_lock<std::mutex> lock(mutex_);
    stops_.push_back({file != nullptr ? file : "(null)", line, valid});
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
  }
  // Waits (bounded) for the n-th report.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return stops_.size() >= n; });
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<Stop> Stops() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stops_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Stop> stops_;
  bool open_ = true;
};

// Every occurrence of from in text replaced with to.
inline void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

// The stop before the paragraph at label of a program whose two sources,
// main.s and routines.s, lie in folder, as the report names it: the line
// after the label's own.
inline Stop StopBeforeLabel(const std::string& folder, const std::string& mainSource,
                            const std::string& routinesSource, const std::string& label) {
  for (int f = 0; f < 2; ++f) {
    std::istringstream lines(f == 0 ? mainSource : routinesSource);
    std::string line;
    for (unsigned long n = 1; std::getline(lines, line); ++n)
      if (line == label + ":") return {folder + "//" + (f == 0 ? "main.s" : "routines.s"), n + 1, true};
  }
  ADD_FAILURE() << "no label " << label;
  return {};
}

// Waits (bounded) until the worker is free again.
inline bool WaitWorkerFree() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Thfree.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The bridge makes its models with a factory for the life of the object.
struct ModelFactory {
  explicit ModelFactory(TBridge::ModelFactory factory) { TBridge::CreateModel = factory; }
  ~ModelFactory() { TBridge::CreateModel = &TBridge::CreateTargetModel; }
  ModelFactory(const ModelFactory&) = delete;
  ModelFactory& operator=(const ModelFactory&) = delete;
};

// Threads of this process.
inline int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

class SessionBase : public ::testing::Test {
 protected:
  void SetUp() override { TInterface::PeripheryArgument = "0"; }
  void TearDown() override {
    recorder.Open();
    WaitWorkerFree();
    DeInit();
    TInterface::PeripheryArgument = nullptr;
    PlSetQuitHook(nullptr, nullptr);
  }
  std::string WriteImage(int generation, const std::string& name = "prog.elf") {
    const std::string path = dir.file(name);
    std::string error;
    EXPECT_TRUE(zqtest::writeElf(Image(generation), path, &error)) << error;
    return path;
  }
  bool Start(int generation) {
    path = WriteImage(generation);
    return Init(path.c_str());
  }
  // A run request of kind 0 run, 1 continue, 2.. step mode (kind - 2); the
  // report it gives.
  Stop Request(int kind) {
    const size_t before = recorder.Stops().size();
    if (kind == 0)
      PlRun(file, nullptr, nullptr, &recorder);
    else if (kind == 1)
      PlContinue(file, nullptr, nullptr, &recorder);
    else
      PlStep(file, nullptr, nullptr, &recorder, kind - 2);
    EXPECT_TRUE(recorder.WaitFor(before + 1)) << "no stop report";
    EXPECT_TRUE(WaitWorkerFree());
    const std::vector<Stop> stops = recorder.Stops();
    return stops.size() > before ? stops.back() : Stop{"(none)", 0, false};
  }
  // One console line through the C interface; what it wrote.
  std::string Console(const std::string& line) {
    out.Take();
    PlPutCMD(line);
    EXPECT_TRUE(WaitWorkerFree());
    return out.Take();
  }

  CoutCapture out;  // first: model threads end before the capture goes
  zqtest::TempDir dir{"session"};
  std::string path;
  Recorder recorder;
  char file[PlFileBufferSize] = {};
};

// The two processor generations, with the names the assembler takes, for
// tests that build their programs with the stand-in tool chain.
struct Generation {
  int generation;
  const char* name;
  const char* arch;
};

const Generation Generations[] = {{1, "q1", "ZQc7752600703"}, {2, "q2", "ZQc775K600704"}};

}  // namespace sessiontest
