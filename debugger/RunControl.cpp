// Run control of the target bridge: run, continue, the three steps, until,
// where, stop, pause, kill, and the stop report. How a request sets the
// target going, how it waits and where it ends is here, with the following
// of invocations that tells where a step ends and the model's route, whose
// run thread judges each halt (StepJudge). How the adapter's route runs the
// program between traps of its own is in TrapRuns.cpp; loading, position,
// memory and registers are in ModelBridge.cpp, breakpoints in
// SoftwareBreakpoints.cpp.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>
#include <set>
#include <utility>

#include "debugger/ModelBridge.h"
#include "debugger/RunControlScope.h"
#include "debugger/adapter/AdapterCalls.h"
#include "model/ParrentModel.h"

using bridge_detail::RunControlScope;

namespace {

// A line feed on the process's standard output at the file level: it frames
// the stop reports on a terminal and does not reach the plug-in's console,
// which captures the standard output stream only.
void FileLevelLineFeed() {
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A source path as the console shows it. The debugging information names a
// source by its folder and its file joined with "//" (the debugger matches
// the file by the text after it); shown, every separator is written once.
std::string JoinedPath(const std::string& path) {
  std::string joined;
  joined.reserve(path.size());
  for (char c : path)
    if (c != '/' || joined.empty() || joined.back() != '/') joined += c;
  return joined;
}

std::string HexUpper(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

// ---------------------------------------------------------------- run control
//
// Waits are event-driven on the model: its run thread notifies the bridge
// each time it stops, and it halts itself in the trap once the program has
// written the trap value into its trap word (the model watches that word
// for the bridge); Stop notifies the waits, and so does whoever clears
// Busy. The adapter notifies nothing: its waits poll, the trap word
// included. Every wait has a bounded period.

template <class Done>
bool TBridge::WaitUntil(Done done, std::chrono::milliseconds period,
                        std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const uint64_t seen = WaitEvents.load();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A model that runs one paragraph answers within microseconds: a short
    // spin on the event count saves two thread switches per step.
    bool woken = false;
    if (period == ModelWaitPeriod) {
      for (int i = 0; i < TRunSignal::SpinRounds && !woken; ++i) {
        woken = WaitEvents.load() != seen;
        if (!woken) TRunSignal::Relax();
      }
    }
    if (woken) continue;
    std::unique_lock<std::mutex> lock(WaitLock);
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + period);
    WaitChanged.wait_until(lock, until, [&] { return WaitEvents.load() != seen; });
  }
}

void TBridge::HaltInTrap() {
  // A model that watches the trap word has halted itself there and stays
  // there; the position read (the end-of-program check) is made either way.
  HaltRunningTarget();
  // The model halts at the end of its pass: until it has, its run thread
  // still changes the position and the next-paragraph flag that the stop
  // report and the end-of-program check read.
  WaitUntil([&] { return !TargetCanRun() || Halted(); }, ModelWaitPeriod,
            std::chrono::steady_clock::now() + std::chrono::milliseconds(StopDeadlineMs));
}

void TBridge::HaltForStop() {
  if (Adapter != nullptr) {
    HoldTarget();
    PauseOutsideTrapRoutine();
    return;
  }
  if (!TargetCanRun()) return;
  // The halt is given again each wait period until the model reads halted,
  // as Stop gives it: a halt that did not take (the model was not running
  // free when it came) must not leave the report to wait for the deadline
  // and then read a program that still runs. A halted model stays where it
  // stands (HaltRunningTarget).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StopDeadlineMs);
  for (;;) {
    if (!Halted()) HaltRunningTarget();
    const auto now = std::chrono::steady_clock::now();
    if (WaitUntil([&] { return !TargetCanRun() || Halted(); }, ModelWaitPeriod,
                  std::min(deadline, now + ModelWaitPeriod)) ||
        now >= deadline)
      break;
  }
  EnterTrapAfterStop();
}

void TBridge::EnterTrapAfterStop() {
  if (Generation != 2 || Adapter != nullptr || Model == nullptr || Trapped || !TargetCanRun() || !Halted())
    return;
  const uint64_t trapWord = TrapWordAddress();
  if (trapWord == 0xFFFFFFFFu) return;
  // The stop came after a patched paragraph, or the program's last one, had
  // sent the program into the trap routine, before the routine's entry ran:
  // the program runs on into the trap, and so stops at that paragraph (or
  // ends) as the trap would have stopped it. The routine is the debugger's
  // own: no stop shows it.
  uint64_t next = 0;
  GetCurrentProcessorState(&next);
  bool entry = RunsIntoEnd(next);
  for (const char* enter : Breakpoint_prog_Enteries) entry = entry || LabelAddress(enter) == next;
  if (!entry) return;
  constexpr int MaxPasses = 64;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StopDeadlineMs);
  for (int pass = 0; pass < MaxPasses && !Trapped; ++pass) {
    Busy = true;
    SetCMDReg(1, 1, 1);
    if (!WaitUntil([&] { return !TargetCanRun() || Halted(); }, ModelWaitPeriod, deadline)) return;
    CheckSoftwareBreakpoints(trapWord);
  }
}

std::string TBridge::TrapRoutineLabel(uint64_t address) {
  if (Interpreter == nullptr) return std::string();
  std::string text;
  Interpreter->UndentifyParagraph(address, &text);
  static const std::string Prefix = TBridgeInterpreter::DebuggerRoutinePrefix;
  const size_t colon = text.find(':');
  if (colon == std::string::npos || text.compare(0, Prefix.size(), Prefix) != 0) return std::string();
  return text.substr(0, colon);
}

void TBridge::PauseOutsideTrapRoutine() {
  if (Generation != 2 || Adapter == nullptr || Trapped) return;
  const uint64_t trapWord = TrapWordAddress();
  const uint64_t exitLabel = LabelAddress("Software_Breakpoint_Exit_Address");
  const uint64_t readLabel = LabelAddress("Software_Breakpoint_Reag_Read");
  if (trapWord == 0xFFFFFFFFu || exitLabel == 0xFFFFFFFFu) return;
  const uint32_t word = static_cast<uint32_t>(trapWord);
  const uint32_t exitWord = static_cast<uint32_t>(exitLabel);
  // The hardware cannot be run one paragraph at a time: it is run briefly
  // and paused again, until it stands where it can be reported. The routine
  // needs a few paragraphs at most; a target that takes longer is left.
  constexpr int MaxTries = 64;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StopDeadlineMs);
  bool redirected = false;  // the leaving paragraph was sent back into the spin
  uint32_t savedExit = 0;
  bool putBack = false;
  for (int tries = 0;; ++tries) {
    HoldTarget();
    uint64_t next = 0;
    GetCurrentProcessorState(&next);
    const std::string label = TrapRoutineLabel(next);
    if (label.empty()) {
      // In the program: the stop stands there. (A program that was sent
      // back into the spin gets there only once let go again: it is let go,
      // for the exit address it had.)
      if (redirected) {
        SetMem32(savedExit, exitWord);
        SetMem32(0, word);
      }
      return;
    }
    bool entering = RunsIntoEnd(next);
    for (const char* enter : Breakpoint_prog_Enteries) entering = entering || LabelAddress(enter) == next;
    const bool leaving = label == "Software_Breakpoint_Leave";
    if (!entering && !leaving) {
      // The spin, or the register read it serves. Let go, the program has
      // not yet seen the trap word cleared: set again, the word holds it in
      // its trap, at the paragraph it had trapped at, as before it was let
      // go.
      if (PrintMem32(word) != TrapValue) {
        SetMem32(TrapValue, word);
        putBack = true;
      }
      if (redirected) SetMem32(savedExit, exitWord);
      TakeEndSiteTrap();
      Trapped = true;
      PausedInTrap = putBack || redirected;
      RestoreAllSoftwareBreakpoints();
      // Trapped, the program is held there, paused, as after any trap.
      return;
    }
    // (Without the register read the leaving paragraph is run out, and the
    // program paused again where it has got to.)
    if (leaving && !redirected && readLabel != 0xFFFFFFFFu) {
      // The paragraph that leaves for the exit address reads it from the
      // exit word: sent to the register read instead, which goes back to
      // the spin, the program is held there by the trap word set again. The
      // exit address is given back once it has left that paragraph.
      savedExit = PrintMem32(exitWord);
      SetMem32(static_cast<uint32_t>(readLabel), exitWord);
      SetMem32(TrapValue, word);
      redirected = true;
    }
    if (tries + 1 >= MaxTries || std::chrono::steady_clock::now() >= deadline) {
      if (redirected) {
        SetMem32(savedExit, exitWord);
        SetMem32(0, word);
      }
      std::cout << std::string(
          "The target did not get out of the debugger's trap routine: it is reported where it stands.\n");
      return;
    }
    // An entry runs into the trap; the leaving paragraph into the spin.
    AdapterRequestRun(Adapter);
    std::this_thread::sleep_for(StepPollPeriod);
  }
}

