// The operation core of the second-generation model: one TCoreQ2 executes one
// instruction. Preparation turns both 64-bit operands into lanes (unsigned,
// signed, float and double views at once), an operation computes on the lanes
// of the instruction's type, and packing folds row 0 back into one 64-bit
// result that goes to the running group's commutator.
#pragma once

#include <cstdint>
#include <cstring>

#include "modelQ2/AllMemQ2.h"

namespace Q2 {

class TCmdQ2;

// What every operation returns; the decoder keeps the last one for the trace.
struct TResultRecord {
  uint64_t Operand1;
  uint64_t Operand2;
  uint64_t Result;
  uint8_t Flags;
};

// The flag byte.
enum : uint8_t { kFlagS = 0x1, kFlagC = 0x2, kFlagO = 0x4, kFlagZ = 0x8 };

// The condition codes of conditional operations (their top field): for each
// code, bit f set when the condition holds on the flags f (only the four
// flag bits count). Code 3 and codes above 15 never hold.
struct TConditionTable {
  uint16_t Holds[16] = {};
  constexpr TConditionTable() {
    for (uint32_t code = 0; code < 16; ++code)
      for (uint32_t f = 0; f < 16; ++f)
        if (Evaluate(code, f)) Holds[code] = static_cast<uint16_t>(Holds[code] | (1u << f));
  }

 private:
  static constexpr bool Evaluate(uint32_t code, uint32_t f) {
    const bool z = f & kFlagZ, o = f & kFlagO, c = f & kFlagC, s = f & kFlagS;
    switch (code) {
      case 0: return true;
      case 1: return z;
      case 2: return !z;
      case 4: return c;
      case 5: return z || c;
      case 6: return !z && !c;
      case 7: return !c;
      case 8: return s;
      case 9: return !s;
      case 10: return o;
      case 11: return !o;
      case 12: return s != o;
      case 13: return s != o || z;
      case 14: return s == o && !z;
      case 15: return s == o;
      default: return false;
    }
  }
};
inline constexpr TConditionTable kConditions;

// Whether condition code `code` holds on the flag byte.
inline bool ConditionHolds(uint32_t code, uint8_t flags) {
  return code < 16 && ((kConditions.Holds[code] >> (flags & 0xFu)) & 1u);
}

// Operand types, the 4-bit top field.
enum : uint32_t {
  kTypeB = 0,
  kTypeS = 1,
  kTypeL = 2,
  kTypeQ = 3,
  kTypePS = 4,
  kTypePSS = 5,
  kTypePL = 6,
  kTypePSL = 7,
  kTypeSB = 8,
  kTypeSS = 9,
  kTypeSL = 10,
  kTypeNone = 11,
  kTypeF = 12,
  kTypeD = 13,
  kTypeP = 14,
  kTypeC = 15,
};

// Round a result computed in 80-bit extended precision to single or double
// precision: round to nearest, ties to even. NaNs, zeros and infinities pass
// through.
float RoundFloat(long double x);
double RoundDouble(long double x);

// Truncates toward zero to a 64-bit integer (returned as its bit pattern).
// Signed target: values in (-2^63 - 1, 2^63). Unsigned target: values in
// (-2^63 - 1, 2^64); a negative value wraps modulo 2^64. A NaN or a value
// outside the range gives 0x8000000000000000 in both cases, the same in every
// build. Every float-to-integer truncation of the model goes through here.
uint64_t TruncateTowardZero(long double x, bool unsignedTarget);

// Reverse the bytes of a word in place; applying one twice restores the word.
void convert(uint64_t* word);
void convert(uint32_t* word);
void convert(uint16_t* word);

// The 64-bit and 32-bit byte reversal for the debugger's target access; fixed
// at program start.
extern void (*const convert64)(uint64_t*);
extern void (*const convert32)(uint32_t*);

// The value with each element's byte order reversed, by the operand type in
// top (b, sb and the unused type 11 keep their order).
inline uint64_t PrepByType(uint32_t top, uint64_t v) {
  switch (top) {
    case kTypeS:
    case kTypeSS:
      return __builtin_bswap16(static_cast<uint16_t>(v));
    case kTypeL:
    case kTypeSL:
    case kTypeF:
      return __builtin_bswap32(static_cast<uint32_t>(v));
    case kTypeQ:
    case kTypeD:
      return __builtin_bswap64(v);
    case kTypePS:
    case kTypePSS:
      return ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
    case kTypePL:
    case kTypePSL:
    case kTypeP:
    case kTypeC:
      return (uint64_t(__builtin_bswap32(static_cast<uint32_t>(v >> 32))) << 32) |
             __builtin_bswap32(static_cast<uint32_t>(v));
    default:
      return v;
  }
}

class TCoreQ2 {
 public:
  TCoreQ2() = default;
  ~TCoreQ2() = default;
  TCoreQ2(const TCoreQ2&) = delete;
  TCoreQ2& operator=(const TCoreQ2&) = delete;

  // ---- preparation (the decoder fills Arg1, Arg2, AllData and Cmd first) ----
  void PrepareForCore();
  // The part of the preparation that operations without lanes need: the
  // memory operand's byte order.
  void PrepareOperands();
  // Lanes, views and the type flag back to their initial values.
  void ClearLanes();
  // The value with each element's byte order reversed, by the type.
  uint64_t PrepByType(uint64_t value) const;
  // Fills lane row `operand` (0 or 1) from that operand; sets LaneCount.
  void UnPack(int operand);
  // Sign-extends the signed lanes of the signed types; sets SignedType.
  void DefSign();

