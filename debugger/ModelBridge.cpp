#include "debugger/ModelBridge.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "debugger/adapter/AdapterCalls.h"
#include "debugger/PreJtag.h"
#include "debugger/RunControlScope.h"
#include "model/Memory.h"
#include "model/ParrentModel.h"
#include "model/Periphery.h"
#include "symbols/ElfClass.h"

namespace {

// The second generation's register that holds the address of the paragraph
// that runs (CURRENTADDR).
constexpr uint32_t CurrentAddressRegister = 59;

// Only one end-of-program check at a time, process-wide.
std::atomic_flag EndOfProgramCheck = ATOMIC_FLAG_INIT;

}  // namespace

thread_local int bridge_detail::RunControlDepth = 0;
using bridge_detail::RunControlDepth;

TBridge::ModelFactory TBridge::CreateModel = &TBridge::CreateTargetModel;
std::atomic<bool> TBridge::FollowOnRunThread{true};

constexpr std::chrono::milliseconds TBridge::ModelWaitPeriod;
constexpr std::chrono::milliseconds TBridge::UartPortWait;
constexpr std::chrono::milliseconds TBridge::StepPollPeriod;
constexpr std::chrono::milliseconds TBridge::WaitPollPeriod;

TBridge::~TBridge() {
  // The model may outlive the bridge: it must not call back into it.
  if (Model != nullptr && ListenedModel == Model) Model->RunSignal.SetStopListener(nullptr);
  ListenedModel = nullptr;
  if (Adapter != nullptr) {
    RestoreAllSoftwareBreakpoints();
    LetGoOfTrap();
    AdapterClose(Adapter);
    Adapter = nullptr;
  }
}

static_assert(uint64_t(q1::TMemory::ProgramMemorySize) == ZqFirstGenerationMemoryBytes &&
                  uint64_t(q1::TMemory::DataMemorySize) == ZqFirstGenerationMemoryBytes,
              "the image check knows the first generation's memory sizes");

void TBridge::CloseImage(Elf* handle, int descriptor) {
  if (handle != nullptr) elf_end(handle);
  if (descriptor >= 0) ::close(descriptor);
}

const char* TBridge::PeripheryArgumentFor(const char* argument, const char* variable) {
  if (argument != nullptr) return argument;
  if (variable == nullptr || *variable == '\0') return nullptr;
  uint32_t port = 0;
  for (const char* c = variable; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return nullptr;
    port = port * 10 + static_cast<uint32_t>(*c - '0');
    if (port > 65535u) return nullptr;
  }
  return variable;
}

uint16_t TBridge::UartPortFor(const char* argument, const char* variable) {
  return TPeriphery::PortOf(PeripheryArgumentFor(argument, variable));
}

const char* TBridge::UartPortFromEnvironment() {
  return PeripheryArgumentFor(nullptr, std::getenv("ZQ_UART_PORT"));
}

uint16_t TBridge::UartPort() { return Model != nullptr ? Model->UartPort(UartPortWait) : 0; }

bool TBridge::Inicialize(const char* path, TBridgeInterpreter* interpreter, const char* peripheryArgument,
                         bool quiet) {
  StopRequested = false;
  EndSites.clear();
  peripheryArgument = PeripheryArgumentFor(peripheryArgument, std::getenv("ZQ_UART_PORT"));
  Interpreter = interpreter;
  if (Model != nullptr) ReleaseModel();
  auto fail = [&](const char* text) {
    if (!quiet) std::cout << std::string(text) + (path != nullptr ? path : "") + "\n";
    return true;
  };
  TElf probe;
  if (path == nullptr || !probe.fRunElfPath(path)) return fail("Can`t open file ");
  if (!probe.fPreLoadBin()) return fail("Not an ELF file: ");
  Generation = probe.fCheckProcModel();
  if (Generation == 1 || Generation == 2) {
    // An image whose headers claim more than the file or the memory holds
    // would load silently wrong; it is refused, and the reason is said
    // even in quiet mode, where the caller only reports that the load failed.
    const std::string damage = probe.fCheckSegments();
    if (!damage.empty()) {
      CloseImage(probe.ElfHandle, probe.ElfDescriptor);
      std::cout << std::string("The program image ") + path + " is damaged: " + damage + "\n";
      return fail("Can`t load ");
    }
  }
  TParrentModel* model = nullptr;
  if ((Generation == 1 || Generation == 2) && CreateModel != nullptr) {
    try {
      model = CreateModel(Generation);
    } catch (...) {
      model = nullptr;
    }
  }
  if (model == nullptr) {
    CloseImage(probe.ElfHandle, probe.ElfDescriptor);
    return fail("Unknown processor model of the image ");
  }
  Model = model;
  ElfHandle = probe.ElfHandle;
  ImageDescriptor = probe.ElfDescriptor;
  try {
    if (peripheryArgument != nullptr) {
      PeripheryText.assign(peripheryArgument, peripheryArgument + std::strlen(peripheryArgument) + 1);
      Model->PeripheryArgument = PeripheryText.data();
    } else {
      Model->PeripheryArgument = nullptr;
    }
    Busy = false;
    Model->fSetElfPath(path);
    Model->ElfDescriptor = probe.ElfDescriptor;
    Model->ElfHandle = probe.ElfHandle;
    Model->ElfHeader = probe.ElfHeader;
    Model->ElfProgramHeaders = probe.ElfProgramHeaders;
    Model->LoardPerephery();
    if (!Model->fChekTheNumberOfPh()) {
      ReleaseModel();
      return fail("Wrong number of program headers in ");
    }
    Model->fLoadBin();
    Model->fInicialize();
  } catch (...) {
    ReleaseModel();
    return fail("Can`t load ");
  }
  ElfHandle = Model->ElfHandle;
  ForgetModelBreakpoints();
  return false;
}