bool TBridge::StopAsked() {
  if (!StopRequested && PauseLatched && !Beginning) StopRequested = true;
  return StopRequested;
}

void TBridge::Continue() {
  RunControlScope runControl;
  RunUntilStopped();
  PrintStandardMesageModelStoped();
}

void TBridge::RunUntilStopped() {
  RunControlScope runControl;
  HeldAtStartBreakpoint = false;
  if (!DebuggingBegun) {
    const bool jumped = EarlyJump;
    const bool began = BeginDebugging();
    if (Interpreter != nullptr) Interpreter->LoadALLBreakPoints();
    // The start trap has run the program's first paragraph: a breakpoint
    // there, or a watch point the paragraph met, is reached, as later in
    // the session, and the run ends at it. The stop is a trap like any
    // other, which finds the program's own unpatched code again. (After a
    // jump the program goes on from the paragraph jumped to instead.)
    if (began && !jumped && (StartTrapAtBreakpoint() || WatchStopInTrap)) {
      RestoreAllSoftwareBreakpoints();
      return;
    }
  }
  if (HoldAtStartBreakpoint()) return;
  if (ProgramHasEnded()) {
    // Released, the end routine would only run again and trap at once,
    // now in the debugger's own handler code. The program stays where it
    // ended, on its own unpatched code, and is reported there, by nothing
    // of the user's.
    RestoreAllSoftwareBreakpoints();
    WatchStopInTrap = WatchStopAtBreakpoint = false;
    return;
  }
  // A stop asked while the program left its trap ends the run where the
  // program goes on, before it runs any further.
  const bool left = LeaveTrapRoutine();
  // Busy before the target runs: whoever decides by it must not take the
  // running target for a stopped one.
  Busy = true;
  if (!left || !StopAsked()) {
    SetCMDReg(1, 0, 1);
    if (Adapter == nullptr) StartModelThread();
  }
  WaitForModelToStop();
}

bool TBridge::HoldAtStartBreakpoint() {
  if (Generation != 1 || !StartUntested || Model == nullptr) return false;
  uint64_t next = 0;
  GetCurrentProcessorState(&next);
  if (!ModelBreakpointAt(static_cast<uint32_t>(next * 8))) return false;
  // Set there again, the model goes on from the paragraph without testing
  // its breakpoint once more: the next run runs it.
  SetExecuteAdress(static_cast<uint32_t>(next * 8));
  HeldAtStartBreakpoint = true;
  return true;
}

void TBridge::Run() { Continue(); }

bool TBridge::SoftwareBreakpointAt(uint64_t address) const {
  for (const auto& record : SoftwareBreakpoints)
    if (record.Address == static_cast<uint32_t>(address)) return true;
  return false;
}

bool TBridge::UsersBreakpointAt(uint64_t address) const {
  for (const auto& record : SoftwareBreakpoints)
    if (record.Address == static_cast<uint32_t>(address) && !record.StepsOwn) return true;
  return false;
}

bool TBridge::PlaceStepBreakpoint(uint64_t next, bool* own, bool quiet) {
  // A breakpoint of the user's there stops the step as well; it is not the
  // step's to take out afterwards.
  *own = false;
  if (SoftwareBreakpointAt(next)) return true;
  const bool wasQuiet = QuietPlacement;
  QuietPlacement = wasQuiet || quiet;
  // Through the adapter the patch is made from the image: no round trip to
  // the target reads the code it replaces.
  const bool wasImage = CodeFromImage;
  CodeFromImage = wasImage || Adapter != nullptr;
  // A paragraph with more jumps than the trap routine's entries shares
  // them: the hardware cannot be stepped a paragraph of its own, and a step
  // on the model stops there as it stops elsewhere, in the trap.
  ShareEntries = true;
  SetPMItteruption(next, true);
  ShareEntries = false;
  CodeFromImage = wasImage;
  QuietPlacement = wasQuiet;
  for (auto& record : SoftwareBreakpoints)
    if (record.Address == static_cast<uint32_t>(next)) record.StepsOwn = true;
  *own = SoftwareBreakpointAt(next);
  return *own;
}

std::vector<uint32_t> TBridge::ReloadUserBreakpoints() {
  std::vector<uint32_t> sites;
  if (Generation != 2 || Interpreter == nullptr) return sites;
  // A breakpoint still patched in (KeepPatches) is left as it stands.
  // Through the adapter the patches are made from the image.
  const bool wasImage = CodeFromImage;
  CodeFromImage = wasImage || Adapter != nullptr;
  Interpreter->LoadALLBreakPoints();
  CodeFromImage = wasImage;
  for (const auto& record : SoftwareBreakpoints)
    if (!record.StepsOwn) sites.push_back(record.Address);
  return sites;
}

void TBridge::TakeOutStepsOwn(const std::set<uint64_t>& keep) {
  std::vector<uint32_t> out;
  for (const auto& record : SoftwareBreakpoints)
    if (record.StepsOwn && keep.count(record.Address) == 0) out.push_back(record.Address);
  for (uint32_t address : out) SetPMItteruption(address, false);
}

void TBridge::DropKeptPatches() {
  if (!PatchesKept) return;
  PatchesKept = false;
  // A trap takes every site out, so that the stop finds the program's own
  // code; a stop on the way takes out the request's own.
  if (Trapped)
    RestoreAllSoftwareBreakpoints();
  else
    TakeOutStepsOwn({});
}

void TBridge::Step() {
  RunControlScope runControl;
  if (StepUntilStopped()) PrintStandardMesageModelStoped();
}

bool TBridge::BeginDebuggingNow() {
  if (DebuggingBegun) return false;
  const bool jumped = EarlyJump;
  if (!BeginDebugging() || jumped) return false;
  // The program waits in the start trap, the debugger's own, after its
  // first paragraph: the stop is a breakpoint's only where the user has one
  // there. The trap took the user's breakpoints out; they are loaded to
  // tell, and taken out again, so that the stop finds the program's own
  // code as after any trap.
  // A watch point that the first paragraph met is the user's stop too.
  if (Trapped && Generation == 2) {
    uint64_t next = 0;
    const uint64_t current = GetCurrentProcessorState(&next);
    ReloadUserBreakpoints();
    StartTrapOnly = !SoftwareBreakpointAt(current) && !WatchStopInTrap;
    RestoreAllSoftwareBreakpoints();
  }
  return true;
}

bool TBridge::StartTrapAtBreakpoint() {
  if (Generation != 2 || !Trapped) return false;
  uint64_t next = 0;
  const uint64_t current = GetCurrentProcessorState(&next);
  if (EndedInTrap(next)) return false;
  for (const auto& record : SoftwareBreakpoints)
    if (record.Address == static_cast<uint32_t>(current)) return true;
  return false;
}

bool TBridge::StepUntilStopped() {
  RunControlScope runControl;
  // The run that begins debugging has run the program's first paragraph
  // and trapped: the step ends there.
  if (BeginDebuggingNow()) return true;
  uint64_t next = 0;
  GetCurrentProcessorState(&next);
  // An ended program has no next paragraph to step to: the step reports the
  // end where it stands. A program about to end runs into its end routine's
  // trap, which needs no breakpoint.
  if (EndedInTrap(next)) {
    WatchStopInTrap = WatchStopAtBreakpoint = false;
    return true;
  }
  if (RunsIntoEnd(next)) {
    RunUntilStopped();
    return true;
  }
  bool modelStep = Generation == 1;
  bool placed = false;
  if (Generation != 1) {
    if (!PlaceStepBreakpoint(next, &placed)) {
      // Without a breakpoint at the next paragraph a continue would run
      // free. The model steps one pass of its own, once a program held in
      // its trap is let out to that paragraph; the hardware cannot be
      // stepped that way.
      if (Adapter != nullptr || Model == nullptr || (Trapped && !LeaveTrapRoutine())) {
        std::cout << std::string(
            "The step was not made: no breakpoint can be placed at the next paragraph.\n");
        return false;
      }
      modelStep = true;
    }
  }
  if (modelStep) {
    // The step ends through the halt command alone (for the first
    // generation no one-shot breakpoint is placed: the model's breakpoints
    // take byte addresses, and clearing one would also clear a user's).
    StepPastStartBreakpoint();
    MoveFromSoftwareBreakpoint();
    Busy = true;
    SetCMDReg(1, 1, 1);
    if (Adapter == nullptr) StartModelThread();
    WaitForModelToStop();
    return true;
  }
  RunUntilStopped();
  if (placed) SetPMItteruption(next, false);
  return true;
}

