// Data moves, memory access, conditional operations and the jump of the
// second-generation operation core.
#include <iostream>

#include "modelQ2/CmdQ2.h"
#include "modelQ2/CoreOperationsQ2.h"
#include "modelQ2/CoreOperationsQ2Util.h"

namespace Q2 {

using namespace coreq2;

namespace {

// The top two address bits both set select the periphery window, 0xC0000000 and above.
bool InPeripheryWindow(uint32_t address) { return (address & 0xC0000000u) == 0xC0000000u; }

}  // namespace

TResultRecord TCoreQ2::rd() {
  const uint32_t a = static_cast<uint32_t>(Arg2.value);
  uint64_t v = AllData->DataMemory.fRead(a, Cmd);
  // Values read from the periphery window skip PrepByType.
  if (!InPeripheryWindow(a)) v = PrepByType(v);
  // z is taken before sign extension. Extension reaches bit 31 only, and s reads bit 31, so a
  // kTypeSB byte 0x80 gives 0xFFFFFF80 with s set.
  uint8_t flags = v == 0 ? kFlagZ : 0;
  if (Cmd.top == kTypeSB && Bit(v, 7)) v |= 0xFFFFFF00u;
  if (Cmd.top == kTypeSS && Bit(v, 15)) v |= 0xFFFF0000u;
  if (Bit(v, 31)) flags |= kFlagS;
  WriteResult(v, flags);
  return TResultRecord{0, Arg2.value, v, flags};
}

TResultRecord TCoreQ2::wr() {
  const uint32_t a = static_cast<uint32_t>(Arg2.value);
  // Writes to the periphery window likewise skip PrepByType.
  const uint64_t d = InPeripheryWindow(a) ? Arg1.value : PrepByType(Arg1.value);
  TDataMemoryQ2& memory = AllData->DataMemory;
  // kTypeF stores 32 bits and any unlisted type stores 64. No result is written, and the record's
  // result is 0.
  switch (Cmd.top) {
    case kTypeB:
    case kTypeSB: memory.Write_b(d, a); break;
    case kTypeS:
    case kTypeSS: memory.Write_s(d, a); break;
    case kTypeL:
    case kTypeSL:
    case kTypeF: memory.Write_l(d, a); break;
    default: memory.Write_q(d, a); break;
  }
  return TResultRecord{Arg1.value, Arg2.value, 0, 0};
}

TResultRecord TCoreQ2::exal() {
  uint64_t v = Arg2.value;
  // Only F2 from 7 to 16 reads a register through ReadReg_IrAndV; otherwise the second operand
  // passes through.
  if (Cmd.F2 >= 7 && Cmd.F2 <= 16)
    v = AllData->CurrentRegisters->ReadReg_IrAndV(Cmd.V, static_cast<int>(Cmd.F2));
  const uint8_t flags = ChekZF(v);
  WriteResult(v, flags);
  return TResultRecord{Arg1.value, Arg2.value & 0xFFFFFFFFu, v, flags};
}

TResultRecord TCoreQ2::get() {
  uint64_t v = Arg2.value;
  if (Cmd.top == kTypeSB && Bit(v, 7)) v |= 0xFFFFFF00u;
  if (Cmd.top == kTypeSS && Bit(v, 15)) v |= 0xFFFF0000u;
  // The second operand is overwritten with the extended value.
  Arg2.value = v;
  uint8_t flags = ChekZF(v);
  // s is the top bit of the element size given by CountSize.
  if (Bit(v, 8u * static_cast<unsigned>(CountSize()) - 1)) flags |= kFlagS;
  WriteResult(v, flags);
  return TResultRecord{0, static_cast<uint32_t>(Cmd.F2 + Cmd.V), v, flags};
}

TResultRecord TCoreQ2::set() {
  // Operand 1 is the register number itself; numbers outside the register
  // file are dropped.
  if (Arg1.value < 64) AllData->CurrentRegisters->Write_q(Arg2.value, static_cast<int>(Arg1.value));
  return TResultRecord{Arg1.value, Arg2.value, 0, 0};
}

TResultRecord TCoreQ2::move() {
  WriteResult(Arg1.value, Arg1.flags);
  return TResultRecord{0, Cmd.F2, Arg1.value, Arg1.flags};
}

TResultRecord TCoreQ2::fcpyq() {
  // The value comes from operand 2 but the flags from operand 1.
  WriteResult(Arg2.value, Arg1.flags);
  return TResultRecord{0, Cmd.F2, Arg2.value, Arg1.flags};
}

TResultRecord TCoreQ2::s() {
  // When ProcessFlags is false the result is 0 with z set.
  if (!ProcessFlags()) {
    WriteResult(0, kFlagZ);
    return TResultRecord{Arg1.value, Arg2.value, 0, kFlagZ};
  }
  const uint64_t v = Arg2.value;
  uint8_t flags = v == 0 ? kFlagZ : 0;
  if (Bit(v, 63)) flags |= kFlagS;
  WriteResult(v, flags);
  return TResultRecord{Arg1.value, Arg2.value, v, flags};
}

TResultRecord TCoreQ2::fors() {
  // Takes operand 1 when the condition holds and operand 2 otherwise, flags included.
  const TDataExchangeRecord& chosen = ProcessFlags() ? Arg1 : Arg2;
  WriteResult(chosen.value, chosen.flags);
  return TResultRecord{Arg1.value, Arg2.value, chosen.value, chosen.flags};
}

TResultRecord TCoreQ2::irm() {
  // kRegREGMOD changes only when the condition holds.
  if (ProcessFlags()) AllData->CurrentRegisters->FastWrite_q(Arg2.value, kRegREGMOD);
  return TResultRecord{Arg1.value, Arg2.value, 0, 0};
}

TResultRecord TCoreQ2::jmp(TCmdQ2* cmd) {
  // Needs the condition and both pointers; otherwise nothing is set.
  if (ProcessFlags() && cmd && cmd->NextAddress && cmd->NextSet) {
    *cmd->NextAddress = Arg2.value & 0xFFFFFFFFu;
    // A second setting prints a message and raises CurrentNextSetTwice, but the new address has
    // already been stored.
    if (!*cmd->NextSet) {
      *cmd->NextSet = true;
    } else {
      std::cout << "Error :The pointer to the next paragraph has been set more than once.\n";
      if (AllData && AllData->CurrentNextSetTwice) *AllData->CurrentNextSetTwice = 1;
    }
  }
  // The result is Arg2 shifted left by 3 whether or not the jump was taken.
  return TResultRecord{Arg1.value, Arg2.value, Arg2.value << 3, 0};
}

}  // namespace Q2