bool TBridge::ModelBreakpointAt(uint32_t address) {
  std::lock_guard<std::mutex> lock(ModelBreakpointsLock);
  return ModelBreakpoints.count(address) != 0;
}

void TBridge::ForgetModelBreakpoints() {
  {
    std::lock_guard<std::mutex> lock(ModelBreakpointsLock);
    ModelBreakpoints.clear();
  }
  StartUntested = Generation == 1;
}

bool TBridge::InProgramCode(uint64_t address) {
  if (Model == nullptr || Model->ElfHeader == nullptr || Model->ElfProgramHeaders == nullptr) return true;
  const Elf32_Phdr* headers = Model->ElfProgramHeaders;
  const uint32_t count = Model->ElfHeader->e_phnum;
  if (Generation == 1) {
    // Headers 0 to 3 are the cells' programs; a paragraph number counts
    // 8 bytes in each.
    uint64_t end = 0;
    for (uint32_t i = 0; i < 4 && i < count; ++i)
      end = std::max<uint64_t>(end, (uint64_t{headers[i].p_filesz} + 7) / 8);
    return address < end;
  }
  if (Generation != 2) return true;
  for (uint32_t i = 0; i < count; ++i) {
    const Elf32_Phdr& h = headers[i];
    if (h.p_type != PT_LOAD || (h.p_flags & PF_X) == 0) continue;
    const uint64_t size = std::max(h.p_memsz, h.p_filesz);
    if (address >= h.p_paddr && address - h.p_paddr < size) return true;
  }
  return false;
}

void TBridge::ReleaseModel() {
  if (Model != nullptr) {
    try {
      // The run thread is ended and joined before the model goes away.
      Model->fKillThreadTCP();
    } catch (...) {
    }
    Model->RunSignal.SetStopListener(nullptr);
    if (ListenedModel == Model) ListenedModel = nullptr;
    Busy = false;
    WakeWaits();
    delete Model;
    Model = nullptr;
  }
  CloseImage(ElfHandle, ImageDescriptor);
  ElfHandle = nullptr;
  ImageDescriptor = -1;
}

bool TBridge::TargetCanRun() const {
  if (Adapter != nullptr) return true;
  return Model != nullptr && Model->ThreadStarted;
}

void TBridge::ListenToModel() {
  if (Model == nullptr || ListenedModel == Model) return;
  Model->RunSignal.SetStopListener([this] { WakeWaits(); });
  ListenedModel = Model;
}

void TBridge::StartModelThread() {
  if (Model == nullptr) return;
  ListenToModel();
  Model->fStartThread();
}

void TBridge::WakeWaits() {
  {
    std::lock_guard<std::mutex> lock(WaitLock);
    WaitEvents.fetch_add(1);
  }
  WaitChanged.notify_all();
}

TBridge::TProgress TBridge::Progress() {
  TProgress progress;
  if (Adapter == nullptr && Model != nullptr) {
    progress.count = Model->ParagraphsRun.load();
  } else {
    progress.count = AdapterStepsRun;
    progress.current = GetCurrentProcessorState(&progress.next);
  }
  return progress;
}

