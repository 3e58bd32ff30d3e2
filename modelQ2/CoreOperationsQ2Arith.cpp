// Arithmetic, floating-point and conversion operations of the
// second-generation operation core. Float and double results are computed in
// extended precision and rounded once.
#include <cmath>

#include "modelQ2/CoreOperationsQ2.h"
#include "modelQ2/CoreOperationsQ2Util.h"

namespace Q2 {

using namespace coreq2;

namespace {

using Ext = long double;

}  // namespace

// Inlined into each of its four callers, so every copy is specialised for
// its operation.
inline __attribute__((always_inline)) TResultRecord TCoreQ2::LaneArithmetic(Arith op) {
  // subtract is true for both sub and insub. reverse marks insub, which computes operand 2 minus
  // operand 1, so the flag rules must take the terms the other way round.
  const bool subtract = op == Arith::Sub || op == Arith::InSub;
  const bool reverse = op == Arith::InSub;
  // The flags are taken before the lane loop because the rules read operand 1 from row 0, which
  // the loop overwrites with the result. Run afterwards, they would judge the result against
  // itself.
  uint8_t flags =
      op == Arith::Mul ? ChekMulOperation() : ChekArifmeticalOperation(subtract, reverse, false, false);

  // Unsigned lanes wrap modulo 2^64, and the packed unsigned types are clamped afterwards. For
  // example, a ps lane 0xFFFF + 0x0002 gives 0x10001 here, which ChekArifmeticalPackOperation cuts
  // back to 0xFFFF.
  auto unsignedOp = [op](uint64_t a, uint64_t b) -> uint64_t {
    switch (op) {
      case Arith::Add: return a + b;
      case Arith::Sub: return a - b;
      case Arith::InSub: return b - a;
      default: return a * b;
    }
  };
  auto signedOp = [op](int64_t a, int64_t b) -> int64_t {
    switch (op) {
      case Arith::Add: return WrapAdd(a, b);
      case Arith::Sub: return WrapSub(a, b);
      case Arith::InSub: return WrapSub(b, a);
      default: return WrapMul(a, b);
    }
  };
  auto extOp = [op](Ext a, Ext b) -> Ext {
    switch (op) {
      case Arith::Add: return a + b;
      case Arith::Sub: return a - b;
      case Arith::InSub: return b - a;
      default: return a * b;
    }
  };

  // Types b, s, q, sb, ss and type 11 fall to default, so row 0 keeps operand 1's lanes and
  // PostCore packs those back unchanged.
  switch (Cmd.top) {
    case kTypeL:
    case kTypePS:
    case kTypePL:
      // LaneCount, set by UnPack, bounds the loop; each row holds four lanes.
      for (uint64_t i = 0; i < LaneCount; ++i)
        UnsignedLanes[0][i] = unsignedOp(UnsignedLanes[0][i], UnsignedLanes[1][i]);
      break;
    case kTypeSL:
    case kTypePSS:
    case kTypePSL:
      for (uint64_t i = 0; i < LaneCount; ++i)
        SignedLanes[0][i] = signedOp(SignedLanes[0][i], SignedLanes[1][i]);
      break;
    // f uses only lane 0, while p and c compute both float lanes of the word.
    case kTypeF: FloatLanes[0][0] = RoundFloat(extOp(FloatLanes[0][0], FloatLanes[1][0])); break;
    case kTypeP:
    case kTypeC:
      for (int i = 0; i < 2; ++i) FloatLanes[0][i] = RoundFloat(extOp(FloatLanes[0][i], FloatLanes[1][i]));
      break;
    // d keeps its operands in Double1 and Double2, not in lanes, and PostCore packs d from
    // Double1.
    case kTypeD: Double1 = RoundDouble(extOp(Double1, Double2)); break;
    default: break;
  }

  // Only the unsigned packed types saturate.
  const bool saturating = Cmd.top == kTypePS || Cmd.top == kTypePL;
  // Multiplication has its own saturation rule, which also clamps the signed packed types pss and
  // psl. Add, sub and insub clamp only ps and pl.
  if (op == Arith::Mul)
    ChekMulPackOperation();
  else if (saturating)
    ChekArifmeticalPackOperation(subtract, reverse, false, false);
  // CheckFloat and CheckDouble give 0 unless the type is f or d, so OR-ing both in leaves integer
  // flags as they are.
  flags |= CheckFloat() | CheckDouble();
  // Packing follows the saturation so that the clamped lanes reach the result.
  const uint64_t result = PostCore();
  WriteResult(result, flags);
  return LoadResOut(result, flags);
}

TResultRecord TCoreQ2::add() { return LaneArithmetic(Arith::Add); }
TResultRecord TCoreQ2::sub() { return LaneArithmetic(Arith::Sub); }
TResultRecord TCoreQ2::insub() { return LaneArithmetic(Arith::InSub); }
TResultRecord TCoreQ2::mul() { return LaneArithmetic(Arith::Mul); }

TResultRecord TCoreQ2::CarryArithmetic(bool borrow) {
  // Operand 2 plus or minus the carry of operand 1's flags; operand 1's value
  // takes no part.
  const uint64_t cin = (Arg1.flags >> 1) & 1u;
  // Row 0's lane 0 is replaced by the carry-in because, for carry and borrow, the flag rule swaps
  // its terms: it reads x from operand 2's lane 0 and y from this cin. For example, with l, c set
  // in Arg1.flags and operand 2 = 0xFFFFFFFF, the sum 0x100000000 gives z, c and o.
  UnsignedLanes[0][0] = cin;
  SignedLanes[0][0] = static_cast<int64_t>(cin);
  uint8_t flags = borrow ? ChekArifmeticalOperation(true, false, false, true)
                         : ChekArifmeticalOperation(false, false, true, false);
  // Only lane 0 is computed here, whatever the type.
  if (borrow) {
    UnsignedLanes[0][0] = UnsignedLanes[1][0] - cin;
    SignedLanes[0][0] = WrapSub(SignedLanes[1][0], static_cast<int64_t>(cin));
    ChekArifmeticalPackOperation(true, false, false, true);
  } else {
    UnsignedLanes[0][0] = UnsignedLanes[1][0] + cin;
    SignedLanes[0][0] = WrapAdd(SignedLanes[1][0], static_cast<int64_t>(cin));
    ChekArifmeticalPackOperation(false, false, true, false);
  }
  flags |= CheckFloat() | CheckDouble();
  const uint64_t result = PostCore();
  WriteResult(result, flags);
  return LoadResOut(result, flags);
}

TResultRecord TCoreQ2::adc() { return CarryArithmetic(false); }
TResultRecord TCoreQ2::sbb() { return CarryArithmetic(true); }

// The lanes hold a complex number, real part in lane 0 and imaginary part in lane 1. (1+2i)(3+4i)
// gives lane 0 = 3 - 8 = -5 and lane 1 = 4 + 6 = 10, each rounded once; no flags are reported.
TResultRecord TCoreQ2::mul_c() {
  const Ext a0 = FloatLanes[0][0], a1 = FloatLanes[0][1];
  const Ext b0 = FloatLanes[1][0], b1 = FloatLanes[1][1];
  FloatLanes[0][0] = RoundFloat(a0 * b0 - a1 * b1);
  FloatLanes[0][1] = RoundFloat(a0 * b1 + a1 * b0);
  const uint64_t result = PostCore();
  WriteResult(result, 0);
  return LoadResOut(result, 0);
}

TResultRecord TCoreQ2::div_f() {
  const float x = FloatLanes[0][0];
  const float y = FloatLanes[1][0];
  // The dividend's integer part is taken before FloatLanes[0][0] is overwritten by the quotient;
  // the c test below needs it.
  const uint32_t ti = static_cast<uint32_t>(TruncateTowardZero(x, false));
  FloatLanes[0][0] = RoundFloat(static_cast<Ext>(x) / static_cast<Ext>(y));
  // This write needs AllData and its CurrentDivisionByZero set. The quotient itself comes out as
  // an infinity or NaN from the long double division.
  if (y == 0.0f) *AllData->CurrentDivisionByZero = 1;
  uint8_t flags = CheckFloat();
  // c: the integer parts do not divide exactly.
  const uint32_t tq = static_cast<uint32_t>(TruncateTowardZero(FloatLanes[0][0], false));
  // c test: 7/2 = 3.5 truncates to 3, and 3 * 2 = 6 differs from 7, so c is set. 6/2 gives 3 * 2 =
  // 6, so c stays clear.
  const float product = static_cast<float>(tq) * y;
  const float whole = static_cast<float>(ti);
  if (!(product == whole)) flags |= kFlagC;
  const uint64_t result = PostCore();
  WriteResult(result, flags);
  return LoadResOut(result, flags);
}

TResultRecord TCoreQ2::div_d() {
  const double x = Double1;
  const double y = Double2;
  // Unlike div_f, the integer parts are truncated toward an unsigned target. For 9.0/3.0, 3 * 3 =
  // 9 equals 9, so c stays clear.
  const uint64_t ti = TruncateTowardZero(x, true);
  Double1 = RoundDouble(static_cast<Ext>(x) / static_cast<Ext>(y));
  if (y == 0.0) *AllData->CurrentDivisionByZero = 1;
  uint8_t flags = CheckDouble();
  const uint64_t tq = TruncateTowardZero(Double1, true);
  const double product = static_cast<double>(tq) * y;
  const double whole = static_cast<double>(ti);
  if (!(product == whole)) flags |= kFlagC;
  const uint64_t result = PostCore();
  WriteResult(result, flags);
  return LoadResOut(result, flags);
}

TResultRecord TCoreQ2::sqrt_f() {
  // Both roots are computed from operand 2 whatever the type; CheckFloat, CheckDouble and PostCore
  // then keep only the one matching the type. Operand 1 takes no part.
  const uint64_t ti = TruncateTowardZero(Double2, true);
  const uint32_t tf = static_cast<uint32_t>(TruncateTowardZero(FloatLanes[1][0], false));
  FloatLanes[0][0] = RoundFloat(std::sqrt(static_cast<Ext>(FloatLanes[1][0])));
  Double1 = RoundDouble(std::sqrt(static_cast<Ext>(Double2)));
  uint8_t flags = CheckFloat() | CheckDouble();
  // c: the root is not a whole number whose square is the operand's integer part.
  if (Cmd.top == kTypeF) {
    // The root is multiplied by its own truncation. 9.0f gives r = 3, 3 * 3 = 9, so c is clear.
    // 10.0f gives r ≈ 3.162, r * 3 ≈ 9.49, which is not 10, so c is set.
    const float r = FloatLanes[0][0];
    const uint32_t rt = static_cast<uint32_t>(TruncateTowardZero(r, false));
    const float square = r * static_cast<float>(rt);
    const float whole = static_cast<float>(tf);
    if (!(square == whole)) flags |= kFlagC;
  } else if (Cmd.top == kTypeD) {
    const double r = Double1;
    const double square = r * static_cast<double>(TruncateTowardZero(r, true));
    const double whole = static_cast<double>(ti);
    if (!(square == whole)) flags |= kFlagC;
  }
  const uint64_t result = PostCore();
  WriteResult(result, flags);
  return LoadResOut(result, flags);
}

TResultRecord TCoreQ2::Extremum(bool maximum) {
  // Operand 2's lane replaces operand 1's only on a strict ordering; equal
  // lanes and unordered floats keep operand 1's.
  auto takeSecond = [maximum](auto a, auto b) { return maximum ? a < b : b < a; };
  uint8_t flags = 0;
  switch (Cmd.top) {
    case kTypeL:
    case kTypePS:
    case kTypePL:
      for (uint64_t i = 0; i < LaneCount; ++i)
        if (takeSecond(UnsignedLanes[0][i], UnsignedLanes[1][i])) UnsignedLanes[0][i] = UnsignedLanes[1][i];
      // Only scalar l and sl report z and s, both taken from lane 0 with the sign at bit 31; the
      // packed types return no flags.
      if (Cmd.top == kTypeL) {
        flags = ChekZF(UnsignedLanes[0][0]);
        if (Bit(UnsignedLanes[0][0], 31)) flags |= kFlagS;
      }
      break;
    case kTypeSL:
    case kTypePSS:
    case kTypePSL:
      for (uint64_t i = 0; i < LaneCount; ++i)
        if (takeSecond(SignedLanes[0][i], SignedLanes[1][i])) SignedLanes[0][i] = SignedLanes[1][i];
      if (Cmd.top == kTypeSL) {
        const uint64_t v = static_cast<uint64_t>(SignedLanes[0][0]);
        flags = ChekZF(v);
        if (Bit(v, 31)) flags |= kFlagS;
      }
      break;
    case kTypeF:
      // A NaN in either lane makes the comparison false, so operand 1's lane stays.
      if (takeSecond(FloatLanes[0][0], FloatLanes[1][0])) FloatLanes[0][0] = FloatLanes[1][0];
      flags = CheckFloat();
      break;
    case kTypeD:
      if (takeSecond(Double1, Double2)) Double1 = Double2;
      flags = CheckDouble();
      break;
    default: break;
  }
  const uint64_t result = PostCore();
  WriteResult(result, flags);
  return LoadResOut(result, flags);
}

TResultRecord TCoreQ2::max_() { return Extremum(true); }
TResultRecord TCoreQ2::min_() { return Extremum(false); }

TResultRecord TCoreQ2::abs_() {
  // Reads operand 2's signed lanes and writes the magnitudes to row 0; the bound of 4 is the row
  // width.
  for (uint64_t i = 0; i < LaneCount && i < 4; ++i) {
    const int64_t v = SignedLanes[1][i];
    uint64_t magnitude = static_cast<uint64_t>(v);
    // Negating in unsigned arithmetic keeps the most negative value defined: it maps to itself.
    if (v < 0) magnitude = 0 - magnitude;
    // pss and psl clamp the one value without a positive counterpart in their width. For example,
    // lane -32768 gives magnitude 0x8000, which becomes 0x7FFF.
    if (Cmd.top == kTypePSS && magnitude == 0x8000u) magnitude = 0x7FFFu;
    if (Cmd.top == kTypePSL && magnitude == 0x80000000u) magnitude = 0x7FFFFFFFu;
    SignedLanes[0][i] = static_cast<int64_t>(magnitude);
  }
  // Clearing the sign bit of the pattern leaves NaN payloads untouched.
  SetFloatBits(&FloatLanes[0][0], FloatBits(FloatLanes[1][0]) & 0x7FFFFFFFu);
  SetDoubleBits(&Double1, DoubleBits(Double2) & 0x7FFFFFFFFFFFFFFFull);
  const uint64_t result = PostCore();
  // The flags read the row-0 lanes and Double1 that were just written.
  const uint8_t flags = ABSOperation() | CheckFloat() | CheckDouble();
  WriteResult(result, flags);
  return LoadResOut(result, flags);
}

TResultRecord TCoreQ2::Compare(bool lessThan) {
  bool r = false;
  switch (Cmd.top) {
    case kTypeL: {
      const uint64_t a = UnsignedLanes[0][0], b = UnsignedLanes[1][0];
      r = lessThan ? a < b : a >= b;
      break;
    }
    case kTypeSL: {
      const int64_t a = SignedLanes[0][0], b = SignedLanes[1][0];
      r = lessThan ? a < b : a >= b;
      break;
    }
    case kTypeF: {
      const float a = FloatLanes[0][0], b = FloatLanes[1][0];
      r = lessThan ? a < b : a >= b;  // a NaN compares false both ways
      break;
    }
    case kTypeD: r = lessThan ? Double1 < Double2 : Double1 >= Double2; break;
    default: break;
  }
  // The result is 1 or 0 for every type, and z is set exactly when the comparison is false. Types
  // other than l, sl, f and d always give 0 with z.
  const uint64_t result = r ? 1 : 0;
  const uint8_t flags = r ? 0 : kFlagZ;
  WriteResult(result, flags);
  return LoadResOut(result, flags);
}

TResultRecord TCoreQ2::lt() { return Compare(true); }
TResultRecord TCoreQ2::ge() { return Compare(false); }

// Dot product of the two float pairs, rounded once into lane 0.
TResultRecord TCoreQ2::maddp() {
  const Ext a0 = FloatLanes[0][0], a1 = FloatLanes[0][1];
  const Ext b0 = FloatLanes[1][0], b1 = FloatLanes[1][1];
  FloatLanes[0][0] = RoundFloat(a0 * b0 + a1 * b1);
  const uint64_t result = PostCore();
  // ChekZF tests only the low CountSize bytes of the packed result.
  const uint8_t flags = ChekZF(result);
  WriteResult(result, flags);
  return LoadResOut(result, flags);
}

namespace {

// z when a float pattern is 0, s from its bit 31 when asked.
uint8_t PatternFlags(uint32_t pattern, bool withSign) {
  // z needs the whole pattern to be 0, so -0.0f (0x80000000) gives s but not z.
  uint8_t f = pattern == 0 ? kFlagZ : 0;
  if (withSign && Bit(pattern, 31)) f |= kFlagS;
  return f;
}

}  // namespace

TResultRecord TCoreQ2::clf() {
  // The conversion reads Arg2.value directly rather than a lane. 0xFFFFFFFF rounds to 2^32 as a
  // float.
  const uint32_t v = static_cast<uint32_t>(Arg2.value);
  FloatLanes[0][0] = RoundFloat(static_cast<Ext>(v));
  const uint32_t pattern = FloatBits(FloatLanes[0][0]);
  const uint8_t flags = PatternFlags(pattern, true);
  WriteResult(pattern, flags);
  return LoadResOut(pattern, flags);
}

TResultRecord TCoreQ2::cslf() {
  // 0xFFFFFFFF becomes -1, giving -1.0f, pattern 0xBF800000, with s set.
  const int64_t v = SignExtend(Arg2.value, 32);
  FloatLanes[0][0] = RoundFloat(static_cast<Ext>(v));
  const uint32_t pattern = FloatBits(FloatLanes[0][0]);
  const uint8_t flags = PatternFlags(pattern, true);
  WriteResult(pattern, flags);
  return LoadResOut(pattern, flags);
}

TResultRecord TCoreQ2::cfsl() {
  // A signed-target truncation keeps the low 32 bits: -3.7f gives 0xFFFFFFFD. A NaN or
  // out-of-range value gives 0x8000000000000000, whose low half is 0. No flags are reported.
  const uint64_t result = TruncateTowardZero(FloatLanes[1][0], false) & 0xFFFFFFFFu;
  UnsignedLanes[0][0] = result;
  SignedLanes[0][0] = SignExtend(result, 32);
  WriteResult(result, 0);
  return LoadResOut(result, 0);
}

TResultRecord TCoreQ2::cfd() {
  // Widening a float to double is exact, so no rounding helper is needed.
  Double1 = static_cast<double>(FloatLanes[1][0]);
  const uint64_t result = DoubleBits(Double1);
  const uint8_t flags = result == 0 ? kFlagZ : 0;
  WriteResult(result, flags);
  return LoadResOut(result, flags);
}

TResultRecord TCoreQ2::cdf() {
  FloatLanes[0][0] = RoundFloat(static_cast<Ext>(Double2));
  const uint32_t pattern = FloatBits(FloatLanes[0][0]);
  // cdf reports z only, never s.
  const uint8_t flags = PatternFlags(pattern, false);
  WriteResult(pattern, flags);
  return LoadResOut(pattern, flags);
}

}  // namespace Q2
