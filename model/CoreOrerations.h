// Operation core of the first-generation model: one TCore per executed
// command computes the result and the four-bit flag byte of one operation and
// hands them to the commutator ring.
#pragma once

#include <cstdint>

#include "model/AllData.h"
#include "model/Memory.h"

namespace q1 {

class TCmd;

// What an operation shows in its trace line.
struct TResultRecord {
  uint64_t Operand1 = 0;
  uint64_t Operand2 = 0;  // for loads and stores the formed address
  uint64_t Result = 0;
  uint8_t Flags = 0;
};

// The computations of the core as functions of operand values only: no model
// state, so each rule can be checked on its own. `bits` is the width N of the
// instruction's type (8, 32 or 64).
namespace CoreMath {

// Low `bits` bits set; all ones for 64.
inline uint64_t WidthMask(int bits) {
  if (bits >= 64) return ~uint64_t{0};
  if (bits <= 0) return 0;
  return (uint64_t{1} << bits) - 1;
}
// Bit `bit` of v (0 for positions outside 0..63).
inline unsigned Bit(uint64_t v, int bit) {
  if (bit < 0 || bit > 63) return 0;
  return static_cast<unsigned>((v >> bit) & 1u);
}

inline uint8_t ZeroFlag(uint64_t v, int bits) { return (v & WidthMask(bits)) == 0 ? FlagZero : 0; }
inline uint8_t LogicFlags(uint64_t v, int bits) {
  return static_cast<uint8_t>(ZeroFlag(v, bits) | (Bit(v, bits - 1) ? FlagSign : 0));
}
uint8_t MulFlags(uint64_t product, int bits);
uint8_t FloatFlags(float x);

// Flags of an addition or subtraction of A and B giving r, by the two rules
// the core compares: the hardware's carry-chain rule and the reference
// two's-complement rule. mode 0: A + B, 1: A - B, 2: B - A; signedness 0 for
// unsigned types, 1 for signed types.
// The reference rule's overflow from the operands' and the result's sign
// bits: mode 0 adds, mode 1 subtracts B from A, mode 2 subtracts A from B.
inline unsigned ReferenceOverflow(int mode, unsigned sa, unsigned sb, unsigned rs) {
  if (mode == 0) return sa == sb && sa != rs;
  if (mode == 1) return sa != sb && sa != rs;
  return sa != sb && sb != rs;
}

struct ArithmeticFlagPair {
  uint8_t Hardware;
  uint8_t Reference;
  bool Agree() const { return Hardware == Reference; }
};
ArithmeticFlagPair ArithmeticFlags(uint64_t A, uint64_t B, uint64_t r, int mode, int signedness, int bits);
// The same pair for a width N below 64 bits, with the carry and the common
// flags worked out once.
template <int N>
__attribute__((always_inline)) inline ArithmeticFlagPair NarrowArithmeticFlags(uint64_t A, uint64_t B,
                                                                               uint64_t r, int mode,
                                                                               int signedness) {
  static_assert(N > 1 && N < 64, "narrow widths only");
  constexpr uint64_t m = (uint64_t{1} << N) - 1;
  const uint64_t a = A & m, b = B & m;
  // Below 64 bits the adder's carry and the exact carry are the same bit.
  unsigned carry;
  if (mode == 0)
    carry = static_cast<unsigned>((a + b) >> N);
  else if (mode == 1)
    carry = a < b;
  else
    carry = b < a;
  const unsigned k = mode == 0 ? carry : 1u - carry;
  uint64_t hA = A >> N, hB = B >> N;
  if (mode == 1) hB = ~B >> N;
  if (mode == 2) hA = ~A >> N;
  const uint64_t h = hA + hB + k;
  const unsigned u = static_cast<unsigned>(h >> (N - 1)) & 1u, w = static_cast<unsigned>(h) & 1u;
  const unsigned rs = static_cast<unsigned>(r >> (N - 1)) & 1u;
  const unsigned overflow = signedness == 0 ? (u != w) : (u != rs);
  const unsigned sa = static_cast<unsigned>(A >> (N - 1)) & 1u, sb = static_cast<unsigned>(B >> (N - 1)) & 1u;
  const unsigned overflowRef = ReferenceOverflow(mode, sa, sb, rs);
  const uint8_t common =
      static_cast<uint8_t>(((r & m) == 0 ? FlagZero : 0) | (rs ? FlagSign : 0) | (carry ? FlagCarry : 0));
  ArithmeticFlagPair out;
  out.Hardware = static_cast<uint8_t>(common | (overflow ? FlagOverflow : 0));
  out.Reference = static_cast<uint8_t>(common | (overflowRef ? FlagOverflow : 0));
  return out;
}

// NarrowArithmeticFlags for r being exactly the operation's result (A + B,
// A - B or B - A as mode says). An unsigned operation on two operands that
// are already N-bit values (nothing above the width, as the fetch leaves
// them for the unsigned types) takes a shorter way. The adder's upper part
// then adds only the carry: for an addition the hardware's overflow is the
// carry, and the reference's overflow (the carry into the sign bit
// differing from the carry out of it) disagrees with it exactly when a
// carry enters the sign bit (bit N - 1 of A ^ B ^ r); for a subtraction the
// hardware shows no overflow, and the rules disagree exactly when the
// reference finds one. Bit N of r is the carry or the borrow.
template <int N>
__attribute__((always_inline)) inline ArithmeticFlagPair ResultArithmeticFlags(uint64_t A, uint64_t B,
                                                                               uint64_t r, int mode,
                                                                               int signedness) {
  if (signedness == 0 && ((A | B) >> N) == 0) {
    constexpr uint64_t m = (uint64_t{1} << N) - 1;
    const unsigned top = static_cast<unsigned>(r >> (N - 1));  // sign bit, and the carry above it
    const uint8_t zero = (r & m) == 0 ? FlagZero : 0;
    static_assert(FlagCarry == 2 && FlagSign == 1 && FlagOverflow == 4,
                  "the carry and the sign bit as c and s");
    if (mode == 0) {
      // The carry shows as c and as o.
      const uint8_t hardware = static_cast<uint8_t>(zero | (top & 3u) | ((top & 2u) << 1));
      const unsigned disagree = static_cast<unsigned>((A ^ B ^ r) >> (N - 1)) & 1u;
      return ArithmeticFlagPair{hardware, static_cast<uint8_t>(hardware ^ (disagree ? FlagOverflow : 0))};
    }
    const uint8_t hardware = static_cast<uint8_t>(zero | (top & 3u));
    const uint64_t minuend = mode == 1 ? A : B;
    const unsigned overflow = static_cast<unsigned>(((A ^ B) & (minuend ^ r)) >> (N - 1)) & 1u;
    return ArithmeticFlagPair{hardware, static_cast<uint8_t>(hardware | (overflow ? FlagOverflow : 0))};
  }
  return NarrowArithmeticFlags<N>(A, B, r, mode, signedness);
}

uint8_t ShiftLeftFlags(uint64_t r, int bits);
uint8_t ShiftRightFlags(uint64_t r, int bits);
uint8_t ShiftRightSlrFlags(uint64_t r, int bits);
uint8_t ShiftRightSarFlags(uint64_t r, int bits);

// The carry flag of a byte addition or subtraction shows its overflow.
uint8_t ByteCarryFromOverflow(uint8_t f);

// Product with the correction the hardware adds when the product does not fit.
uint64_t MulResult(uint64_t A, uint64_t B, int bits);
uint64_t AbsResult(uint64_t B);
// Count of the bits below the sign bit of the low `bits` bits of x that equal it.
uint64_t NormResult(uint64_t x, int bits);
uint64_t PackResult(uint64_t A, uint64_t B);
uint64_t PatchResult(uint64_t A, uint64_t B);

// Rotations of the low `bits` bits (32 or 64) by count modulo `bits`.
uint64_t RotateLeft(uint64_t x, uint64_t count, int bits);
uint64_t RotateRight(uint64_t x, uint64_t count, int bits);
// The byte rotations: exact for counts 0 to 8 (mod 32), 0 for 9 to 31.
uint64_t RotateLeftByte(uint64_t A, uint64_t B);
uint64_t RotateRightByte(uint64_t A, uint64_t B);

float MaxFloat(float x1, float x2);
float MinFloat(float x1, float x2);
float AbsFloat(float x);
float SqrtFloat(float x);
// Unsigned 64-bit integer to double, then to float, each rounded to nearest.
float UnsignedToFloatViaDouble(uint64_t v);
// Signed 64-bit integer to float in one rounding.
float SignedToFloat(uint64_t v);
// Truncation toward zero; NaN and values outside int32 give INT32_MIN.
int32_t FloatToSignedLong(float x);

}  // namespace CoreMath

// One command's execution: built by the dispatch from the two fetched
// operands, the shared model state and the decoded instruction, used for one
// operation and discarded.
class TCore {
 public:
  TDataExchangeRecord Arg1;
  TDataExchangeRecord Arg2;
  sAllData* AllData;
  TComandRecord Cmd;
  // Set by a conditional jump that set the next paragraph a second time:
  // its console line is written by whoever dispatched the operation, once
  // everything else of the instruction is done (WriteNextSetTwiceLine).
  bool NextSetTwiceLineDue = false;