uint64_t TBridge::TrapWordAddress() {
  if (Generation != 2) return 0xFFFFFFFFu;
  return LabelAddress("Software_Breakpoint_Mutex");
}

uint64_t TBridge::LabelAddress(const char* name) {
  if (Interpreter == nullptr) return 0xFFFFFFFFu;
  bool isData = false;
  const uint64_t address = Interpreter->DefineAddrByLabel(name, &isData);
  if ((address & 0xFFFFFFFFu) == 0xFFFFFFFFu) return 0xFFFFFFFFu;
  return address & 0xFFFFFFFFu;
}

// ------------------------------------------------------------ command/status

template <class Access>
auto TBridge::WithFrontEnd(int32_t cell, Access&& access) -> decltype(access(std::declval<TInputJTag&>())) {
  std::lock_guard<std::mutex> lock(FrontEndMutex);
  if (FrontEnd == nullptr || !FrontEnd->Serves(Model, Generation, Adapter))
    FrontEnd.reset(new TInputJTag(Model, Generation, Adapter));
  else
    FrontEnd->BeginAccess();
  FrontEnd->cell = cell;
  return access(*FrontEnd);
}

int32_t TBridge::GetStatReg() {
  uint64_t motion = 0;
  const bool held = AdapterHoldsTarget(Adapter, &motion);
  if (held) {
    std::lock_guard<std::mutex> lock(HeldLock);
    if (Held.statusValid && Held.statusMotion == motion) return Held.status;
  }
  const int32_t status = WithFrontEnd(0, [](TInputJTag& frontEnd) { return frontEnd.DBG_STAT_REG_RD(); });
  uint64_t after = 0;
  if (held && AdapterHoldsTarget(Adapter, &after) && after == motion) {
    std::lock_guard<std::mutex> lock(HeldLock);
    Held.statusValid = true;
    Held.statusMotion = motion;
    Held.status = status;
  }
  return status;
}

void TBridge::SetCMDReg(int32_t a, int32_t b, int32_t c) {
  StartUntested = false;
  HeldAtStartBreakpoint = false;
  // The position read runs the end-of-program check in the trap; on a
  // model it would do nothing else, and the adapter's command write pauses
  // a target that runs by itself.
  if (Trapped) {
    uint64_t next = 0;
    GetCurrentProcessorState(&next);
  }
  const uint64_t command = 4u * (a != 0 ? 1u : 0u) + 2u * (b != 0 ? 1u : 0u) + (c != 0 ? 1u : 0u);
  WithFrontEnd(0, [command](TInputJTag& frontEnd) { frontEnd.DBG_CMD_REG_WR(command); });
}

void TBridge::HaltRunningTarget() {
  if (Adapter != nullptr || Model == nullptr) {
    SetCMDReg(1, 1, 1);
    return;
  }
  // The halt command's position read, which in the trap runs the
  // end-of-program check. Only run control makes that check; the halt of
  // another thread (a pause, DeInit's stop) makes no read: in the trap it
  // would resolve labels under the session lock, which the request being
  // stopped, or the caller, may hold for as long as it likes.
  if (Trapped && RunControlDepth > 0) {
    uint64_t next = 0;
    GetCurrentProcessorState(&next);
  }
  Model->RequestHalt();
}

// ------------------------------------------------------------------ position

uint64_t TBridge::GetCurrentProcessorState(uint64_t* next) {
  uint64_t current = 0;
  uint64_t nextValue = 0;
  if (Adapter != nullptr) {
    current = AdapterPosition(&nextValue);
  } else if (Trapped) {
    const uint64_t exitLabel = LabelAddress("Software_Breakpoint_Exit_Address");
    if (exitLabel != 0xFFFFFFFFu) nextValue = PrintMem32(static_cast<uint32_t>(exitLabel));
    const uint64_t currentLabel = LabelAddress("Software_Breakpoint_Current_Address");
    if (currentLabel != 0xFFFFFFFFu) current = PrintMem32(static_cast<uint32_t>(currentLabel));
  } else if (Model != nullptr) {
    Model->SelectedCell = Interpreter != nullptr ? Interpreter->SelectedCell() : 0;
    int32_t n = 0;
    current = static_cast<uint32_t>(Model->GetCurrentProcessorState(&n));
    nextValue = static_cast<uint64_t>(static_cast<int64_t>(n));
    const TLeftTrap left = LeftTrapNow();
    if (left.valid && current == left.routine && nextValue == left.exit) current = left.from;
  }
  if (Trapped) {
    if (RunControlDepth > 0 && !EndOfProgramCheck.test_and_set()) {
      const uint64_t endLabel = LabelAddress("Software_Breakpoint_End");
      if (endLabel != 0xFFFFFFFFu && nextValue == endLabel) {
        // The model's next-paragraph flag belongs to its run thread while it
        // runs (the handler spins in its trap): it is cleared once the model
        // has halted there, which run control does before it reports.
        if (Model != nullptr && (Adapter != nullptr || Halted())) Model->NextPosValidance(true);
        StopRequested = true;
      }
      EndOfProgramCheck.clear();
    }
  }
  if (next != nullptr) *next = nextValue;
  return current;
}

