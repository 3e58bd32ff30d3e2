/*
 * Keeps one group's 64 registers and the writes parked against them until the paragraph-end
 * commit. Write_q parks a value in Pending and sets its bit in PendingMask; for NEWADDR and ICR it
 * instead files a request in AllData's group table. ReWriteReg then steps the index registers
 * named by REGMOD, applies each parked write by its register's rule, and shifts the address
 * registers. fRead turns a command's F2 field and V into either a value or a data-memory address
 * read through DataMemory. With AllData null, requests are dropped and shared writes stay local;
 * with DataMemory null, memory reads give all ones.
 */
#include "modelQ2/RegistersQ2.h"

#include "modelQ2/AllMemQ2.h"
#include "modelQ2/DataMemoryQ2.h"

namespace Q2 {

namespace {
bool ValidNumber(int n) { return n >= 0 && n < 64; }
// The registers a program cannot write, one bit each.
constexpr uint64_t kReadOnlyForPrograms = (uint64_t(1) << kRegER) | (uint64_t(1) << kRegIRETADDR) |
                                          (uint64_t(1) << kRegINTNUM) | (uint64_t(1) << kRegLASTADDR) |
                                          (uint64_t(1) << kRegCURRENTADDR) | (uint64_t(1) << kRegLASTPSW) |
                                          (uint64_t(1) << kReg62);
// Callers test ValidNumber first, which keeps this shift below 64.
bool ReadOnlyForPrograms(int n) { return (kReadOnlyForPrograms >> n) & 1u; }
}  // namespace

uint64_t TRegistersQ2::SignExtendedBit(int n) {
  if (n < 0 || n > 31) return 0;
  const uint32_t bit = uint32_t(1) << n;
  // Bit 31 fills the upper half: n = 31 gives 0xFFFFFFFF80000000, while n = 3 gives 8.
  return (bit & 0x80000000u) ? (0xFFFFFFFF00000000ull | bit) : bit;
}

void TRegistersQ2::fInicialize() {
  for (int i = 0; i < 64; ++i) {
    Reg[i] = 0;
    Pending[i] = PendingWrite{0, false};
  }
  PendingMask = 0;
}

uint64_t TRegistersQ2::ReadReg(int number) const { return ValidNumber(number) ? Reg[number] : 0; }

bool TRegistersQ2::INTRCheckBit(int n) const {
  return n >= 0 && n < 32 && ((static_cast<uint32_t>(Reg[kRegINTR]) >> n) & 1u);
}

bool TRegistersQ2::MSKRCheckBits(int n) const {
  return n >= 0 && n < 32 && ((static_cast<uint32_t>(Reg[kRegMSKR]) >> n) & 1u);
}

void TRegistersQ2::WriteShared(uint64_t value, int number) {
  if (!ValidNumber(number) || ReadOnlyForPrograms(number)) return;
  // Any other writable number from 48 up is parked like a general register; NEWADDR and ICR become
  // group requests and are never parked themselves.
  if (number != kRegNEWADDR && number != kRegICR) {
    Pending[number] = PendingWrite{value, true};
    PendingMask |= uint64_t(1) << number;
    return;
  }
  // A group request: the paragraph's PSW loses bit 7.
  Pending[kRegPSW] = PendingWrite{Reg[kRegPSW] & ~uint64_t(0x80), true};
  PendingMask |= uint64_t(1) << kRegPSW;
  // Without the shared data, only the PSW change is parked.
  if (!AllData) return;
  const uint32_t selector = static_cast<uint32_t>(value >> 32);
  if (selector == 0) {
    AllData->GroupingError = 1;
    return;
  }
  // g is the lowest set selector bit: 0x4 gives group 2, while 0x30 gives 4 and is refused.
  unsigned g = 0;
  while (!((selector >> g) & 1u)) ++g;
  if (g > 3) {
    AllData->GroupingError = 1;
    return;
  }
  TCellGroup& target = AllData->Groups[g];
  if (number == kRegICR) {
    // A regroup needs a free slot and a low half that repeats the selector, so the request stored
    // is the selector's low four bits.
    if (target.RegroupRequest != 0 || selector != static_cast<uint32_t>(value)) {
      AllData->ReconfigurationError = 1;
      return;
    }
    target.SourceGroup = AllData->CurrentGroup;
    target.RegroupRequest = value & 0xFu;
    AllData->RequestsWaiting = true;
  } else {
    if (target.NewAddressRequest != -1) {
      AllData->ReconfigurationError = 1;
      return;
    }
    // The stored request is the zero-extended low half and never -1, so a second address request
    // to this group is refused until that field is -1 again.
    target.NewAddressRequest = static_cast<int64_t>(static_cast<uint32_t>(value));
    target.NextAddress = value;
    AllData->RequestsWaiting = true;
  }
}

void TRegistersQ2::ReWriteParked() {
  const uint64_t regmod = Reg[kRegREGMOD];
  // Bits 0 to 6 step index registers 8 to 14, lowest first.
  for (uint64_t steps = regmod & 0x7Fu; steps != 0; steps &= steps - 1) {
    const int i = 8 + __builtin_ctzll(steps);
    const uint64_t m = (Reg[i] >> 32) & 0xFFFFu;
    const uint64_t a = (Reg[i] >> 48) & 0xFFFFu;
    // Masked increment of a within the bits of m: bits outside m are forced to 1 so the carry
    // skips over them. With m = 0x000F, a = 0x0003 gives 0x0004, and a = 0x000F gives 0xFFFF + 1
    // masked to 0, a wrap.
    const uint64_t next = ((((~m) & 0xFFFFu) | a) + 1) & m;
    Reg[i] = (Reg[i] & 0x0000FFFFFFFFFFFFull) + (next << 48);
  }
  // REGMOD is cleared before the parked writes land, so a program write to it survives until the
  // next commit; LASTPSW takes the PSW before this paragraph's PSW write.
  Reg[kRegREGMOD] = 0;
  Reg[kRegLASTPSW] = Reg[kRegPSW];
  for (uint64_t left = PendingMask; left != 0; left &= left - 1) {
    const int n = __builtin_ctzll(left);
    // The mask may name registers with nothing parked, as after operator=.
    if (!Pending[n].Written) continue;
    const uint64_t v = Pending[n].Value;
    // The general registers below the shared ones take the value as it is.
    if (n < 16) {
      // Applied after the index step, a parked write to registers 8 to 14 overrides that step.
      Reg[n] = v;
      Pending[n].Written = false;
      continue;
    }
    switch (n) {
      // INTR clears the bits written as 1 and keeps the rest.
      case kRegINTR: Reg[n] &= ~v; break;
      case kRegMSKR: Reg[n] = v & 0xFFFFFFFu; break;
      case kReg54: Reg[n] = v & 0xFF07u; break;
      case kRegIHOOKADDR: Reg[n] = v & 0xFFFu; break;
      case kRegREGMOD: Reg[n] = v & 0xFFu; break;
      default:
        // Registers 16 to 47 go to every group's copy; without the shared data they go only to
        // this one.
        if (n >= 16 && n <= 47 && AllData) {
          for (TCellGroup& g : AllData->Groups) g.Registers.Reg[n] = v;
        } else {
          Reg[n] = v;
        }
    }
    Pending[n].Written = false;
  }
  PendingMask = 0;
  Reg[kRegLASTADDR] = Reg[kRegCURRENTADDR];
  // Write_q never sets NEWADDR's own register; only FastWrite_q or a copy does.
  Reg[kRegCURRENTADDR] = Reg[kRegNEWADDR];
}

TRegistersQ2 TRegistersQ2::operator=(TRegistersQ2 other) {
  for (int i = 0; i < 64; ++i) {
    // NEWADDR and ICR keep this object's values.
    if (i == kRegNEWADDR || i == kRegICR) continue;
    Reg[i] = other.Reg[i];
    Pending[i] = other.Pending[i];
  }
  // Any copied register may be pending now.
  PendingMask = ~uint64_t(0);
  return *this;
}

uint32_t TRegistersQ2::ReadReg_IrAndV(uint32_t V, int number) const {
  const uint64_t r = ReadReg(number);
  // A 32-bit sum that wraps: V = 0x10, low half 0x100 and top 16 bits 2 give 0x112.
  return static_cast<uint32_t>(V + static_cast<uint32_t>(r) + static_cast<uint32_t>(r >> 48));
}

bool TRegistersQ2::fRead(uint64_t* value, uint64_t* address, const TComandRecord& record) {
  const uint32_t f2 = record.F2;
  // FORCE, REGMOD and NEWADDR are refused as operands; the caller gets false and both outputs stay
  // untouched.
  if (f2 == 53 || f2 == 57 || f2 == 60) return false;
  uint64_t v;
  const bool memoryFamily = record.cop == 33 || record.cop == 34 || record.cop == 43 || record.cop == 44;
  // Registers 7 to 16 add their step field and V, except in form 2 outside the memory codes 33,
  // 34, 43 and 44.
  if (f2 >= 7 && f2 <= 16 && (record.form != 2 || memoryFamily)) {
    v = ReadReg_IrAndV(record.V, static_cast<int>(f2));
  } else {
    v = ReadReg(static_cast<int>(f2));
    if (record.size == 1) v += record.V;
  }
  if (record.form == 2) {
    *value = v;
    return true;
  }
  // Only the low 32 bits address data memory; with no memory attached the value reads as all ones.
  const uint32_t a = static_cast<uint32_t>(v);
  *address = a;
  *value = DataMemory ? DataMemory->fRead(a, record) : ~uint64_t(0);
  return true;
}

}  // namespace Q2
