#include "modelQ2/ModelQ2.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <mutex>
#include <type_traits>

#include "model/Periphery.h"
#include "model/Stat.h"

using namespace Q2;

namespace {
constexpr uint8_t kCmdStep = CmdEnable | CmdHalt;

// The group's four error bytes (division by zero, invalid instruction, jump
// out of memory, next address set twice) in one load: 0 when none is set.
static_assert(std::is_standard_layout<TCellGroup>::value, "the error bytes are read by offset");
static_assert(offsetof(TCellGroup, InvalidInstruction) == offsetof(TCellGroup, DivisionByZero) + 1 &&
                  offsetof(TCellGroup, JumpOutOfMemory) == offsetof(TCellGroup, DivisionByZero) + 2 &&
                  offsetof(TCellGroup, NextSetTwice) == offsetof(TCellGroup, DivisionByZero) + 3,
              "the error bytes lie side by side");
inline uint32_t ErrorBytes(const TCellGroup& g) {
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(&g) + offsetof(TCellGroup, DivisionByZero), 4);
  return bytes;
}
}  // namespace

TModelQ2::TModelQ2() : TModelBase(2) {
  // sAllData links the groups into a ring and makes group 0 current.
  AllData.Groups[0].Enable(&AllData);
  ElfPath = new char[ElfPathSize];
  ElfPath[0] = '\n';
  ElfPath[1] = '\0';
  SelectedCell = 0;
  Tag.RunSignalPtr = &RunSignal;
}

TModelQ2::~TModelQ2() {
  StopRunThread();
  if (Periphery) {
    Periphery->KillThread();
    delete Periphery;
    Periphery = nullptr;
  }
  AllData.DataMemory.Periphery = nullptr;
  Memory.DeInicialize();
  delete[] ElfPath;
  ElfPath = nullptr;
  ReleaseDumpNames();
}

// ---- run thread control ----

bool TModelQ2::fStartThread() {
  if (ThreadStarted) return false;
  if (RunThread.joinable()) RunThread.join();  // a thread that ended by itself
  KillRequest.store(false);
  ThreadStarted = true;
  RunThread = std::thread([this] { fExecuteAsAThread(); });
  return true;
}

void TModelQ2::fKillThreadTCP() {
  fKillThread();
  if (Periphery && !PeripheryReleased) {
    Periphery->KillThread();
    PeripheryReleased = true;
  }
  Memory.DeInicialize();
  delete[] ElfPath;
  ElfPath = nullptr;
  ReleaseDumpNames();
}

bool TModelQ2::fGetBits(char* tms, char* tdi, char* tdo) {
  Tag.Tms = tms;
  Tag.Tdi = tdi;
  Tag.Tdo = tdo;
  Tag.Memory = &Memory;
  if (!Tag.DefineTMS()) return false;
  if (Tag.IsInstructionScan) return Tag.DefineCMD();
  const bool ok = Tag.DefineAddr();
  Tag.WRResult();
  return ok;
}

// ---- execution point ----

TCellGroup* TModelQ2::SelectedGroup() {
  const int g = AllData.GroupOfCell(SelectedCell);
  return g >= 0 ? &AllData.Groups[g] : AllData.CurrentGroup;
}

int32_t TModelQ2::GetCurrentProcessorState(int32_t* next) {
  // The position published for the selected cell at the last pass end: one
  // atomic read, so a debugger thread never reads the groups while the run
  // thread changes them.
  const int cell = SelectedCell.load();
  const uint64_t position = CellPosition[cell >= 0 && cell <= 3 ? cell : 0].load(std::memory_order_acquire);
  if (next) *next = static_cast<int32_t>(static_cast<uint32_t>(position >> 32));
  return static_cast<int32_t>(static_cast<uint32_t>(position & 0xFFFFFFFFu));
}

namespace {
// A group's published position: its paragraph start (low 32 bits) and next
// address (high 32 bits); 0 for none.
inline uint64_t Position(const TCellGroup* g) {
  return g ? (static_cast<uint64_t>(static_cast<uint32_t>(g->NextAddress)) << 32) |
                 static_cast<uint32_t>(g->ParagraphStart)
           : 0;
}
}  // namespace

void TModelQ2::PublishPositions() {
  if ((AllData.Groups[0].CellMask & 0xF) == 0xF) {  // group 0 holds every cell
    const uint64_t all = Position(&AllData.Groups[0]);
    CellPosition[0].store(all, std::memory_order_release);
    CellPosition[1].store(all, std::memory_order_release);
    CellPosition[2].store(all, std::memory_order_release);
    CellPosition[3].store(all, std::memory_order_release);
    return;
  }
  PublishSplitPositions();
}

void TModelQ2::PublishSplitPositions() {
  // Each cell takes the first group, in the order 0 to 3, that holds it; a
  // cell in no group takes the current group.
  auto position = Position;
  const TCellGroup* holder[4] = {nullptr, nullptr, nullptr, nullptr};
  unsigned left = 0xF;
  for (const TCellGroup& g : AllData.Groups) {
    unsigned cells = static_cast<unsigned>(g.CellMask) & left;
    left &= ~cells;
    for (; cells != 0; cells &= cells - 1) holder[__builtin_ctz(cells)] = &g;
  }
  const uint64_t current = position(AllData.CurrentGroup);
  for (int cell = 0; cell < 4; ++cell)
    CellPosition[cell].store(holder[cell] ? position(holder[cell]) : current, std::memory_order_release);
}