bool TBridge::SilentStep(const std::vector<uint32_t>* usersSites) {
  RunControlScope runControl;
  uint64_t next = 0;
  GetCurrentProcessorState(&next);
  // An ended program runs nothing more: the callers see no progress and
  // stop. One about to end runs free into its end routine's trap.
  if (EndedInTrap(next)) {
    Busy = true;
    return false;
  }
  const bool intoEnd = RunsIntoEnd(next);
  bool modelStep = Generation == 1;
  bool placed = false;
  if (Generation != 1 && !intoEnd) {
    if (!PlaceStepBreakpoint(next, &placed, true)) {
      if (Adapter != nullptr || Model == nullptr || (Trapped && !LeaveTrapRoutine())) {
        // Nothing can be stepped: the callers see no progress and stop,
        // and the program stands before that paragraph, which is said.
        unsigned places = 0;
        const unsigned jumps = ParagraphJumps(next, &places);
        std::cout << "The program was stopped before " + ParagraphText(next) +
                         (jumps > MaxSites
                              ? ": its paragraph has " + std::to_string(jumps) + " jumps to " +
                                    std::to_string(places) + " places, more than the trap routine takes\n"
                              : ": no breakpoint can be placed there\n");
        Busy = true;
        return false;
      }
      modelStep = true;
    }
  }
  // A stop asked while the program left its trap ends the step where the
  // program goes on: it runs no further, and the step's own breakpoint is
  // taken out of a program that stands still.
  const bool left = LeaveTrapRoutine();
  const uint64_t trapWord = modelStep ? 0xFFFFFFFFu : TrapWordAddress();
  Busy = true;
  if (!left || !StopAsked()) {
    SetCMDReg(1, modelStep ? 1 : 0, 1);
    if (Adapter == nullptr) StartModelThread();
    WaitForHaltOrTrap(trapWord, StepPollPeriod);
  }
  RunIntoTrapAfterWatchPoint(TrapWordAddress());
  if (Trapped && !modelStep) {
    if (Adapter != nullptr) {
      // The trap came after the paragraph ran, wherever it went on.
      ++AdapterStepsRun;
      HoldTarget();
    } else {
      HaltInTrap();
    }
  }
  if (placed) SetPMItteruption(next, false);
  // The paragraph run is the one the trap came after: a breakpoint of the
  // user's there stops the program as a continue would, whoever's site it
  // was that the paragraph ran into.
  return Trapped && !modelStep && usersSites != nullptr &&
         std::find(usersSites->begin(), usersSites->end(), static_cast<uint32_t>(next)) != usersSites->end();
}

void TBridge::WaitForHaltOrTrap(uint64_t trapWord, std::chrono::milliseconds pollPeriod) {
  // The halt ends the wait on every model (a stop that is no trap: a model
  // error, a watch point, the end of a program without trap labels). With
  // the adapter a halted read can be the bridge's own pause for the trap
  // word, so there only the trap and the stop request end it.
  const bool haltEndsWait = Generation == 1 || Adapter == nullptr;
  // The trap word is read before the halt ends the wait: a model that
  // watches the word halts itself in the trap.
  auto done = [&] {
    if (!Busy || StopAsked() || Trapped || !TargetCanRun()) return true;
    const bool halted = haltEndsWait && Halted();
    if (TrapWordLooked) TrapWordLooked();
    CheckSoftwareBreakpoints(trapWord);
    return halted || Trapped.load();
  };
  // The adapter, and a model that cannot watch the trap word for the
  // bridge, tell nothing: their waits poll at the given period.
  const bool polled = Adapter != nullptr || (trapWord != 0xFFFFFFFFu && !WatchTrapWord(trapWord));
  WaitUntil(done, polled ? pollPeriod : ModelWaitPeriod);
}

bool TBridge::WaitForModelToStop() {
  RunControlScope runControl;
  Busy = true;
  const uint64_t trapWord = TrapWordAddress();
  CheckSoftwareBreakpoints(trapWord);
  WaitForHaltOrTrap(trapWord, WaitPollPeriod);
  RunIntoTrapAfterWatchPoint(trapWord);
  if (Trapped && Adapter == nullptr) HaltInTrap();
  const bool w = Busy;
  // A program that a watch point halted after its last paragraph runs into
  // its end routine's trap, so that it ends there as after a run to the end
  // (the end routine is the debugger's own: no stop shows it); the report
  // names the watch point.
  if (w && !Trapped && !StopAsked() && (GetStatReg() & kStatusDataBreakpoint) != 0) {
    uint64_t next = 0;
    GetCurrentProcessorState(&next);
    if (RunsIntoEnd(next)) {
      SilentStep();
      WatchStopInTrap = Trapped.load();
    }
  }
  if (w && Interpreter != nullptr && Interpreter->HasCompilationUnits()) {
    // Step on silently until the next paragraph lies in a compilation unit
    // (and, inside a C unit, begins a source line). A silent step that runs
    // no paragraph (the program has ended, or the run thread is gone) ends
    // the search: the target is reported where it stands. A paragraph that
    // jumps to itself is progress: it ran. An image without any unit is not
    // searched at all: no step could ever find one.
    TProgress mark = Progress();
    auto progressed = [&] {
      const TProgress now = Progress();
      const bool moved = now != mark;
      mark = now;
      return moved;
    };
    std::string unit;
    bool found = false;
    while (!StopAsked()) {
      found = Interpreter->DefineFileByAddress(&unit);
      if (found) break;
      SilentStep();
      if (!Busy || !progressed()) break;
    }
    if (found && !StopAsked() && !unit.empty() && (unit.back() == '.' || unit.back() == 'c')) {
      uint64_t next = 0;
      GetCurrentProcessorState(&next);
      for (;;) {
        std::string file;
        uint64_t line = 0;
        bool epilogue = false;
        if (Interpreter->DefinePositionInFileByAddress(&file, &line, next, &epilogue)) break;
        if (!Busy || StopAsked()) break;
        SilentStep();
        if (StopAsked() || !progressed()) break;
        GetCurrentProcessorState(&next);
      }
    }
  }
  // A stop ends the wait, or the search's silent step, at once. The target
  // is halted here: the stop's own halt may have come before this request
  // set the target going, or not at all (a pause latched before the target
  // ran). On a model the report waits (bounded) for the halt at the end of
  // the paragraph, so it never reads what the run thread is still writing.
  // (A stop keeps the search from reading the target before.)
  if (StopAsked() && !Trapped) {
    HaltForStop();
    // The stop can catch the program in its trap handler after a patched
    // site led it there (the start trap, a step's one-shot breakpoint):
    // once the handler has written the trap value, the program is trapped
    // and is recorded so, so that the next run releases it instead of
    // stopping in it at once.
    if (Adapter == nullptr && Halted()) CheckSoftwareBreakpoints(trapWord);
  }
  Busy = false;
  WakeWaits();
  return w;
}

std::string TBridge::ParagraphText(uint64_t address) {
  if (Interpreter != nullptr) {
    std::string text;
    Interpreter->UndentifyParagraph(address, &text);
    return text;
  }
  return HexUpper(address);
}

std::string TBridge::PositionText(uint64_t address) {
  if (Interpreter == nullptr) return std::string();
  std::string file;
  uint64_t line = 0;
  bool epilogue = false;
  if (!Interpreter->DefinePositionInFileByAddress(&file, &line, address, &epilogue)) return std::string();
  return " " + JoinedPath(file) + ":" + std::to_string(line);
}

