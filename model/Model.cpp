#include "model/Model.h"

#include <gelf.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <exception>
#include <iostream>
#include <type_traits>

#include "model/CmdFetch.h"
#include "model/Periphery.h"
#include "model/Stat.h"

using namespace q1;

// TModel::Quiet reads the four error notes as one word.
static_assert(std::is_standard_layout<sAllData>::value, "sAllData keeps a plain layout");
static_assert(offsetof(sAllData, InvalidCommand) == offsetof(sAllData, DivisionByZero) + 1 &&
                  offsetof(sAllData, JumpOutOfMemory) == offsetof(sAllData, DivisionByZero) + 2 &&
                  offsetof(sAllData, NextSetTwice) == offsetof(sAllData, DivisionByZero) + 3,
              "the four error notes lie next to each other");

namespace {

char* NewBuffer(int size, const char* text) {
  char* b = new char[static_cast<size_t>(size)];
  std::memset(b, 0, static_cast<size_t>(size));
  std::strncpy(b, text, static_cast<size_t>(size) - 1);
  return b;
}

}  // namespace

TModel::TModel() : TModelBase(1) {
  ElfPath = NewBuffer(ElfPathSize, "\n");
  // Wire the parts together so that nothing dangles before the first
  // initialisation.
  AllData.Registers.DataMemory = &AllData.DataMemory;
  Decoder.fInicialize(&AllData, &Memory.NextAddress, &Memory.RunFlag);
  for (TCell& cell : Cells) cell.fInicialize(&Decoder);
  // A store a plan issues moves its cell's issue slot.
  for (int c = 0; c < TMemory::Cells; ++c) Cells[c].PlanIssueSlot = &IssueSlots[c];
  Tag.AllData = &AllData;
  Tag.StatusRegPtr = &StatusReg;
  Tag.CmdRegPtr = &CmdReg;
  Tag.RunSignalPtr = &RunSignal;
}

TModel::~TModel() {
  StopRunThread();
  ReleaseAll();
}

void TModel::ReleaseAll() {
  if (Periphery != nullptr) {
    Periphery->KillThread();
    delete Periphery;
    Periphery = nullptr;
  }
  AllData.DataMemory.Periphery = nullptr;
  Memory.DeInicialize();
  AllData.DataMemory.DataBuffer = nullptr;
  AllData.DataMemory.DataBreakpoints = nullptr;
  delete[] ElfPath;
  ElfPath = nullptr;
  ReleaseDumpNames();
}

// ---------------------------------------------------------------- run thread

bool TModel::fStartThread() {
  if (ThreadStarted) {
    if (ThreadRunning) return false;
    // The run thread has ended by itself: join it and start a new one.
    if (RunThread.joinable()) RunThread.join();
    ThreadStarted = false;
    // Nobody pauses any more; keep only the breakpoint bits.
    StatusReg &= static_cast<uint8_t>(StatusDataBreakpoint | StatusProgramBreakpoint);
  }
  if (RunThread.joinable()) RunThread.join();
  ThreadRunning = true;
  try {
    RunThread = std::thread([this] {
      try {
        RunLoop();
      } catch (...) {
        // Nothing may escape the thread; the run simply ends.
      }
      StatusReg |= StatusStopped;
      ThreadRunning = false;
      RunSignal.Stopped();
    });
  } catch (...) {
    ThreadRunning = false;
    return false;
  }
  ThreadStarted = true;
  return true;
}

void TModel::fKillThreadTCP() {
  fKillThread();
  ReleaseAll();
}

uint16_t TModel::UartPort(std::chrono::milliseconds wait) {
  return Periphery != nullptr ? Periphery->WaitForPort(wait) : 0;
}

void TModel::Pause() {
  if (KillRequest) return;
  if (DebuggerMode) fDumpMemoryToConsole();
  // The debugger reads and writes the memory while the run waits here.
  TRunAccessLock& runLock = AllData.DataMemory.RunLock;
  runLock.Release();
  StatusReg |= StatusStopped;
  RunSignal.Stopped();
  // The debug port's command write and the kill request notify the signal.
  RunSignal.WaitWhile([this] { return (StatusReg & StatusPaused) && !KillRequest && (CmdReg & CmdEnable); });
  runLock.Hold();
  // Program memory, the image and the fetch positions may have been changed
  // meanwhile.
  ++RunEpoch;
}