bool TModelQ2::NextPosValidance(bool clear) {
  TSharedFlag* flag = AllData.CurrentNextSet.load(std::memory_order_acquire);
  if (!flag) return false;
  return CheckNextPosition(clear, *flag);
}

void TModelQ2::SetExecuteAdress(uint32_t address) {
  TCellGroup* g = SelectedGroup();
  if (!g) return;
  g->NextAddress = address;
  g->ProgramCounter = address;
  g->NextSet = true;
  BreakReported[g - AllData.Groups] = -1;
  PublishPositions();
}

// ---- image and periphery ----

bool TModelQ2::fChekTheNumberOfPh() { return true; }

void TModelQ2::fLoadBin() { Memory.fInicialize(ElfDescriptor, ElfProgramHeaders, ElfHeader, &AllData); }

void TModelQ2::LoardPerephery() {
  if (Periphery) {
    Periphery->KillThread();
    delete Periphery;
  }
  Periphery = new TPeriphery(PeripheryArgument);
  PeripheryReleased = false;
  AllData.DataMemory.Periphery = Periphery;
}

uint16_t TModelQ2::UartPort(std::chrono::milliseconds wait) {
  return Periphery && !PeripheryReleased ? Periphery->WaitForPort(wait) : 0;
}

bool TModelQ2::fCheckProcModel() {
  return ElfHeader && (ElfHeader->e_machine == 0x8101 || ElfHeader->e_machine == 0x8102);
}

bool TModelQ2::fRunElfPath() { return ElfPathReadable(); }

bool TModelQ2::fSetElfPath(const char* path) { return StoreElfPath(path); }

// ---- initialisation and reset ----

void TModelQ2::fInicialize() { Initialise(false); }

void TModelQ2::Initialise(bool keepRunControl) {
  // Groups: masks, requests, error bytes, rings and register files; group 0
  // is current at the end and has a paragraph pending.
  AllData.InitialiseGroups();
  AllData.DataMemory.Periphery = Periphery;
  AllData.DataMemory.fInicialize(&Memory.Image, &StatusReg);
  for (TCellQ2& cell : Cells) cell.fInicialize(&Decoder);
  TCellGroup& g0 = AllData.Groups[0];
  Decoder.fInicialize(&AllData, &g0.NextAddress, &g0.NextSet);
  g0.NextSet = true;
  WriteOrder = false;
  StatusReg.store(0);
  if (!keepRunControl) {
    CmdReg.store(0);
    KillRequest.store(false);
  }
  // The port's targets never change; written only once, so a restart on the
  // run thread does not touch what a status scan reads at the same time.
  if (Tag.StatusRegPtr != &StatusReg) Tag.StatusRegPtr = &StatusReg;
  if (Tag.CmdRegPtr != &CmdReg) Tag.CmdRegPtr = &CmdReg;
  if (Tag.AllData != &AllData) Tag.AllData = &AllData;
  ResultCode = 0;
  for (int64_t& b : BreakReported) b = -1;
  StatusText.clear();
  PublishPositions();
}

void TModelQ2::ClearGroupAddresses() {
  for (TCellGroup& g : AllData.Groups) {
    g.ProgramCounter = 0;
    g.NextAddress = 0;
    g.ParagraphStart = 0;
    g.NextSet = false;
  }
  AllData.Groups[0].Enable(&AllData);
}

void TModelQ2::Reset() {
  fKillThread();
  // Bytes belong to the run that wrote them: the next run starts with
  // nothing pending in the UART.
  if (Periphery) Periphery->Reset();
  Memory.DeInicialize();
  ClearGroupAddresses();
  fLoadBin();
  fInicialize();
}

void TModelQ2::ProgramReset() {
  // The debugger's control byte, its breakpoints and a watch-point hit of
  // this pass survive the restart; so does a kill request. A program
  // breakpoint hit does not: it named a paragraph of the run that has just
  // ended, and the restarted program stands at its start. The control byte
  // and the kill request are never written here: the debugger's threads
  // write them while the restart runs (a halt or a kill given meanwhile),
  // and a saved copy written back would undo what they wrote.
  const uint8_t hits = static_cast<uint8_t>(StatusReg.load() & StatusDataBreakpoint);
  std::vector<uint64_t> breakpoints;
  {
    std::lock_guard<std::mutex> lock(MemoryImageLock);
    breakpoints = Memory.Image.Breakpoints();
  }
  Memory.DeInicialize();
  ClearGroupAddresses();
  fLoadBin();
  Initialise(true);
  for (uint64_t a : breakpoints) Memory.WriteBP(a, true);
  StatusReg.fetch_or(hits);
  StatusText = "PSV Reset bit was set";
}

// ---- direct access for the debugger ----

void TModelQ2::SetPMInteruption(uint64_t address, bool set) {
  // The key is the address itself, the byte the fetch-time test reads.
  std::lock_guard<std::mutex> lock(MemoryImageLock);
  Memory.Image.SetBreakpoint(address, set);
}

void TModelQ2::SetDMInteruption(uint64_t address, bool set) {
  std::lock_guard<std::mutex> lock(MemoryImageLock);
  Memory.Image.SetBreakpoint(address * 8u, set);
}

