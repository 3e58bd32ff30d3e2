/*
 * Carries out one debug-port scan. Scan classifies it by TMS. An instruction scan only maps the
 * 8-bit code in TDI 4 to 11 to a command number. A data scan decodes that command's operands
 * (DefineAddr), then performs it (WRResult) and puts any result into TDO. The loaded command stays
 * between scans, so each data scan repeats it until another instruction scan or a bad TMS pattern
 * replaces it.
 */
#include "model/tagcontroller.h"

#include "model/ParrentModel.h"

namespace q1 {

namespace {

// Maps each 8-bit instruction code to the command number that WRResult switches on.
struct TCommandCode {
  unsigned Code;
  int Command;
};
constexpr TCommandCode CommandCodes[] = {{0x03, 1}, {0x83, 2}, {0x43, 3}, {0xC3, 4}, {0x23, 5},
                                         {0xA3, 6}, {0x07, 7}, {0x87, 8}, {0x47, 9}};

}  // namespace

uint64_t TTag::Field(int first, int last) const {
  uint64_t v = 0;
  for (int i = first; i <= last; ++i) v = (v << 1) | static_cast<uint64_t>(Tdi[i] & 1);
  return v;
}

void TTag::Put(int first, int last, uint64_t r) {
  for (int i = last; i >= first; --i) {
    Tdo[i] = static_cast<char>(r & 1);
    r >>= 1;
  }
}

// TMS 1,0,0 in entries 0 to 2 (v = 4) is a data scan that keeps the loaded command. TMS 1,1,0 with
// entry 4 at 0 (2*6+0 = 12) is an instruction scan. Any other pattern sets the command to -1.
// Entry 3 is not read.
bool TTag::DefineTMS() {
  const int v = 4 * (Tms[0] & 1) + 2 * (Tms[1] & 1) + (Tms[2] & 1);
  if (v == 4) {
    IsInstructionScan = false;
    return true;
  }
  if (2 * v + (Tms[4] & 1) == 12) {
    Command = 0;
    IsInstructionScan = true;
    return true;
  }
  Command = -1;
  return false;
}

bool TTag::DefineCMD() {
  if (Command != 0) return false;
  const unsigned c = static_cast<unsigned>(Field(4, 11));
  for (const TCommandCode& code : CommandCodes) {
    if (code.Code == c) {
      Command = code.Command;
      return true;
    }
  }
  Command = -1;
  return false;
}

bool TTag::DefineAddr() {
  BreakpointOperation = false;
  if (Command <= 0) return false;
  switch (Command) {
    case 1:
    case 3: Address = static_cast<int32_t>(Field(3, 16)); break;
    case 2:
    case 4:
      // TDI 82 makes commands 2 and 4 breakpoint operations, and TDI 3 then chooses set (1) or
      // clear (0).
      Address = static_cast<int32_t>(Field(68, 81));
      if (Tdi[82] & 1) {
        BreakpointOperation = true;
        BreakpointSet = (Tdi[3] & 1) ? 1 : 0;
      }
      break;
    case 5: Address = static_cast<int32_t>(Field(2, 8)); break;
    case 6: Address = static_cast<int32_t>(Field(67, 72)); break;
    // Commands 7 to 9 take no address but still count as decoded.
    default: break;
  }
  return true;
}

void TTag::WRResult() {
  switch (Command) {
    case 1: {
      // Cell 0's program memory at A mod 4096.
      const uint32_t offset = static_cast<uint32_t>(Address) % 4096u;
      // Address 0x1005 reads offset 5; 0xFF answers when no cell 0 program memory is attached.
      uint64_t byte = 0xFF;
      if (Memory != nullptr && Memory->ProgramMemory[0] != nullptr) byte = Memory->ProgramMemory[0][offset];
      Put(17, 80, byte);
      break;
    }
    case 2:
      // Without a breakpoint operation command 2 does nothing; a bank past the last cell is
      // ignored.
      if (BreakpointOperation && Memory != nullptr) {
        const uint64_t w = 8u * static_cast<uint64_t>(Address);
        // Cells 0 to 3 follow each other in windows of BreakpointWindow bytes.
        const uint64_t bank = w / TMemory::BreakpointWindow;
        if (bank < static_cast<uint64_t>(TMemory::Cells))
          Memory->SetProgramBreakpoint(static_cast<int>(bank), w % TMemory::BreakpointWindow,
                                       BreakpointSet != 0);
      }
      break;
    case 3: {
      uint64_t word = 0;
      // A debugger read: no data breakpoint, no report flag.
      if (AllData != nullptr) word = AllData->DataMemory.DebugRead64(8u * static_cast<uint32_t>(Address));
      Put(20, 83, word);
      break;
    }
    case 4: {
      const uint32_t byteAddress = 8u * static_cast<uint32_t>(Address);
      // A plain command 4 writes the 64 bits of TDI 4 to 67 at byte address 8 * Address.
      if (BreakpointOperation) {
        if (Memory != nullptr && Memory->DataBreakpoints != nullptr && byteAddress < TMemory::DataMemorySize)
          Memory->DataBreakpoints[byteAddress] = BreakpointSet != 0;
      } else if (AllData != nullptr) {
        AllData->DataMemory.DebugWrite64(Field(4, 67), byteAddress);
      }
      break;
    }
    case 5: {
      // Registers 64 to 127 do not exist: they read 0.
      uint64_t value = 0;
      if (AllData != nullptr && Address < 64) AllData->Registers.ReadReg_q(&value, Address);
      Put(10, 73, value);
      break;
    }
    case 6:
      if (AllData != nullptr) AllData->Registers.FastWrite_q(Field(3, 66), Address & 63);
      break;
    case 7:
      if (StatusRegPtr != nullptr) Put(3, 6, StatusRegPtr->load() & 0xF);
      break;
    case 8:
      if (CmdRegPtr != nullptr) Put(4, 5, CmdRegPtr->load() & 0x3);
      break;
    case 9: {
      // v = 5 (binary 101) stores control 1 and clears the status; the run signal is woken in
      // every case.
      const unsigned v = static_cast<unsigned>(Field(3, 5));
      // The control byte first: a pause that the cleared status ends then
      // already sees the new control value.
      if (CmdRegPtr != nullptr) CmdRegPtr->store(static_cast<uint8_t>(v & 3));
      if (StatusRegPtr != nullptr && (v & 1)) StatusRegPtr->store(0);
      if (RunSignalPtr != nullptr) RunSignalPtr->Notify();
      break;
    }
    default: break;
  }
}

bool TTag::Scan(char* tms, char* tdi, char* tdo, TMemory* memory) {
  Tms = tms;
  Tdi = tdi;
  Tdo = tdo;
  Memory = memory;
  if (Tms == nullptr || Tdi == nullptr || Tdo == nullptr) return false;
  if (!DefineTMS()) return false;
  if (IsInstructionScan) return DefineCMD();
  const bool decoded = DefineAddr();
  // Runs even when decoding failed: Command 0 or -1 reaches the default case and does nothing.
  WRResult();
  return decoded;
}

}  // namespace q1
