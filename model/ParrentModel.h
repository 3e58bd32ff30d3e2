// The abstract processor model. The debugger creates one model per loaded
// program image (first or second generation), hands it the open image and
// then drives it only through this interface: loading, initialisation, the
// run thread, the run-control bytes (reached through the emulated debug
// port), the execution point and the model option words.
#pragma once

#include <libelf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/HaltJudge.h"
#include "model/SharedFlag.h"
#include "model/StatusText.h"

// CmdReg bits (written by the debugger).
constexpr uint8_t CmdEnable = 0x01;  // the program may run
constexpr uint8_t CmdHalt = 0x02;    // with enable: pause after every paragraph

// StatusReg bits (read by the debugger).
constexpr uint8_t StatusDataBreakpoint = 0x01;     // a data breakpoint (watch point) was hit
constexpr uint8_t StatusProgramBreakpoint = 0x02;  // a program breakpoint was hit
constexpr uint8_t StatusPaused = 0x04;             // the run thread pauses
constexpr uint8_t StatusParagraphDone = 0x08;      // the last paragraph has ended
// Both of these set: the model has stopped.
constexpr uint8_t StatusStopped = StatusPaused | StatusParagraphDone;

// Run-control signal of a model: wakes the run thread out of its pause when
// the debugger writes a command or asks for the end of the thread, and tells
// the debugger (through a listener) that the run thread has stopped. Waits
// block on a condition variable; their coarse timeout is only a safety net.
class TRunSignal {
 public:
  // Safety-net period of a blocked wait: a missed notification costs at
  // most this long.
  static constexpr std::chrono::milliseconds Period{50};
  // Rounds of the short spin before a wait blocks: a debugger that steps
  // paragraph by paragraph answers within microseconds, and a spin then
  // saves the two thread switches of a blocked wait.
  static constexpr int SpinRounds = 4000;

  // To be called after the control byte, the status byte or the kill
  // request changed.
  void Notify();
  // Returns once keepWaiting() is false (tested after every notification
  // and at least every Period).
  template <class Pred>
  void WaitWhile(Pred keepWaiting) {
    for (int i = 0; i < SpinRounds; ++i) {
      if (!keepWaiting()) return;
      Relax();
    }
    std::unique_lock<std::mutex> lock(Lock);
    while (keepWaiting()) Changed.wait_for(lock, Period);
  }
  // The listener runs on the run thread each time it stops (pauses or
  // ends); it must not call back into the model's run control. An empty
  // function removes it.
  void SetStopListener(std::function<void()> listener);
  // Called by the run thread when it has stopped.
  void Stopped();

  static void Relax();

 private:
  std::mutex Lock;
  std::condition_variable Changed;
  std::mutex ListenerLock;
  std::function<void()> Listener;
};

class TParrentModel {
 public:
  // Size of the ElfPath buffer as the derived model allocates it; a longer
  // path gets a buffer of its own size when it is stored.
  static constexpr int ElfPathSize = 100;

  // Path of the program image; a line feed as first character means no path.
  // Allocated (new[]) and owned by the derived model, which releases it with
  // delete[]; StoreElfPath replaces it by a larger one when a path needs it.
  char* ElfPath = nullptr;
  // Characters the ElfPath buffer holds, its terminating zero included.
  size_t ElfPathCapacity = ElfPathSize;
  // The open image, handed over by the debugger; never closed by the model.
  Elf* ElfHandle = nullptr;
  Elf32_Phdr* ElfProgramHeaders = nullptr;
  Elf32_Ehdr* ElfHeader = nullptr;
  int ElfDescriptor = -1;
  // TCP port of the UART bridge as decimal text; null means the default port.
  char* PeripheryArgument = nullptr;
  bool DebuggerMode = false;
  // Reason of the last stop or last error; empty means none. Written and
  // read from several threads, so it keeps its own lock (see TStatusText).
  TStatusText StatusText;
  // The run thread has been started and not yet joined.
  std::atomic<bool> ThreadStarted{false};
  // Cell (0 to 3) selected in the debugger; written before every
  // GetCurrentProcessorState call, from either debugger thread.
  std::atomic<int32_t> SelectedCell{0};