// The debugger's data access. A word index below 0x80000000 addresses the
// 64-bit word at 8 times it; from 0x80000000 up the value is a byte address
// itself (the periphery window), read and written as the periphery's value.
void TModelQ2::SetMem(uint64_t address, uint64_t value) {
  if (address >= 0x80000000u) {
    AllData.DataMemory.DebugWrite(value, static_cast<uint32_t>(address), 8);
    return;
  }
  AllData.DataMemory.DebugWrite(value, static_cast<uint32_t>(address * 8u), 8);
}

bool TModelQ2::SetMem32(uint32_t byteAddress, uint32_t value) {
  // The word's bytes in memory order: the lower half of a debugger word is
  // the word at 8k, least significant byte first.
  uint32_t bytes = value;
  convert(&bytes);
  AllData.DataMemory.DebugWrite(bytes, byteAddress, 4);
  return true;
}

void TModelQ2::SetReg(uint64_t reg, uint64_t value) {
  TCellGroup* g = SelectedGroup();
  if (g && reg < 64) g->Registers.FastWrite_q(value, static_cast<int>(reg));
}

uint64_t TModelQ2::PrintMem(uint64_t address) {
  if (address >= 0x80000000u) return AllData.DataMemory.DebugRead(static_cast<uint32_t>(address), 8);
  uint64_t v = AllData.DataMemory.DebugRead(static_cast<uint32_t>(address * 8u), 8);
  convert(&v);
  return v;
}

uint64_t TModelQ2::PrintReg(uint64_t reg) {
  TCellGroup* g = SelectedGroup();
  if (!g || reg >= 64) return 0;
  uint64_t v = 0;
  g->Registers.ReadReg_q(&v, static_cast<int>(reg));
  return v;
}

uint64_t TModelQ2::RDStatReg() { return 0; }

void TModelQ2::WRCMDReg(uint64_t /*value*/) {}

// ---- the run thread ----

void TModelQ2::fExecuteAsAThread() {
  try {
    if (!DebuggerMode) {
      const std::string name = std::string("in") + (DumpFile ? DumpFile : "");
      if (InitialDumpFile) StoreName(InitialDumpFile, name.c_str());
      if (!WriteDumpFile(name.c_str())) {
        StatusReg.store(StatusPaused);
        KillRequest.store(true);
      }
    }
    for (;;) {
      while (fExecuteParAndCheck()) fCheckAndPause();
      if (!DebuggerMode || KillRequest.load()) break;
      CmdReg.store(kCmdStep);
      fCheckAndPause();
    }
    if (!DebuggerMode && !KillRequest.load()) {
      fDumpMemoryToConsole();
      if (!WriteDumpFile(DumpFile ? DumpFile : "")) {
        StatusReg.store(StatusPaused);
        KillRequest.store(true);
      }
    }
    CmdReg.store(kCmdStep);
    fCheckAndPause();
  } catch (const std::exception& e) {
    StatusText = std::string("Internal error: ") + e.what();
    StatusReg.fetch_or(StatusStopped);
  } catch (...) {
    StatusText = "Internal error";
    StatusReg.fetch_or(StatusStopped);
  }
  RunSignal.Stopped();
}

void TModelQ2::fCheckAndPause() {
  if (CmdReg.load() != kCmdStep && (StatusReg.load() & 3u) == 0) return;
  if (KillRequest.load()) return;
  if (DebuggerMode) fDumpMemoryToConsole();
  StatusReg.fetch_or(StatusStopped);
  RunSignal.Stopped();
  // The debug port's command write and the kill request notify the signal.
  RunSignal.WaitWhile([this] {
    return (StatusReg.load() & StatusPaused) && !KillRequest.load() && (CmdReg.load() & CmdEnable);
  });
}

bool TModelQ2::fCheckForPMIterruption(int32_t /*cell*/, int32_t address) {
  // Without any breakpoint there is nothing to look up (nor to lock for).
  if (!Memory.Image.HasBreakpoints()) return false;
  sMemory entry;
  bool hit;
  {
    std::lock_guard<std::mutex> lock(MemoryImageLock);
    hit = Memory.Image.Find(static_cast<uint32_t>(address), &entry) && entry.breakpoint;
  }
  if (hit) StatusReg.fetch_or(StatusProgramBreakpoint);
  return hit;
}

bool TModelQ2::fExecuteParAndCheck() {
  const bool goesOn = RunPass();
  PublishPositions();
  const uint64_t limit = RunLimit.load(std::memory_order_relaxed);
  if (goesOn && limit != NoRunLimit) {
    const int cell = SelectedCell.load();
    const uint64_t position = CellPosition[cell >= 0 && cell <= 3 ? cell : 0].load(std::memory_order_relaxed);
    const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(position >> 32));
    if (static_cast<uint64_t>(static_cast<int64_t>(next)) > limit) CmdReg.store(kCmdStep);
  }
  if (goesOn && ReturnRangesSet.load(std::memory_order_acquire)) {
    const int cell = SelectedCell.load();
    const uint64_t position = CellPosition[cell >= 0 && cell <= 3 ? cell : 0].load(std::memory_order_relaxed);
    const int32_t ran = static_cast<int32_t>(static_cast<uint32_t>(position));
    const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(position >> 32));
    if (ReturnRangeHalt(ran, next)) CmdReg.store(kCmdStep);
  }
  if (WatchedAddress.load(std::memory_order_relaxed) != NoWatch) CheckWatchedWord();
  return goesOn;
}