  // ---- helpers the operations use ----
  // The result packed from lane row 0 (or Double1) by the type.
  uint64_t PostCore();
  // Element size in bytes of the type.
  int CountSize() const {
    // b, s, l, q, ps, pss, pl, psl, sb, ss, sl, (11), f, d, p, c
    static const int8_t kSizes[16] = {1, 2, 4, 8, 2, 2, 4, 4, 1, 2, 4, 8, 4, 8, 8, 8};
    return Cmd.top < 16 ? kSizes[Cmd.top] : UnknownTypeSize();
  }
  // z when the low CountSize bytes of v are zero.
  uint8_t ChekZF(uint64_t v) const;
  // The condition in top, evaluated on Arg1's flags.
  bool ProcessFlags() const;
  TResultRecord LoadResOut(uint64_t result, uint8_t flags) const {
    return TResultRecord{Arg1.value, Arg2.value, result, flags};
  }

  // ---- flag and saturation rules ----
  uint8_t ChekArifmeticalOperation(bool subtract, bool reverse, bool carry, bool borrow);
  void ChekArifmeticalPackOperation(bool subtract, bool reverse, bool carry, bool borrow);
  uint8_t ChekMulOperation();
  void ChekMulPackOperation();
  uint8_t ChekShiftOperation(uint16_t* sign, uint16_t carryL, uint16_t carrySL, uint16_t carryQ);
  uint8_t LOGOperation() const;
  uint8_t BSOperation(uint64_t v) const;
  uint8_t ABSOperation() const;
  uint8_t CheckFloat() const { return Cmd.top == kTypeF ? FloatFlags() : 0; }
  uint8_t CheckDouble() const { return Cmd.top == kTypeD ? DoubleFlags() : 0; }

  // ---- arithmetic, floating-point and conversion operations ----
  TResultRecord add();
  TResultRecord sub();
  TResultRecord insub();
  TResultRecord adc();
  TResultRecord sbb();
  TResultRecord mul();
  TResultRecord mul_c();
  TResultRecord div_f();
  TResultRecord div_d();
  TResultRecord sqrt_f();
  TResultRecord max_();
  TResultRecord min_();
  TResultRecord abs_();
  TResultRecord lt();
  TResultRecord ge();
  TResultRecord maddp();
  TResultRecord clf();
  TResultRecord cslf();
  TResultRecord cfsl();
  TResultRecord cfd();
  TResultRecord cdf();

  // ---- logic, shift and bit operations ----
  TResultRecord and_();
  TResultRecord or_();
  TResultRecord xor_();
  TResultRecord not_();
  TResultRecord patch();
  TResultRecord pack();
  TResultRecord sll();
  TResultRecord slr();
  TResultRecord sar();
  TResultRecord rol();
  TResultRecord ror();
  TResultRecord norm_l();
  TResultRecord norm_sl();
  TResultRecord bsf();
  TResultRecord bsr();
  TResultRecord bc();
  TResultRecord bswap();
  TResultRecord ib();
  TResultRecord cb();
  TResultRecord cbst();
  // One element of ib (a byte to a 16-bit lane), cb and cbst (a 16-bit lane
  // to a byte), by the type (b or sb).
  uint64_t ib_b(uint64_t byte) const;
  uint64_t cb_b(uint64_t lane) const;
  uint64_t cbst_b(uint64_t lane) const;

  // ---- data moves, memory access, conditional operations, the jump ----
  TResultRecord rd();
  TResultRecord wr();
  TResultRecord exal();
  TResultRecord get();
  TResultRecord set();
  TResultRecord move();
  TResultRecord fcpyq();
  TResultRecord s();
  TResultRecord fors();
  TResultRecord irm();
  TResultRecord jmp(TCmdQ2* cmd);

  TDataExchangeRecord Arg1{0, ~uint64_t(0), 0};
  TDataExchangeRecord Arg2{0, ~uint64_t(0), 0};
  sAllData* AllData = nullptr;
  TComandRecord Cmd{};
  uint64_t UnsignedLanes[2][4] = {};
  int64_t SignedLanes[2][4] = {};
  uint64_t LaneCount = 1;
  float FloatLanes[2][2] = {};
  double Double1 = 0.0;
  double Double2 = 0.0;
  bool SignedType = false;

 private:
  enum class Arith { Add, Sub, InSub, Mul };
  enum class Shift { Sll, Slr, Sar, Rol, Ror };
  enum class Logic { And, Or, Xor, Not };
  TResultRecord LaneArithmetic(Arith op);
  TResultRecord CarryArithmetic(bool borrow);
  TResultRecord Extremum(bool maximum);
  TResultRecord Compare(bool lessThan);
  TResultRecord ShiftOperation(Shift op);
  TResultRecord LogicOperation(Logic op);
  // Lane i of operand k (0 or 1) re-derived from the operand's value as
  // preparation left it (unsigned, zero-extended element).
  uint64_t OperandLane(int k, int i) const;
  // Hands a result to the running group's commutator.
  void WriteResult(uint64_t value, uint8_t flags) {
    if (AllData && AllData->CurrentCommutator) AllData->CurrentCommutator->Write_q(value, flags);
  }
  // CountSize of a type outside 0-15: says so on the console, answers 8.
  static int UnknownTypeSize();
  // The flags of a float (f) or double (d) result.
  uint8_t FloatFlags() const;
  uint8_t DoubleFlags() const;
};

// Bit patterns of floats and doubles, without passing a float through a
// function result (the i386 calling convention would load it onto the x87
// stack, which quiets a signalling NaN).
inline uint32_t FloatBits(const float& f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}
inline void SetFloatBits(float* f, uint32_t bits) { std::memcpy(f, &bits, sizeof bits); }
inline uint64_t DoubleBits(const double& d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}
inline void SetDoubleBits(double* d, uint64_t bits) { std::memcpy(d, &bits, sizeof bits); }

}  // namespace Q2