  // Run-control bytes, shared between the run thread and the debugger's
  // threads. Bit changes of StatusReg are atomic read-modify-write operations.
  std::atomic<uint8_t> CmdReg{0};
  std::atomic<uint8_t> StatusReg{0};
  std::atomic<bool> KillRequest{false};
  // Wakes the pause and reports stops; see TRunSignal.
  TRunSignal RunSignal;
  // Halts a program that runs at the end of its paragraph, as the debug
  // port's halt command does, and leaves a run thread that has already
  // halted where it stands: the port's command also clears the status,
  // which sends a halted model on for one more paragraph, so a halt that
  // crosses the model's own halt (a breakpoint, the end, a run limit) would
  // move the program past the place it has just reported.
  void RequestHalt() {
    uint8_t running = CmdEnable;
    CmdReg.compare_exchange_strong(running, static_cast<uint8_t>(CmdEnable | CmdHalt));
    RunSignal.Notify();
  }
  // Paragraphs the run thread has executed since the model was created; the
  // debugger tells progress by it (a paragraph that jumps to itself still
  // counts).
  std::atomic<uint64_t> ParagraphsRun{0};
  // Run limit of the debugger's until: while it is not NoRunLimit, the run
  // thread halts itself (as the halt command would) after the first
  // paragraph whose next paragraph, as GetCurrentProcessorState tells it and
  // widened with its sign, lies above it. The until runs free up to there
  // instead of stepping paragraph by paragraph.
  static constexpr uint64_t NoRunLimit = ~uint64_t(0);
  std::atomic<uint64_t> RunLimit{NoRunLimit};
  // Halt ranges of the debugger's step over and step out: while
  // ReturnRangesSet holds, the run thread halts itself (as the halt command
  // would) after the first paragraph that lies within one of the ranges, or
  // whose next paragraph does (addresses told and widened as for RunLimit;
  // both ends included), unless the judge (HaltJudge, below) lets it go on
  // there. The debugger sets the ranges (SetReturnRanges)
  // and then the flag, so that the program runs free between the places
  // where a routine is entered or returns through its last paragraph, and
  // the debugger follows the invocations there instead of stepping
  // paragraph by paragraph. The ranges are kept sorted and disjoint, so
  // that a look-up costs a binary search however many routines the program
  // has, and are replaced whole: the run thread takes the new set once
  // after each replacement (SetReturnRanges), and reads its own copy of
  // the pointer after every paragraph.
  struct THaltRange {
    uint64_t low = 0, high = 0;
  };
  using THaltRanges = std::vector<THaltRange>;
  std::atomic<bool> ReturnRangesSet{false};
  // Replaces the halt ranges (a range whose low end is above its high end
  // holds nothing and is dropped).
  void SetReturnRanges(THaltRanges ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const THaltRange& a, const THaltRange& b) { return a.low < b.low; });
    auto merged = std::make_shared<THaltRanges>();
    for (const THaltRange& r : ranges) {
      if (r.low > r.high) continue;
      // A range that ends at the top of the address space holds every
      // range that starts after its own start (nothing lies above it).
      if (!merged->empty() && (merged->back().high == ~uint64_t(0) || r.low <= merged->back().high + 1))
        merged->back().high = std::max(merged->back().high, r.high);
      else
        merged->push_back(r);
    }
    std::atomic_store(&ReturnRanges, std::shared_ptr<const THaltRanges>(std::move(merged)));
    RangesVersion.fetch_add(1, std::memory_order_release);
  }
  // Whether the halt ranges, while they are set, hold a paragraph at ran or
  // its next paragraph at next (both as GetCurrentProcessorState tells
  // them): where they do, the run thread halts, or asks the judge.
  bool HaltsAtReturnRange(int32_t ran, int32_t next) const {
    if (!ReturnRangesSet.load(std::memory_order_acquire)) return false;
    const std::shared_ptr<const THaltRanges> ranges = std::atomic_load(&ReturnRanges);
    return ranges != nullptr && (InRanges(*ranges, static_cast<uint64_t>(static_cast<int64_t>(ran))) ||
                                 InRanges(*ranges, static_cast<uint64_t>(static_cast<int64_t>(next))));
  }

  // The judge of the halt ranges: while one is set, the run thread asks it
  // at every paragraph that the ranges hold (as above) whether to halt
  // there, and goes on where it answers no, so that the debugger follows
  // the invocations on the run thread and only the places where its step
  // ends cost a halt. The run thread stands still while the judge answers;
  // the judge reads the model meanwhile only through RunThreadRegister.
  // Replaces the judge (null: none); once it returns, the run thread no
  // longer asks the judge replaced (it waits for an answer in progress), so
  // the debugger may let it go.
  void SetHaltJudge(THaltJudge* judge) {
    HaltJudge.store(judge);
    for (int round = 0; JudgeAsked.load(); ++round)
      if (round < TRunSignal::SpinRounds)
        TRunSignal::Relax();
      else
        std::this_thread::yield();
  }
  // Whether a judge is set (SetHaltJudge stores the new one before it waits
  // for an answer in progress).
  bool HaltJudgeSet() const { return HaltJudge.load() != nullptr; }
  // Halts that the halt ranges have made, the judge's included: the
  // debugger's steps tell by it how often they have had the run thread
  // stop for them.
  std::atomic<uint64_t> ReturnRangeHalts{0};
  // For the judge only, on the run thread while it asks: a register of the
  // selected cell as the debugger's register read would give it now. False
  // where the model cannot tell it so; the judge then halts and leaves the
  // paragraph to the debugger.
  virtual bool RunThreadRegister(uint32_t number, uint64_t* value) {
    (void)number;
    (void)value;
    return false;
  }

  TParrentModel() = default;
  TParrentModel(const TParrentModel&) = delete;
  TParrentModel& operator=(const TParrentModel&) = delete;
  virtual ~TParrentModel() = default;

  // The operations, in their fixed slot order.
  virtual bool fStartThread() = 0;                                // 0
  virtual void fWaitForExecutionIsOver() = 0;                     // 1
  virtual void fKillThread() = 0;                                 // 2
  virtual void fKillThreadTCP() = 0;                              // 3
  virtual void fSetClear(bool clear) = 0;                         // 4
  virtual void fSetHalt(bool halt) = 0;                           // 5
  virtual void fSetEnable(bool enable) = 0;                       // 6
  virtual uint8_t fReadStatusReg() = 0;                           // 7
  virtual bool fGetBits(char* tms, char* tdi, char* tdo) = 0;     // 8
  virtual int32_t GetCurrentProcessorState(int32_t* next) = 0;    // 9
  virtual bool NextPosValidance(bool clear) = 0;                  // 10
  virtual void SetExecuteAdress(uint32_t address) = 0;            // 11
  virtual bool fPreLoadBin() = 0;                                 // 12
  virtual bool fPreLoadBinFromExistingELF(Elf* handle) = 0;       // 13
  virtual bool fChekTheNumberOfPh() = 0;                          // 14
  virtual void fLoadBin() = 0;                                    // 15
  virtual void LoardPerephery() = 0;                              // 16
  virtual bool fCheckProcModel() = 0;                             // 17
  virtual int32_t cl_parser(int32_t argc, char** argv) = 0;       // 18
  virtual bool fRunElfPath() = 0;                                 // 19
  virtual bool fSetElfPath(const char* path) = 0;                 // 20
  virtual void fInicialize() = 0;                                 // 21
  virtual void Reset() = 0;                                       // 22
  virtual bool gdbStopOutput() = 0;                               // 23
  virtual void gdbReturnOutput(bool trace) = 0;                   // 24
  virtual void SetPMInteruption(uint64_t address, bool set) = 0;  // 25
  virtual void SetDMInteruption(uint64_t address, bool set) = 0;  // 26
  virtual void SetMem(uint64_t address, uint64_t value) = 0;      // 27
  virtual void SetReg(uint64_t reg, uint64_t value) = 0;          // 28
  virtual uint64_t PrintMem(uint64_t address) = 0;                // 29
  virtual uint64_t PrintReg(uint64_t reg) = 0;                    // 30
  virtual uint64_t RDStatReg() = 0;                               // 31
  virtual void WRCMDReg(uint64_t value) = 0;                      // 32

  // Debugger access beyond the slots above. Reads and writes made for the
  // debugger never trigger data breakpoints or the alignment checks.
  // A 32-bit data word at a byte address, written alone: the other half of
  // its 64-bit word is not touched. False when the model has no such access.
  virtual bool SetMem32(uint32_t byteAddress, uint32_t value) {
    (void)byteAddress;
    (void)value;
    return false;
  }

  // A 32-bit data word that the debugger waits on (the second generation's
  // trap word, which the program itself writes and then spins on): the run
  // thread halts, as the halt command would (so the stop listener is told),
  // at the end of the pass after which the word at byteAddress reads value
  // as SetMem32 would write it; it halts for that again only once the word
  // has read otherwise in between. The word is tested at the end of every
  // pass while one is watched, and not at all otherwise. NoWatch stops
  // watching. False when the model offers no such watch: the debugger then
  // reads the word itself now and then, and halts the model itself.
  static constexpr uint64_t NoWatch = ~uint64_t(0);
  virtual bool WatchWord(uint64_t byteAddress, uint32_t value) {
    (void)byteAddress;
    (void)value;
    return false;
  }

  // The jumps of the paragraph at a paragraph address, as its code stands
  // in program memory: the targets that its jumps name (their operand is
  // the instruction's own V word) and whether any of them takes its target
  // from a value the program computes. False when the model cannot read
  // its code there.
  virtual bool ParagraphJumps(uint64_t paragraph, std::vector<uint64_t>* named, bool* computed) {
    (void)paragraph;
    named->clear();
    *computed = false;
    return false;
  }

  // The TCP port that the model's UART bridge has bound, waiting at most
  // wait until the bridge has opened its port or given up; 0 when it has
  // none (no periphery yet or any more, the port could not be opened).
  virtual uint16_t UartPort(std::chrono::milliseconds wait) {
    (void)wait;
    return 0;
  }

  // Text stored by NextPosValidance(false) when no next paragraph is set.
  static constexpr const char* NoNextParagraphText =
      "The execution of the program has been stopped because an address of the next paragraph was not set.";

 protected:
  // Common body of fSetElfPath: copies path whole into the ElfPath buffer
  // (growing it for a path longer than it holds) and answers whether that
  // file opens for reading. A null path leaves ElfPath unset and answers
  // false. Does nothing but answer false while no buffer is allocated.
  bool StoreElfPath(const char* path);
  // Common body of fRunElfPath: true when ElfPath is set and opens for reading.
  bool ElfPathReadable() const;
  // For the run thread, after a paragraph at ran going on at next (as
  // GetCurrentProcessorState tells them) while ReturnRangesSet holds:
  // whether it halts there for the halt ranges (and their judge).
  bool ReturnRangeHalt(int32_t ran, int32_t next) {
    const uint64_t version = RangesVersion.load(std::memory_order_acquire);
    if (version != RunRangesVersion) {
      RunRanges = std::atomic_load(&ReturnRanges);
      RunRangesVersion = version;
    }
    if (RunRanges == nullptr || !(InRanges(*RunRanges, static_cast<uint64_t>(static_cast<int64_t>(ran))) ||
                                  InRanges(*RunRanges, static_cast<uint64_t>(static_cast<int64_t>(next)))))
      return false;
    // The flag is raised before the judge is read (both in the one order of
    // sequentially consistent operations): SetHaltJudge either sees it
    // raised and waits, or the judge read here is the new one.
    JudgeAsked.store(true);
    THaltJudge* judge = HaltJudge.load();
    const bool halts = judge == nullptr || judge->Halts(ran, next);
    JudgeAsked.store(false);
    if (halts) ReturnRangeHalts.fetch_add(1, std::memory_order_relaxed);
    return halts;
  }
  // Common body of NextPosValidance on the model's next-paragraph flag.
  bool CheckNextPosition(bool clear, bool& nextSet);
  // The same on a flag that the run thread may be writing meanwhile: the
  // debugger reads and clears it from threads of its own.
  bool CheckNextPosition(bool clear, TSharedFlag& nextSet);

 private:
  // The halt ranges: written by the debugger and read by the run thread
  // through std::atomic_load and std::atomic_store only.
  std::shared_ptr<const THaltRanges> ReturnRanges;
  // The judge, and whether the run thread is asking one (see
  // SetHaltJudge).
  std::atomic<THaltJudge*> HaltJudge{nullptr};
  std::atomic<bool> JudgeAsked{false};
  // Counts the replacements of the ranges.
  std::atomic<uint64_t> RangesVersion{0};
  // The run thread's own: the set it took, and the count it took it at.
  std::shared_ptr<const THaltRanges> RunRanges;
  uint64_t RunRangesVersion = 0;
  // Whether an address lies within one of the sorted, disjoint ranges.
  static bool InRanges(const THaltRanges& ranges, uint64_t address) {
    auto after = std::upper_bound(ranges.begin(), ranges.end(), address,
                                  [](uint64_t a, const THaltRange& r) { return a < r.low; });
    return after != ranges.begin() && address <= std::prev(after)->high;
  }
};