void TBridge::PrintStandardMesageModelStoped() {
  RunControlScope runControl;
  FileLevelLineFeed();
  uint64_t next = 0;
  const uint64_t current = GetCurrentProcessorState(&next);
  const std::string position = PositionText(current);
  auto nextPart = [&] {
    const bool valid = Model != nullptr ? Model->NextPosValidance(false) : false;
    if (valid) return " before " + ParagraphText(next) + PositionText(next) + "\n";
    return std::string(". The address of the next paragraph hasn`t been set.\n");
  };
  std::string line;
  int32_t s = GetStatReg() & kStatusBreakCause;
  if (HeldAtStartBreakpoint) {
    // Nothing has run: no paragraph ran last.
    line = "Stopped by break point before " + ParagraphText(next) + PositionText(next) + "\n";
  } else if (s == 0 && !Trapped) {
    line = "Stopped at " + ParagraphText(current) + position + nextPart();
  } else if (s = GetStatReg() & kStatusBreakCause, s == kStatusDataBreakpoint && !Trapped) {
    uint64_t n = 0;
    const uint64_t again = GetCurrentProcessorState(&n);
    line = "Stopped by watch point at " + ParagraphText(again) + position + nextPart();
  } else if (s = GetStatReg() & kStatusBreakCause, s == kStatusProgramBreakpoint || Trapped) {
    // A program that has ended waits in its trap with the end routine as
    // the address it would go on at: there is no next paragraph to name,
    // and the trap is the debugger's own, no breakpoint of the user's.
    const bool ended = EndedInTrap(next);
    const char* cause = (ended && !WatchStopInTrap) || StartTrapOnly || PausedInTrap || StepStopInTrap
                            ? "Stopped at "
                        : WatchStopAtBreakpoint ? "Stopped by break and watch points at "
                        : WatchStopInTrap       ? "Stopped by watch point at "
                                                : "Stopped by break point at ";
    line = cause + ParagraphText(current) + position;
    if (next == 0xDEADBEEFu || ended)
      line += ". The address of the next paragraph hasn`t been set.\n";
    else
      line += " before " + ParagraphText(next) + PositionText(next) + "\n";
  } else if (s = GetStatReg() & kStatusBreakCause, s == kStatusBreakCause && !Trapped) {
    uint64_t n = 0;
    const uint64_t again = GetCurrentProcessorState(&n);
    line = "Stopped by break and watch points at " + ParagraphText(again) + position + nextPart();
  }
  if (!line.empty()) std::cout << line;
  std::cout << std::dec;
  FileLevelLineFeed();
}

void TBridge::Stop() {
  if (Adapter != nullptr) {
    // One pause, unless the debugger holds the target still already; a
    // wait that the stop ends pauses the hardware once more itself
    // (HaltForStop), after its own position reads, which resume hardware
    // they found running.
    StopRequested = true;
    WakeWaits();
    HoldTarget();
    return;
  }
  if (Model == nullptr) return;
  if (!Model->ThreadStarted) {
    // No run thread answers the halt command; a wait in progress still ends.
    if (Busy) {
      StopRequested = true;
      WakeWaits();
    }
    return;
  }
  StopRequested = true;
  WakeWaits();
  if (Halted()) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StopDeadlineMs);
  for (;;) {
    // Halt commands until the model reads halted; each waits for the
    // model's stop notification (or a short period).
    while (!Halted()) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::cout << std::string("The target does not answer the halt command.\n");
        return;
      }
      HaltRunningTarget();
      if (!StopRequested) {
        StopRequested = true;
        WakeWaits();
      }
      WaitUntil([&] { return Halted(); }, std::chrono::milliseconds(10),
                std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    }
    // A run request that began just before the stop may start the target
    // again: wait until the worker's wait has ended, or for a short while,
    // and halt again when the target runs once more.
    WaitUntil([&] { return !Busy || !Halted(); }, std::chrono::milliseconds(10),
              std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
    if (Halted() || std::chrono::steady_clock::now() > deadline) return;
  }
}

void TBridge::Pause() {
  PauseLatched = true;
  if (Adapter != nullptr) {
    Stop();
    return;
  }
  if (Model == nullptr) {
    WakeWaits();
    return;
  }
  // As Stop, without waiting for the halt: a model whose run thread has
  // never started has nothing to halt, and a wait in progress still ends.
  // Whether the run thread runs is looked at once: the worker may start it
  // meanwhile, and a halt given without the stop request ends the worker's
  // wait as if the program had stopped by itself. The run that begins
  // debugging, which heeds no latched pause, would then go on from wherever
  // the halt left the program.
  const bool running = Model->ThreadStarted;
  if (running || Busy) StopRequested = true;
  WakeWaits();
  if (PauseLooked) PauseLooked();
  if (running && !Halted()) HaltRunningTarget();
}

void TBridge::Settle() {
  if (Adapter != nullptr || Model == nullptr || !Model->ThreadStarted || Halted()) return;
  const bool requested = StopRequested;
  Stop();
  if (!requested && !PauseLatched) StopRequested = false;
}

void TBridge::Kill() {
  RestoreAllSoftwareBreakpoints();
  LetGoOfTrap();
  SetLeftTrap({});
  // The program starts afresh: a jump made before is gone with its state.
  EarlyJump = false;
  if (Model != nullptr) Model->Reset();
  ForgetModelBreakpoints();
  Busy = false;
  WakeWaits();
}

void TBridge::Exit() {
  RestoreAllSoftwareBreakpoints();
  LetGoOfTrap();
  EarlyJump = false;
  if (Model != nullptr) {
    Model->Reset();
    Busy = false;
    WakeWaits();
    Model->fKillThreadTCP();
  }
}

bool TBridge::BeginPassRun(bool* trace) {
  // The run that begins debugging has run the program's first paragraph;
  // otherwise one silent step runs it.
  const bool began = BeginDebuggingNow();
  StopRequested = false;
  if (Model == nullptr) return false;
  *trace = Model->gdbStopOutput();
  if (!began) SilentStep();
  if (Adapter == nullptr) StartModelThread();
  return true;
}

void TBridge::Until(uint32_t limit) {
  RunControlScope runControl;
  // Until runs at least one paragraph.
  bool trace = false;
  if (!BeginPassRun(&trace)) return;
  bool r = true;
  uint64_t next = 0;
  uint64_t current = GetCurrentProcessorState(&next);
  auto holds = [&] { return !StopAsked() && r && next <= limit && Model->NextPosValidance(false); };
  // On a model the model halts itself past the limit, so the paragraphs up
  // to there run free instead of one step each. A stop on the way (a
  // breakpoint or watch point) only resumes. A program with the trap labels
  // is let out of its trap handler first, and the model watches its trap
  // word, so that a trap on the way (the program's end handler) halts it
  // in the trap as a step would.
  const uint64_t trapWord = TrapWordAddress();
  const bool runFree = Adapter == nullptr && (trapWord == 0xFFFFFFFFu || WatchTrapWord(trapWord));
  if (runFree) Model->RunLimit = limit;
  // Through the adapter the program runs free between traps placed in the
  // paragraphs that can go on above the limit (UntilTrapPlaces). The
  // user's breakpoints, which until passes, stay out. A return lands in the
  // code of the invocation that made the call, which has run below the
  // limit, unless it returns from an invocation open before the until: the
  // invocations are followed from the one the until began in, as a step
  // follows them, so that only those returns take a trap; once that one
  // has returned, from the one the program goes on in, and so on.
  ForgetCode();
  const bool trapRun =
      Adapter != nullptr && Generation == 2 && trapWord != 0xFFFFFFFFu && Interpreter != nullptr;
  // Without the list of routines the program's code is not known: no
  // paragraph lies in a routine (known, below), and until steps silently.
  if (trapRun) ReadRoutines();
  TStepPlan plan;
  // Once the invocation followed has returned, the until follows on from
  // the one the program goes on in, as an until begun there would: the
  // routines' returns stay no places, so that later calls of the routine
  // it began in, or of any routine, run free once seen to come back.
  auto follow = [&] {
    FollowTrap(&plan, current, next);
    if (!plan.returned) return;
    plan = TStepPlan();
    TInvocation goesOn;
    if (RoutineHolding(next, &goesOn.routine)) plan.open.push_back(goesOn);
  };
  TInvocation begun;
  if (trapRun && RoutineHolding(current, &begun.routine)) {
    plan.open.push_back(begun);
    follow();
  }
  while (holds()) {
    TProgress before;
    bool trapped = false;
    const bool following = !plan.returned && !plan.open.empty();
    // The plan's places hold while the program goes on in the routine of
    // the innermost invocation followed; in code that it reached by a jump
    // into another routine's paragraphs (a place), every computed jump is
    // one, that code's return too.
    const bool inPlan = following && plan.open.back().routine.range.Holds(next);
    std::set<uint64_t> above;
    // Nor is the code of a paragraph outside every listed routine known (a
    // list that names the trap routine's end alone, say): no place would
    // stop the program run free from there, so that paragraph is stepped
    // silently.
    TFollowedRoutine holder;
    const bool known = trapRun && RoutineHolding(next, &holder);
    const std::vector<uint64_t> places =
        known ? UntilTrapPlaces(limit, inPlan ? &plan : nullptr, &above) : std::vector<uint64_t>();
    if (known && RunToTrap(places, nullptr, &above, limit)) {
      trapped = true;
    } else {
      before = Progress();
      if (runFree && (!Trapped || LeaveTrap())) {
        Busy = true;
        SetCMDReg(1, 0, 1);
        StartModelThread();
        WaitUntil([&] { return !Busy || StopAsked() || !TargetCanRun() || Halted(); }, ModelWaitPeriod);
        CheckSoftwareBreakpoints(trapWord);
      } else {
        SilentStep();
      }
    }
    r = Busy;
    current = GetCurrentProcessorState(&next);
    // A step that runs no paragraph cannot reach the limit; a paragraph that
    // jumps to itself does run, and so does one that a trap came after.
    if (!(trapped ? Trapped.load() : Progress() != before)) r = false;
    if (r && following) follow();
  }
  // After a stop the target is halted (the model at the end of its
  // paragraph): the report waits (bounded) for that. The halt can move the
  // program (through the adapter, out of the trap routine it was paused
  // in, into its trap): the report reads where it stands then.
  if (StopAsked() && !Trapped) {
    HaltForStop();
    current = GetCurrentProcessorState(&next);
  }
  DropKeptPatches();
  if (runFree) {
    Model->RunLimit = TParrentModel::NoRunLimit;
    // A halt on the way out leaves the model halted, as a step would.
    if (!Halted()) HaltRunningTarget();
  }
  // A second-generation program ends in its end routine, which lies past
  // any limit in the program: one that has stopped just before it has run
  // its last paragraph. It runs into the routine's trap, so that it ends
  // there as after a run to the end (no next paragraph, the end check done)
  // and is reported at the paragraph that ran last.
  if (!StopAsked() && RunsIntoEnd(next)) {
    SilentStep();
    current = GetCurrentProcessorState(&next);
  }
  // The steps and runs on the way marked the target busy: it has stopped,
  // as after any other run control, so the console takes lines again.
  Busy = false;
  WakeWaits();
  FileLevelLineFeed();
  std::string line = "Stopped at " + ParagraphText(current);
  if (Model->NextPosValidance(false)) line += " before " + ParagraphText(next);
  std::cout << line + "\n";
  Model->gdbReturnOutput(trace);
}

