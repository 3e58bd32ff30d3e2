// Whole debugging sessions through the flat C interface, from Init to DeInit,
// on the real models of both generations with images made by the image
// builder: breakpoints at source lines, the three step modes, jumps, prints
// and sets, the worker's request rules, failed loads and the end of a session
// by the console word quit.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <new>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/ParrentModel.h"
#include "modelQ2/ModelQ2.h"
#include "support/SessionFixture.h"
#include "symbols/GuardedRead.h"
#include "testing/Promptness.h"

namespace {

using namespace sessiontest;

// The answer to a line that cannot run while the worker is busy; it names
// the words that can.
const char* const kBusyNote =
    "Unknown command\nNote that you can stop modeling thread (st), kill modeling thread (k) or quit (q) while "
    "processor is busy\n";

class Session : public SessionBase, public ::testing::WithParamInterface<int> {
 protected:
  int Gen() const { return GetParam(); }
};

TEST_P(Session, BreakAtALineThenContinueReportsTheParagraphThatRunsNext) {
  ASSERT_TRUE(Start(Gen()));
  char name[32] = "main.c";
  EXPECT_TRUE(PlBreak(name, 13));
  char other[32] = "nosuch.c";
  EXPECT_FALSE(PlBreak(other, 13));
  EXPECT_FALSE(PlBreak(name, 15));  // a line without code
  // The first generation stops before the breakpoint's paragraph; the second
  // traps at the end of it (its software breakpoint sits at the jump).
  if (Gen() == 1) {
    EXPECT_EQ(Request(1), (Stop{MainPath, 13, true}));
    EXPECT_EQ(Request(1), (Stop{MainPath, 14, false}));
  } else {
    EXPECT_EQ(Request(1), (Stop{MainPath, 14, true}));
    // The end handler: no line row, no next paragraph.
    EXPECT_EQ(Request(1), (Stop{"", 0, false}));
  }
  EXPECT_STREQ(file, recorder.Stops().back().file.c_str());
}

TEST_P(Session, StepIntoOverAndOut) {
  ASSERT_TRUE(Start(Gen()));
  // The session's first step runs the first paragraph only, in both
  // generations (the second's begins debugging with it).
  EXPECT_EQ(Request(2), (Stop{MainPath, 11, true}));  // into: to the call
  EXPECT_EQ(Request(3), (Stop{MainPath, 12, true}));  // over the call: the helper has returned
  DeInit();
  ASSERT_TRUE(Init(path.c_str()));
  EXPECT_EQ(Request(2), (Stop{MainPath, 11, true}));
  EXPECT_EQ(Request(2), (Stop{HelperPath, 20, true}));  // into the call
  EXPECT_EQ(Request(3), (Stop{HelperPath, 21, true}));  // over within it
  EXPECT_EQ(Request(3), (Stop{MainPath, 12, true}));    // over its return
  DeInit();
  ASSERT_TRUE(Init(path.c_str()));
  EXPECT_EQ(Request(2), (Stop{MainPath, 11, true}));
  EXPECT_EQ(Request(2), (Stop{HelperPath, 20, true}));
  if (Gen() == 1) {
    // The first generation stops before the helper's last paragraph...
    EXPECT_EQ(Request(4), (Stop{HelperPath, 21, true}));  // out: to its epilogue
    EXPECT_EQ(Request(4), (Stop{MainPath, 12, true}));    // and back to the caller
  } else {
    // ...the second after it, back in the caller.
    EXPECT_EQ(Request(4), (Stop{MainPath, 12, true}));  // out of it
  }
  // A mode of none of the three runs nothing and reports where it stands.
  EXPECT_EQ(Request(5), (Stop{MainPath, 12, true}));
}

TEST_P(Session, PrintsVariablesMembersElementsAndRegistersInEveryFormat) {
  ASSERT_TRUE(Start(Gen()));
  ASSERT_TRUE(PlSet("#3", "0x41"));
  struct Case {
    const char* expression;
    const char* text[4];
  };
  const Case cases[] = {
      {"counter", {"0x0000002a", "42", "052", "*"}},     {"pt.y", {"-0x00000003", "-3", "-03", "\x03"}},
      {"table[2]", {"0x00000003", "3", "03", "\x03"}},   {"*ptr", {"0x0000002a", "42", "052", "*"}},
      {"#3", {"0x0000000000000041", "65", "0101", "A"}},
  };
  for (const Case& c : cases)
    for (int format = 0; format < 4; ++format) {
      const char* text = Print(c.expression, format);
      ASSERT_NE(text, nullptr) << c.expression;
      EXPECT_STREQ(text, c.text[format]) << c.expression << " format " << format;
      FreeCharString(text);
    }
  EXPECT_STREQ(Print("counter", 0), "0x0000002a");
  EXPECT_TRUE(DataPrintingTypeWasSetByLabel);
  EXPECT_EQ(DataPrintingType, 4);
  EXPECT_FALSE(PlPrintResultIsFloat);
}

TEST_P(Session, SetThenPrint) {
  ASSERT_TRUE(Start(Gen()));
  EXPECT_TRUE(PlSet("pt.x", "100"));
  EXPECT_STREQ(Print("pt.x", 1), "100");
  EXPECT_STREQ(Print("pt.y", 1), "-3");  // the neighbour word half is kept
  EXPECT_TRUE(PlSet("table[1]", "-7"));
  EXPECT_STREQ(Print("table[1]", 1), "-7");
  EXPECT_STREQ(Print("table[0]", 1), "1");
  EXPECT_TRUE(PlSet("#5", "1234"));
  EXPECT_STREQ(Print("#5", 1), "1234");
  EXPECT_FALSE(PlSet("nosuch", "1"));
  EXPECT_STREQ(Print("nosuch", 0), "Undefined label nosuch");
}

TEST_P(Session, JumpToALineWithCodeAndToOneWithout) {
  ASSERT_TRUE(Start(Gen()));
  Request(2);  // the target stands in a paragraph (the second generation traps)
  const size_t before = recorder.Stops().size();
  std::strcpy(file, "main.c");
  EXPECT_FALSE(PlJump(file, 15, &recorder));
  EXPECT_EQ(recorder.Stops().size(), before);
  EXPECT_TRUE(PlJump(file, 13, &recorder));
  ASSERT_EQ(recorder.Stops().size(), before + 1);
  EXPECT_EQ(recorder.Stops().back(), (Stop{MainPath, 13, true}));
  EXPECT_STREQ(file, MainPath);
  // The target goes on from the new line.
  EXPECT_EQ(Request(2), (Stop{MainPath, 14, true}));
}

// Before any session, the image alone tells which jumps a session on it
// would refuse (as Jump to cursor asks before it begins one): the same
// answer as PlJump's in the session, for each file and line, found without
// a session, a model or a UART bridge, and without a word on the console.
// An image that a load refuses refuses no jump: the session's load says why.
TEST_P(Session, BeforeASessionTheImageTellsWhichJumpsItsSessionWouldRefuse) {
  path = WriteImage(Gen());
  // Images a load refuses: none, no image, one whose headers claim more than
  // the file holds, and those the DWARF library dies on.
  std::vector<std::string> unreadable = {dir.file("nosuch.elf"), dir.file("notes.txt"),
                                         dir.file("spoilt.elf")};
  std::ofstream(unreadable[1]) << "not an image\n";
  zqtest::ElfImage spoilt = Image(Gen());
  spoilt.segments.back().fileSize = uint32_t(spoilt.segments.back().bytes.size() + 16);
  std::string error;
  ASSERT_TRUE(zqtest::writeElf(spoilt, unreadable[2], &error)) << error;
  if (ReadsApart)
    for (const char* name :
         {"image-rnglists-double-free-1.imagebin", "image-rnglists-double-free-2.imagebin"})
      unreadable.push_back(std::string(ZQ_FOUND_IMAGES) + "/" + name);
  struct Place {
    const char* file;
    long line;
    bool refused;
  };
  // Source paths name their file after "//", as the image's line table does.
  const Place places[] = {
      {"main.c", 10, false},
      {"main.c", 13, false},
      {"main.c", 14, false},
      {"main.c", 15, true},
      {"main.c", 20, true},
      {"helper.c", 21, false},
      {"helper.c", 13, true},
      {"helper.c", 0, true},
      {"nosuch.c", 13, true},
      {"main.c", -1, true},
      {"/elsewhere//main.c", 12, false},
      {"/work/proj/main.c", 12, true},
  };
  out.Take();
  for (const Place& p : places) {
    SCOPED_TRACE(std::string(p.file) + ":" + std::to_string(p.line));
    EXPECT_EQ(PlImageRefusesJump(path.c_str(), p.file, p.line), p.refused);
    if (!p.refused || p.line < 0) continue;
    for (const std::string& image : unreadable)
      EXPECT_FALSE(PlImageRefusesJump(image.c_str(), p.file, p.line)) << image;
  }
  EXPECT_FALSE(Inicialized.load());
  EXPECT_EQ(out.Take(), "");
  // A load refuses each of them.
  for (const std::string& image : unreadable) EXPECT_FALSE(Init(image.c_str())) << image;

  ASSERT_TRUE(Init(path.c_str()));
  for (const Place& p : places) {
    SCOPED_TRACE(std::string(p.file) + ":" + std::to_string(p.line));
    std::strcpy(file, p.file);
    EXPECT_EQ(PlJump(file, p.line, &recorder), !p.refused);
  }
}

TEST_P(Session, ASecondRunWhileTheFirstRunsIsDropped) {
  ASSERT_TRUE(Start(Gen()));
  recorder.Close();  // the first request's report holds the worker
  PlRun(file, nullptr, nullptr, &recorder);
  ASSERT_TRUE(recorder.WaitFor(1));
  PlRun(file, nullptr, nullptr, &recorder);
  recorder.Open();
  ASSERT_TRUE(WaitWorkerFree());
  EXPECT_EQ(recorder.Stops().size(), 1u);
}

TEST_P(Session, APauseGivenBeforeTheRunGetsGoingStillEndsIt) {
  // A program that never ends: only the pause can end its run.
  path = dir.file("loop.elf");
  std::string error;
  ASSERT_TRUE(zqtest::writeElf(Image(Gen(), true), path, &error)) << error;
  ASSERT_TRUE(Init(path.c_str()));
  {
    // The request is accepted, but its thread waits for the session lock
    // while the pause is given.
    TInterface::SessionGuard hold(Interface->SessionLock());
    PlRun(file, nullptr, nullptr, &recorder);
    char where[PlFileBufferSize] = {};
    unsigned long line = 0;
    bool flag = false;
    PlStop(where, &line, &flag);
  }
  ASSERT_TRUE(recorder.WaitFor(1)) << "the run went on after the pause";
  ASSERT_TRUE(WaitWorkerFree());
  const Stop paused = recorder.Stops().back();
  EXPECT_TRUE(paused.valid) << paused;
  // The pause was for that request only: the next step moves on.
  const Stop next = Request(2);
  EXPECT_TRUE(next.valid) << next;
  EXPECT_FALSE(next == paused) << next;
}

// The view takes the model's status text after a stop: it is handed over
// once, and nothing is there without a session or before any stop.
TEST_P(Session, TheModelsStatusTextIsTakenOnce) {
  std::string text = "untouched";
  EXPECT_FALSE(PlTakeModelStatus(&text));
  ASSERT_TRUE(Start(Gen()));
  EXPECT_FALSE(PlTakeModelStatus(&text));
  EXPECT_EQ(text, "untouched");
  EXPECT_FALSE(Request(1).valid);  // to the program's end
  EXPECT_TRUE(PlTakeModelStatus(&text));
  EXPECT_EQ(text, TParrentModel::NoNextParagraphText);
  EXPECT_FALSE(PlTakeModelStatus(&text));
}

TEST_P(Session, FileListAndCellSelection) {
  ASSERT_TRUE(Start(Gen()));
  std::list<std::string>* files = PlLoadFiles();
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(*files, (std::list<std::string>{HelperPath, MainPath}));
  PlSetCell(2);
  EXPECT_EQ(Interface->Cell.load(), 2);
  ClearBreaks();
}

TEST_P(Session, InitTwiceKeepsTheFirstSession) {
  ASSERT_TRUE(Start(Gen()));
  TInterface* first = Interface;
  const std::string other = WriteImage(Gen(), "other.elf");
  EXPECT_FALSE(Init(other.c_str()));
  EXPECT_EQ(Interface, first);
  EXPECT_STREQ(Print("counter", 1), "42");
}

TEST_P(Session, QuitEndsTheSessionAndCallsTheShellsHook) {
  struct Hook {
    std::mutex mutex;
    int calls = 0;
    static void Call(void* data) {
      Hook* hook = static_cast<Hook*>(data);
      std::lock_guard<std::mutex> lock(hook->mutex);
      ++hook->calls;
    }
  } hook;
  ASSERT_TRUE(Start(Gen()));
  EXPECT_EQ(Console("quit now"), "To many arguments\n");
  EXPECT_TRUE(Inicialized);
  PlSetQuitHook(&Hook::Call, &hook);
  Console("quit");
  EXPECT_FALSE(Inicialized);
  EXPECT_EQ(Interface, nullptr);
  EXPECT_EQ(hook.calls, 1);
  EXPECT_EQ(Print("counter", 1), nullptr);
  // A new session starts; without a hook quit only ends it.
  ASSERT_TRUE(Init(path.c_str()));
  PlSetQuitHook(nullptr, nullptr);
  Console("q");
  EXPECT_FALSE(Inicialized);
  EXPECT_EQ(hook.calls, 1);
  DeInit();
}

INSTANTIATE_TEST_SUITE_P(Generations, Session, ::testing::Values(1, 2));

// ------------------------------------------------- console lines while busy

// A console line typed while a run holds the worker: what it writes at
// once, whether it ends the run (which then reports its stop), what it
// writes once it has run on the worker, and whether it ends the session.
struct BusyLine {
  const char* line;
  const char* writes;
  bool endsRun;
  const char* afterwards;
  bool endsSession;
};

const BusyLine kBusyLines[] = {
    {"p counter", kBusyNote, false, "", false},         {"c", kBusyNote, false, "", false},
    {"k now", "To many arguments\n", false, "", false}, {"st", "Sending signal to stop\n", true, "", false},
    {"kill", "", true, "Model killed\n", false},        {"q", "", true, "", true},
};

// The generation, and whether the run was started by the console's
// continue rather than by a run request.
struct RunStart {
  int generation;
  bool byConsole;
};

class WhileARunIsInFlight : public SessionBase, public ::testing::WithParamInterface<RunStart> {
 protected:
  // A session on the program whose end jumps back to its start.
  bool StartLoop() {
    path = dir.file("loop.elf");
    std::string error;
    EXPECT_TRUE(zqtest::writeElf(Image(GetParam().generation, true), path, &error)) << error;
    return Init(path.c_str());
  }
  // Starts a run that only a stop ends and waits until it waits for the
  // target.
  bool RunInFlight() {
    if (GetParam().byConsole)
      PlPutCMD("c");
    else
      PlRun(file, nullptr, nullptr, &recorder);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      if (!Thfree.load() && Interface != nullptr && Interface->Bridge.Busy.load()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

TEST_P(WhileARunIsInFlight, StopKillAndQuitActAtOnceAndEveryOtherLineGetsTheBusyNote) {
  struct Hook {
    std::atomic<int> calls{0};
    static void Call(void* data) { ++static_cast<Hook*>(data)->calls; }
  } hook;
  PlSetQuitHook(&Hook::Call, &hook);
  bool running = false;
  for (const BusyLine& l : kBusyLines) {
    SCOPED_TRACE(l.line);
    // Each run starts in a session of its own, at the program's start.
    if (!running) {
      DeInit();
      ASSERT_TRUE(StartLoop());
      ASSERT_TRUE(RunInFlight()) << out.Take();
    }
    running = true;
    const size_t stops = recorder.Stops().size();
    out.Take();
    PlPutCMD(l.line);
    if (!l.endsRun) {
      // Answered on the caller's thread; the run goes on.
      EXPECT_EQ(out.Take(), l.writes);
      EXPECT_FALSE(Thfree.load());
      EXPECT_EQ(recorder.Stops().size(), stops);
      continue;
    }
    running = false;
    // A run request reports its stop; the console's run only writes it.
    if (!GetParam().byConsole) {
      ASSERT_TRUE(recorder.WaitFor(stops + 1)) << "the run did not stop";
    }
    ASSERT_TRUE(WaitWorkerFree());
    const std::string written = out.Take();
    EXPECT_EQ(written.compare(0, std::strlen(l.writes), l.writes), 0) << written;
    EXPECT_NE(written.find("Stopped"), std::string::npos) << written;
    EXPECT_NE(written.find(l.afterwards), std::string::npos) << written;
    EXPECT_EQ(Inicialized.load(), !l.endsSession);
    EXPECT_EQ(hook.calls.load(), l.endsSession ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(RunStarts, WhileARunIsInFlight,
                         ::testing::Values(RunStart{1, false}, RunStart{2, false}, RunStart{1, true},
                                           RunStart{2, true}),
                         [](const ::testing::TestParamInfo<RunStart>& i) {
                           return std::string(i.param.byConsole ? "Console" : "Request") + "Gen" +
                                  std::to_string(i.param.generation);
                         });

// ------------------------------------------------------------ no session, jobs

class Lifecycle : public SessionBase {};

TEST_F(Lifecycle, WithoutASessionRequestsDoNothingButJobsRun) {
  char name[32] = "main.c";
  EXPECT_FALSE(PlBreak(name, 13));
  EXPECT_FALSE(PlJump(name, 13, &recorder));
  EXPECT_EQ(Print("counter", 0), nullptr);
  EXPECT_FALSE(PlSet("counter", "1"));
  EXPECT_EQ(PlLoadFiles(), nullptr);
  uint32_t w0 = 0, w4 = 0;
  EXPECT_FALSE(ConnectByJtagPart1(&w0, &w4));
  ClearBreaks();
  PlSetCell(1);
  unsigned long line = 7;
  bool flag = true;
  PlStop(file, &line, &flag);
  EXPECT_EQ(line, 7u);
  DeInit();
  PlRun(file, nullptr, nullptr, &recorder);
  ASSERT_TRUE(WaitWorkerFree());
  EXPECT_TRUE(recorder.Stops().empty());

  int value = 0;
  PlExecute(&value, [](void* p) { *static_cast<int*>(p) = 5; });
  ASSERT_TRUE(WaitWorkerFree());
  EXPECT_EQ(value, 5);
}

TEST_F(Lifecycle, ExecuteTwoRunsTheFirstToItsEndBeforeTheSecond) {
  struct Trace {
    std::mutex mutex;
    std::vector<std::string> events;
  };
  // The job is a plain function: each argument carries the test's own
  // trace, so nothing outlives the test.
  Trace trace;
  struct Arg {
    const char* name;
    Trace* trace;
  } a{"a", &trace}, b{"b", &trace};
  PlExecute2(&a, &b, [](void* p) {
    const Arg& arg = *static_cast<Arg*>(p);
    {
      std::lock_guard<std::mutex> lock(arg.trace->mutex);
      arg.trace->events.push_back(std::string(arg.name) + " begins");
    }
    std::this_thread::yield();
    std::lock_guard<std::mutex> lock(arg.trace->mutex);
    arg.trace->events.push_back(std::string(arg.name) + " ends");
  });
  ASSERT_TRUE(WaitWorkerFree());
  EXPECT_EQ(trace.events, (std::vector<std::string>{"a begins", "a ends", "b begins", "b ends"}));
}

TEST_F(Lifecycle, FailedLoadsAnswerFalseAndLeaveNothingBehind) {
  // A sanitizer runtime starts a helper thread of its own with the first
  // thread a program makes; let that happen before the baseline is taken.
  // The joined thread itself may still be listed for a moment, so the
  // baseline can be one high: the check below asks for no more than it.
  std::thread([] {}).join();
  const int threads = ThreadCount();
  // A program image whose sections cannot be read.
  zqtest::ElfImage cut = Image(2);
  cut.truncateAt = 100;
  ASSERT_TRUE(zqtest::writeElf(cut, dir.file("cut.elf")));
  ASSERT_TRUE(zqtest::writeFileBytes(dir.file("text.elf"), {'n', 'o', ' ', 'e', 'l', 'f'}));
  ASSERT_TRUE(zqtest::writeElf64(dir.file("wide.elf"), zqtest::kMachineQ2));
  const std::string longName = dir.file(std::string(120, 'x') + ".elf");
  for (const std::string& name :
       {dir.file("missing.elf"), dir.file("text.elf"), dir.file("wide.elf"), dir.file("cut.elf"), longName}) {
    out.Take();
    EXPECT_FALSE(Init(name.c_str())) << name;
    EXPECT_FALSE(Inicialized);
    EXPECT_EQ(Interface, nullptr);
    EXPECT_EQ(Print("counter", 0), nullptr);
    EXPECT_NE(out.Take(), "") << "a failed load says so: " << name;
  }
  EXPECT_FALSE(Init(nullptr));
  // A thread that has just ended can stay listed for a moment (longer under
  // emulation); wait, bounded, for the count to settle.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ThreadCount() > threads && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LE(ThreadCount(), threads);
  // A good image loads after them.
  ASSERT_TRUE(Start(1));
}

// Holds the first thread that passes it until the test opens it (bounded).
class HoldGate {
 public:
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_ = open_ = false;
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (seen_) return;
    seen_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
  }
  bool WaitSeen() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return seen_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool seen_ = false, open_ = false;
};

// A build or upload job of the shell that runs until the test releases it
// (bounded).
struct HeldJob {
  HoldGate gate;
  static void Run(void* data) { static_cast<HeldJob*>(data)->gate.Pass(); }
  bool WaitStarted() { return gate.WaitSeen(); }
  void Release() { gate.Open(); }
};

// While a build or upload job holds the worker, no console line stops or
// waits for it: each gets the busy note and the job runs on.
TEST_F(Lifecycle, ConsoleLinesWhileAJobRunsGetTheBusyNote) {
  HeldJob job;
  ASSERT_TRUE(Start(1));
  PlExecute(&job, &HeldJob::Run);
  ASSERT_TRUE(job.WaitStarted());
  for (const char* line : {"st", "k", "q", "p counter"}) {
    out.Take();
    PlPutCMD(line);
    EXPECT_EQ(out.Take(), kBusyNote) << line;
  }
  EXPECT_FALSE(Thfree.load());
  EXPECT_TRUE(Inicialized.load());
  job.Release();
  ASSERT_TRUE(WaitWorkerFree());
  EXPECT_EQ(Console("p counter"), " counter = 0x0000002a\n");
}

// A console stop given right after the worker was taken, before its thread
// has begun, answers for what the worker was taken for, not for what it ran
// last: it stops a run request that follows a job, and gets the busy note
// for a job that follows a run.
TEST_F(Lifecycle, AConsoleStopRightAfterTheWorkerIsTakenAnswersForWhatItWasTakenFor) {
  path = dir.file("loop.elf");
  std::string error;
  ASSERT_TRUE(zqtest::writeElf(Image(1, true), path, &error)) << error;
  ASSERT_TRUE(Init(path.c_str()));
  PlExecute(nullptr, [](void*) {});
  ASSERT_TRUE(WaitWorkerFree());
  const size_t reports = recorder.Stops().size();
  out.Take();
  PlRun(file, nullptr, nullptr, &recorder);
  PlPutCMD("st");
  const bool stopped = recorder.WaitFor(reports + 1);
  if (!stopped) PlPause();
  ASSERT_TRUE(WaitWorkerFree());
  const std::string written = out.Take();
  EXPECT_TRUE(stopped) << "the run went on after the stop: " << written;
  EXPECT_EQ(written.rfind("Sending signal to stop\n", 0), 0u) << written;

  HeldJob job;
  PlExecute(&job, &HeldJob::Run);
  PlPutCMD("st");
  EXPECT_EQ(out.Take(), kBusyNote);
  job.Release();
  ASSERT_TRUE(WaitWorkerFree());
  EXPECT_TRUE(job.WaitStarted());
}

// A job on the worker that ignores the stop request until the test
// releases it: a build or upload job of the shell, or a console line that
// writes its statistics into a named pipe nobody reads.
class StubbornJob {
 public:
  virtual ~StubbornJob() = default;
  // Starts the job; false when it is not under way (bounded wait).
  virtual bool Start(const zqtest::TempDir& dir) = 0;
  // Lets the job end; it ends on its own then, without the test waiting.
  virtual void Release() = 0;
};

// Lets the job go and waits (bounded) for it to end as the scope ends,
// however a test ends: before the job object and what it uses go.
struct JobFinish {
  StubbornJob& job;
  ~JobFinish() {
    job.Release();
    WaitWorkerFree();
  }
};

class HeldBuildJob : public StubbornJob {
 public:
  bool Start(const zqtest::TempDir&) override {
    PlExecute(this, &HeldBuildJob::Run);
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return started_; });
  }
  void Release() override {
    std::lock_guard<std::mutex> lock(mutex_);
    release_ = true;
    changed_.notify_all();
  }

 private:
  static void Run(void* data) {
    HeldBuildJob* job = static_cast<HeldBuildJob*>(data);
    std::unique_lock<std::mutex> lock(job->mutex_);
    job->started_ = true;
    job->changed_.notify_all();
    job->changed_.wait_for(lock, std::chrono::seconds(30), [job] { return job->release_; });
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false, release_ = false;
};

// "stat <pipe>" opens the pipe for writing, which blocks until a reader
// opens it; the line holds the session (and its lock) meanwhile.
class StatisticsIntoAPipe : public StubbornJob {
 public:
  bool Start(const zqtest::TempDir& dir) override {
    pipe_ = dir.file("stat.pipe");
    if (::mkfifo(pipe_.c_str(), 0600) != 0) return false;
    PlPutCMD("stat " + pipe_);
    // The line is under way once it holds the session lock.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      if (Interface == nullptr) return false;
      if (!Interface->SessionLock().try_lock()) return true;
      Interface->SessionLock().unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Opens the reading end and reads the report to its end, bounded: the
  // writer must not lose its reader half way (that would raise SIGPIPE).
  void Release() override {
    if (released_) return;
    released_ = true;
    const int fd = ::open(pipe_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[4096];
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      ASSERT_GT(left.count(), 0) << "the statistics were not written to their end";
      pollfd waiting{fd, POLLIN, 0};
      if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0) break;  // the writer has closed the pipe
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    ::close(fd);
  }
  std::string pipe_;
  bool released_ = false;
};

// Runs DeInit on a thread of its own; true when it returned within limit.
// A DeInit that does not return in time is let return by releasing the
// job, so the test fails instead of hanging.
bool DeInitReturnsWithin(std::chrono::seconds limit, StubbornJob& job) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread caller([&] {
    DeInit();
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    ended.notify_all();
  });
  bool inTime = false;
  {
    std::unique_lock<std::mutex> lock(mutex);
    inTime = ended.wait_for(lock, limit, [&] { return done; });
  }
  if (!inTime) job.Release();
  caller.join();
  return inTime;
}

// Shortens DeInit's wait for the worker for a test; the bound comes back
// however the test ends.
class DeInitBound {
 public:
  explicit DeInitBound(int ms) : saved_(DeInitWorkerWaitMs.load()) { DeInitWorkerWaitMs = ms; }
  ~DeInitBound() { DeInitWorkerWaitMs = saved_; }
  DeInitBound(const DeInitBound&) = delete;
  DeInitBound& operator=(const DeInitBound&) = delete;

 private:
  int saved_;
};

// DeInit waits for a job that ignores the stop only so long. It then says
// what it left, ends the session without freeing what the job still uses,
// and the next session starts as soon as nothing of the old one is in use.
TEST_F(Lifecycle, DeInitGivesUpOnAJobThatIgnoresTheStop) {
  const DeInitBound bound(200);
  const std::string gaveUp =
      "The debugger worker did not stop within 200 ms: its job ignores the stop request and runs on. ";
  struct Case {
    const char* what;
    std::function<std::unique_ptr<StubbornJob>()> make;
    bool holdsSession;
    const char* says;
  };
  const Case cases[] = {
      {"a build job", [] { return std::unique_ptr<StubbornJob>(new HeldBuildJob); }, false,
       "The debugging session has ended; the worker takes no request until the job ends.\n"},
      {"a console line blocked on a pipe",
       [] { return std::unique_ptr<StubbornJob>(new StatisticsIntoAPipe); }, true,
       "The job still uses the debugging session: the session is left to end when the job does, and a new "
       "session can start only then.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Start(1));
    std::unique_ptr<StubbornJob> job = c.make();
    // However the case ends, the job is let go and ended before it goes.
    const JobFinish finish{*job};
    ASSERT_TRUE(job->Start(dir));
    out.Take();
    ASSERT_TRUE(DeInitReturnsWithin(std::chrono::seconds(10), *job)) << "DeInit waited for the job";
    EXPECT_EQ(out.Take(), gaveUp + c.says);
    EXPECT_FALSE(Inicialized.load());
    EXPECT_EQ(Interface, nullptr);
    EXPECT_FALSE(Thfree.load()) << "the job still has the worker";
    if (!c.holdsSession) {
      // Nothing of the old session is in use: a new one starts at once,
      // and its console lines get the busy note while the job runs.
      ASSERT_TRUE(Init(path.c_str()));
      out.Take();  // the start of the session names its UART's port
      PlPutCMD("p counter");
      EXPECT_EQ(out.Take(), kBusyNote);
    }
    if (c.holdsSession) {
      // The old session's end waits for the job: no new session starts
      // meanwhile, and neither Init nor another DeInit waits for it.
      EXPECT_FALSE(Init(path.c_str()));
      EXPECT_EQ(out.Take(),
                "The previous debugging session has not ended yet: a job on the debugger worker still uses "
                "it. No new session was started.\n");
      EXPECT_TRUE(DeInitReturnsWithin(std::chrono::seconds(10), *job)) << "DeInit waited for the job";
      EXPECT_EQ(out.Take(), "");
    }
    job->Release();
    ASSERT_TRUE(WaitWorkerFree());
    if (c.holdsSession) {
      EXPECT_EQ(out.Take(),
                "Statistical information has been droped into file " + dir.file("stat.pipe") + "\n");
      ::unlink(dir.file("stat.pipe").c_str());
      ASSERT_TRUE(Init(path.c_str()));
    }
    EXPECT_EQ(Console("p counter"), " counter = 0x0000002a\n");
    DeInit();
    EXPECT_FALSE(Inicialized.load());
  }
}

// What DeInit (its wait bound at 200 ms) says when it gives up on a run
// request that still has the session in hand.
const char* const kGaveUpOnARequest =
    "The debugger worker did not stop within 200 ms: its job ignores the stop request and runs on. The job "
    "still uses the debugging session: the session is left to end when the job does, and a new session "
    "can start only then.\n";

// A run or continue request on the endless program that DeInit's stop
// cannot end in time: the test holds the session lock while the target
// runs, so once paused the request waits for it to report its stop, still
// holding the session and the caller's file buffer and view.
class RunStalledInItsReport : public StubbornJob {
 public:
  RunStalledInItsReport(bool viaContinue, char* file, TDBGParrent* parent)
      : viaContinue_(viaContinue), file_(file), parent_(parent) {}
  ~RunStalledInItsReport() override { Release(); }
  bool Start(const zqtest::TempDir&) override {
    if (viaContinue_)
      PlContinue(file_, nullptr, nullptr, parent_);
    else
      PlRun(file_, nullptr, nullptr, parent_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      TInterface* interpreter = Interface;
      if (interpreter == nullptr) return false;
      if (!Thfree.load() && interpreter->Bridge.Busy.load()) {
        // The request holds the interpreter until it has reported, and it
        // cannot report before this lock is let go.
        interpreter->SessionLock().lock();
        held_ = interpreter;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void Release() override {
    if (held_ == nullptr) return;
    held_->SessionLock().unlock();
    held_ = nullptr;
  }

 private:
  bool viaContinue_;
  char* file_;
  TDBGParrent* parent_;
  TInterface* held_ = nullptr;
};

// A request that DeInit gave up on reports nothing once DeInit has
// returned: the IDE deletes the view that owns the request's file buffer
// and parent right then, and may make a new view (at the same place in
// memory) for a new session before the old request ends.
// A stop report in progress when DeInit is called is waited for: the
// caller's buffer and view are in use until it returns. An epilogue that
// returns promptly, as the caller's must, keeps DeInit within its bound;
// DeInit never returns while the report is still running.
// A DeInit that gave up on the worker at its bound would say so. Beyond
// the report's own 50 ms and its 200 ms bound, DeInit waits for nothing:
// one that takes longer than kDeInitAtMost is tried again in a new
// session, and one that is slow on every try waited (for a halt's
// deadline, a lock, or anything else).
TEST_F(Lifecycle, DeInitWaitsForAReportInProgressAndAPromptOneKeepsItsBound) {
  using Clock = std::chrono::steady_clock;
  const DeInitBound bound(200);
  constexpr std::chrono::milliseconds kDeInitAtMost{500};
  class PromptView : public TDBGParrent {
   public:
    void ExecutionEpiloge(const char*, unsigned long, bool) override {
      {
        std::lock_guard<std::mutex> lock(mutex);
        entered = true;
      }
      changed.notify_all();
      // Some work of its own, far below DeInit's bound.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::lock_guard<std::mutex> lock(mutex);
      left = Clock::now();
      ++reports;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    int reports = 0;
    Clock::time_point left{};
  } view;
  for (int generation : {1, 2}) {
    SCOPED_TRACE(generation);
    std::string broken;  // why a try could not be made
    const std::string slow = zqtest::SlowOnEveryTry(4, kDeInitAtMost, [&]() -> Clock::duration {
      {
        std::lock_guard<std::mutex> lock(view.mutex);
        view.entered = false;
        view.reports = 0;
      }
      if (!Start(generation)) {
        broken = "no session";
        return Clock::duration::zero();
      }
      PlRun(file, nullptr, nullptr, &view);
      {
        std::unique_lock<std::mutex> lock(view.mutex);
        if (!view.changed.wait_for(lock, std::chrono::seconds(20), [&] { return view.entered; })) {
          broken = "no report";
          return Clock::duration::zero();
        }
      }
      const auto begin = Clock::now();
      DeInit();
      const auto end = Clock::now();
      EXPECT_FALSE(Inicialized.load());
      std::lock_guard<std::mutex> lock(view.mutex);
      EXPECT_EQ(view.reports, 1) << "DeInit returned while the report was in progress";
      EXPECT_LE(view.left, end);
      EXPECT_EQ(out.Take().find("did not stop"), std::string::npos);
      return end - begin;
    });
    ASSERT_EQ(broken, "");
    EXPECT_EQ(slow, "") << "DeInit overstepped its bound on every try";
  }
}

TEST_F(Lifecycle, ARunThatDeInitGaveUpOnReportsNothingAfterwards) {
  const DeInitBound bound(200);
  const std::string loop = dir.file("loop.elf");
  enum Afterwards { ViewDeleted, ViewKept, NewViewInItsPlace };
  struct Case {
    const char* what;
    int generation;
    bool viaContinue;
    Afterwards afterwards;
  };
  const Case cases[] = {
      {"run, the view deleted", 1, false, ViewDeleted},
      {"continue, the view deleted", 2, true, ViewDeleted},
      {"run, the view kept", 2, false, ViewKept},
      {"continue, a new session's view in its place", 1, true, NewViewInItsPlace},
  };
  const char canary[] = "the view's own text";
  constexpr uint64_t kUntouchedLine = 0xC0FFEE;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    ASSERT_TRUE(zqtest::writeElf(Image(c.generation, true), loop, &error)) << error;
    ASSERT_TRUE(Init(loop.c_str()));
    // The view: the stop-file buffer and the parent, on the heap as the
    // IDE keeps them; the parent is built in storage of its own so that a
    // new one can take its place.
    std::unique_ptr<char[]> viewFile(new char[PlFileBufferSize]);
    std::memcpy(viewFile.get(), canary, sizeof canary);
    std::unique_ptr<unsigned char[]> viewStorage(new unsigned char[sizeof(Recorder)]);
    Recorder* parent = new (viewStorage.get()) Recorder;
    struct Destroy {
      Recorder*& parent;
      ~Destroy() {
        if (parent != nullptr) parent->~Recorder();
      }
    } destroy{parent};
    RunStalledInItsReport job(c.viaContinue, viewFile.get(), parent);
    // However the case ends, the request is let go and ended before the
    // view goes.
    const JobFinish finish{job};
    ASSERT_TRUE(job.Start(dir)) << "the request did not get under way";
    out.Take();
    ASSERT_TRUE(DeInitReturnsWithin(std::chrono::seconds(10), job)) << "DeInit waited for the request";
    EXPECT_EQ(out.Take(), kGaveUpOnARequest);
    CurrentLine = kUntouchedLine;
    switch (c.afterwards) {
      case ViewDeleted:
        parent->~Recorder();
        parent = nullptr;
        viewStorage.reset();
        viewFile.reset();
        break;
      case ViewKept: break;
      case NewViewInItsPlace:
        parent->~Recorder();
        parent = new (viewStorage.get()) Recorder;
        std::memcpy(viewFile.get(), canary, sizeof canary);
        break;
    }
    job.Release();
    if (c.afterwards == NewViewInItsPlace) {
      // The new session starts as soon as the old request lets go of the
      // old one, which may be before that request has ended.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      bool started = false;
      while (!(started = Init(loop.c_str())) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_TRUE(started) << out.Take();
    }
    ASSERT_TRUE(WaitWorkerFree());
    EXPECT_EQ(CurrentLine, kUntouchedLine);
    if (parent != nullptr) {
      EXPECT_TRUE(parent->Stops().empty()) << parent->Stops().front();
      EXPECT_STREQ(viewFile.get(), canary);
    }
    if (c.afterwards == NewViewInItsPlace) {
      // The new session reports to its own view as usual.
      PlStep(viewFile.get(), nullptr, nullptr, parent, 0);
      ASSERT_TRUE(parent->WaitFor(1));
      ASSERT_TRUE(WaitWorkerFree());
      EXPECT_EQ(parent->Stops().size(), 1u);
      EXPECT_STREQ(viewFile.get(), MainPath);
      EXPECT_EQ(CurrentLine, parent->Stops().back().line);
    }
    DeInit();
    EXPECT_FALSE(Inicialized.load());
  }
}

// A second-generation model that, as the hardware, does not watch the trap
// word for the debugger: a program in its trap spins in the handler until
// the debugger halts it. The debugger's first read of the trap word that
// finds the trap value waits at the gate.
class UnwatchedTrapModel : public TModelQ2 {
 public:
  // Holds the debugger's first read that finds the program in its trap.
  static HoldGate Gate;
  static TParrentModel* Make(int generation) {
    if (generation == 2) return new UnwatchedTrapModel;
    return TBridge::CreateTargetModel(generation);
  }
  bool WatchWord(uint64_t, uint32_t) override { return false; }
  uint64_t PrintMem(uint64_t address) override {
    const uint64_t word = TModelQ2::PrintMem(address);
    // The session program's handler writes 0xDEADBEEF into the trap word,
    // the lower half of its 64-bit word.
    if (address == q2h::Mutex / 8 && static_cast<uint32_t>(word) == 0xDEADBEEFu) Gate.Pass();
    return word;
  }
};
HoldGate UnwatchedTrapModel::Gate;

// A run request caught in the program's start trap: the worker has found
// the program trapped and not yet halted it there when the test takes the
// session lock, so the worker then waits for the lock with the program
// still running in its trap handler.
class RunCaughtInTheStartTrap : public StubbornJob {
 public:
  ~RunCaughtInTheStartTrap() override { Release(); }
  bool Start(const zqtest::TempDir&) override {
    PlRun(nullptr, nullptr, nullptr, nullptr);
    TInterface* interpreter = Interface;
    if (interpreter == nullptr || !UnwatchedTrapModel::Gate.WaitSeen()) return false;
    // The worker reads the trap word without the session lock.
    interpreter->SessionLock().lock();
    held_ = interpreter;
    UnwatchedTrapModel::Gate.Open();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!interpreter->Bridge.Trapped.load()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  void Release() override {
    UnwatchedTrapModel::Gate.Open();
    if (held_ == nullptr) return;
    held_->SessionLock().unlock();
    held_ = nullptr;
  }

 private:
  TInterface* held_ = nullptr;
};

// DeInit's stop halts a program that runs in its trap handler without
// reading where it stands: in the trap that read resolves labels under the
// session lock, which the caller may hold while the request waits for it.
TEST_F(Lifecycle, DeInitStopsARunInTheStartTrapWithoutWaitingForTheSessionLock) {
  const DeInitBound bound(200);
  const ModelFactory factory(&UnwatchedTrapModel::Make);
  UnwatchedTrapModel::Gate.Reset();
  const std::string loop = dir.file("loop.elf");
  std::string error;
  ASSERT_TRUE(zqtest::writeElf(Image(2, true), loop, &error)) << error;
  ASSERT_TRUE(Init(loop.c_str()));
  RunCaughtInTheStartTrap job;
  const JobFinish finish{job};
  ASSERT_TRUE(job.Start(dir)) << "the request was not caught in the start trap";
  out.Take();
  ASSERT_TRUE(DeInitReturnsWithin(std::chrono::seconds(10), job)) << "DeInit waited for the request";
  EXPECT_EQ(out.Take(), kGaveUpOnARequest);
  // Let go, the request ends on the stop, and the session with it.
  job.Release();
  ASSERT_TRUE(WaitWorkerFree());
  ASSERT_TRUE(Init(loop.c_str())) << out.Take();
  DeInit();
}

// A console quit that DeInit gave up on (here it waits for the session
// lock, which the test holds) goes on once the lock is let go. By then its
// session has ended and the shell may have started a new one: the late
// quit ends nothing and calls no hook, so the shell does not end the new
// session for it.
TEST_F(Lifecycle, AQuitThatDeInitGaveUpOnCallsNoHookAndEndsNoLaterSession) {
  const DeInitBound bound(200);
  struct Hook {
    std::atomic<int> calls{0};
    static void Call(void* data) { ++static_cast<Hook*>(data)->calls; }
  } hook;
  for (int generation : {1, 2}) {
    SCOPED_TRACE(generation);
    hook.calls = 0;
    ASSERT_TRUE(Start(generation));
    PlSetQuitHook(&Hook::Call, &hook);
    TInterface* old = Interface;
    ASSERT_NE(old, nullptr);
    // The quit line's body holds the old interpreter, so it outlives the
    // end of its session until the lock is let go.
    old->SessionLock().lock();
    struct Unlock {
      TInterface*& held;
      ~Unlock() {
        if (held != nullptr) held->SessionLock().unlock();
      }
    } unlock{old};
    PlPutCMD("quit");
    EXPECT_FALSE(Thfree.load()) << "the worker took the quit";
    out.Take();
    DeInit();
    EXPECT_NE(out.Take().find("The debugger worker did not stop within 200 ms"), std::string::npos);
    EXPECT_FALSE(Inicialized.load());
    old->SessionLock().unlock();
    old = nullptr;
    ASSERT_TRUE(WaitWorkerFree());
    EXPECT_EQ(hook.calls.load(), 0) << "the late quit called the shell's hook";
    // A new session: the old quit has left nothing that ends it.
    ASSERT_TRUE(Init(path.c_str()));
    // (The start of the session may name its UART's port first.)
    EXPECT_NE(Console("p counter").find(" counter = 0x0000002a\n"), std::string::npos);
    EXPECT_TRUE(Inicialized.load());
    EXPECT_EQ(hook.calls.load(), 0);
    // Its own quit still ends it and calls the hook once.
    Console("q");
    EXPECT_FALSE(Inicialized.load());
    EXPECT_EQ(hook.calls.load(), 1);
    PlSetQuitHook(nullptr, nullptr);
  }
}

// Images whose program headers claim more than the file or the memory
// holds are refused with the reason, in both generations, and nothing of
// them stays loaded; honest images beside them still load.
TEST_F(Lifecycle, ImagesThatClaimMoreThanTheyHoldAreRefused) {
  zqtest::ElfLayout q1Layout;
  std::string error;
  ASSERT_TRUE(zqtest::writeElf(Image(1), dir.file("whole.elf"), &error, &q1Layout)) << error;
  struct Case {
    const char* what;
    int generation;
    std::function<void(zqtest::ElfImage&)> spoil;
    const char* reason;  // null: the image loads
  };
  const Case cases[] = {
      {"first generation, data bytes past the end of the file", 1,
       [](zqtest::ElfImage& i) { i.segments[4].fileSize = uint32_t(i.segments[4].bytes.size() + 16); },
       "program header 4 places "},
      {"first generation, file cut inside the data bytes", 1,
       [&](zqtest::ElfImage& i) { i.truncateAt = q1Layout.fileSize - 4; }, "program header 4 places "},
      {"first generation, data memory size 0xFFFFFFF0", 1,
       [](zqtest::ElfImage& i) { i.segments[4].memSize = 0xFFFFFFF0u; },
       "program header 4 claims 0xFFFFFFF0 bytes, more than the 0x20000 bytes of the memory it loads"},
      {"first generation, a cell program larger than its memory", 1,
       [](zqtest::ElfImage& i) { i.segments[2].memSize = 0x20001u; },
       "program header 2 claims 0x20001 bytes, more than the 0x20000 bytes of the memory it loads"},
      {"second generation, bytes past the end of the file", 2,
       [](zqtest::ElfImage& i) {
         i.segments.back().fileSize = uint32_t(i.segments.back().bytes.size() + 16);
       },
       "places "},
      {"second generation, memory size 0xFFFFFFF0", 2,
       [](zqtest::ElfImage& i) { i.segments[0].memSize = 0xFFFFFFF0u; },
       "program header 0 claims 0xFFFFFFF0 bytes at 0x0: the range reaches the periphery at 0xC0000000"},
      {"second generation, a range that wraps", 2,
       [](zqtest::ElfImage& i) { i.segments.push_back(zqtest::loadSegment(0xFFFFFFF0u, {}, 0x20)); },
       "claims 0x20 bytes at 0xFFFFFFF0: the range wraps past the end of the address space"},
      {"second generation, program header table outside the file", 2,
       [](zqtest::ElfImage& i) { i.phoff = 0x100000; }, "its program header table lies outside the file"},
      {"second generation, the extended header count", 2, [](zqtest::ElfImage& i) { i.phnum = 0xFFFF; },
       "its program header table lies outside the file"},
      {"second generation, a zero-filled tail inside the memory", 2,
       [](zqtest::ElfImage& i) { i.segments.push_back(zqtest::loadSegment(0x20000, {}, 0x100)); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zqtest::ElfImage image = Image(c.generation);
    c.spoil(image);
    const std::string name = dir.file("spoilt.elf");
    ASSERT_TRUE(zqtest::writeElf(image, name, &error)) << error;
    out.Take();
    if (!c.reason) {
      EXPECT_TRUE(Init(name.c_str())) << out.Take();
      DeInit();
      continue;
    }
    EXPECT_FALSE(Init(name.c_str()));
    EXPECT_FALSE(Inicialized);
    const std::string said = out.Take();
    EXPECT_NE(said.find("The program image " + name + " is damaged: "), std::string::npos) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_NE(said.find("Can`t load the program image " + name), std::string::npos) << said;
  }
  // A sound image loads after them.
  ASSERT_TRUE(Start(2));
}

// Images on which the DWARF library frees memory twice, which ends the
// process that reads them (found by fuzzing, kept byte for byte): the load
// is refused with one line, and this process goes on to load a sound image.
TEST_F(Lifecycle, ImagesTheDwarfLibraryDiesOnAreRefusedAndTheProcessGoesOn) {
  if (!ReadsApart) GTEST_SKIP() << "this build reads debugging information in its own process";
  for (const char* name :
       {"image-rnglists-double-free-1.imagebin", "image-rnglists-double-free-2.imagebin"}) {
    SCOPED_TRACE(name);
    const std::string image = std::string(ZQ_FOUND_IMAGES) + "/" + name;
    out.Take();
    EXPECT_FALSE(Init(image.c_str()));
    EXPECT_FALSE(Inicialized);
    EXPECT_EQ(Interface, nullptr);
    EXPECT_EQ(out.Take(),
              "The program image " + image +
                  " is damaged: its debugging information cannot be read\nCan`t load the program image " +
                  image + "\n");
  }
  ASSERT_TRUE(Start(2));
  const char* text = Print("counter", 1);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "42");
  FreeCharString(text);
}

// An image in a folder deeper than any fixed path buffer loads and runs.
TEST_F(Lifecycle, AnImageAtALongPathLoads) {
  std::string folder = dir.path();
  while (folder.size() < 400) {
    folder += "/" + std::string(50, 'f');
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
  }
  for (int generation : {1, 2}) {
    SCOPED_TRACE(generation);
    const std::string name = folder + "/prog" + std::to_string(generation) + ".elf";
    std::string error;
    ASSERT_TRUE(zqtest::writeElf(Image(generation), name, &error)) << error;
    out.Take();
    ASSERT_TRUE(Init(name.c_str())) << out.Take();
    const char* text = Print("counter", 1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "42");
    FreeCharString(text);
    DeInit();
  }
}

TEST_F(Lifecycle, AConsoleLineTooLongIsRefusedWhole) {
  ASSERT_TRUE(Start(1));
  const std::string line = "p counter" + std::string(1100, ' ') + "x";
  EXPECT_EQ(Console(line), "The command line is longer than 1023 characters; it was not run\n");
  EXPECT_EQ(Console("p counter"), " counter = 0x0000002a\n");
}

}  // namespace