void TBridge::SetLeftTrap(const TLeftTrap& left) {
  std::lock_guard<std::mutex> lock(LeftTrapLock);
  LeftTrap = left;
}

TBridge::TLeftTrap TBridge::LeftTrapNow() const {
  std::lock_guard<std::mutex> lock(LeftTrapLock);
  return LeftTrap;
}

bool TBridge::HoldTarget() {
  if (Adapter == nullptr || AdapterHoldsTarget(Adapter, nullptr)) return false;
  AdapterRequestPause(Adapter);
  return true;
}

uint64_t TBridge::AdapterPosition(uint64_t* next) {
  const bool trapped = Trapped;
  const int32_t cell = Interpreter != nullptr ? Interpreter->SelectedCell() : 0;
  if (PositionLooked) PositionLooked();
  // A trapped program only spins in its trap: it is held there, paused,
  // for its words to be read, and stays so until it is let go. (A read
  // never sets a stopped target going.) The worker may have let it go
  // since Trapped was read: then the pause landed on the running program,
  // which the worker's wait for its next trap would find held and leave
  // so. It is set going again, and read as a running program is.
  if (trapped && HoldTarget() && !Trapped) {
    AdapterRequestRun(Adapter);
    return AdapterPosition(next);
  }
  uint64_t motion = 0;
  const bool held = AdapterHoldsTarget(Adapter, &motion);
  if (held) {
    std::lock_guard<std::mutex> lock(HeldLock);
    if (Held.positionValid && Held.positionMotion == motion && Held.trapped == trapped && Held.cell == cell) {
      *next = Held.next;
      return Held.current;
    }
  }
  // The hardware is paused for the register read; hardware that was
  // running runs on afterwards, so a query never stops the program.
  const bool wasRunning = !trapped && !held && !StatusIsStopped(GetStatReg());
  if (!held) AdapterRequestPause(Adapter);
  uint64_t readAt = 0;
  const bool heldForRead = AdapterHoldsTarget(Adapter, &readAt);
  uint64_t current = 0, nextValue = 0;
  uint32_t words[2] = {~0u, ~0u};
  if (trapped) {
    const uint64_t exitLabel = LabelAddress("Software_Breakpoint_Exit_Address");
    const uint64_t currentLabel = LabelAddress("Software_Breakpoint_Current_Address");
    if (exitLabel != 0xFFFFFFFFu) {
      words[0] = static_cast<uint32_t>(exitLabel);
      nextValue = PrintMem32(words[0]);
    }
    if (currentLabel != 0xFFFFFFFFu) {
      words[1] = static_cast<uint32_t>(currentLabel);
      current = PrintMem32(words[1]);
    }
  } else {
    // CURRENTADDR tells both.
    WithFrontEnd(cell, [&](TInputJTag& frontEnd) { current = frontEnd.CPU_REGS_RD(CurrentAddressRegister); });
    nextValue = current;
  }
  if (wasRunning) AdapterRequestRun(Adapter);
  uint64_t after = 0;
  if (heldForRead && AdapterHoldsTarget(Adapter, &after) && after == readAt) {
    // The target stood still throughout the read.
    std::lock_guard<std::mutex> lock(HeldLock);
    Held.positionValid = true;
    Held.positionMotion = after;
    Held.trapped = trapped;
    Held.cell = cell;
    Held.current = current;
    Held.next = nextValue;
    Held.words[0] = words[0];
    Held.words[1] = words[1];
  }
  *next = nextValue;
  return current;
}