void TModel::RunLoop() {
  // The program's paragraphs run with the data memory's run lock held: a
  // debugger access waits for the end of a paragraph (as on the second
  // generation). Pause gives it up while it waits.
  struct THold {
    TRunAccessLock& Lock;
    explicit THold(TRunAccessLock& lock) : Lock(lock) { Lock.Hold(); }
    ~THold() { Lock.Release(); }
  } hold(AllData.DataMemory.RunLock);
  ++RunEpoch;
  if (!DebuggerMode && DumpFile != nullptr) {
    const std::string name = std::string("in") + DumpFile;
    if (!WriteDumpFile(name.c_str())) {
      StatusReg = StatusPaused;
      KillRequest = true;
    }
  }
  for (;;) {
    while (ParagraphStep()) {
      AllData.DataMemory.RunLock.LetWaitingIn();
      AllData.DataMemory.PeripheryAccessed = false;
      AllData.DataMemory.AddressMasked = false;
      AllData.DataMemory.AddressMisaligned = false;
      AllData.StrangeFlags = 0;
      PauseCheck();
    }
    if ((CmdReg & CmdEnable) && !KillRequest) {
      CmdReg = CmdEnable | CmdHalt;
      PauseCheck();
      continue;
    }
    if (!DebuggerMode || KillRequest) break;
    // Debugger mode: show the stop and wait there; a resume goes on with the
    // run instead of leaving the debugger with no thread to answer it.
    CmdReg = CmdEnable | CmdHalt;
    PauseCheck();
    if (!(CmdReg & CmdEnable) || KillRequest) break;
  }
  if (!DebuggerMode && !KillRequest) {
    fDumpMemoryToConsole();
    if (DumpFile != nullptr && !WriteDumpFile(DumpFile)) {
      StatusReg = StatusPaused;
      KillRequest = true;
    }
  }
}

// Inlined into the paragraph end, its only caller; the interrupt entry,
// rarely reached, stays out of line (MaskableTake).
__attribute__((always_inline)) inline bool TModel::MaskableCheck() {
  TRegisters& regs = AllData.Registers;
  regs.ParkInterruptRequests(Periphery != nullptr ? Periphery->CheckItteruptions() : 0);
  if (!regs.PSVInterruptionsEnable() || !regs.INTRCheck()) return false;
  return MaskableTake();
}

