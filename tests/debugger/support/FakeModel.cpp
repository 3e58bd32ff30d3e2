/*
 * Emulates the target for the bridge tests. fStartThread runs RunLoop on its own thread, which
 * runs one paragraph per millisecond starting from Next, applies the trap, the watched word,
 * breakpoints and the run limit, and raises the stopped status. fGetBits serves the debug port: an
 * instruction scan picks PortCommand, and the following data scan reads the status, writes the
 * command register, or reads PortWord or PortRegister. CmdReg, StatusReg, Next and NextSet are
 * shared by the run thread and these calls. FakeInterpreter answers from fixed tables, and
 * CoutCapture sends std::cout into a locked buffer.
 */
#include "FakeModel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

namespace bridgetest {

namespace {
// Swaps the byte order, e.g. 0x0102030405060708 becomes 0x0807060504030201.
uint64_t Reverse8(uint64_t v) {
  uint64_t out = 0;
  for (int i = 0; i < 8; ++i) {
    out = (out << 8) | (v & 0xFF);
    v >>= 8;
  }
  return out;
}
// Puts one bit per char into tdo[first..first+63], most significant bit first.
void WriteMsbFirst(char* tdo, int first, uint64_t value) {
  for (int i = 0; i < 64; ++i) tdo[first + i] = static_cast<char>((value >> (63 - i)) & 1);
}
// The data-scan length each port command expects; -1 for any other command, which never matches a
// scan.
int DataLengthOf(int command) {
  switch (command) {
    case 0x07: return 4;
    case 0x47: return 3;
    case 0x43: return 82;
    case 0x83:
    case 0xC3: return 81;
    case 0x23: return 71;
    case 0xA3: return 70;
    default: return -1;
  }
}
}  // namespace

FakeModel::FakeModel(int generation) : Generation(generation) {}

FakeModel::~FakeModel() {
  // The log records whether the run thread was still going when the model was deleted.
  if (Log != nullptr) Log->push_back(Running ? "DeleteWhileRunning" : "Delete");
  if (RunThread.joinable()) {
    KillRequest = true;
    RunThread.join();
  }
}

bool FakeModel::fStartThread() {
  if (StartFails) return false;
  if (Running) return false;
  // A finished thread must be joined before RunThread is assigned again, since assigning to a
  // joinable std::thread terminates the program.
  if (RunThread.joinable()) RunThread.join();
  // A start with the enable bit already in CmdReg sets the target going at once, so the flag must
  // be raised by then.
  if (MustBeRaisedOnStart != nullptr && (CmdReg & CmdEnable) && !MustBeRaisedOnStart->load())
    ++StartsWhileLowered;
  KillRequest = false;
  Running = true;
  RunThread = std::thread([this] {
    RunLoop();
    Running = false;
  });
  ThreadStarted = true;
  return true;
}

void FakeModel::RunLoop() {
  while (!KillRequest) {
    // A paused or disabled target idles without running any paragraph.
    if ((StatusReg & StatusPaused) || !(CmdReg & CmdEnable)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (!NextSet) {
      StatusReg |= StatusStopped;
      RunSignal.Stopped();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const int32_t now = Next;
    Current = now;
    ParagraphsRun.fetch_add(1);
    // With LastParagraph 3, paragraphs 1, 2 and 3 run, and after 3 no next paragraph is set, so
    // the same pass stops the run.
    if (LastParagraph != 0 && static_cast<uint32_t>(now) >= LastParagraph) {
      NextSet = false;
      Next = 0;
    } else {
      Next = now + 1;
    }
    // The handler is checked first: it loops on itself while the trap word is nonzero, and once it
    // reads 0 it jumps to the stored exit address.
    if (TrapAt != 0 && static_cast<uint32_t>(now) == TrapHandler) {
      NextSet = true;
      const bool released = Peek32(TrapWord) == 0;
      Next = static_cast<int32_t>(released ? Peek32(ExitWord) : TrapHandler);
      if (released) TrapsLeft.fetch_add(1);
    } else if (TrapAt != 0 && static_cast<uint32_t>(now) == TrapAt) {
      // ExitWord and CurrentWord share 64-bit word 0x801: 0x4008 is its lower half and 0x400C its
      // upper half.
      Poke32(CurrentWord, static_cast<uint32_t>(now));
      Poke32(ExitWord, static_cast<uint32_t>(now) + 1);
      Poke32(TrapWord, 0xDEADBEEF);
      NextSet = true;
      Next = static_cast<int32_t>(TrapHandler);
    }
    const uint64_t watched = WatchedAddress.load();
    if (watched != NoWatch) {
      // The halt fires only when the word first comes to hold the value, not on every pass while
      // it keeps holding it.
      const bool holds = Peek32(static_cast<uint32_t>(watched)) == WatchedValue.load();
      if (holds && !WatchedTold) CmdReg = CmdEnable | CmdHalt;
      WatchedTold = holds;
    }
    // Breakpoints are matched against the next paragraph, so the run stops before that paragraph
    // runs.
    const bool bp = NextSet && std::find(Breakpoints.begin(), Breakpoints.end(),
                                         static_cast<uint32_t>(Next.load())) != Breakpoints.end();
    if (bp) StatusReg |= StatusProgramBreakpoint;
    const uint64_t limit = RunLimit.load();
    const bool pastLimit =
        limit != NoRunLimit && NextSet && static_cast<uint64_t>(static_cast<int64_t>(Next.load())) > limit;
    if (pastLimit) CmdReg = CmdEnable | CmdHalt;
    // A halt command stops the run unless IgnoreHalt is set; a breakpoint, a missing next
    // paragraph or a passed limit always stop it.
    if ((CmdReg == (CmdEnable | CmdHalt) && !IgnoreHalt) || bp || !NextSet || pastLimit) {
      StatusReg |= StatusStopped;
      RunSignal.Stopped();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool FakeModel::WatchWord(uint64_t byteAddress, uint32_t value) {
  // Watching is offered only when the trap is enabled.
  if (TrapAt == 0) return false;
  // The value is stored before the address, so the run thread never compares against the new
  // address with the old value.
  WatchedValue = value;
  WatchedAddress = byteAddress;
  return true;
}

void FakeModel::fWaitForExecutionIsOver() {
  if (RunThread.joinable()) RunThread.join();
}

void FakeModel::fKillThread() {
  KillRequest = true;
  fWaitForExecutionIsOver();
  // Cleared again so that the next fStartThread's loop does not exit at once.
  KillRequest = false;
  ThreadStarted = false;
}

void FakeModel::fKillThreadTCP() {
  fKillThread();
  if (Log != nullptr) Log->push_back("KillTCP");
}

void FakeModel::Reset() {
  if (Log != nullptr) Log->push_back("Reset");
  fKillThread();
  Current = 0;
  // The position goes back to paragraph 1, with status and command cleared, as for a fresh start.
  Next = 1;
  NextSet = true;
  StatusReg = 0;
  CmdReg = 0;
}

bool FakeModel::fGetBits(char* tms, char* tdi, char* tdo) {
  std::lock_guard<std::mutex> lock(ScanLock);
  const bool instr = tms[0] == 1 && tms[1] == 1 && tms[2] == 0 && tms[3] == 0;
  // A scan is recognised from its TMS header; any other header is rejected further down with
  // false.
  const bool data = tms[0] == 1 && tms[1] == 0 && tms[2] == 0;
  int length = 0;
  for (int k = instr ? 4 : 3; k < 100; ++k)
    if (tms[k] == 1) {
      // A data scan whose first 1 after the header is at tms[6] gets length 4, the length command
      // 0x07 expects.
      length = instr ? k - 3 : k - 2;
      break;
    }
  if (RecordScans) {
    RecordedScan scan;
    scan.instruction = instr;
    scan.length = length;
    std::copy(tms, tms + 100, scan.tms.begin());
    std::copy(tdi, tdi + 100, scan.tdi.begin());
    Scans.push_back(scan);
  }
  if (instr) {
    int command = 0;
    // The command is tdi[4..11], read most significant bit first.
    for (int i = 4; i < 12; ++i) command = command * 2 + (tdi[i] & 1);
    PortCommand = command;
    return true;
  }
  if (!data) return false;
  // A mismatch is only counted; the scan is still answered.
  if (DataLengthOf(PortCommand) != length) ++InterleaveErrors;
  switch (PortCommand) {
    case 0x07: {
      int status = StatusReg;
      // Queued overrides are answered one per status read before the live register is used.
      if (!StatusOverride.empty()) {
        status = StatusOverride.front();
        StatusOverride.erase(StatusOverride.begin());
      }
      tdo[3] = (status >> 3) & 1;
      tdo[4] = (status >> 2) & 1;
      tdo[5] = (status >> 1) & 1;
      tdo[6] = status & 1;
      break;
    }
    case 0x47: {
      const int v = tdi[3] * 4 + tdi[4] * 2 + tdi[5];
      if (MustBeRaisedOnStart != nullptr && (v & 1) && Running && (StatusReg & StatusPaused) &&
          !MustBeRaisedOnStart->load())
        ++StartsWhileLowered;
      // Only the low two bits are kept. A write with bit 0 set also clears the status, which lifts
      // a pause.
      CmdReg = static_cast<uint8_t>(v & 3);
      if (v & 1) StatusReg = 0;
      break;
    }
    case 0x43: WriteMsbFirst(tdo, 20, PortWord); break;
    case 0x23: WriteMsbFirst(tdo, 10, PortRegister); break;
    default: break;
  }
  return true;
}

int32_t FakeModel::GetCurrentProcessorState(int32_t* next) {
  // Records the cell the interpreter had selected at this call, so tests can check it.
  LastSelectedCell = SelectedCell;
  if (next != nullptr) *next = Next;
  return Current;
}

bool FakeModel::NextPosValidance(bool clear) {
  if (clear) {
    NextSet = false;
    return false;
  }
  // The text is set only when it is empty, so an earlier message is kept.
  if (!NextSet && StatusText.empty()) StatusText = NoNextParagraphText;
  return NextSet;
}

void FakeModel::SetExecuteAdress(uint32_t address) {
  Next = static_cast<int32_t>(address);
  NextSet = true;
}

bool FakeModel::fChekTheNumberOfPh() {
  if (Generation != 1) return true;
  // For the first generation the header must list exactly five program headers.
  return PhCheck && ElfHeader != nullptr && ElfHeader->e_phnum == 5;
}

void FakeModel::fLoadBin() {
  if (Log != nullptr) Log->push_back("Load");
}
void FakeModel::LoardPerephery() {
  if (Log != nullptr)
    Log->push_back(std::string("Periphery:") + (PeripheryArgument ? PeripheryArgument : "null"));
}
bool FakeModel::fSetElfPath(const char* path) {
  PathSeen = path != nullptr ? path : "";
  return true;
}
void FakeModel::fInicialize() {
  if (Log != nullptr) Log->push_back("Init");
}
bool FakeModel::gdbStopOutput() {
  const bool was = Trace;
  Trace = false;
  return was;
}

void FakeModel::SetMem(uint64_t address, uint64_t value) {
  std::lock_guard<std::mutex> lock(MemoryLock);
  Memory[address] = value;
}
uint64_t FakeModel::PrintMem(uint64_t address) {
  std::lock_guard<std::mutex> lock(MemoryLock);
  auto it = Memory.find(address);
  // A word that was never set reads as 0.
  return Reverse8(it == Memory.end() ? 0 : it->second);
}
void FakeModel::Poke32(uint32_t address, uint32_t value) {
  // The word is read byte-reversed and written back reversed again, so Memory keeps the form
  // SetMem stores. Any address that is not a multiple of 8 selects the upper half.
  uint64_t word = PrintMem(address / 8);
  if (address % 8 != 0)
    word = (word & 0xFFFFFFFFu) | (static_cast<uint64_t>(value) << 32);
  else
    word = (word & 0xFFFFFFFF00000000u) | value;
  SetMem(address / 8, Reverse8(word));
}
uint32_t FakeModel::Peek32(uint32_t address) {
  const uint64_t word = PrintMem(address / 8);
  return address % 8 != 0 ? static_cast<uint32_t>(word >> 32) : static_cast<uint32_t>(word);
}

bool FakeInterpreter::DefineFileByAddress(std::string* fileName) {
  if (Bridge == nullptr) return false;
  uint64_t next = 0;
  Bridge->GetCurrentProcessorState(&next);
  // The first unit whose inclusive range holds the next address wins.
  for (const Unit& unit : Units)
    if (unit.low <= next && next <= unit.high) {
      *fileName = unit.name;
      return true;
    }
  return false;
}

bool FakeInterpreter::DefinePositionInFileByAddress(std::string* file, uint64_t* line, uint64_t address,
                                                    bool* epilogue) {
  file->clear();
  *line = 0;
  auto it = Rows.find(address);
  if (it == Rows.end()) return false;
  *file = it->second.file;
  *line = it->second.line;
  *epilogue = it->second.epilogue;
  return true;
}

void FakeInterpreter::UndentifyParagraph(uint64_t address, std::string* text) {
  std::string label;
  // When several labels share an address, the last one in name order is used, giving e.g. "f:0x10"
  // or just "0x10".
  for (const auto& entry : Labels)
    if (entry.second == address) label = entry.first + ":";
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(address));
  *text = label + hex;
}

bool FakeInterpreter::DefineLexicalBlockByAddress(uint64_t* low, uint64_t* high, uint32_t address) {
  for (const Unit& block : Subprograms)
    if (block.low <= address && address <= block.high) {
      *low = block.low;
      *high = block.high;
      return true;
    }
  return false;
}

bool FakeInterpreter::ListSubprograms(std::vector<std::pair<uint64_t, uint64_t>>* ranges) {
  // In the order DefineLexicalBlockByAddress finds them.
  ranges->clear();
  for (const Unit& block : Subprograms) ranges->emplace_back(block.low, block.high);
  return true;
}

void FakeInterpreter::LabelTrapHandler() {
  for (int i = 0; i < 10; ++i) {
    // For i = 3: Enter at 0x1030, Entry at 0x200C.
    Labels["Software_Breakpoint_Enter_" + std::to_string(i)] = 0x1000 + 0x10 * i;
    Labels["Software_Breakpoint_Entry_" + std::to_string(i)] = 0x2000 + 4 * i;
  }
  Labels["Software_Breakpoint_Mutex"] = FakeModel::TrapWord;
  Labels["Software_Breakpoint_Exit_Address"] = FakeModel::ExitWord;
  Labels["Software_Breakpoint_Current_Address"] = FakeModel::CurrentWord;
}

uint64_t FakeInterpreter::DefineAddrByLabel(const char* name, bool* isData) {
  auto it = Labels.find(name);
  if (isData != nullptr) *isData = false;
  // An unknown label gives all ones, and isData is always false.
  return it == Labels.end() ? ~uint64_t{0} : it->second;
}

std::string LockedStringBuf::Text() const {
  std::lock_guard<std::mutex> lock(Mutex);
  return Written;
}
LockedStringBuf::int_type LockedStringBuf::overflow(int_type c) {
  // EOF writes nothing and reports success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  std::lock_guard<std::mutex> lock(Mutex);
  Written.push_back(traits_type::to_char_type(c));
  return c;
}
std::streamsize LockedStringBuf::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  std::lock_guard<std::mutex> lock(Mutex);
  Written.append(s, size_t(n));
  return n;
}

CoutCapture::CoutCapture() {
  Saved = std::cout.rdbuf(&Buffer);
  // The flags are reset so that a std::hex left by one test does not leak into the next.
  std::cout.flags(std::ios_base::dec | std::ios_base::skipws);
}
CoutCapture::~CoutCapture() {
  std::cout.rdbuf(Saved);
  std::cout.flags(std::ios_base::dec | std::ios_base::skipws);
}
std::string CoutCapture::Text() const { return Buffer.Text(); }

}  // namespace bridgetest