  TCore(const TDataExchangeRecord& arg1, const TDataExchangeRecord& arg2, sAllData* allData,
        const TComandRecord& cmd)
      : Arg1(arg1), Arg2(arg2), AllData(allData), Cmd(cmd) {}

  // Support members; the width comes from the `top` field of Cmd.
  int CountSize() {
    switch (Cmd.top) {
      case 0:
      case 8: return 1;
      case 2:
      case 10:
      case 12: return 4;
      case 3: return 8;
      default: return 0;
    }
  }
  uint8_t ChekZF(uint64_t v) { return CoreMath::ZeroFlag(v, Bits()); }
  uint8_t CheckLogOperation(uint64_t v, int) { return CoreMath::LogicFlags(v, Bits()); }
  uint8_t CheckMullOperation(uint64_t product);
  uint8_t CheckArifmeticalOperation(uint64_t r, int mode, int signedness);
  uint8_t CheckLogMoveOperationLeft(uint64_t before, uint64_t r, int unused);
  uint8_t CheckLogMoveOperationRight(uint64_t before, uint64_t r, int unused);
  uint8_t CheckLogMoveOperationRightSlr(uint64_t before, uint64_t r, int unused);
  uint8_t CheckLogMoveOperationRightSar(uint64_t before, uint64_t r, int unused);
  uint8_t CheckFloat(float x);
  // Defined here so that the executors compiled in other files inline it.
  TResultRecord uLoadResOut(uint64_t r, uint8_t f) { return TResultRecord{Arg1.value, Arg2.value, r, f}; }
  TResultRecord fLoadResOut(float r, uint8_t f);
  TResultRecord pLoadResOut(float r0, float r1, uint8_t f);
  static uint64_t Prep_b(uint8_t v) { return ::Prep_b(v); }
  static uint64_t Prep_l(uint32_t v) { return ::Prep_l(v); }
  static uint64_t Prep_sb(int8_t v) { return ::Prep_sb(v); }
  static uint64_t Prep_sl(int32_t v) { return ::Prep_sl(v); }