bool TBridge::LeaveTrapRoutine() {
  if (Trapped && Generation == 2 && Adapter == nullptr && Model != nullptr && TargetCanRun())
    return LeaveTrap();
  MoveFromSoftwareBreakpoint();
  return false;
}

bool TBridge::LeaveTrap() {
  SetLeftTrap({});
  uint64_t exit = 0;
  const uint64_t from = GetCurrentProcessorState(&exit);
  MoveFromSoftwareBreakpoint();
  // The handler takes a few passes to see the trap word cleared and jump to
  // its exit address; one that takes more is left to the steps. The passes
  // are run whatever stop is asked meanwhile: the routine is the debugger's
  // own, and a stop never finds the program let go inside it, but where it
  // goes on.
  constexpr int MaxPasses = 64;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StopDeadlineMs);
  for (int pass = 0; pass < MaxPasses; ++pass) {
    if (!TargetCanRun()) return false;
    int32_t next = 0;
    Model->SelectedCell = Interpreter != nullptr ? Interpreter->SelectedCell() : 0;
    const int32_t ran = Model->GetCurrentProcessorState(&next);
    const uint64_t goesOn = static_cast<uint64_t>(static_cast<int64_t>(next));
    if (goesOn == exit) {
      SetLeftTrap({true, static_cast<uint32_t>(ran), goesOn, from});
      return true;
    }
    // Busy before the target runs, as on every path that sets it going:
    // the callers may come here with the bridge reading idle.
    Busy = true;
    SetCMDReg(1, 1, 1);
    if (!WaitUntil([&] { return !TargetCanRun() || Halted(); }, ModelWaitPeriod, deadline)) return false;
  }
  return false;
}

void TBridge::Where(uint32_t target) {
  RunControlScope runControl;
  // The paragraph that where runs first is not listed.
  bool trace = false;
  if (!BeginPassRun(&trace)) return;
  int column = 0;
  size_t width = 3;
  uint64_t current = 0;
  uint64_t next = 0;
  for (;;) {
    const TProgress before = Progress();
    SilentStep();
    // A step through the adapter that ran nothing (no breakpoint could be
    // placed, or the program has ended) left the target standing where it
    // was: there is no stop to wait for, and the wait would set the target
    // going without a trap. The console takes lines again.
    bool ok = false;
    if (Adapter == nullptr || Progress() != before) {
      ok = WaitForModelToStop();
    } else {
      Busy = false;
      WakeWaits();
    }
    current = GetCurrentProcessorState(&next);
    // A second-generation program that stopped just before its end routine
    // has run its last paragraph: it runs into the routine's trap at once,
    // so that the entry is that paragraph, and the program has ended there.
    if (ok && !StopAsked() && RunsIntoEnd(next)) {
      SilentStep();
      ok = WaitForModelToStop();
      current = GetCurrentProcessorState(&next);
    }
    const bool moved = Progress() != before;
    const std::string text = ParagraphText(current);
    std::string entry = "->";
    if (text.size() < width) entry.append(width - text.size(), ' ');
    entry += text;
    if (text.size() > width) width = text.size();
    ++column;
    if (column > 4 - static_cast<int>(width / 10)) {
      entry += "\n";
      column = 0;
    }
    std::cout << entry;
    if (!(current != target && Model->NextPosValidance(false) && ok && !StopAsked() && moved)) break;
  }
  if (current != target) std::cout << std::string("\nEnd");
  std::cout.flush();
  FileLevelLineFeed();
  Model->gdbReturnOutput(trace);
}

// Step over and step out follow invocations, not address ranges: this
// processor has no call instruction and no stack register, so a call is a
// transfer to a routine's first paragraph and a return is the run of the
// routine's last paragraph (the row the debugging information marks as its
// epilogue). Following those as the program runs, as a stack of open
// invocations, tells the invocation a step began in from the routine's other
// invocations (recursive calls, mutual recursion, later calls of the same
// routine), from code of the caller that a routine calls back, and from a
// routine that leaves by a jump to another routine's first paragraph (a tail
// jump), whose return then lands in the caller.

bool TBridge::RoutineAt(uint64_t address, TFollowedRoutine* routine) {
  uint64_t low = 0;
  uint64_t high = 0;
  if (!Interpreter->DefineLexicalBlockByAddress(&low, &high, static_cast<uint32_t>(address))) return false;
  *routine = TFollowedRoutine();
  routine->range = {low, high};
  std::string file;
  uint64_t line = 0;
  bool epilogue = false;
  uint64_t end = 0;
  // The routine's epilogue is the first one at or after its first line.
  if (Interpreter->DefinePositionInFileByAddress(&file, &line, low, &epilogue) &&
      Interpreter->DefineEpilogePositionInFileByPosInFile(file, line, &end) && routine->range.Holds(end)) {
    routine->epilogue = end;
    routine->returns = true;
  }
  return true;
}

void TBridge::ReadRoutines() {
  if (RoutinesRead) return;
  RoutinesRead = true;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  if (!Interpreter->ListSubprograms(&ranges)) return;
  for (const auto& range : ranges) {
    TFollowedRoutine r;
    if (RoutineAt(range.first, &r) && r.range.low == range.first && r.range.high == range.second)
      Routines.push_back(r);
  }
  std::stable_sort(
      Routines.begin(), Routines.end(),
      [](const TFollowedRoutine& a, const TFollowedRoutine& b) { return a.range.high < b.range.high; });
}

void TBridge::ForgetCode() {
  Routines.clear();
  RoutinesRead = false;
  ParagraphsAfter.clear();
  NamedTargets.clear();
  Code.clear();
  CodeRead = false;
  Learned.clear();
  WatchedCalls.clear();
  OnlyReturns.clear();
}

