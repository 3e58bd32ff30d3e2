/*
 * Holds the first-generation processor's 64 registers. Writes are parked in Pending and marked in
 * PendingMask, then Commit applies them at the paragraph end, narrowed by CommitMask, after
 * stepping the index registers' auto-modify offsets. Fetch reads operand 2 either from a register
 * or from data memory at the address an index register gives.
 */
#include "model/Registers.h"

#include "model/DataMemory.h"
#include "model/Memory.h"

namespace q1 {

uint64_t TRegisters::CommitMask(int n) {
  switch (n & 63) {
    case RegPSW: return 0x7F;
    case RegMSKR: return 0xFFFFFFF;
    case RegER: return 0xFFFF;
    case RegIRETADDR: return 0xFFF;
    case RegSTCR: return 0xFF07;
    case RegIHOOKADDR: return 0xFFF;
    case RegINTNUMR: return 0x3F;
    case RegMODR: return 0xFF;
    default: return ~uint64_t{0};
  }
}

void TRegisters::fInicialize() {
  for (int n = 0; n < Count; ++n) {
    Reg[n] = 0;
    Pending[n] = TPendingRegister{};
  }
  PendingMask = 0;
}

void TRegisters::Write_f(float value, int n) {
  TPendingRegister& p = Pending[n & 63];
  // Only the low half is replaced. The upper half comes from the pending value, which Commit
  // leaves in place, not from Reg.
  p.Value = (p.Value & 0xFFFFFFFF00000000u) | FloatBits(value);
  p.Written = true;
  PendingMask |= uint64_t{1} << (n & 63);
}

void TRegisters::Write_P(float first, float second, int n) { Write_q(PackFloats(first, second), n); }

void TRegisters::Write_C(float first, float second, int n) { Write_q(PackFloats(first, second), n); }

void TRegisters::FastWrite_q(uint64_t value, int n) { Reg[n & 63] = value; }

// The auto-modify step reads MODR before this paragraph's writes are committed, so a MODR written
// now takes effect only from the next commit.
void TRegisters::Commit() {
  // Auto-modify, on the MODR committed before this paragraph: the offset A
  // (bits 63-48) counts through the values whose set bits lie inside the
  // modify mask M (bits 47-32) and wraps to 0.
  for (uint64_t mods = Reg[RegMODR] & 0xFF; mods != 0; mods &= mods - 1) {
    const int k = __builtin_ctzll(mods);
    uint64_t& ir = Reg[RegIR0 + k];
    const uint64_t a = ir >> 48;
    const uint64_t m = (ir >> 32) & 0xFFFF;
    // Setting the bits outside M before adding 1 carries the increment straight to the next bit
    // inside M. Example with M = 5 and A = 1: 0xFFFB + 1 = 0xFFFC, and & 5 gives 4. Then 4 steps
    // to 5, and 5 steps to 0x10000 & 5 = 0, which wraps.
    const uint64_t next = ((a | (~m & 0xFFFF)) + 1) & m;
    ir = (ir & 0x0000FFFFFFFFFFFFu) | (next << 48);
  }
  // Only the registers written in this paragraph: the mask names them.
  for (uint64_t left = PendingMask; left != 0; left &= left - 1) {
    const int n = __builtin_ctzll(left);
    // A register named by the mask but not marked written keeps its committed value.
    if (!Pending[n].Written) continue;
    // The narrowed value also stays in Pending, so a later Write_f merges with it.
    Pending[n].Value &= CommitMask(n);
    Reg[n] = Pending[n].Value;
    Pending[n].Written = false;
  }
  PendingMask = 0;
}

void TRegisters::ReadReg_f(float* out, int n) const { *out = BitsFloat(static_cast<uint32_t>(Reg[n & 63])); }

void TRegisters::ReadReg_P(float* first, float* second, int n) const {
  const uint64_t v = Reg[n & 63];
  *first = BitsFloat(static_cast<uint32_t>(v >> 32));
  *second = BitsFloat(static_cast<uint32_t>(v));
}

uint32_t TRegisters::ReadReg_IrAndV(uint32_t V, int n) const {
  const uint64_t r = Reg[n & 63];
  // The result is the displacement, plus the low 32 bits as the base, plus bits 63 to 48 as the
  // offset, cut to 32 bits. Example: V = 8, base 0x1000 and offset 2 give 0x100A.
  return static_cast<uint32_t>(uint64_t{V} + (r & 0xFFFFFFFFu) + (r >> 48));
}

bool TRegisters::fRead(uint64_t* value, const TComandRecord& command, float* lane0, float* lane1) {
  return Fetch(value, command.F2, command.cop, command.top, command.V, lane0, lane1);
}

bool TRegisters::Fetch(uint64_t* value, uint32_t F2, uint32_t cop, uint32_t top, uint32_t V, float* lane0,
                       float* lane1) {
  const int n = static_cast<int>(F2 & 63);
  // Registers 0 to 7 are read directly. With cop 4, any register is read directly.
  if (n <= 7 || cop == 4) {
    const uint64_t r = Reg[n];
    switch (top) {
      case 0: *value = Prep_b(static_cast<uint8_t>(r)); return true;
      case 8: *value = Prep_sb(static_cast<int8_t>(r)); return true;
      case 2: *value = Prep_l(static_cast<uint32_t>(r)); return true;
      case 10: *value = Prep_sl(static_cast<int32_t>(r)); return true;
      case 3: *value = r; return true;
      case 12:
        *lane0 = BitsFloat(static_cast<uint32_t>(r));
        // Type 12 fills *value only for cop 56 (unsigned) or 58 (signed). Any other cop leaves
        // *value as it was.
        if (cop == 56)
          *value = Prep_l(static_cast<uint32_t>(r));
        else if (cop == 58)
          *value = Prep_sl(static_cast<int32_t>(r));
        return true;
      // From a register, types 14 and 15 both put the high half in lane0. From memory they differ.
      case 14:
      case 15:
        *lane0 = BitsFloat(static_cast<uint32_t>(r >> 32));
        *lane1 = BitsFloat(static_cast<uint32_t>(r));
        return true;
      default: return false;
    }
  }
  // Past the direct case, only index registers 32 to 39 with a data memory attached fetch
  // anything.
  if (n < RegIR0 || n > RegIR0 + 7 || DataMemory == nullptr) return false;
  const uint32_t address = ReadReg_IrAndV(V, n);
  switch (top) {
    case 0: {
      uint8_t v;
      DataMemory->ReadMem_b(&v, address);
      *value = Prep_b(v);
      return true;
    }
    case 8: {
      int8_t v;
      DataMemory->ReadMem_sb(&v, address);
      *value = Prep_sb(v);
      return true;
    }
    case 2: {
      uint32_t v;
      DataMemory->ReadMem_l(&v, address);
      *value = Prep_l(v);
      return true;
    }
    case 10: {
      int32_t v;
      DataMemory->ReadMem_sl(&v, address);
      *value = Prep_sl(v);
      return true;
    }
    case 3: DataMemory->ReadMem_q(value, address); return true;
    case 12: {
      // Read twice, as the integer view and as the float.
      int32_t v;
      DataMemory->ReadMem_sl(&v, address);
      *value = Prep_sl(v);
      DataMemory->ReadMem_f(lane0, address);
      return true;
    }
    case 14: {
      uint64_t q;
      DataMemory->ReadMem_q(&q, address);
      *lane0 = BitsFloat(static_cast<uint32_t>(q));
      *lane1 = BitsFloat(static_cast<uint32_t>(q >> 32));
      return true;
    }
    // Type 15 swaps the lanes of type 14, so the high half of the quad goes to lane0.
    case 15: {
      uint64_t q;
      DataMemory->ReadMem_q(&q, address);
      *lane1 = BitsFloat(static_cast<uint32_t>(q));
      *lane0 = BitsFloat(static_cast<uint32_t>(q >> 32));
      return true;
    }
    default: return false;
  }
}

}  // namespace q1