  // Integer operations.
  TResultRecord add_b();
  TResultRecord add_l();
  TResultRecord add_sb();
  TResultRecord add_sl();
  TResultRecord sub_b();
  TResultRecord sub_l();
  TResultRecord sub_sb();
  TResultRecord sub_sl();
  TResultRecord insub_b();
  TResultRecord insub_l();
  TResultRecord insub_sb();
  TResultRecord insub_sl();
  TResultRecord mul_b();
  TResultRecord mul_l();
  TResultRecord mul_sb();
  TResultRecord mul_sl();
  TResultRecord adc_b();
  TResultRecord adc_l();
  TResultRecord sbb_b();
  TResultRecord sbb_l();
  TResultRecord max_b();
  TResultRecord max_l();
  TResultRecord max_sb();
  TResultRecord max_sl();
  TResultRecord min_b();
  TResultRecord min_l();
  TResultRecord min_sb();
  TResultRecord min_sl();
  TResultRecord abs_sb();
  TResultRecord abs_sl();
  TResultRecord or_q();
  TResultRecord and_q();
  TResultRecord xor_q();
  TResultRecord not_q();
  TResultRecord norm_sb();
  TResultRecord norm_sl();
  TResultRecord norm_sq();
  TResultRecord pack_q();
  TResultRecord patch_q();
  TResultRecord sal_q();
  TResultRecord slr_q();
  TResultRecord sar_sl();
  TResultRecord rol_b();
  TResultRecord rol_l();
  TResultRecord rol_q();
  TResultRecord ror_b();
  TResultRecord ror_l();
  TResultRecord ror_q();