bool TBridge::ParagraphAfter(uint64_t address, uint64_t* after) {
  // Asked at every call a step follows: the answers are kept for the step.
  auto known = ParagraphsAfter.find(address);
  if (known == ParagraphsAfter.end()) {
    // The interpreter is the worker's: the run thread leaves the call to it.
    if (OnRunThread) {
      LookUpMissed = true;
      *after = ~uint64_t(0);
      return false;
    }
    uint64_t found = ~uint64_t(0);
    if (!Interpreter->ParagraphAfter(address, &found)) found = ~uint64_t(0);
    known = ParagraphsAfter.emplace(address, found).first;
  }
  *after = known->second;
  return known->second != ~uint64_t(0);
}

bool TBridge::RoutineHolding(uint64_t address, TFollowedRoutine* routine) {
  if (OnRunThread && (!RoutinesRead || Routines.empty())) {
    LookUpMissed = true;
    return false;
  }
  ReadRoutines();
  if (Routines.empty()) return RoutineAt(address, routine);
  // The same choice as the interpreter's: the first range, in the order of
  // their last address, that holds the address.
  auto it = std::lower_bound(Routines.begin(), Routines.end(), address,
                             [](const TFollowedRoutine& r, uint64_t a) { return r.range.high < a; });
  for (; it != Routines.end(); ++it)
    if (it->range.Holds(address)) {
      *routine = *it;
      return true;
    }
  return false;
}

bool TBridge::NamesJumpTo(uint64_t from, uint64_t to) {
  auto known = NamedTargets.find(from);
  if (known == NamedTargets.end()) {
    // The model's code is read while the model stands still, by the worker.
    if (OnRunThread) {
      LookUpMissed = true;
      return false;
    }
    std::vector<uint64_t> named;
    bool computed = false;
    if (Model == nullptr || !Model->ParagraphJumps(from, &named, &computed)) named.clear();
    known = NamedTargets.emplace(from, std::move(named)).first;
  }
  return std::find(known->second.begin(), known->second.end(), to) != known->second.end();
}

uint64_t TBridge::FollowedRegister(uint32_t number) {
  if (!OnRunThread) return PrintReg(number);
  uint64_t value = 0;
  if (Model == nullptr || !Model->RunThreadRegister(number, &value)) LookUpMissed = true;
  return value;
}

void TBridge::EndInvocation(TStepPlan* plan, size_t index) {
  std::vector<TInvocation>& open = plan->open;
  // One invocation of the entry returns; those above it are gone with it.
  if (open[index].count > 1) {
    --open[index].count;
    open.resize(index + 1);
  } else {
    open.resize(index);
    if (index == 0) plan->returned = true;
  }
}

void TBridge::FollowInvocations(TStepPlan* plan, uint64_t ran, uint64_t next) {
  std::vector<TInvocation>& open = plan->open;
  // A transfer to a routine's first paragraph opens an invocation of it.
  TFollowedRoutine called;
  const bool calls = RoutineHolding(next, &called) && next == called.range.low;
  // The first generation's interrupt handler, entered as the processor
  // takes a request, returns to the paragraph that the program was to run
  // next: the program goes on there as far as the invocations are
  // concerned (a return that the handler follows lands there).
  const bool firstGeneration = Generation == 1 && Model != nullptr && Adapter == nullptr;
  const bool interrupt = calls && firstGeneration && next == FollowedRegister(InterruptHandlerRegister);
  const uint64_t resumes = interrupt ? FollowedRegister(InterruptReturnRegister) : next;
  // Where the program goes on is a routine's first paragraph.
  TFollowedRoutine into = called;
  const bool intoFirst = interrupt ? RoutineHolding(resumes, &into) && resumes == into.range.low : calls;
  TFollowedRoutine at;
  bool returned = false;
  TInvocation ended;  // the invocation that returned
  // The handler's last paragraph ran in no invocation the step follows:
  // the handler of an interrupt taken at the end of a jump (below).
  bool unfollowedHandler = false;
  bool returns = RoutineHolding(ran, &at) && at.returns && ran == at.epilogue;
  // A routine known only by its return (no range): its invocation's own.
  for (size_t k = open.size(); k > 0 && !returns; --k)
    if (open[k - 1].routine.returns && ran == open[k - 1].routine.epilogue) {
      at = open[k - 1].routine;
      returns = true;
    }
  if (returns) {
    // The innermost open invocation of the routine returns.
    size_t i = open.size();
    while (i > 0 && open[i - 1].routine.range.low != at.range.low) --i;
    // Code of a routine that lies in another's range and returns through
    // that one's last paragraph, back into the innermost invocation (a
    // helper in the caller's code that a routine calls back), ends no
    // invocation.
    const bool callBack = i > 0 && i < open.size() && open.back().routine.range.Holds(resumes);
    unfollowedHandler =
        i == 0 && firstGeneration && at.range.low == FollowedRegister(InterruptHandlerRegister);
    // A last paragraph that goes on at a routine's first paragraph makes a
    // tail jump, as compiled code makes its last call, and no return: a
    // return lands after the paragraph that made the call, a routine's first
    // paragraph only where the invocation was expected to return there, or
    // where the first generation's handler returns to a call that the
    // interrupt held up; the handler may return so from a routine it has
    // gone on in by a tail jump too. The interrupt return register tells
    // that place until an interrupt taken in the handler's own code (a
    // nested one) overwrites it with a paragraph of the handler, or with the
    // first paragraph of a routine the handler jumped to, as one is taken
    // at the end of the jump (nestedReturn): the invocation the step began
    // in, whose entry the step has not seen, then returns wherever its last
    // paragraph goes by a jump whose target the program computes (one
    // entered during the step is expected where it was entered for, its
    // returnsTo). The handler's return computes its target: a jump of the
    // handler's that names its target in the code is a tail jump wherever
    // it goes, where an interrupt was taken (the nested handler's jump to
    // the routine at whose first paragraph its interrupt was taken; with
    // one taken at the end of this jump, the register names the target)
    // and where the invocation was expected to return (the handler of an
    // interrupt taken at the end of another one's jump) alike.
    bool handlerReturns = false;
    bool handlerJumps = false;
    TFollowedRoutine handler;
    if (firstGeneration && i > 0 && intoFirst &&
        (open[i - 1].handler || at.range.low == FollowedRegister(InterruptHandlerRegister))) {
      const uint64_t taken = FollowedRegister(InterruptReturnRegister);
      const bool inHandler = at.range.Holds(taken) || taken == open[i - 1].nestedReturn ||
                             (RoutineHolding(FollowedRegister(InterruptHandlerRegister), &handler) &&
                              handler.range.Holds(taken));
      const bool mayReturn = resumes == taken || (open[i - 1].returnsTo == ~uint64_t(0) && inHandler);
      handlerJumps = (mayReturn || resumes == open[i - 1].returnsTo) && NamesJumpTo(ran, resumes);
      handlerReturns = mayReturn && !handlerJumps;
    }
    // A step that began in code the handler went on in by a tail jump (hep,
    // say) has not seen the handler enter it: a computed jump from its last
    // paragraph to exactly where the interrupt was taken, a routine's first
    // paragraph (a call the interrupt held up), is the handler's return, as
    // it is for a step that saw the handler's tail jump.
    if (firstGeneration && i > 0 && intoFirst && !handlerReturns && !handlerJumps &&
        open[i - 1].returnsTo == ~uint64_t(0) && resumes == FollowedRegister(InterruptReturnRegister) &&
        !NamesJumpTo(ran, resumes))
      handlerReturns = true;
    const bool tailJump = i > 0 && !callBack && intoFirst &&
                          (resumes != open[i - 1].returnsTo || handlerJumps) && !handlerReturns;
    if (tailJump) {
      // The invocation goes on in the routine jumped to and returns where
      // that one returns; those above it were left. A jump to the routine's
      // own first paragraph (tail recursion) goes on in the same invocation.
      // (The handler of an interrupt taken at the end of the jump is not
      // followed: its return into the routine jumped to looks like a call of
      // that routine, whose return lands where the invocation returns to and
      // ends the invocation with it. The handler's own invocation notes
      // where that handler returns to, which the interrupt return register
      // names from then on.)
      open.resize(i);
      TInvocation goesOn = open[i - 1];
      goesOn.routine = into;
      goesOn.count = 1;
      goesOn.jumped = true;
      goesOn.handler = open[i - 1].handler ||
                       (firstGeneration && at.range.low == FollowedRegister(InterruptHandlerRegister));
      if (interrupt) goesOn.nestedReturn = resumes;
      if (open[i - 1].count > 1) {
        --open[i - 1].count;
        open.push_back(goesOn);
        plan->deepest = std::max(plan->deepest, open.size());
      } else {
        open[i - 1] = goesOn;
      }
      return;
    }
    if (i > 0 && !callBack) {
      ended = open[i - 1];
      const TAddressRange site = ended.site;
      const uint64_t expected = ended.returnsTo;
      EndInvocation(plan, i - 1);
      returned = true;
      if (resumes != expected) {
        // The return lands elsewhere than after the paragraph that entered
        // the invocation: where it lands after the paragraph that entered
        // an invocation further down, that one has returned with it, and so
        // have those above it, which were left by jumps to another
        // routine's first paragraph (tail jumps).
        size_t j = open.size();
        while (j > 0 && open[j - 1].returnsTo != resumes) --j;
        if (j > 0) {
          EndInvocation(plan, j - 1);
        } else {
          // Otherwise by the routine it lands in: the invocations above the
          // innermost one of that routine were left by jumps. A return into
          // a routine that no open invocation belongs to leaves them all,
          // the one the step began in too.
          TFollowedRoutine landed;
          if (!site.Holds(resumes) && RoutineHolding(resumes, &landed)) {
            size_t k = open.size();
            while (k > 0 && open[k - 1].routine.range.low != landed.range.low) --k;
            open.resize(k);
            if (k == 0) plan->returned = true;
          }
        }
      }
    }
  }
  if (!calls) return;
  if (returned && !interrupt) {
    // A return to a routine's first paragraph, where the invocation was
    // expected to return. An interrupt's handler that returns so lets the
    // call that the interrupt held up go on, as made by the paragraph it
    // was taken after.
    if (ended.interrupt) FollowInvocations(plan, ended.enteredAfter, resumes);
    return;
  }
  TInvocation invocation;
  invocation.routine = called;
  invocation.enteredAfter = ran;
  invocation.interrupt = interrupt;
  TFollowedRoutine from;
  if (interrupt) {
    // It returns where the program was to go on.
    invocation.returnsTo = resumes;
    if (RoutineHolding(resumes, &from)) invocation.site = from.range;
  } else {
    // It returns where the code that entered it goes on. From the last
    // paragraph of a handler that the step does not follow, it is the
    // handler's tail jump: its return is the handler's.
    invocation.handler = unfollowedHandler;
    if (RoutineHolding(ran, &from)) invocation.site = from.range;
    uint64_t after = 0;
    if (ParagraphAfter(ran, &after)) invocation.returnsTo = after;
  }
  // Invocations of one routine entered from the same place in a row
  // (recursion, a loop back to the routine's first paragraph) are
  // counted in one entry, so that a long loop takes no memory per pass.
  const TInvocation* top = open.empty() ? nullptr : &open.back();
  if (top != nullptr && top->routine.range.low == called.range.low && top->site.low == invocation.site.low &&
      top->site.high == invocation.site.high && top->returnsTo == invocation.returnsTo)
    ++open.back().count;
  else
    open.push_back(invocation);
  plan->deepest = std::max(plan->deepest, open.size());
}