bool TModelQ2::WatchWord(uint64_t byteAddress, uint32_t value) {
  if (byteAddress == NoWatch) {
    WatchedAddress.store(NoWatch, std::memory_order_release);
    return true;
  }
  // A word of the periphery is not read behind the program's back; nor is
  // one that wraps the address space.
  if (byteAddress > 0xFFFFFFFCu || TDataMemoryQ2::InPeripheryWindow(byteAddress)) return false;
  // The bytes as SetMem32 stores the value: least significant first.
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  uint32_t inMemory = 0;
  std::memcpy(&inMemory, bytes, 4);
  WatchedBytes.store(inMemory, std::memory_order_relaxed);
  WatchedAddress.store(byteAddress, std::memory_order_release);
  return true;
}

void TModelQ2::CheckWatchedWord() {
  const uint64_t address = WatchedAddress.load(std::memory_order_acquire);
  // The word is read under the image lock, which a pass has given back by
  // its end; a holder still about is left alone and the word is tested
  // after the next pass.
  if (address == NoWatch || AllData.DataMemory.LockHeldByRun) return;
  uint8_t bytes[4];
  bool present;
  {
    std::lock_guard<std::mutex> lock(MemoryImageLock);
    present = Memory.Image.ReadPresentN<4>(address, bytes);
  }
  uint32_t inMemory = 0;
  std::memcpy(&inMemory, bytes, 4);
  const bool holds = present && inMemory == WatchedBytes.load(std::memory_order_relaxed);
  // The halt takes effect as the halt command's does: the run thread pauses
  // after this pass and tells the stop listener.
  if (holds && !WatchedTold) CmdReg.store(kCmdStep);
  WatchedTold = holds;
}