  // Single-precision, packed, complex and conversion operations.
  TResultRecord add_f();
  TResultRecord add_p();
  TResultRecord add_c();
  TResultRecord sub_f();
  TResultRecord sub_p();
  TResultRecord sub_c();
  TResultRecord mul_f();
  TResultRecord mul_p();
  TResultRecord mul_c();
  TResultRecord insub_f();
  TResultRecord insub_p();
  TResultRecord insub_c();
  TResultRecord div_f();
  TResultRecord sqrt_f();
  TResultRecord max_f();
  TResultRecord min_f();
  TResultRecord abs_f();
  TResultRecord madd_p();
  TResultRecord clf_f();
  TResultRecord cslf();
  TResultRecord cfsl_sl();

  // Loads, stores, register moves and the jumps (CoreMoves.cpp).
  TResultRecord rd_b();
  TResultRecord rd_l();
  TResultRecord rd_q();
  TResultRecord rd_sb();
  TResultRecord rd_sl();
  TResultRecord wr_b();
  TResultRecord wr_l();
  TResultRecord wr_q();
  TResultRecord wr_sb();
  TResultRecord wr_sl();
  TResultRecord exa();
  TResultRecord get_q();
  TResultRecord get_b();
  TResultRecord get_l();
  TResultRecord get_sb();
  TResultRecord get_sl();
  TResultRecord set_b();
  TResultRecord set_l();
  TResultRecord set_q();
  TResultRecord set_sb();
  TResultRecord set_sl();
  TResultRecord jmp(TCmd* cmd);
  TResultRecord je(TCmd* cmd);
  TResultRecord jne(TCmd* cmd);
  TResultRecord jb(TCmd* cmd);
  TResultRecord jbe(TCmd* cmd);
  TResultRecord ja(TCmd* cmd);
  TResultRecord jae(TCmd* cmd);
  TResultRecord js(TCmd* cmd);
  TResultRecord jns(TCmd* cmd);
  TResultRecord jo(TCmd* cmd);
  TResultRecord jno(TCmd* cmd);
  TResultRecord jl(TCmd* cmd);
  TResultRecord jle(TCmd* cmd);
  TResultRecord jg(TCmd* cmd);
  TResultRecord jge(TCmd* cmd);

 private:
  int Bits() {
    const int size = CountSize();
    return size != 0 ? size * 8 : MissingSize();
  }
  // Bits for a type without a size: reports it and answers 64.
  int MissingSize();
  TResultRecord IntegerOut(uint64_t r, uint8_t f);
  TResultRecord FloatOut(float r, uint8_t f);
  TResultRecord PairOut(float r0, float r1);
  // CheckArifmeticalOperation for a mode and signedness known here; Exact
  // when r is exactly the operation's result on the two operand values.
  template <int Mode, int Signedness, bool Exact>
  uint8_t ArithmeticFlagsFor(uint64_t r);
  template <int Mode, int Signedness, bool ByteCarry>
  TResultRecord AddSub();
  template <int Mode>
  TResultRecord CarryOp();
  TResultRecord MaxMin(bool max, bool isSigned);
  TResultRecord Norm(int bits);
};

// The console line of a conditional jump that sets the next paragraph a
// second time; kept out of line so that the callers stay small.
__attribute__((noinline, cold)) void WriteNextSetTwiceLine();

// The integer operand types b, l, q, sb, sl and sq.
inline bool IsIntegerType(uint32_t top) {
  return top == 0 || top == 2 || top == 3 || top == 8 || top == 10 || top == 11;
}
// The types a store accepts: b, l, q, sb and sl.
inline bool IsStoreType(uint32_t top) { return top == 0 || top == 2 || top == 3 || top == 8 || top == 10; }

// Writes the value A at address as the store of type top does.
inline void StoreByType(TDataMemory& dm, uint32_t top, uint64_t A, uint32_t address) {
  switch (top) {
    case 0: dm.Write_b(static_cast<uint8_t>(A), address); break;
    case 8: dm.Write_sb(static_cast<int8_t>(static_cast<uint8_t>(A)), address); break;
    case 2: dm.Write_l(static_cast<uint32_t>(A), address); break;
    case 10: dm.Write_sl(static_cast<int32_t>(static_cast<uint32_t>(A)), address); break;
    default: dm.Write_q(A, address); break;
  }
}

}  // namespace q1
