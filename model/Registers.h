// The 64 registers of the first-generation processor. Instructions write
// registers through deferred writes that are committed, narrowed by a
// per-register mask, at the paragraph end; the same commit advances the
// index registers whose auto-modify bit is set. The interrupt logic and the
// debug port write some registers at once (fast writes).
#pragma once

#include <cstdint>

#include "model/Commutator.h"

namespace q1 {

struct TComandRecord;
class TDataMemory;

// Register numbers with a meaning of their own.
enum ERegister : int {
  RegGPR0 = 0,       // 0 to 7: general registers
  RegIR0 = 32,       // 32 to 39: index registers
  RegPSW = 48,       // processor status word
  RegINTR = 49,      // interrupt requests: bits 0-3 non-maskable, 4-31 maskable
  RegMSKR = 50,      // interrupt mask
  RegER = 51,        // error register
  RegIRETADDR = 52,  // interrupt return paragraph
  RegSTVALR = 53,
  RegSTCR = 54,
  RegIHOOKADDR = 55,  // interrupt handler paragraph
  RegINTNUMR = 56,    // number of the interrupt taken
  RegMODR = 57,       // auto-modify enables: bit k for index register 32 + k
};

// PSW bits.
constexpr uint64_t PswInterruptsEnabled = 1u << 0;
constexpr uint64_t PswWaitForInterrupt = 1u << 2;
constexpr uint64_t PswSleep = 1u << 4;
constexpr uint64_t PswReset = 1u << 5;
constexpr uint64_t PswWriteOrder = 1u << 6;

struct TPendingRegister {
  uint64_t Value = 0;
  bool Written = false;
};

class TRegisters {
 public:
  static constexpr int Count = 64;

  uint64_t Reg[Count] = {};           // committed values
  TPendingRegister Pending[Count];    // writes parked during the paragraph
  uint64_t PendingMask = 0;           // bit n: Pending[n] was written
  TDataMemory* DataMemory = nullptr;  // for index-register operands; not owned

  // Commit mask of a register (all ones for registers without one).
  static uint64_t CommitMask(int n);

  // Every register 0, nothing pending. DataMemory is kept.
  void fInicialize();

  // Deferred writes; the last one of a paragraph wins.
  void Write_q(uint64_t value, int n) {
    Pending[n & 63].Value = value;
    Pending[n & 63].Written = true;
    PendingMask |= uint64_t{1} << (n & 63);
  }
  void Write_f(float value, int n);  // low 32 bits of the pending value; upper kept
  void Write_P(float first, float second, int n);
  void Write_C(float first, float second, int n);
  // Immediate write, no mask; the pending slot is not touched.
  void FastWrite_q(uint64_t value, int n);
  // Paragraph-end commit: index-register auto-modify, then the masked
  // deferred writes. Most paragraphs have neither.
  void ReWriteReg() {
    if ((PendingMask | (Reg[RegMODR] & 0xFF)) != 0) Commit();
  }
  // ReWriteReg's work, done whether or not there is any.
  void Commit();
  // The paragraph end's deferred write of INTR: the value an instruction
  // parked for it (0 when none) OR requests. Where the commit, which follows
  // ITRUnsetNeMask, would leave INTR as it finds it, only the parked value
  // is stored and the register is not marked as written.
  void ParkInterruptRequests(uint64_t requests) {
    TPendingRegister& pending = Pending[RegINTR];
    if (pending.Written)
      Write_q(pending.Value | requests, RegINTR);
    else if ((Reg[RegINTR] & ~uint64_t{0xF}) == requests)
      pending.Value = requests;
    else
      Write_q(requests, RegINTR);
  }

  // Reads of committed values. Register numbers are taken modulo 64.
  void ReadReg_q(uint64_t* out, int n) const { *out = Reg[n & 63]; }
  uint64_t ReadReg_l(int n) const { return Reg[n & 63]; }
  void ReadReg_l(uint32_t* out, int n) const { *out = static_cast<uint32_t>(Reg[n & 63]); }
  void ReadReg_sl(int32_t* out, int n) const { *out = static_cast<int32_t>(Reg[n & 63]); }
  void ReadReg_b(uint8_t* out, int n) const { *out = static_cast<uint8_t>(Reg[n & 63]); }
  void ReadReg_sb(int8_t* out, int n) const { *out = static_cast<int8_t>(Reg[n & 63]); }
  void ReadReg_f(float* out, int n) const;
  void ReadReg_P(float* first, float* second, int n) const;
  void ReadReg_C(float* first, float* second, int n) const { ReadReg_P(first, second, n); }
  // Effective address of index register n with displacement V:
  // (V + base + offset) modulo 2^32.
  uint32_t ReadReg_IrAndV(uint32_t V, int n) const;

  static uint64_t Prep_b(uint8_t v) { return ::Prep_b(v); }
  static uint64_t Prep_l(uint32_t v) { return ::Prep_l(v); }
  static uint64_t Prep_sb(int8_t v) { return ::Prep_sb(v); }
  static uint64_t Prep_sl(int32_t v) { return ::Prep_sl(v); }

  // Operand 2 for the suffixes 1 and 3: a register read (registers 0 to 7,
  // or any register for set), or a data-memory read through an index
  // register (32 to 39). False when nothing was fetched.
  bool fRead(uint64_t* value, const TComandRecord& command, float* lane0, float* lane1);
  // fRead on the fields themselves: register F2, operation code, type and V.
  bool Fetch(uint64_t* value, uint32_t F2, uint32_t cop, uint32_t top, uint32_t V, float* lane0,
             float* lane1);

  // Status tests.
  bool PSVInterruptionsEnable() const { return Reg[RegPSW] & PswInterruptsEnabled; }
  bool PSVWaitForInterruptions() const { return Reg[RegPSW] & PswWaitForInterrupt; }
  bool PSVSleep() const { return Reg[RegPSW] & PswSleep; }
  bool PSVReset() const { return Reg[RegPSW] & PswReset; }
  bool PSVWriteOrder() const { return Reg[RegPSW] & PswWriteOrder; }
  bool INTRCheck() const { return Reg[RegINTR] & 0xFFFFFFF0u; }
  bool INTRCheckNeMask() const { return Reg[RegINTR] & 0xFu; }
  bool INTRCheckBit(int i) const { return (Reg[RegINTR] >> (i & 31)) & 1; }
  bool MSKRCheckBits(int i) const { return (Reg[RegMSKR] >> (i & 31)) & 1; }

  // Interrupt and error updates, all immediate.
  void ITRUnsetNeMask() { Reg[RegINTR] &= ~uint64_t{0xF}; }
  void PSVUnsetItteruptions() { Reg[RegINTR] &= ~uint64_t{1}; }
  void IRETADDRSet(uint64_t address) { FastWrite_q(address >> 3, RegIRETADDR); }
  uint64_t IHOOKADDR() const { return Reg[RegIHOOKADDR]; }
  void INTNUMR(uint64_t n) { FastWrite_q(n, RegINTNUMR); }
  // ER or INTR becomes exactly the bit k modulo 32, computed as a 32-bit
  // signed value and sign-extended (k = 31 gives 0xFFFFFFFF80000000).
  void ERSetItteruption(int k) { FastWrite_q(SingleBit(k), RegER); }
  void INTRSetItteruption(int k) { FastWrite_q(SingleBit(k), RegINTR); }

 private:
  static uint64_t SingleBit(int k) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(1u << (k & 31))));
  }
};

}  // namespace q1