bool TBridge::StepEnded(const TStepPlan& plan, uint64_t next) const {
  // The invocation the step began in has returned, and whatever was entered
  // on the way out (an interrupt's handler) has returned too.
  if (plan.returned) return plan.open.empty();
  if (plan.open.size() != 1 || plan.open.front().count != 1) return false;
  const TInvocation& begun = plan.open.front();
  const TFollowedRoutine& caller = begun.routine;
  // A step out of the first generation stops before the last paragraph of
  // the routine it began in, in the invocation it began in; of the second,
  // after it (the return above). An invocation that has gone on in another
  // routine by a tail jump is left where it returns, in both: the return is
  // then the last paragraph of a routine the step did not begin in, which
  // may itself make a further tail jump.
  if (plan.out) return Generation == 1 && !begun.jumped && caller.returns && next == caller.epilogue;
  // A step over ends as the program goes on in the invocation it began in.
  return caller.range.Holds(next);
}

bool TBridge::TStepJudge::Halts(int32_t ran, int32_t next) noexcept {
  // The positions as the worker reads them (GetCurrentProcessorState).
  const uint64_t current = static_cast<uint32_t>(ran);
  const uint64_t following = static_cast<uint64_t>(static_cast<int64_t>(next));
  // The invocations are followed on a copy, which replaces the plan only
  // where the run goes on: where the step ends, where a look-up cannot be
  // answered here, and where memory ran out, the model halts and the worker
  // follows this paragraph itself, from the plan as it was.
  bool answered = false;
  try {
    Scratch = *Plan;
    Bridge.OnRunThread = true;
    Bridge.LookUpMissed = false;
    Bridge.FollowInvocations(&Scratch, current, following);
    answered = !Bridge.LookUpMissed;
  } catch (...) {
  }
  Bridge.OnRunThread = false;
  if (!answered || Bridge.StepEnded(Scratch, following)) return true;
  std::swap(*Plan, Scratch);
  return false;
}

void TBridge::StepPastStartBreakpoint() {
  if (Generation != 1 || !StartUntested || Model == nullptr || Adapter != nullptr) return;
  uint64_t next = 0;
  GetCurrentProcessorState(&next);
  // Set there again, the model goes on from the paragraph without testing
  // its breakpoint.
  if (ModelBreakpointAt(static_cast<uint32_t>(next * 8))) SetExecuteAdress(static_cast<uint32_t>(next * 8));
}