void TBridge::ForgetHeld(uint64_t from, uint64_t to, bool registers) {
  if (Adapter == nullptr) return;
  std::lock_guard<std::mutex> lock(HeldLock);
  if (!Held.positionValid) return;
  if (registers
          ? !Held.trapped
          : (Held.words[0] >= from && Held.words[0] < to) || (Held.words[1] >= from && Held.words[1] < to))
    Held.positionValid = false;
}

bool TBridge::EndedInTrap(uint64_t next) {
  if (Generation != 2 || !Trapped) return false;
  const uint64_t endLabel = LabelAddress("Software_Breakpoint_End");
  return endLabel != 0xFFFFFFFFu && next == endLabel;
}

bool TBridge::ProgramHasEnded() {
  if (Generation != 2 || !Trapped) return false;
  uint64_t next = 0;
  GetCurrentProcessorState(&next);
  return EndedInTrap(next);
}

bool TBridge::RunsIntoEnd(uint64_t next) {
  if (Generation != 2 || Trapped) return false;
  const uint64_t endLabel = LabelAddress("Software_Breakpoint_End");
  return endLabel != 0xFFFFFFFFu && next == endLabel;
}

void TBridge::SetExecuteAdress(uint32_t address) {
  if (Trapped) {
    const uint64_t exitLabel = LabelAddress("Software_Breakpoint_Exit_Address");
    if (exitLabel == 0xFFFFFFFFu) return;
    if (Adapter == nullptr && Model != nullptr && EndedInTrap(PrintMem32(static_cast<uint32_t>(exitLabel)))) {
      // The end check has taken the model's next paragraph, the handler's
      // own: without it the handler would never run again to leave the trap
      // for the new exit address. It gets it back.
      Settle();
      Model->SelectedCell = Interpreter != nullptr ? Interpreter->SelectedCell() : 0;
      int32_t handlerNext = 0;
      Model->GetCurrentProcessorState(&handlerNext);
      Model->SetExecuteAdress(static_cast<uint32_t>(handlerNext));
    }
    SetMem32(address, static_cast<uint32_t>(exitLabel));
  } else if (Adapter == nullptr && Model != nullptr) {
    Model->SelectedCell = Interpreter != nullptr ? Interpreter->SelectedCell() : 0;
    // The model goes on from the new address without testing its breakpoint.
    StartUntested = false;
    SetLeftTrap({});
    if (!DebuggingBegun && Generation == 2) {
      // The program has not run yet: the run that begins debugging starts
      // it here, without its start trap.
      if (!EarlyJump) {
        uint64_t start = 0;
        GetCurrentProcessorState(&start);
        ProgramStartAddress = static_cast<uint32_t>(start);
      }
      EarlyJumpAddress = address;
      // A jump back to where the program starts leaves nothing to undo.
      EarlyJump = address != ProgramStartAddress;
    }
    Model->SetExecuteAdress(address);
    // A second-generation paragraph learns its own address from its group's
    // CURRENTADDR, which a jump sets as the paragraph before commits. Moved
    // here by the debugger instead, the paragraph would see the address of
    // the one that ran last (after a kill: the program's start), and a trap
    // handler that names the paragraph it was entered from would name that
    // one. (In the trap the handler's own jump to the exit address sets it.)
    if (Generation == 2) SetReg(address, CurrentAddressRegister);
  } else if (Adapter != nullptr && !DebuggingBegun && Generation == 2) {
    // The hardware takes a new address only from its trap: the run that
    // begins debugging sends it there from its start trap.
    EarlyJumpAddress = address;
    EarlyJump = true;
  }
}

// ------------------------------------------------------------ memory, registers

uint64_t TBridge::PrintMem(uint32_t index) {
  if (Generation == 1) index &= 0x3FFFu;
  return WithFrontEnd(0, [index](TInputJTag& frontEnd) { return frontEnd.DM_RD(index); });
}

void TBridge::SetMem(uint64_t value, uint32_t index) {
  ForgetHeld(uint64_t{index} * 8, uint64_t{index} * 8 + 8, false);
  WithFrontEnd(0, [&](TInputJTag& frontEnd) { frontEnd.DM_WR(index, value); });
}

uint32_t TBridge::PrintMem32(uint32_t address) {
  // Where the route reads a half word alone (the adapter), the other half
  // is not read.
  uint32_t half = 0;
  const uint32_t halfAddress = (address & ~7u) + (address % 8 != 0 ? 4u : 0u);
  if (Adapter != nullptr &&
      WithFrontEnd(0, [&](TInputJTag& frontEnd) { return frontEnd.DM_RD32(halfAddress, &half); }))
    return half;
  const uint64_t word = PrintMem(address / 8);
  return (address % 8 != 0) ? static_cast<uint32_t>(word >> 32) : static_cast<uint32_t>(word & 0xFFFFFFFFu);
}