bool TModelQ2::RunPass() {
  // Group 0 is made current. Only Enable and Disable set the current-group
  // slots, so when group 0 is current already (a whole pass walks the ring
  // back to it) they all point into it.
  if (AllData.CurrentGroup != &AllData.Groups[0]) AllData.Groups[0].Enable(&AllData);
  // The walk to the following group is made when something reads the
  // current-group slots: a group that runs a paragraph, the end of the pass
  // or a kill request. Between two such points only the last step counts.
  TCellGroup* walkTo = nullptr;
  auto walk = [this, &walkTo] {
    // A group that is current already has every slot pointing into it.
    if (walkTo && walkTo != AllData.CurrentGroup) walkTo->Enable(&AllData);
    walkTo = nullptr;
  };
  auto endOnGroupError = [this] {
    fCMDOutPut(0);
    AllData.GroupingError = 0;
    AllData.ReconfigurationError = 0;
    AllData.Groups[0].Enable(&AllData);
  };
  for (int i = 0; i < 4; ++i) {
    TCellGroup& g = AllData.Groups[i];
    // Next(): the group after this one becomes current, if there is one.
    // A group without cells does nothing in its turn, so the kill request
    // is looked at in the turns of groups with cells only: one that comes
    // during the turns of groups without any is taken as come just after.
    if (g.CellMask == 0) {
      if (g.NextGroup) walkTo = g.NextGroup;
      continue;
    }
    if (KillRequest.load()) {
      walk();
      return false;
    }
    walk();
    if (g.NextSet) {
      StatusReg.fetch_and(7);
      g.NextSet = false;
      // The group is the current one (DumpCurPos, which acts once loaded).
      if (Memory.AllData) g.ParagraphStart = g.ProgramCounter;
      SkipFirstBreakTest =
          BreakReported[i] >= 0 && static_cast<uint64_t>(BreakReported[i]) == g.ParagraphStart;
      BreakReported[i] = -1;
      bool held = false;
      {
        // The held writes run with the image lock taken once for all: the
        // hold the paragraph's last words had is passed on here, so that
        // the lock is not given back and taken again in between.
        TRunImageLock imageLock(AllData.DataMemory);
        AllData.DataMemory.HandOver = &imageLock;
        RunningGroup = i;
        RunParagraph();
        AllData.DataMemory.HandOver = nullptr;
        // Only this thread counts: no read-modify-write needed.
        ParagraphsRun.store(ParagraphsRun.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        // A kill request ends the pass at once, without a report.
        if (KillRequest.load()) {
          Decoder.SetPendingNotes();
          return false;
        }
        // The notes the paragraph's last word left for later: where the
        // held writes land straight, their own set the decoder's record and
        // result and only the statistics notes are set; otherwise all.
        if ((Cells[0].OccupiedCount | Cells[1].OccupiedCount | Cells[2].OccupiedCount |
             Cells[3].OccupiedCount) != 0) {
          imageLock.Hold();
          held = TCellQ2::DoAllHeld(Cells, 4);
        }
        Decoder.SetPendingNotes();
      }
      // A full ring's stop reason stays in the code the paragraph end reports.
      if (held) ResultCode = kResultHeldWrites | (ResultCode & kResultRingFull);
      if (fProcessItteruptions()) ResultCode |= kResultMaskable;
      ResultCode |= kResultParagraphEnd;
      if (!QuietReport(ResultCode)) fCMDOutPut(ResultCode);
      ResultCode = 0;
      g.ProgramCounter = g.NextAddress;
      if (Memory.Image.HasBreakpoints() &&
          fCheckForPMIterruption(0, static_cast<int32_t>(static_cast<uint32_t>(g.ProgramCounter))))
        BreakReported[i] = static_cast<int64_t>(static_cast<uint32_t>(g.ProgramCounter));
      g.Registers.ITRUnsetNeMask();
      g.Registers.FastWrite_q(g.NextAddress, kRegNEWADDR);
      g.Registers.ReWriteReg();
      if (AllData.GroupingError || AllData.ReconfigurationError) {
        endOnGroupError();
        return false;
      }
      fCheckReg();
    }
    // Two groups asking for one cell in the same pass conflict (without any
    // request there is nothing to compare).
    const TCellGroup* groups = AllData.Groups;
    if (AllData.RequestsWaiting && (groups[0].RegroupRequest | groups[1].RegroupRequest |
                                    groups[2].RegroupRequest | groups[3].RegroupRequest) != 0) {
      uint64_t claimed = 0;
      for (const TCellGroup& other : AllData.Groups) {
        if (claimed & other.RegroupRequest) AllData.ReconfigurationError = 1;
        claimed |= other.RegroupRequest;
      }
    }
    if (AllData.GroupingError || AllData.ReconfigurationError) {
      endOnGroupError();
      return false;
    }
    if (AllData.Groups[i].NextGroup) walkTo = AllData.Groups[i].NextGroup;
    AllData.DataMemory.PeripheryAccessed = false;
    AllData.DataMemory.AddressMasked = false;
    AllData.DataMemory.AddressMisaligned = false;
    // Groups without cells only pass the turn on: when group 0 is the only
    // one with cells (as after a load), the walk ends past group 3 at once.
    if (i == 0 && (groups[1].CellMask | groups[2].CellMask | groups[3].CellMask) == 0) {
      if (groups[3].NextGroup) walkTo = groups[3].NextGroup;
      break;
    }
  }
  walk();
  // Without any request no group has anything to carry out; afterwards
  // none is left.
  if (AllData.RequestsWaiting) {
    for (TCellGroup& g : AllData.Groups)
      if (g.RegroupRequest != 0 || g.NewAddressRequest != -1) g.Reconfigure();
    AllData.RequestsWaiting = false;
  }
  if (AllData.RewriteError) {
    fCMDOutPut(0);
    AllData.RewriteError = 0;
    AllData.Groups[0].Enable(&AllData);
    return false;
  }
  StatusReg.fetch_or(StatusParagraphDone);
  for (const TCellGroup& g : AllData.Groups)
    if (g.NextSet && g.CellMask != 0) return true;
  return false;
}

// What the words of one paragraph share.
struct TModelQ2::TParagraph {
  TParagraph(TCellGroup& group, TDataMemoryQ2& dataMemory, TMemoryQ2& memory, TCmdQ2& decoder)
      : Group(group), ImageLock(dataMemory), Last{memory}, Unshown{decoder} {}
  TCellGroup& Group;
  // Kept words that reach data memory take the image lock and keep it for
  // the words that follow; it is given back before anything that takes it
  // itself or reports. (Other operations reach memory only through the
  // data memory, which takes the lock itself when it is not held.)
  TRunImageLock ImageLock;
  // The fetcher's current record is the word last fetched. A kept word's
  // record is copied there only when the paragraph ends (nothing reads it
  // before): the copy the run fetched from stays unchanged until then, as
  // only this thread refills copies, and any refill sets a new last word.
  // (Destroyed before the lock is given back.)
  struct LastFetched {
    TMemoryQ2& Memory;
    const TComandRecord* Record = nullptr;
    ~LastFetched() {
      if (Record && Record != &Memory.CurrentRecord) Memory.CurrentRecord = *Record;
    }
    const TComandRecord* operator->() const { return Record; }
  } Last;
  // A plain word in the quiet state runs as its quiet word, which leaves the
  // decoder's record and result and the statistics notes as they were:
  // nothing reads them while the state is quiet. So does a read or a held
  // write with a word without its notes (TDirectPlan::Later). The last such
  // word's are set (its Show or Note) before a word runs the general way
  // and when the paragraph ends; a word with a direct path that runs sets
  // them itself. The word's operands stay in the slot it fetched them into
  // (its cell's next slot, or a held write's own) until then, as only
  // another word of that cell refills them, and a read's result stays the
  // ring's newest entry, as every word after it that moves the ring first
  // takes its place here, shows it or sets the notes itself. When the
  // paragraph ends, its last such word's notes are left to the paragraph
  // end (TCmdQ2::Pending) rather than set. (Destroyed before the lock is
  // given back.)
  struct UnshownWord {
    TCmdQ2& Decoder;
    // The word, when Operands is set; null Operands: no word to show.
    const TMemoryQ2::TKeptWord* Word = nullptr;
    const TCellQ2::Slot* Operands = nullptr;
    void Show() {
      if (Operands) ShowWord();
    }
    // Kept out of the loop, which only tests for a word to show.
    __attribute__((noinline)) void ShowWord() {
      const TDirectPlan& plan = Word->Plan;
      const TDirectShow show = plan.Show ? plan.Show : plan.Note ? plan.Note : plan.Recall;
      show(Decoder, Word->Record, Operands->Argument1, Operands->Argument2);
      Operands = nullptr;
    }
    // The word's notes left to the paragraph end.
    __attribute__((noipa)) void LeaveWord() {
      Decoder.Pending = TCmdQ2::TPendingNotes{Word, &Operands->Argument1, &Operands->Argument2};
    }
    ~UnshownWord() {
      if (Operands) LeaveWord();
    }
  } Unshown;
  // True until the first word runs (every word that runs names its record).
  bool FirstWord() const { return Last.Record == nullptr; }
  // Quiet: no trace, no statistics, and none of the notes or error bytes a
  // word's report or error handling looks at is set. A plain word (a kept
  // word whose direct path only computes into the ring, TDirectPlan::Plain)
  // leaves a quiet state quiet and has a result code that always goes on, so
  // it needs no report, no error handling and no second non-maskable
  // interrupt test (it writes no register). The state is decided before the
  // first word and again after every other word.
  bool Quiet = false;
};

bool TModelQ2::QuietState(const TCellGroup& g) const {
  const TDataMemoryQ2& dm = AllData.DataMemory;
  return !Trace && !Stat_Enabled.load() &&
         (dm.AddressMisaligned | dm.AbsentRead | dm.AddressMasked | dm.PeripheryAccessed) == 0 &&
         (AllData.ReconfigurationError | AllData.RewriteError | AllData.GroupingError) == 0 &&
         ErrorBytes(g) == 0;
}

void TModelQ2::fExecutePar() {
  RunParagraph();
  Decoder.SetPendingNotes();
}

void TModelQ2::RunParagraph() {
  TCellGroup& g = *AllData.CurrentGroup;
  if (Stat_Enabled.load()) Stat_Collector.Par(static_cast<uint32_t>(g.ParagraphStart));
  // The decoder is set up for this group (TCmdQ2::fInicialize's three
  // stores, which cost less than testing whether they are needed); nothing
  // in the paragraph changes what it is given.
  Decoder.AllData = &AllData;
  Decoder.NextAddress = &g.NextAddress;
  Decoder.NextSet = &g.NextSet;
  const uint64_t& intr = g.Registers.Reg[kRegINTR];
  TParagraph p(g, AllData.DataMemory, Memory, Decoder);
  p.Quiet = QuietState(g);
  // Every round gives each cell of the group one word, lowest first; the
  // kill request is looked at before every round. Kept words with a direct
  // path run here (plain ones in the quiet state without any test after
  // them); every other word runs in RunWord, and every word with something
  // to record, report or handle ends in FinishWord. Nothing in a paragraph
  // changes the group's cells.
  const unsigned cells = static_cast<unsigned>(g.CellMask) & 0xFu;
  if (cells == 0) {
    // No round ever runs a word.
    while (!KillRequest.load()) {
    }
    return;
  }
  // The cells of the round that have not had their word yet; 0: a new
  // round starts.
  unsigned left = 0;
  // After a kept word run here, the slot where the following word's copy
  // would be (the program counter has moved past the word, nothing else);
  // before, the slot where the group's paragraph last found its first word.
  TMemoryQ2::TKeptWord*& entry = EntryCopy[RunningGroup];
  TMemoryQ2::TKeptWord* following = entry;
  for (;;) {
    if (left == 0) {
      if (KillRequest.load()) return;
      left = cells;
    }
    const int c = __builtin_ctz(left);
    left &= left - 1;
    if ((intr & 0xFu) != 0 && fCheckNeMaskItteruptions()) {
      ResultCode = kResultNonMaskable;
      return;
    }
    // The following word's copy, still kept, with no breakpoint anywhere
    // (one load tells both): it runs here when it has its direct path.
    // Otherwise the copy is looked up the general way and RunWord runs it.
    TMemoryQ2::TKeptWord* kept = Memory.UnbrokenWordIn(following, g.ProgramCounter);
    if (__builtin_expect(!kept, 0)) {
      kept = Memory.KeptWord(g.ProgramCounter);
      if (kept && p.FirstWord()) entry = kept;
      if (kept && Memory.Image.HasBreakpoints()) {
        following = Memory.NoCopy();
        if (!RunWord(p, c, kept)) return;
        continue;
      }
    }
    if (!(kept && kept->Plan.Fetch)) {
      following = Memory.NoCopy();
      if (!RunWord(p, c, kept)) return;
      continue;
    }
    following = kept->Following;
    // A kept word with its direct path: RunWord's steps without the
    // breakpoint test (there is no breakpoint) and the planning (done).
    p.Last.Record = &kept->Record;
    g.ProgramCounter += kept->Size;
    int32_t code;
    if (p.Quiet && kept->Plan.Unnoted) {
      // The quiet state has the group's division-by-zero byte clear. A cell
      // with a word loaded ahead runs the word the general way instead
      // (then there is no slot whose operands it lent). A plain word goes
      // on after that as well; a word that leaves its notes for later goes
      // on as a plain word does when it did (then it has nothing to record
      // or report, sets no error byte and no data memory note, writes no
      // register at once (a set parks its write: INTR stays as the
      // interrupt test before the word found it), and its result code goes
      // on), otherwise as below.
      const TCellQ2::Slot* operands;
      if (kept->Plan.Plain) {
        code = static_cast<int32_t>(Cells[c].IssuePlain(kept->Record, kept->Plan.Quiet, &operands));
        if (code == kResultRingFull) {
          ResultCode = code;
          g.NextSet = false;
          return;
        }
      } else {
        if (kept->Plan.DataAccess && !AllData.DataMemory.LockHeldByRun) p.ImageLock.Hold();
        code = static_cast<int32_t>(Cells[c].IssueLater(kept->Record, kept->Plan, &operands));
      }
      if (operands || kept->Plan.Plain) {
        ResultCode = code;
        p.Unshown.Word = kept;
        p.Unshown.Operands = operands;
        g.Commutator.ComMovePos();
        if (kept->Record.cmp == 1) return;
        continue;
      }
    } else {
      if (kept->Plan.DataAccess && !AllData.DataMemory.LockHeldByRun) p.ImageLock.Hold();
      code = static_cast<int32_t>(Cells[c].IssueDirect(kept->Record, kept->Plan));
    }
    ResultCode = code;
    if (code == kResultRingFull) {
      g.NextSet = false;
      return;
    }
    p.Unshown.Operands = nullptr;
    // What FinishWord does when there is nothing to record or report and no
    // error byte is set; otherwise FinishWord itself. That is: no command
    // to record, a quiet report (the group is the current one, so its
    // twice-set byte is among the error bytes) and a result code that goes
    // on: bit 1 set (low bits 2 or 3), bits 2 and 3 (a full ring, an
    // incorrect word) clear.
    const TDataMemoryQ2& dm = AllData.DataMemory;
    // In the quiet state the trace and the statistics were off when the
    // paragraph began (and the plain words go on as if they still were).
    if ((!p.Quiet && ((Stat_Enabled.load() && Stat_Collector.HasCurrentPar()) || Trace)) ||
        (code & 0xE) != 2 || dm.AddressMisaligned ||
        (AllData.ReconfigurationError | AllData.RewriteError | AllData.GroupingError) != 0 ||
        ErrorBytes(g) != 0) {
      if (!FinishWord(p, c)) return;
      continue;
    }
    // The notes the quiet report clears.
    AllData.DataMemory.AbsentRead = false;
    AllData.DataMemory.AddressMasked = false;
    AllData.DataMemory.PeripheryAccessed = false;
    g.Commutator.ComMovePos();
    if ((intr & 0xFu) != 0 && fCheckNeMaskItteruptions()) {
      ResultCode = kResultNonMaskable;
      return;
    }
    if (kept->Record.cmp == 1) return;
  }
}

bool TModelQ2::RunWord(TParagraph& p, int c, TMemoryQ2::TKeptWord* kept) {
  TCellGroup& g = p.Group;
  TRunImageLock& imageLock = p.ImageLock;
  p.Unshown.Show();
  ResultCode = 0;
  if (!(p.FirstWord() && SkipFirstBreakTest) && Memory.Image.HasBreakpoints()) {
    imageLock.Release();
    fCheckForPMIterruption(c, static_cast<int32_t>(static_cast<uint32_t>(g.ProgramCounter)));
    // The copy is looked up again after the test, as a word dropped
    // meanwhile must be fetched anew.
    kept = Memory.KeptWord(g.ProgramCounter);
  }
  // A kept word runs its direct path, chosen the first time it runs; any
  // other word is fetched, loaded and executed the general way.
  if (kept && !kept->Planned) {
    kept->Plan = TCmdQ2::Plan(kept->Record);
    kept->Planned = true;
  }
  if (kept && kept->Plan.Fetch) {
    p.Last.Record = &kept->Record;
    g.ProgramCounter += kept->Size;
    if (kept->Plan.DataAccess) imageLock.Hold();
    ResultCode = static_cast<int32_t>(Cells[c].IssueDirect(kept->Record, kept->Plan));
    if (ResultCode == kResultRingFull) {
      g.NextSet = false;
      return false;
    }
  } else {
    imageLock.Release();
    int64_t position = static_cast<int64_t>(g.ProgramCounter);
    Memory.CurrentRecord = Memory.fReadCmdFromBuf(ElfHeader, &position);
    p.Last.Record = &Memory.CurrentRecord;
    g.ProgramCounter = static_cast<uint64_t>(position);
    ResultCode = static_cast<int32_t>(Cells[c].fLoardNewRecordToProc(Memory.CurrentRecord));
    if (ResultCode == kResultRingFull) {
      g.NextSet = false;
      return false;
    }
    ResultCode |= static_cast<int32_t>(Cells[c].fDoFirstCmd());
  }
  return FinishWord(p, c);
}

bool TModelQ2::FinishWord(TParagraph& p, int c) {
  TCellGroup& g = p.Group;
  const uint64_t& intr = g.Registers.Reg[kRegINTR];
  TRunImageLock& imageLock = p.ImageLock;
  // Only a paragraph's first execution records its commands: the mnemonic
  // is built only then.
  if (Stat_Enabled.load() && Stat_Collector.HasCurrentPar()) {
    imageLock.Release();
    std::string name;
    Decoder.fDefineCMD(&name);
    const s_CMD_Record& stat = Decoder.StatRecord;
    Stat_Collector.CMD(name, stat.Arg1Ref, stat.Arg2Ref, stat.Arg2FromCommutator, stat.Arg2FromRegister,
                       stat.Arg2FromMemory);
  }
  const bool reported = !QuietReport(ResultCode);
  if (reported) {
    imageLock.Release();
    fCMDOutPut(ResultCode);
  }
  const int32_t low = ResultCode & 3;
  if (low != 3 && low != 2) {
    g.NextSet = false;
    return false;
  }
  // Without any error byte set, the next three tests and the twice-set test
  // after the ring step fail; one test of all four does for them.
  if (ErrorBytes(g) == 0) {
    g.Commutator.ComMovePos();
    if ((intr & 0xFu) != 0 && fCheckNeMaskItteruptions()) {
      ResultCode = kResultNonMaskable;
      return false;
    }
    if (p.Last->cmp == 1) return false;
    // A quiet report found nothing to report and cleared the notes, and no
    // error byte is set: the state is quiet unless the statistics are on.
    if (reported)
      p.Quiet = QuietState(g);
    else
      p.Quiet = !Stat_Enabled.load();
    return true;
  }
  TRegistersQ2& regs = g.Registers;
  // Error requests join whatever INTR already holds.
  if (g.DivisionByZero) {
    StatusText = "Error : devision by zero";
    g.DivisionByZero = 0;
    regs.Reg[kRegINTR] |= uint64_t(1) << 3;
    regs.FastWrite_q(uint64_t(1) << (c + 4), kRegER);
  }
  if (g.InvalidInstruction) {
    g.InvalidInstruction = 0;
    regs.Reg[kRegINTR] |= uint64_t(1) << 3;
    regs.FastWrite_q(uint64_t(1) << (c + 12), kRegER);
  }
  if (g.JumpOutOfMemory) {
    g.JumpOutOfMemory = 0;
    imageLock.Release();
    g.NextSet = false;
    ResultCode = 0;
    StatusText = "Error: Jump out of program memory";
    std::cout << std::string("Error: Jump out of program memory\n");
    return false;
  }
  g.Commutator.ComMovePos();
  if ((intr & 0xFu) != 0 && fCheckNeMaskItteruptions()) {
    ResultCode = kResultNonMaskable;
    return false;
  }
  if (g.NextSetTwice) {
    g.NextSetTwice = 0;
    g.NextSet = false;
    return false;
  }
  if (p.Last->cmp == 1) return false;
  p.Quiet = QuietState(g);
  return true;
}

bool TModelQ2::fCheckNeMaskItteruptions() {
  TCellGroup& g = *AllData.CurrentGroup;
  TRegistersQ2& r = g.Registers;
  const uint64_t intr = r.Reg[kRegINTR];
  if ((intr & 0xFu) == 0) return false;
  int n = 0;
  while (!((intr >> n) & 1u)) ++n;
  r.FastWrite_q(g.ParagraphStart, kRegIRETADDR);
  r.FastWrite_q(static_cast<uint64_t>(n), kRegINTNUM);
  g.NextAddress = r.IHOOKADDR() << 3;
  g.NextSet = true;
  r.PSVUnsetItteruptions();
  return true;
}

inline bool TModelQ2::fProcessItteruptions() {
  TCellGroup& g = *AllData.CurrentGroup;
  TRegistersQ2& r = g.Registers;
  // A UART request is raised at once: queued as a deferred write it would
  // clear the very bits it asks for when the paragraph commits. A deferred
  // write of INTR by the program stays queued as it is.
  const uint64_t uart = Periphery && !PeripheryReleased ? Periphery->CheckItteruptions() : 0;
  if (uart) r.Reg[kRegINTR] |= uart;
  if (!r.PSVInterruptionsEnable() || !r.INTRCheck()) return false;
  const uint32_t intr = static_cast<uint32_t>(r.Reg[kRegINTR]);
  int n = 4;
  while (!((intr >> n) & 1u)) ++n;
  if (!r.MSKRCheckBits(n - 4)) return false;
  r.FastWrite_q(g.NextAddress, kRegIRETADDR);
  r.FastWrite_q(static_cast<uint64_t>(n), kRegINTNUM);
  g.NextAddress = r.IHOOKADDR();
  g.NextSet = true;
  r.PSVUnsetItteruptions();
  return true;
}

inline void TModelQ2::fCheckReg() {
  // Without the reset, sleep and wait bits only the write order is taken.
  const uint64_t psw = AllData.CurrentRegisters->Reg[kRegPSW];
  if ((psw & 0x34u) == 0) {
    WriteOrder = (psw >> 6) & 1u;
    if (WriteOrder != Cells[0].WriteOrder)
      for (TCellQ2& cell : Cells) cell.WriteOrder = WriteOrder;
    return;
  }
  if (AllData.CurrentRegisters->PSVReset()) ProgramReset();
  TCellGroup& g = *AllData.CurrentGroup;
  const TRegistersQ2& r = g.Registers;
  if (r.PSVSleep()) {
    StatusText = "PSV Sleep bit was set";
    g.NextSet = false;
  }
  if (r.PSVWaitForInterruptions()) {
    StatusText = "PSV Waiting for interruption mode bit was set";
    g.NextSet = false;
  }
  WriteOrder = r.PSVWriteOrder();
  if (WriteOrder != Cells[0].WriteOrder)
    for (TCellQ2& cell : Cells) cell.WriteOrder = WriteOrder;
}
