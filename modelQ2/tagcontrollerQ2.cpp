/*
 * Carries out debug-port commands on the TDI and TDO bit arrays in stages. DefineTMS classifies a
 * scan by its TMS bits. DefineCMD maps an instruction scan's 8-bit code to command 1 to 9 through
 * kCommands. DefineAddr and then WRResult decode a data scan's fields and perform the command.
 * Command links the stages: it is 0 only after an instruction scan and -1 after a bad pattern or
 * code, so a data scan does nothing until a valid command is loaded.
 */
#include "modelQ2/tagcontrollerQ2.h"

#include "model/ParrentModel.h"

#include <mutex>

#include "modelQ2/DataMemoryQ2.h"

namespace Q2 {

namespace {
struct CommandCode {
  uint32_t Code;
  int32_t Command;
};
// Code 0x03 loads command 1, 0x83 loads command 2, and so on; a code not listed sets the error
// state.
constexpr CommandCode kCommands[] = {{0x03, 1}, {0x83, 2}, {0x43, 3}, {0xC3, 4}, {0x23, 5},
                                     {0xA3, 6}, {0x07, 7}, {0x87, 8}, {0x47, 9}};
}  // namespace

uint64_t TTagQ2::Field(int first, int last) const {
  uint64_t v = 0;
  // TDI {1,0,1} across first..last gives 5.
  for (int i = first; i <= last; ++i) v = (v << 1) | (Tdi[i] & 1u);
  return v;
}

void TTagQ2::Result(uint64_t r, int first, int last) {
  for (int i = last; i >= first; --i) {
    Tdo[i] = static_cast<char>(r & 1u);
    r >>= 1;
  }
}

bool TTagQ2::DefineTMS() {
  if (!Tms) return false;
  // TMS bits 0 to 2 read as a 3-bit number: 1,0,0 (4) marks a data scan, and 1,1,0 (6) with bit 4
  // clear makes 12 below, an instruction scan.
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

bool TTagQ2::DefineCMD() {
  // Runs only right after an instruction scan; TDI 4 to 11 reading 0,0,0,0,0,0,1,1 is 0x03, which
  // loads command 1.
  if (Command != 0 || !Tdi) return false;
  const uint32_t c = static_cast<uint32_t>(Field(4, 11));
  for (const CommandCode& k : kCommands) {
    if (k.Code == c) {
      Command = k.Command;
      return true;
    }
  }
  Command = -1;
  return false;
}

bool TTagQ2::DefineAddr() {
  BreakpointOperation = false;
  if (Command <= 0 || !Tdi) return false;
  // Field widths bound the address: 14 bits for commands 1 to 4, 7 bits for a register read
  // (numbers above 63 read 0), and 6 bits for a register write.
  switch (Command) {
    case 1:
    case 3: Address = static_cast<int32_t>(Field(3, 16)); break;
    case 2:
    case 4:
      Address = static_cast<int32_t>(Field(68, 81));
      // TDI 82 turns commands 2 and 4 into a breakpoint operation, with TDI 3 choosing set or
      // clear.
      if (Tdi[82] & 1) {
        BreakpointOperation = true;
        BreakpointSet = (Tdi[3] & 1) ? 1 : 0;
      }
      break;
    case 5: Address = static_cast<int32_t>(Field(2, 8)); break;
    case 6: Address = static_cast<int32_t>(Field(67, 72)); break;
    default: break;
  }
  return true;
}

void TTagQ2::WRResult() {
  if (Command <= 0 || !Tdi || !Tdo) return;
  // Address counts 8-byte words, so word 5 is byte 40.
  const uint32_t byteAddress = static_cast<uint32_t>(Address) * 8u;
  switch (Command) {
    case 1:
      // The word address is taken modulo 0x8000, and the 64 result bits fill TDO 17 to 80.
      if (Memory) Result(Memory->Read(static_cast<uint64_t>(Address) % 0x8000u), 17, 80);
      break;
    case 2:
      // The flag goes on the byte the fetch-time test reads: the address itself.
      if (BreakpointOperation && Memory) Memory->WriteBP(byteAddress, BreakpointSet != 0);
      break;
    case 3:
      if (AllData) {
        // A debugger read: no data breakpoint, no report flag.
        Result(AllData->DataMemory.DebugRead(byteAddress, 8), 20, 83);
      }
      break;
    case 4:
      if (BreakpointOperation) {
        if (Memory) Memory->WriteBP(byteAddress, BreakpointSet != 0);
      } else if (AllData) {
        AllData->DataMemory.DebugWrite(Field(4, 67), byteAddress, 8);
      }
      break;
    case 5:
      if (AllData && AllData->CurrentRegisters) {
        uint64_t v = 0;
        AllData->CurrentRegisters->ReadReg_q(&v, Address);
        Result(v, 10, 73);
      }
      break;
    case 6:
      // Writes at once, bypassing the parking and read-only rules of Write_q.
      if (AllData && AllData->CurrentRegisters) AllData->CurrentRegisters->FastWrite_q(Field(3, 66), Address);
      break;
    case 7:
      if (StatusRegPtr) Result(StatusRegPtr->load() & 0xFu, 3, 6);
      break;
    case 8:
      if (CmdRegPtr) Result(CmdRegPtr->load() & 0x3u, 4, 5);
      break;
    case 9: {
      // Three TDI bits: the low two become the control byte, and bit 0 also clears the status.
      const uint64_t v = Field(3, 5);
      // The control byte first: a run thread released by the cleared status
      // must already see the new control value.
      if (CmdRegPtr) CmdRegPtr->store(static_cast<uint8_t>(v & 3u));
      if ((v & 1u) && StatusRegPtr) StatusRegPtr->store(0);
      if (RunSignalPtr) RunSignalPtr->Notify();
      break;
    }
    default: break;
  }
}

}  // namespace Q2
