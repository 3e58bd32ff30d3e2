// The 64 registers of one second-generation cell group, with writes parked
// until the paragraph end and the two group-request registers.
#pragma once

#include <cstdint>

#include "modelQ2/MemoryQ2.h"

namespace Q2 {

class TDataMemoryQ2;
struct sAllData;

enum : int {
  kRegPSW = 48,
  kRegINTR = 49,
  kRegMSKR = 50,
  kRegER = 51,
  kRegIRETADDR = 52,
  kRegFORCE = 53,
  kReg54 = 54,
  kRegIHOOKADDR = 55,
  kRegINTNUM = 56,
  kRegREGMOD = 57,
  kRegLASTADDR = 58,
  kRegCURRENTADDR = 59,
  kRegNEWADDR = 60,
  kRegLASTPSW = 61,
  kReg62 = 62,
  kRegICR = 63,
};

class TRegistersQ2 {
 public:
  struct PendingWrite {
    uint64_t Value;
    bool Written;
  };

  TRegistersQ2() = default;
  TRegistersQ2(const TRegistersQ2&) = default;

  void fInicialize();
  // Program write: parked until ReWriteReg, or a group request for 60/63.
  // A general register (0 to 47: none of them read-only, none a request)
  // is parked inline.
  void Write_q(uint64_t value, int number) {
    if (static_cast<unsigned>(number) < 48u) {
      Pending[number] = PendingWrite{value, true};
      PendingMask |= uint64_t(1) << number;
      return;
    }
    WriteShared(value, number);
  }
  // Immediate write without rules. Numbers outside 0-63 are ignored.
  void FastWrite_q(uint64_t value, int number) {
    if (number >= 0 && number < 64) Reg[number] = value;
  }
  // The paragraph end's commit: index register steps by REGMOD, the parked
  // writes by their rules, LASTPSW, LASTADDR and CURRENTADDR. Without a step
  // or a parked write only the last three move (inline).
  void ReWriteReg() {
    if (((Reg[kRegREGMOD] & 0x7Fu) | PendingMask) != 0) return ReWriteParked();
    Reg[kRegREGMOD] = 0;
    Reg[kRegLASTPSW] = Reg[kRegPSW];
    Reg[kRegLASTADDR] = Reg[kRegCURRENTADDR];
    Reg[kRegCURRENTADDR] = Reg[kRegNEWADDR];
  }
  // Copies every register but NEWADDR and ICR; the pointers stay.
  TRegistersQ2 operator=(TRegistersQ2 other);

  // Numbers outside 0-63 read 0.
  uint64_t ReadReg(int number) const;
  void ReadReg_q(uint64_t* out, int number) const { *out = ReadReg(number); }
  uint32_t ReadReg_IrAndV(uint32_t V, int number) const;
  bool fRead(uint64_t* value, uint64_t* address, const TComandRecord& record);

  bool PSVInterruptionsEnable() const { return Reg[kRegPSW] & 1u; }
  bool PSVWaitForInterruptions() const { return (Reg[kRegPSW] >> 2) & 1u; }
  bool PSVSleep() const { return (Reg[kRegPSW] >> 4) & 1u; }
  bool PSVReset() const { return (Reg[kRegPSW] >> 5) & 1u; }
  bool PSVWriteOrder() const { return (Reg[kRegPSW] >> 6) & 1u; }
  bool INTRCheck() const { return (Reg[kRegINTR] & 0xFFFFFFF0u) != 0; }
  bool INTRCheckNeMask() const { return (Reg[kRegINTR] & 0xFu) != 0; }
  bool INTRCheckBit(int n) const;
  bool MSKRCheckBits(int n) const;
  void IRETADDRSet(uint64_t a) { Reg[kRegIRETADDR] = a; }
  uint64_t IHOOKADDR() const { return Reg[kRegIHOOKADDR]; }
  void INTNUMR(uint64_t n) { Reg[kRegINTNUM] = n; }
  void ERSetItteruption(int n) { Reg[kRegER] = SignExtendedBit(n); }
  void INTRSetItteruption(int n) { Reg[kRegINTR] = SignExtendedBit(n); }
  void ITRUnsetNeMask() { Reg[kRegINTR] &= ~uint64_t(0xF); }
  void PSVUnsetItteruptions() { Reg[kRegINTR] &= ~uint64_t(1); }

  uint64_t Reg[64] = {};
  PendingWrite Pending[64] = {};
  // Bit n set: Pending[n] may have been written since the last commit (the
  // commit looks at these registers only).
  uint64_t PendingMask = 0;
  TDataMemoryQ2* DataMemory = nullptr;
  sAllData* AllData = nullptr;

 private:
  // The 32-bit value 1 << n sign-extended to 64 bits; 0 for n outside 0-31.
  static uint64_t SignExtendedBit(int n);
  // ReWriteReg with steps or parked writes to make.
  void ReWriteParked();
  // Write_q of a number outside 0 to 47.
  void WriteShared(uint64_t value, int number);
};

}  // namespace Q2