// Inlined into the run loop, its only caller.
__attribute__((always_inline)) inline bool TModel::ParagraphStep() {
  if (KillRequest || !Memory.RunFlag || !Memory.Loaded) return false;
  StatusReg &= 7;
  Memory.RunFlag = false;
  Memory.DumpCurPos();
  ExecuteParagraph();

  // Most paragraphs leave no held write: one look at all cells' slot masks.
  const uint32_t occupied =
      Cells[0].OccupiedSlots | Cells[1].OccupiedSlots | Cells[2].OccupiedSlots | Cells[3].OccupiedSlots;
  const bool held = occupied != 0 && HeldWrites();
  // The held writes' code keeps the ring-full bit, whose report must not be lost.
  int code = ResultCode;
  if (held) code = CodeHeldWrites | (code & CodeRingFull);
  if (MaskableCheck()) code |= CodeMaskable;
  CommandOutput(code | CodeParagraphEnd);
  ResultCode = 0;

  for (int c = 0; c < TMemory::Cells; ++c) Memory.FetchPosition[c] = Memory.NextAddress;
  if (Memory.AnyProgramBreakpoint())
    for (int c = 0; c < TMemory::Cells; ++c)
      if (Memory.BreakpointAtFetch(c)) StatusReg |= StatusProgramBreakpoint;
  StartChecked = true;
  AllData.Registers.ITRUnsetNeMask();
  AllData.Registers.ReWriteReg();
  StatusWordCheck();
  // Only this thread counts: no read-modify-write needed.
  ParagraphsRun.store(ParagraphsRun.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  PublishPosition();
  const uint64_t limit = RunLimit.load(std::memory_order_relaxed);
  if (limit != NoRunLimit && Memory.RunFlag) {
    const int32_t next = static_cast<int32_t>(Memory.NextAddress / 8);
    if (static_cast<uint64_t>(static_cast<int64_t>(next)) > limit) CmdReg = CmdEnable | CmdHalt;
  }
  if (Memory.RunFlag && ReturnRangesSet.load(std::memory_order_relaxed) &&
      ReturnRangeHalt(static_cast<int32_t>(Memory.CurrentAddress / 8),
                      static_cast<int32_t>(Memory.NextAddress / 8)))
    CmdReg = CmdEnable | CmdHalt;
  StatusReg |= StatusParagraphDone;
  return Memory.RunFlag;
}

__attribute__((always_inline)) inline bool TModel::HeldWrites() {
  // The cells carry out their held writes in order, each only when it
  // holds one (DoAllCells). They write the decoder's record, but leave it
  // as the note of the records written says: a note is kept only by a lean
  // plan of this very paragraph (every other way forgets it), which started
  // on free slots, and only when no turn before the one it ended on is a
  // store, so that nothing is held but that turn's own store, whose record
  // is the one noted.
  return TCell::DoAllCells(Cells);
}

__attribute__((always_inline)) inline void TModel::PublishPosition() {
  // A loop publishes the same position again and again: then the word
  // already holds it.
  if (Memory.CurrentAddress == PublishedCurrent && Memory.NextAddress == PublishedNext) return;
  PublishedCurrent = Memory.CurrentAddress;
  PublishedNext = Memory.NextAddress;
  const uint32_t current = static_cast<uint32_t>(static_cast<int32_t>(Memory.CurrentAddress / 8));
  const uint32_t next = static_cast<uint32_t>(static_cast<int32_t>(Memory.NextAddress / 8));
  Position.store((static_cast<uint64_t>(next) << 32) | current, std::memory_order_release);
}

// The non-maskable interrupt check before the instruction is made by the
// caller: it is the same as the one after the previous instruction, so
// ExecuteParagraph makes it only at the paragraph's start.
template <int C>
__attribute__((always_inline)) inline bool TModel::CellStep(TParagraphRun& run) {
  if (run.Breakpoints && run.TestFetch && Memory.BreakpointAtFetch(C)) StatusReg |= StatusProgramBreakpoint;
  const TDecodedWords::TEntry& fetched = Decoded[C].Fetch(Memory.ProgramMemory[C], &Memory.FetchPosition[C]);
  run.Last = &fetched.Record;
  return AfterIssue<C>(run, Cells[C].Issue(fetched.Record, fetched.Run), fetched.Record);
}

template <int C>
__attribute__((always_inline)) inline bool TModel::AfterIssue(TParagraphRun& run, int code,
                                                              const TComandRecord& record) {
  TRegisters& regs = AllData.Registers;
  ResultCode = code;
  if (code == CodeRingFull) {
    Memory.RunFlag = false;
    return true;
  }
  // Only a paragraph's first execution records its commands: the mnemonic
  // is built only then.
  if (run.Record) RecordCommand();
  const bool quiet = Quiet(code);
  if (!quiet && ReportInstruction(code, C)) return true;
  AllData.Commutator.ComMovePos();
  if (regs.INTRCheckNeMask() && NonMaskableCheck()) {
    ResultCode = CodeNonMaskable;
    return true;
  }
  bool end = record.cmp == 1;
  if (!quiet && AllData.NextSetTwice) {
    end = true;
    Memory.RunFlag = false;
    AllData.NextSetTwice = 0;
  }
  return end;
}

bool TModel::AfterIssueOf(int cell, TParagraphRun& run, int code, const TComandRecord& record) {
  switch (cell) {
    case 0: return AfterIssue<0>(run, code, record);
    case 1: return AfterIssue<1>(run, code, record);
    case 2: return AfterIssue<2>(run, code, record);
    default: return AfterIssue<3>(run, code, record);
  }
}

void TModel::GeneralTurns(TParagraphRun& run, int first) {
  // Instructions issued here may move the cells' load positions, and write
  // the decoder's records.
  IssueSlotsKnown = false;
  DecoderRecordsOf = nullptr;
  // The rounds of turns, entered at the turn of cell first.
  switch (first) {
    case 0: goto cell0;
    case 1: goto cell1;
    case 2: goto cell2;
    case 3: goto cell3;
    default: goto round;
  }
  for (;;) {
  cell0:
    if (CellStep<0>(run)) return;
  cell1:
    if (CellStep<1>(run)) return;
  cell2:
    if (CellStep<2>(run)) return;
  cell3:
    if (CellStep<3>(run)) return;
  round:
    run.TestFetch = true;
    if (KillRequest) return;
  }
}

// ------------------------------------------------------------- plan runner

// The runner is a base of the model only.
inline TModel& TPlanRunner::Model() { return static_cast<TModel&>(*this); }

template <int C, bool Executors>
__attribute__((always_inline)) inline TPlanRunner::TTurnOutcome TPlanRunner::PlanTurn(const TPlanTurn& turn,
                                                                                      int* code) {
  TModel& m = Model();
  int issued;
  if constexpr (Executors) {
    // What TCell::Issue does for an instruction with an executor on a free
    // slot, but for the records the turn the plan stops on keeps (RunPlan).
    TCellSlot& slot = *IssueSlots[C];
    issued = turn.LeanRun(m.Decoder, turn.Record, &slot.Arg1, &slot.Arg2);
  } else {
    issued = m.Cells[C].Issue(turn.Record, turn.Run);
  }
  if (__builtin_expect(!m.QuietUntraced(issued), 0)) {
    *code = issued;
    return TurnReport;
  }
  m.ResultCode = issued;
  m.AllData.Commutator.ComMovePos();
  if (m.AllData.Registers.INTRCheckNeMask() && m.NonMaskableCheck()) {
    m.ResultCode = CodeNonMaskable;
    return TurnEnded;
  }
  return TurnGoesOn;
}

template <int K, int N, bool Executors>
__attribute__((always_inline)) inline TPlanRunner::TTurnOutcome TPlanRunner::PlanSequence(
    const TPlanTurn* turns, int* code, const TPlanTurn** at) {
  if constexpr (K < N) {
    const TTurnOutcome outcome = PlanTurn<K&(TMemory::Cells - 1), Executors>(turns[K], code);
    if (outcome != TurnGoesOn) {
      *at = turns + K;
      return outcome;
    }
    return PlanSequence<K + 1, N, Executors>(turns, code, at);
  }
  *at = turns + (N - 1);
  return TurnEnded;
}

template <bool Executors>
__attribute__((always_inline)) inline TPlanRunner::TTurnOutcome TPlanRunner::PlanTurns(
    const TParagraphPlan& plan, int* code, const TPlanTurn** at) {
  const TPlanTurn* turn = plan.Turns;
  // Short plans run as straight sequences of their length, with no test
  // for the last turn; longer ones in rounds of cells 0 to 3.
  switch (plan.Count) {
    case 1: return PlanSequence<0, 1, Executors>(turn, code, at);
    case 2: return PlanSequence<0, 2, Executors>(turn, code, at);
    case 3: return PlanSequence<0, 3, Executors>(turn, code, at);
    case 4: return PlanSequence<0, 4, Executors>(turn, code, at);
    case 5: return PlanSequence<0, 5, Executors>(turn, code, at);
    case 6: return PlanSequence<0, 6, Executors>(turn, code, at);
    case 7: return PlanSequence<0, 7, Executors>(turn, code, at);
    case 8: return PlanSequence<0, 8, Executors>(turn, code, at);
    default: break;
  }
  const TPlanTurn* const last = turn + plan.Count - 1;
  TTurnOutcome outcome;
  for (;;) {
    if ((outcome = PlanTurn<0, Executors>(*turn, code)) != TurnGoesOn || turn == last) break;
    ++turn;
    if ((outcome = PlanTurn<1, Executors>(*turn, code)) != TurnGoesOn || turn == last) break;
    ++turn;
    if ((outcome = PlanTurn<2, Executors>(*turn, code)) != TurnGoesOn || turn == last) break;
    ++turn;
    if ((outcome = PlanTurn<3, Executors>(*turn, code)) != TurnGoesOn || turn == last) break;
    ++turn;
  }
  *at = turn;
  return outcome == TurnGoesOn ? TurnEnded : outcome;
}

template <int C>
__attribute__((always_inline)) inline bool TPlanRunner::LeanTurn(const TPlanTurn* turn, TLeanStop* stop) {
  TModel& m = Model();
  TCellSlot& slot = *IssueSlots[C];
  const int issued = turn->LeanRun(m.Decoder, turn->Record, &slot.Arg1, &slot.Arg2);
  // QuietUntraced: a lean executor gives CodeExecuted, a held store
  // CodeGoesOn; any other code is reported. The code of the turn the plan
  // ends on is the paragraph's.
  stop->Code = issued;
  uint32_t notes;  // DivisionByZero, InvalidCommand, JumpOutOfMemory, NextSetTwice
  std::memcpy(&notes, &m.AllData.DivisionByZero, sizeof notes);
  if ((__builtin_expect(issued != CodeExecuted, 0) && issued != CodeGoesOn) ||
      __builtin_expect((notes | static_cast<uint32_t>(m.AllData.DataMemory.AddressMisaligned)) != 0, 0)) {
    stop->Turn = turn;
    stop->Outcome = TurnReport;
    return true;
  }
  m.AllData.Commutator.ComMovePos();
  return false;
}

template <int K, int N>
__attribute__((always_inline)) inline bool TPlanRunner::LeanSequence(const TPlanTurn* turns,
                                                                     TLeanStop* stop) {
  if constexpr (K < N) {
    if (LeanTurn<K&(TMemory::Cells - 1)>(turns + K, stop)) return true;
    return LeanSequence<K + 1, N>(turns, stop);
  }
  return false;
}

__attribute__((always_inline)) inline TPlanRunner::TLeanStop TPlanRunner::LeanTurns(
    const TParagraphPlan& plan) {
  TLeanStop stop;
  const TPlanTurn* const turns = plan.Turns;
  // Short plans run as straight sequences of their length, with no test
  // for the last turn; longer ones in rounds of cells 0 to 3.
  switch (plan.Count) {
    case 1:
      if (LeanSequence<0, 1>(turns, &stop)) return stop;
      stop.Turn = turns + 0;
      break;
    case 2:
      if (LeanSequence<0, 2>(turns, &stop)) return stop;
      stop.Turn = turns + 1;
      break;
    case 3:
      if (LeanSequence<0, 3>(turns, &stop)) return stop;
      stop.Turn = turns + 2;
      break;
    case 4:
      if (LeanSequence<0, 4>(turns, &stop)) return stop;
      stop.Turn = turns + 3;
      break;
    case 5:
      if (LeanSequence<0, 5>(turns, &stop)) return stop;
      stop.Turn = turns + 4;
      break;
    case 6:
      if (LeanSequence<0, 6>(turns, &stop)) return stop;
      stop.Turn = turns + 5;
      break;
    case 7:
      if (LeanSequence<0, 7>(turns, &stop)) return stop;
      stop.Turn = turns + 6;
      break;
    case 8:
      if (LeanSequence<0, 8>(turns, &stop)) return stop;
      stop.Turn = turns + 7;
      break;
    default: {
      const TPlanTurn* turn = turns;
      const TPlanTurn* const last = turns + (plan.Count - 1);
      for (;;) {
        if (LeanTurn<0>(turn, &stop)) return stop;
        if (turn == last) break;
        ++turn;
        if (LeanTurn<1>(turn, &stop)) return stop;
        if (turn == last) break;
        ++turn;
        if (LeanTurn<2>(turn, &stop)) return stop;
        if (turn == last) break;
        ++turn;
        if (LeanTurn<3>(turn, &stop)) return stop;
        if (turn == last) break;
        ++turn;
      }
      stop.Turn = last;
    }
  }
  stop.Outcome = TurnEnded;
  return stop;
}

// Inlined into the paragraph step, as is ExecuteParagraph: a call each
// would cost as much as a turn.
__attribute__((always_inline)) inline bool TPlanRunner::RunPlan() {
  TModel& m = Model();
  // Every cell is at the paragraph's start (CheckImage).
  const int64_t start = m.Memory.FetchPosition[0];
  // Loops run the same paragraph again and again: the plan used last is
  // looked at first. It is the plan of its start, wherever that maps.
  if (LastPlan->Start != start) LastPlan = &Plans.At(start);
  TParagraphPlan& plan = *LastPlan;
  // A plan made or checked before the thread last waited is checked again.
  if (__builtin_expect(plan.Start != start || plan.Epoch != RunEpoch, 0)) {
    if (plan.Start != start || !plan.Matches(m.Memory.ProgramMemory)) {
      TParagraphPlans::Build(&plan, start, m.Memory.ProgramMemory, Decoded);
      ForgetKeptRecords();
    }
    plan.Epoch = RunEpoch;
  }
  if (plan.Count == 0) return false;
  // The issue slots are known only while the slots are free (CheckImage).
  if (!IssueSlotsKnown && plan.Executors && SlotsFree) {
    for (int c = 0; c < TMemory::Cells; ++c)
      IssueSlots[c] = &m.Cells[c].Slots[(m.Cells[c].LoadPosition + 1) & (TCell::SlotCount - 1)];
    IssueSlotsKnown = true;
  }
  // Nothing read the records an executor keeps while the turns went on:
  // those of the turn the plan stops on are written now, before anything
  // looks at them.
  if (plan.Lean && IssueSlotsKnown) {
    // A lean executor writes no register but through the pending writes of
    // the paragraph end: the non-maskable requests are those found clear
    // before the plan, and no turn needs another look at them.
    const TLeanStop stop = LeanTurns(plan);
    const TPlanTurn* const turn = stop.Turn;
    if (stop.Outcome == TurnEnded) {
      m.ResultCode = stop.Code;
      // A lean plan that ended where the last one did finds the decoder's
      // record as that one wrote it: nothing else wrote it meanwhile. (The
      // statistics' view is shared by every model: it is always written.)
      if (turn == DecoderRecordsOf) {
        RecordOperands(m.AllData.StatRecord, turn->Record.F1, turn->Record.F2, turn->Sources);
      } else {
        RecordTurn(m.Decoder, turn->Record, turn->Sources);
        // The paragraph end carries out the stores this plan held, which
        // write the decoder's record: the note is kept only when that
        // leaves it as it is (see HeldWrites).
        DecoderRecordsOf = turn->NoStoreBefore ? turn : nullptr;
      }
      KeepPlanRecord(turn);
      return true;
    }
    RecordTurn(m.Decoder, turn->Record, turn->Sources);
    DecoderRecordsOf = nullptr;
    m.ReportedTurn(plan, turn, stop.Code);
    return true;
  }
  const TPlanTurn* turn = nullptr;
  int code = 0;
  TTurnOutcome outcome;
  DecoderRecordsOf = nullptr;
  if (plan.Executors && IssueSlotsKnown) {
    outcome = PlanTurns<true>(plan, &code, &turn);
    if (turn->Lean) RecordTurn(m.Decoder, turn->Record, turn->Sources);
  } else {
    IssueSlotsKnown = false;
    outcome = PlanTurns<false>(plan, &code, &turn);
  }
  if (outcome == TurnEnded)
    KeepPlanRecord(turn);
  else
    m.ReportedTurn(plan, turn, code);
  return true;
}

__attribute__((always_inline)) inline void TPlanRunner::KeepPlanRecord(const TPlanTurn* turn) {
  // The paragraph's last record is kept here, once per plan turn: a turn's
  // record changes only when its plan is built again.
  if (&turn->Record != MemoryRecordOf) {
    Model().Memory.CurrentRecord = turn->Record;
    MemoryRecordOf = &turn->Record;
  }
}

void TModel::RecordCommand() {
  const s_CMD_Record& stat = AllData.StatRecord;
  Stat_Collector.CMD(Decoder.fDefineCMD(), stat.Arg1Ref, stat.Arg2Ref, stat.Arg2FromCommutator,
                     stat.Arg2FromRegister, stat.Arg2FromMemory);
}

bool TModel::ReportInstruction(int code, int cell) {
  CommandOutput(code);
  const int low = code & 3;
  if (low != CodeGoesOn && low != CodeExecuted) {
    Memory.RunFlag = false;
    return true;
  }
  TRegisters& regs = AllData.Registers;
  if (AllData.DivisionByZero) {
    StatusText = TextDivisionByZero;
    AllData.DivisionByZero = 0;
    regs.INTRSetItteruption(3);
    regs.ERSetItteruption(cell + 4);
  }
  if (AllData.InvalidCommand) {
    AllData.InvalidCommand = 0;
    regs.INTRSetItteruption(3);
    regs.ERSetItteruption(cell + 12);
  }
  if (AllData.JumpOutOfMemory) {
    AllData.JumpOutOfMemory = 0;
    Memory.RunFlag = false;
    ResultCode = 0;
    StatusText = TextJumpOut;
    const std::string line = std::string(TextJumpOut) + "\n";
    std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
    return true;
  }
  return false;
}

__attribute__((always_inline)) inline void TModel::ExecuteParagraph() {
  bool record = false;
  if (Stat_Enabled) {
    Stat_Collector.Par(static_cast<uint32_t>(Memory.CurrentAddress / 8));
    // Par decides whether this execution's commands are recorded; nothing
    // else changes that while the paragraph runs.
    record = Stat_Collector.HasCurrentPar();
  }
  // The image and the program memory change only while the run thread
  // waits: one look at them after each wait.
  bool planned = true;
  if (__builtin_expect(CheckedEpoch != RunEpoch, 0)) planned = CheckImage();
  // The breakpoint flags do not change while a paragraph runs: one look.
  const bool breakpoints = Memory.AnyProgramBreakpoint();
  // The cells take turns, one instruction each, until one ends the paragraph.
  if (KillRequest) return;
  if (AllData.Registers.INTRCheckNeMask() && NonMaskableCheck()) {
    ResultCode = CodeNonMaskable;
    return;
  }
  // The paragraph's plan runs while nothing needs to be seen per
  // instruction: no program breakpoint to test, no command to record, no
  // trace to write.
  if (planned && !breakpoints && !record && !Trace && RunPlan()) return;
  TParagraphRun run;
  run.Breakpoints = breakpoints;
  run.Record = record;
  GeneralParagraph(run, 0);
}

void TModel::GeneralParagraph(TParagraphRun& run, int first) {
  // A paragraph's start was tested at the end of the paragraph before it:
  // then the first fetch of each cell is not tested again. (A plan runs
  // only without breakpoints, where this does not count.)
  run.TestFetch = !StartChecked;
  GeneralTurns(run, first);
  KeepLastRecord(run);
}

void TModel::KeepLastRecord(const TParagraphRun& run) {
  // The record fetched last is kept once, when the paragraph has ended (a
  // plan that ended keeps its own).
  if (run.Last != nullptr) {
    Memory.CurrentRecord = *run.Last;
    MemoryRecordOf = nullptr;
  }
}

void TModel::ReportedTurn(TParagraphPlan& plan, const TPlanTurn* turn, int code) {
  // The general path goes on after this turn, from the fetch positions it
  // left.
  TParagraphRun run;
  const int done = static_cast<int>(turn - plan.Turns);
  plan.PositionsAfter(done + 1, Memory.FetchPosition);
  run.Last = &turn->Record;
  const int cell = done & (TMemory::Cells - 1);
  if (AfterIssueOf(cell, run, code, turn->Record))
    KeepLastRecord(run);
  else
    GeneralParagraph(run, cell + 1);
}

bool TPlanRunner::CheckImage() {
  TModel& m = Model();
  CheckedEpoch = RunEpoch;
  IssueSlotsKnown = false;
  // Whatever happened while the thread waited may have written the records.
  ForgetKeptRecords();
  const bool swap = m.ElfHeader != nullptr && m.ElfHeader->e_ident[EI_DATA] == TMemory::HostDataCode;
  if (!DecodedReady || swap != DecodedSwap) {
    for (TDecodedWords& table : Decoded) table.Prepare(swap);
    DecodedReady = true;
    DecodedSwap = swap;
    Plans.Clear();
  }
  if (m.Memory.Loads != PlansLoad) {
    Plans.Clear();
    PlansLoad = m.Memory.Loads;
  }
  // Every paragraph end carries out the held writes, which frees all slots,
  // and puts all cells at the next paragraph; only what was done while the
  // thread waited can have changed that.
  SlotsFree = (m.Cells[0].OccupiedSlots | m.Cells[1].OccupiedSlots | m.Cells[2].OccupiedSlots |
               m.Cells[3].OccupiedSlots) == 0;
  const int64_t start = m.Memory.FetchPosition[0];
  return m.Memory.FetchPosition[1] == start && m.Memory.FetchPosition[2] == start &&
         m.Memory.FetchPosition[3] == start;
}

bool TModel::NonMaskableCheck() {
  TRegisters& regs = AllData.Registers;
  const uint64_t intr = regs.Reg[RegINTR];
  if ((intr & 0xF) == 0) return false;
  int i = 0;
  while (((intr >> i) & 1) == 0) ++i;
  regs.IRETADDRSet(static_cast<uint64_t>(Memory.CurrentAddress));
  regs.INTNUMR(static_cast<uint64_t>(i));
  Memory.NextAddress = static_cast<int64_t>(regs.IHOOKADDR() << 3);
  Memory.RunFlag = true;
  regs.PSVUnsetItteruptions();
  return true;
}

bool TModel::MaskableTake() {
  TRegisters& regs = AllData.Registers;
  int i = 4;
  while (i < 32 && !regs.INTRCheckBit(i)) ++i;
  if (!regs.MSKRCheckBits(i - 4)) return false;
  regs.IRETADDRSet(static_cast<uint64_t>(Memory.NextAddress));
  regs.INTNUMR(static_cast<uint64_t>(i));
  Memory.NextAddress = static_cast<int64_t>(regs.IHOOKADDR() << 3);
  Memory.RunFlag = true;
  regs.PSVUnsetItteruptions();
  return true;
}

inline void TModel::StatusWordCheck() {
  TRegisters& regs = AllData.Registers;
  if (__builtin_expect((regs.Reg[RegPSW] & (PswReset | PswSleep | PswWaitForInterrupt)) != 0, 0))
    StatusWordStops();
  WriteOrder = regs.PSVWriteOrder();
  if (WriteOrder != Cells[0].WriteOrder)
    for (TCell& cell : Cells) cell.WriteOrder = WriteOrder;
}

void TModel::StatusWordStops() {
  TRegisters& regs = AllData.Registers;
  if (regs.PSVReset()) {
    // Restart from the freshly loaded image on this thread. The control
    // byte and a pending kill request are kept, so the debugger keeps
    // control over the restarted run.
    Memory.DeInicialize();
    fLoadBin();
    Initialise(true);
    ++RunEpoch;
    StatusText = TextPswReset;
  }
  if (regs.PSVSleep()) {
    StatusText = TextPswSleep;
    Memory.RunFlag = false;
  }
  if (regs.PSVWaitForInterruptions()) {
    StatusText = TextPswWait;
    Memory.RunFlag = false;
  }
}

// ------------------------------------------------------------- the interface

bool TModel::fGetBits(char* tms, char* tdi, char* tdo) { return Tag.Scan(tms, tdi, tdo, &Memory); }

int32_t TModel::GetCurrentProcessorState(int32_t* next) {
  // The position published at the last paragraph end: one atomic read, so a
  // debugger thread never sees a half-written address while the model runs.
  const uint64_t position = Position.load(std::memory_order_acquire);
  if (next != nullptr) *next = static_cast<int32_t>(static_cast<uint32_t>(position >> 32));
  return static_cast<int32_t>(static_cast<uint32_t>(position & 0xFFFFFFFFu));
}

bool TModel::ParagraphJumps(uint64_t paragraph, std::vector<uint64_t>* named, bool* computed) {
  named->clear();
  *computed = false;
  constexpr uint64_t JumpCop = 30;
  constexpr uint64_t Words = static_cast<uint64_t>(TMemory::ProgramMemorySize) / 4;
  if (!Memory.Loaded || paragraph >= Words / 2) return false;
  int64_t position[TMemory::Cells];
  for (int64_t& p : position) p = static_cast<int64_t>(paragraph * 8);
  // The cells take turns, one instruction each, until a word ends the
  // paragraph; a paragraph that never ends runs off the memory's end.
  for (uint64_t turn = 0; turn < Words * TMemory::Cells; ++turn) {
    const int cell = static_cast<int>(turn % TMemory::Cells);
    if (position[cell] > TMemory::ProgramMemorySize - 4) return false;
    TComandRecord record;
    TMemory::ReadCommand(ElfHeader, Memory.ProgramMemory[cell], &position[cell], &record);
    if (record.cop == JumpCop) {
      // Operand 2 is the target: the V word alone names it.
      if (record.sfx == 2)
        named->push_back(record.V);
      else
        *computed = true;
    }
    if (record.cmp != 0) return true;
  }
  return false;
}

bool TModel::NextPosValidance(bool clear) {
  // The run thread writes the flag at every paragraph: asked from another
  // thread, the answer waits for a paragraph's end, as a memory read does.
  std::lock_guard<TRunAccessLock> runLock(AllData.DataMemory.RunLock);
  return CheckNextPosition(clear, Memory.RunFlag);
}

void TModel::SetExecuteAdress(uint32_t address) {
  Memory.RunFlag = true;
  Memory.NextAddress = static_cast<int64_t>(address);
  for (int64_t& p : Memory.FetchPosition) p = static_cast<int64_t>(address);
  // The run goes on from here: a breakpoint at this very place does not stop
  // it again before it has moved.
  StartChecked = true;
  PublishPosition();
}

bool TModel::fChekTheNumberOfPh() { return TMemory::fChekImage(ElfHeader, ElfProgramHeaders); }

void TModel::fLoadBin() { Memory.fInicialize(ElfDescriptor, ElfProgramHeaders); }

void TModel::LoardPerephery() {
  if (Periphery != nullptr) {
    Periphery->KillThread();
    delete Periphery;
    Periphery = nullptr;
  }
  Periphery = new TPeriphery(PeripheryArgument);
  AllData.DataMemory.Periphery = Periphery;
}

bool TModel::fCheckProcModel() { return ElfHeader != nullptr && ElfHeader->e_machine == Machine; }

bool TModel::fRunElfPath() { return ElfPathReadable(); }

bool TModel::fSetElfPath(const char* path) { return StoreElfPath(path); }

void TModel::fInicialize() { Initialise(false); }

void TModel::Initialise(bool keepRunControl) {
  AllData.Commutator.fInicialize();
  AllData.Registers.fInicialize();
  AllData.DataMemory.Periphery = Periphery;
  AllData.DataMemory.fInicialize(Memory.DataBuffer, Memory.DataBreakpoints, &StatusReg);
  AllData.Registers.DataMemory = &AllData.DataMemory;
  for (TCell& cell : Cells) cell.fInicialize(&Decoder);
  Decoder.fInicialize(&AllData, &Memory.NextAddress, &Memory.RunFlag);
  Memory.RunFlag = true;
  WriteOrder = false;
  AllData.DivisionByZero = 0;
  AllData.JumpOutOfMemory = 0;
  AllData.InvalidCommand = 0;
  AllData.NextSetTwice = 0;
  AllData.StrangeFlags = 0;
  StatusReg = 0;
  // The port's pointers to the run-control bytes and the shared block are
  // set once by the constructor: they never change.
  if (!keepRunControl) {
    CmdReg = 0;
    KillRequest = false;
  }
  ResultCode = 0;
  StatusText.clear();
  StartChecked = false;
  ForgetKeptRecords();
  // A fresh run has no current paragraph yet: the position starts at 0.
  Memory.CurrentAddress = 0;
  PublishPosition();
}

void TModel::Reset() {
  fKillThread();
  // Bytes belong to the run that wrote them: the next run starts with
  // nothing pending in the UART.
  if (Periphery != nullptr) Periphery->Reset();
  // The memory is released and loaded anew: no debugger access meanwhile.
  std::lock_guard<TRunAccessLock> runLock(AllData.DataMemory.RunLock);
  Memory.DeInicialize();
  fLoadBin();
  fInicialize();
}