void TBridge::SetMem32(uint32_t value, uint32_t address) {
  ForgetHeld(address & ~7u, (address & ~7u) + 8, false);
  // Where the route writes a half word alone (the second generation's
  // model, under its image lock, and the adapter), the other half is not
  // touched, so a concurrent write of the program to it is not lost.
  if (WithFrontEnd(0, [&](TInputJTag& frontEnd) { return frontEnd.DM_WR32(address, value); })) return;
  uint64_t word = PrintMem(address / 8);
  if (address % 8 != 0)
    word = (word & 0xFFFFFFFFu) | (static_cast<uint64_t>(value) << 32);
  else
    word = (word & 0xFFFFFFFF00000000u) | value;
  SetMem(word, address / 8);
}

uint64_t TBridge::PrintReg(uint32_t number) {
  if (Adapter != nullptr && Trapped && number <= 63) return ReadRegisterThroughHandler(number);
  const int32_t cell = Interpreter != nullptr ? Interpreter->SelectedCell() : 0;
  bool valid = false;
  if (Generation == 1)
    valid = number <= 7 || (number >= 32 && number <= 39) || (number >= 48 && number <= 57);
  else if (Generation == 2)
    valid = number <= 63;
  if (!valid) {
    std::cout << "#" + std::to_string(number) + " doesn`t exist\n";
    return 0;
  }
  if (Model != nullptr) Model->SelectedCell = cell;
  return WithFrontEnd(cell, [number](TInputJTag& frontEnd) { return frontEnd.CPU_REGS_RD(number); });
}

void TBridge::SetReg(uint64_t value, uint32_t number) {
  ForgetHeld(0, 0, true);
  const int32_t cell = Interpreter != nullptr ? Interpreter->SelectedCell() : 0;
  if (Model != nullptr) Model->SelectedCell = cell;
  WithFrontEnd(cell, [&](TInputJTag& frontEnd) { frontEnd.CPU_REGS_WR(number, value); });
}

// ---------------------------------------------------------------- breakpoints

bool TBridge::SetPMItteruption(uint64_t address, bool set) {
  if (Generation == 1) {
    {
      std::lock_guard<std::mutex> lock(ModelBreakpointsLock);
      if (set)
        ModelBreakpoints.insert(static_cast<uint32_t>(address));
      else
        ModelBreakpoints.erase(static_cast<uint32_t>(address));
    }
    WithFrontEnd(0, [&](TInputJTag& frontEnd) { frontEnd.PM_WR_BP(static_cast<uint32_t>(address), set); });
    return true;
  }
  if (set) {
    for (const auto& record : SoftwareBreakpoints)
      if (record.Address == static_cast<uint32_t>(address)) return true;
    return BreakpointParcer(address);
  }
  return BreakpointRemover(address);
}

void TBridge::SetDMItteruption(uint64_t address, bool set) {
  WithFrontEnd(0, [&](TInputJTag& frontEnd) { frontEnd.DM_WR_BP(static_cast<uint32_t>(address), set); });
}

// ---------------------------------------------------------------- the adapter

bool TBridge::ConnectByJtagPart1(uint32_t* w0, uint32_t* w4) {
  if (Adapter != nullptr) {
    AdapterClose(Adapter);
    Adapter = nullptr;
  }
  if (Generation != 2) return false;
  uint64_t status = 0;
  TJtagv2* adapter = AdapterOpen(&status);
  if (adapter == nullptr) return false;
  Adapter = adapter;
  uint32_t word = 0;
  AdapterPrintMem(Adapter, 0, &word);
  if (w0 != nullptr) *w0 = word;
  word = 0;
  AdapterPrintMem(Adapter, 4, &word);
  if (w4 != nullptr) *w4 = word;
  AdapterSetAndPrintMem(Adapter, 0, 0x407A, &word);
  AdapterSetAndPrintMem(Adapter, 4, 0, &word);
  return true;
}

void TBridge::ConnectByJtagPart2(uint32_t w0, uint32_t w4) {
  if (Adapter == nullptr) return;
  AdapterPause(Adapter);
  uint32_t word = 0;
  AdapterSetAndPrintMem(Adapter, 0, w0, &word);
  AdapterSetAndPrintMem(Adapter, 4, w4, &word);
}