void TBridge::RunUntilStepEnds(TStepPlan* plan) {
  RunControlScope runControl;
  if (Model == nullptr || plan->open.empty()) return;
  StepPastStartBreakpoint();
  // The model stops at the paragraphs that matter: every routine's first
  // and last paragraph, where invocations open and return, and, for a step
  // over, the code of the routine the step began in, where it ends. There
  // its run thread follows the invocations (StepJudge) and halts only where
  // the step ends; without the judge it halts at each of them.
  std::vector<TParrentModel::THaltRange> halts;
  ReadRoutines();
  for (const TFollowedRoutine& r : Routines) {
    halts.push_back({r.range.low, r.range.low});
    if (r.returns) halts.push_back({r.epilogue, r.epilogue});
  }
  for (const TInvocation& invocation : plan->open) {
    const TFollowedRoutine& r = invocation.routine;
    halts.push_back({r.range.low, r.range.low});
    if (r.returns) halts.push_back({r.epilogue, r.epilogue});
  }
  if (!plan->out)
    halts.push_back({plan->open.front().routine.range.low, plan->open.front().routine.range.high});
  // The trap that ended the step's first paragraph, or the start trap, took
  // the user's breakpoints out with the step's own: they stop the step on
  // its way. The first trap of a silent step takes them out again, so the
  // steps tell them by their paragraphs.
  std::vector<uint32_t> usersSites = ReloadUserBreakpoints();
  uint64_t next = 0;
  uint64_t ran = GetCurrentProcessorState(&next);
  const uint64_t trapWord = TrapWordAddress();
  // Without the list of routines the model cannot be told where they begin
  // and end: the program goes one silent step at a time.
  const bool runFree =
      Adapter == nullptr && !Routines.empty() && (trapWord == 0xFFFFFFFFu || WatchTrapWord(trapWord));
  const bool judged = runFree && FollowOnRunThread.load();
  bool endedThere = false;  // the step has ended where it was to end
  if (runFree) Model->SetReturnRanges(halts);
  // Through the adapter the program runs free between the traps of the
  // plan's places (StepTrapPlaces) while it goes on in the routine of the
  // innermost open invocation; elsewhere (code that the step's invocations
  // reach by a jump into another routine's paragraphs), and where a place
  // cannot take a trap, it goes one silent step at a time.
  const bool trapRun = Adapter != nullptr && Generation == 2 && Model != nullptr && !Routines.empty() &&
                       trapWord != 0xFFFFFFFFu;
  while (!StopAsked() && !EndedInTrap(next)) {
    const bool byTrap = trapRun && !plan->open.empty() && plan->open.back().routine.range.Holds(next);
    TProgress before;
    if (!byTrap) before = Progress();
    bool usersStop = false;
    // The program ran to a trap of the step's places.
    bool trapped = false;
    if (byTrap && RunToTrap(StepTrapPlaces(*plan), &usersSites)) {
      trapped = true;
    } else if (byTrap) {
      before = Progress();
      usersStop = SilentStep(&usersSites);
    } else if (runFree && (!Trapped || LeaveTrap())) {
      // The plan is the run thread's while the model runs.
      StepJudge.Plan = plan;
      Model->SetHaltJudge(judged ? &StepJudge : nullptr);
      Model->ReturnRangesSet = true;
      {
        // However the free run ends (a run thread that cannot be started
        // included), the ranges are taken down and, once an answer in
        // progress has been waited for, the judge taken back: the run
        // thread no longer asks it, and the plan is the worker's again.
        struct TTakeBack {
          TParrentModel* model;
          ~TTakeBack() {
            model->ReturnRangesSet = false;
            model->SetHaltJudge(nullptr);
          }
        } takeBack{Model};
        Busy = true;
        SetCMDReg(1, 0, 1);
        StartModelThread();
        WaitUntil([&] { return !Busy || StopAsked() || !TargetCanRun() || Halted(); }, ModelWaitPeriod);
      }
      CheckSoftwareBreakpoints(trapWord);
      RunIntoTrapAfterWatchPoint(trapWord);
      // No breakpoint of the step's own is placed on the free run: a trap
      // there is a breakpoint of the user's (or the program's end).
      usersStop = Trapped || !Halted();
    } else {
      usersStop = SilentStep(&usersSites);
    }
    // A breakpoint or watch point of the user's ends the step where it
    // stopped the target, as it ends a continue. (A trap tells its own: the
    // adapter's target halts at no breakpoint of its own.)
    if (!trapped && (GetStatReg() & kStatusBreakCause) != 0) usersStop = true;
    ran = GetCurrentProcessorState(&next);
    // A trap is a paragraph run; the paragraph run is the one the trap came
    // after: a breakpoint of the user's there stops the program as a
    // continue would.
    if (trapped)
      usersStop = usersStop || (Trapped && std::find(usersSites.begin(), usersSites.end(),
                                                     static_cast<uint32_t>(ran)) != usersSites.end());
    if (usersStop || !(trapped ? Trapped.load() : Progress() != before)) break;
    if (trapRun)
      FollowTrap(plan, ran, next);
    else
      FollowInvocations(plan, ran, next);
    if (StepEnded(*plan, next)) {
      endedThere = true;
      break;
    }
  }
  // After a stop the target is halted (the model at the end of its
  // paragraph): the report waits (bounded) for that.
  if (StopAsked() && !Trapped) HaltForStop();
  DropKeptPatches();
  // A halt on the way out leaves the model halted, as a step would.
  if (runFree && TargetCanRun() && !Halted()) HaltRunningTarget();
  // The paragraph that ended the step has a breakpoint of the user's: its
  // patched jump has sent the program into the trap handler. The program
  // runs on into the trap, so that it stops at the breakpoint as a continue
  // would, instead of inside the handler.
  if (!StopAsked() && !Trapped && Generation == 2 && SoftwareBreakpointAt(ran)) RunUntilStopped();
  // A second-generation program that has returned into its end routine
  // runs into the routine's trap, so that it ends there as after a run to
  // the end.
  if (!StopAsked() && RunsIntoEnd(next)) SilentStep();
  // Where the model runs free (it knows the routines), the step ends with
  // its halt there. Through the adapter a trap ends it instead, that of a
  // one-shot breakpoint of the step's own (one of the user's ends it
  // before): it stops as the model's halt does.
  StepStopInTrap = Adapter != nullptr && endedThere && Trapped && !Routines.empty() && !EndedInTrap(next);
  // The steps on the way marked the target busy: it has stopped.
  Busy = false;
  WakeWaits();
}

void TBridge::OneStep(bool began) {
  // The run that begins debugging has run one paragraph already: it is the
  // step, and only its report is left.
  if (began)
    PrintStandardMesageModelStoped();
  else
    Step();
}

// The opening of a step over or a step out. The run that begins debugging
// has run the program's first paragraph: the step goes on from there as from
// any step of it. Reads where the program stands; from is the paragraph the
// step starts at. False when there are no symbols to follow routines by:
// the step was then one step.
bool TBridge::OpenStep(bool* began, uint64_t* current, uint64_t* next, uint64_t* from) {
  // The routines are read afresh for each step: the symbols may have been
  // loaded anew since the last one.
  ForgetCode();
  *began = BeginDebuggingNow();
  if (Interpreter == nullptr) {
    OneStep(*began);
    return false;
  }
  *current = GetCurrentProcessorState(next);
  *from = *began ? *current : *next;
  return true;
}

void TBridge::tStepOver() {
  RunControlScope runControl;
  bool began = false;
  uint64_t current = 0, next = 0, from = 0;
  if (!OpenStep(&began, &current, &next, &from)) return;
  TStepPlan plan;
  // Outside any routine, and from a routine's last paragraph (its return),
  // a step over is one step.
  std::string file;
  uint64_t line = 0;
  bool epilogue = false;
  const bool returns = Interpreter->DefinePositionInFileByAddress(&file, &line, from, &epilogue) && epilogue;
  TInvocation begun;
  if (returns || !RoutineHolding(from, &begun.routine) ||
      (begun.routine.returns && from == begun.routine.epilogue)) {
    OneStep(began);
    return;
  }
  plan.open.push_back(begun);
  // The step is reported only where the step over ends. Through the
  // adapter the trap of its first paragraph leaves the user's breakpoints
  // patched in for the run after it: each patch made again would be round
  // trips to the adapter.
  KeepPatches = PatchesKept = Adapter != nullptr && !began;
  const bool stepped = began || StepUntilStopped();
  KeepPatches = false;
  if (!stepped) {
    DropKeptPatches();
    return;
  }
  const uint64_t ran = GetCurrentProcessorState(&next);
  FollowInvocations(&plan, ran, next);
  // A breakpoint or watch point of the user's that the step met ends it.
  const bool usersStop = (GetStatReg() & kStatusBreakCause) != 0 || WatchStopInTrap;
  if (!StepEnded(plan, next) && !StopAsked() && !usersStop) RunUntilStepEnds(&plan);
  DropKeptPatches();
  LastStepDepth = std::max(plan.deepest, plan.open.size());
  PrintStandardMesageModelStoped();
}

void TBridge::tStepOut() {
  RunControlScope runControl;
  // A step out that begins debugging leaves the routine the first
  // paragraph belongs to (which may have called another).
  bool began = false;
  uint64_t current = 0, next = 0, from = 0;
  if (!OpenStep(&began, &current, &next, &from)) return;
  TStepPlan plan;
  plan.out = true;
  // Where no return is known a step out is one step.
  std::string file;
  uint64_t line = 0;
  bool epilogue = false;
  if (!Interpreter->DefinePositionInFileByAddress(&file, &line, from, &epilogue)) {
    OneStep(began);
    return;
  }
  TInvocation begun;
  const bool ranged = RoutineHolding(from, &begun.routine);
  if (epilogue || (ranged && begun.routine.returns && from == begun.routine.epilogue)) {
    // From the routine's last paragraph it is one step, the return; where
    // that paragraph goes on at a routine's first paragraph (a tail jump),
    // the invocation goes on in that routine, and the step out ends where
    // it returns (after the handler of an interrupt taken on the way).
    plan.open.push_back(begun);
    if (!began && !StepUntilStopped()) return;
    const uint64_t ran = GetCurrentProcessorState(&next);
    const bool usersStop = (GetStatReg() & kStatusBreakCause) != 0 || WatchStopInTrap;
    if (ranged && from == begun.routine.epilogue) {
      FollowInvocations(&plan, ran, next);
      if (!StepEnded(plan, next) && !StopAsked() && !usersStop) RunUntilStepEnds(&plan);
    }
    LastStepDepth = std::max(plan.deepest, plan.open.size());
    PrintStandardMesageModelStoped();
    return;
  }
  if (!ranged) {
    // Without the routine's range only its return is known: the step out
    // ends at the first run of it.
    uint64_t end = 0;
    if (!Interpreter->DefineEpilogePositionInFileByPosInFile(file, line, &end)) {
      OneStep(began);
      return;
    }
    begun.routine.range = {end, end};
    begun.routine.epilogue = end;
    begun.routine.returns = true;
  }
  if (!begun.routine.returns) {
    OneStep(began);
    return;
  }
  plan.open.push_back(begun);
  if (began) FollowInvocations(&plan, current, next);
  // The user's breakpoints and watch points stop the step out on the way,
  // a watch point that the first paragraph met included.
  if (!began || (!StepEnded(plan, next) && !WatchStopInTrap)) RunUntilStepEnds(&plan);
  LastStepDepth = std::max(plan.deepest, plan.open.size());
  PrintStandardMesageModelStoped();
}
