/*
 * Computes the result and the flag byte of each core operation and hands both to the commutator
 * ring. The CoreMath functions depend only on operand values and a width, while each TCore member
 * reads Arg1, Arg2 and the width implied by Cmd.top, calls them, and ends in IntegerOut, FloatOut
 * or PairOut. Those write to AllData->Commutator and return the TResultRecord for the trace line.
 * Add and subtract flags are worked out by a hardware carry-chain rule and by a reference rule;
 * when the two differ, the difference is recorded in AllData and WithoutHardwareErrors picks which
 * flags to use. OfferIntegerExecutors registers the integer members by opcode and operand type
 * code.
 */
#include "model/CoreOrerations.h"

#include <climits>
#include <cmath>
#include <iostream>
#include <string>

namespace q1 {

// ---- pure computations -------------------------------------------------
namespace CoreMath {

// Zero and sign come from the low bits. Overflow is judged on the bits above the width: with 8
// bits, 0x104 has high bits neither all 0 nor all 1, so overflow is set, while -128 (all ones
// above bit 7) passes.
uint8_t MulFlags(uint64_t product, int bits) {
  const uint64_t m = WidthMask(bits);
  uint8_t f = LogicFlags(product, bits);
  // The high bits must be a plain extension (all 0 or all 1) for the product to fit.
  if ((product & ~m) != 0 && (product | m) != ~uint64_t{0}) f |= FlagOverflow;
  return f;
}

// Overflow marks only an infinity of either sign (exponent all ones, mantissa zero), not a NaN.
// Zero is set only for +0.0, so -0.0 gives just the sign flag.
uint8_t FloatFlags(float x) {
  const uint32_t p = FloatBits(x);
  uint8_t f = 0;
  if ((p & 0x7FFFFFFFu) == 0x7F800000u) f |= FlagOverflow;
  if (p == 0) f |= FlagZero;
  if (p & 0x80000000u) f |= FlagSign;
  return f;
}

// Example, 8-bit unsigned add of 0xFF and 0x01 with zero high bits: t = 0x100 gives k = 1 and
// carry 1. The high sum h = 1 gives u = 0 and w = 1, so the hardware overflow is 1. The reference
// overflow is 0 because the signs differ, so the two rules disagree.
ArithmeticFlagPair ArithmeticFlags(uint64_t A, uint64_t B, uint64_t r, int mode, int signedness, int bits) {
  const uint64_t m = WidthMask(bits);
  const int n = bits;

  // Carry out of the low N bits, as the adder produces it; subtraction adds
  // the complement plus one and reads the borrow as the inverted carry.
  uint64_t a = A & m, b = B & m;
  // Mode 1 forms a + ~b + 1 = a - b. For 3 - 5 at 8 bits, t = 3 + 0xFA + 1 = 0xFE, so bit 8 is 0
  // and the carry reads as a borrow of 1.
  if (mode == 1) b = ~b & m;
  if (mode == 2) a = ~a & m;
  uint64_t t = a + b + (mode == 0 ? 0 : 1);
  // At 64 bits the adder's carry is lost in the wrap of t, so k is taken as 0 there.
  const unsigned k = n < 64 ? Bit(t, n) : 0;
  const unsigned carry = mode == 0 ? k : 1u - k;

  // Overflow from the upper part of the adder: the extension bits above N
  // with the carry that enters them.
  auto high = [n](uint64_t v) { return n < 64 ? v >> n : uint64_t{0}; };
  // The bits above N are the operands' extension as fetched; the complemented operand contributes
  // its complemented extension, just as in the low part.
  uint64_t hA = high(A), hB = high(B);
  if (mode == 1) hB = high(~B);
  if (mode == 2) hA = high(~A);
  const uint64_t h = (hA + hB + k) & 0xFFFFFFFFu;
  // u is bit N-1 of the high sum and w its bit 0. Unsigned types compare the two, signed types
  // compare u with the result's sign.
  const unsigned u = Bit(h, n - 1), w = Bit(h, 0), rs = Bit(r, n - 1);
  const unsigned overflow = signedness == 0 ? (u != w) : (u != rs);

  // Reference: the carry of the exact N-bit operation and the
  // two's-complement overflow of its signs.
  unsigned carryRef;
  // The reference carry is bit N of the exact sum, or a wrap test at 64 bits. For subtraction it
  // is the borrow, found as an unsigned less-than of the N-bit minuend and subtrahend.
  if (mode == 0)
    carryRef = n < 64 ? Bit((A & m) + (B & m), n) : ((A + B) < A);
  else if (mode == 1)
    carryRef = (A & m) < (B & m);
  else
    carryRef = (B & m) < (A & m);
  const unsigned sa = Bit(A, n - 1), sb = Bit(B, n - 1);
  const unsigned overflowRef = ReferenceOverflow(mode, sa, sb, rs);

  // Zero and sign come from r alone, so both rules share them; only carry and overflow can differ.
  const uint8_t common = static_cast<uint8_t>(ZeroFlag(r, n) | (rs ? FlagSign : 0));
  ArithmeticFlagPair out;
  out.Hardware = static_cast<uint8_t>(common | (carry ? FlagCarry : 0) | (overflow ? FlagOverflow : 0));
  out.Reference =
      static_cast<uint8_t>(common | (carryRef ? FlagCarry : 0) | (overflowRef ? FlagOverflow : 0));
  return out;
}

static uint8_t ShiftCommon(uint64_t r, int bits) {
  return static_cast<uint8_t>(ZeroFlag(r, bits) | (Bit(r, bits - 1) ? FlagSign : 0));
}

// o unless the two top bits of the width are both 1.
static uint8_t TopPairOverflow(uint64_t r, int bits) {
  // At 8 bits, r = 0xC0 clears the overflow, while r = 0x80 or 0x40 sets it.
  return (Bit(r, bits - 1) && Bit(r, bits - 2)) ? 0 : FlagOverflow;
}

// A left shift reports the result's top bit of the width as its carry.
uint8_t ShiftLeftFlags(uint64_t r, int bits) {
  return static_cast<uint8_t>(ShiftCommon(r, bits) | (Bit(r, bits - 1) ? FlagCarry : 0) |
                              TopPairOverflow(r, bits));
}

uint8_t ShiftRightFlags(uint64_t r, int bits) {
  return static_cast<uint8_t>(ShiftCommon(r, bits) | (Bit(r, 0) ? FlagCarry : 0) | TopPairOverflow(r, bits));
}

// For slr the overflow copies the result's top bit instead of the two-bit test.
uint8_t ShiftRightSlrFlags(uint64_t r, int bits) {
  return static_cast<uint8_t>(ShiftCommon(r, bits) | (Bit(r, 0) ? FlagCarry : 0) |
                              (Bit(r, bits - 1) ? FlagOverflow : 0));
}

// An arithmetic right shift never reports overflow.
uint8_t ShiftRightSarFlags(uint64_t r, int bits) {
  return static_cast<uint8_t>(ShiftCommon(r, bits) | (Bit(r, 0) ? FlagCarry : 0));
}

// Keeps sign, overflow and the 0x8 bit, and copies the overflow into the carry position, dropping
// the old carry. For example, f = 0x4 becomes 0x6 and f = 0x2 becomes 0.
uint8_t ByteCarryFromOverflow(uint8_t f) { return static_cast<uint8_t>((f & 0xD) | ((f >> 1) & 0x2)); }

// The overflow test uses the uncorrected product; mul_b applies the same correction inline.
uint64_t MulResult(uint64_t A, uint64_t B, int bits) {
  const uint64_t p = A * B;  // unsigned: wraps modulo 2^64 for either signedness
  if (MulFlags(p, bits) & FlagOverflow) return p + ((A + B) & 0xFF);
  return p;
}

// The sign is read from bit 63 only, so a narrow operand counts as negative only when its bits
// above the width are set.
uint64_t AbsResult(uint64_t B) {
  // -2^63 has no positive counterpart and stays as it is.
  return (B >> 63) ? uint64_t{0} - B : B;
}

// Example with 8 bits: x = 0xF0 has sign 1 and bits 6, 5 and 4 equal to it, so the count is 3. For
// x = 0 every lower bit matches and the count is 7.
uint64_t NormResult(uint64_t x, int bits) {
  const int n = bits;
  const unsigned g = Bit(x, n - 1);
  uint64_t count = 0;
  for (int bit = n - 2; bit >= 0 && Bit(x, bit) == g; --bit) ++count;
  return count;
}

// A's low half becomes the high half and B's high half the low half. The halves never overlap, so
// + acts as |.
uint64_t PackResult(uint64_t A, uint64_t B) { return (A << 32) + (B >> 32); }

uint64_t PatchResult(uint64_t A, uint64_t B) { return (A << 32) | (B & 0xFFFFFFFFu); }

// bits must be nonzero for the modulo. Example: 0x80000001 rotated left by 33 at 32 bits uses c =
// 1 and gives 0x00000003.
uint64_t RotateLeft(uint64_t x, uint64_t count, int bits) {
  const uint64_t m = WidthMask(bits);
  const unsigned c = static_cast<unsigned>(count % static_cast<unsigned>(bits));
  x &= m;
  if (c == 0) return x;  // a shift by the full width would be undefined
  return ((x << c) | (x >> (bits - c))) & m;
}

uint64_t RotateRight(uint64_t x, uint64_t count, int bits) {
  const uint64_t m = WidthMask(bits);
  const unsigned c = static_cast<unsigned>(count % static_cast<unsigned>(bits));
  x &= m;
  if (c == 0) return x;
  return ((x >> c) | (x << (bits - c))) & m;
}

// Example: A = 0x81, B = 1 gives j = 1 and back = 7, and 0x01 + 0x02 = 0x03. For j = 0 or j = 8
// the value comes back unchanged. The two parts never share a bit, so + acts as |.
uint64_t RotateLeftByte(uint64_t A, uint64_t B) {
  const uint64_t a = A & 0xFF;
  const unsigned j = static_cast<unsigned>(B & 0xFF) % 32;
  const unsigned back = (8 + 32 - j) % 32;  // (8 - j) mod 32, kept non-negative
  return ((a >> back) + ((a << j) & 0xFF)) & 0xFF;
}

uint64_t RotateRightByte(uint64_t A, uint64_t B) {
  const uint64_t a = A & 0xFF;
  const unsigned j = static_cast<unsigned>(B & 0xFF) % 32;
  const unsigned back = (8 + 32 - j) % 32;
  return (((a << back) & 0xFF) + (a >> j)) & 0xFF;
}

// Any comparison involving NaN is false, so a NaN in either place makes both MaxFloat and MinFloat
// return x2; equal inputs such as +0 and -0 also give x2.
float MaxFloat(float x1, float x2) { return x2 < x1 ? x1 : x2; }

float MinFloat(float x1, float x2) { return x1 < x2 ? x1 : x2; }

// Clears only the sign bit, so a NaN stays a NaN with its payload.
float AbsFloat(float x) { return BitsFloat(FloatBits(x) & 0x7FFFFFFFu); }

// -0.0 is not below 0.0f, so it reaches std::sqrt and comes back as -0.0.
float SqrtFloat(float x) {
  const uint32_t p = FloatBits(x);
  if ((p & 0x7FFFFFFFu) > 0x7F800000u) return BitsFloat(p | 0x00400000u);  // NaN stays, made quiet
  if (x < 0.0f) return BitsFloat(0xFFC00000u);                             // default NaN
  // The square root rounded to double and then to float is the correctly
  // rounded float square root, whatever unit computes it.
  return static_cast<float>(std::sqrt(static_cast<double>(x)));
}

// mag rounded to nearest-even at `precision` significant bits, as an exact
// double (precision at most 53, so every intermediate is representable).
static double RoundMagnitude(uint64_t mag, int precision) {
  // A value that already fits in `precision` bits is exact as a double.
  if (mag >> precision == 0) return static_cast<double>(mag);
  // mag is nonzero here because it has bits at or above `precision`, so the scan stops.
  int top = 63;
  while (!Bit(mag, top)) --top;
  // Example for precision 24: 2^24 + 1 gives q = 2^23 and rem = half with q even, so the result is
  // 2^24. 2^24 + 3 has q odd and rounds up to 2^24 + 4.
  const int shift = top + 1 - precision;
  uint64_t q = mag >> shift;
  const uint64_t rem = mag & WidthMask(shift);
  const uint64_t half = uint64_t{1} << (shift - 1);
  if (rem > half || (rem == half && (q & 1))) ++q;
  return std::ldexp(static_cast<double>(q), shift);
}

// The two roundings can differ from one direct rounding. 2^54 + 2^30 + 1 rounds to 2^54 + 2^30 as
// a double, and that tie then rounds to even at 2^54, whereas one rounding would give 2^54 + 2^31.
float UnsignedToFloatViaDouble(uint64_t v) { return static_cast<float>(RoundMagnitude(v, 53)); }

float SignedToFloat(uint64_t v) {
  const bool negative = v >> 63;
  // The most negative value negates to itself, which as an unsigned magnitude is the correct 2^63.
  const uint64_t mag = negative ? uint64_t{0} - v : v;
  const float f = static_cast<float>(RoundMagnitude(mag, 24));  // exact: 24 bits
  return negative ? -f : f;
}

int32_t FloatToSignedLong(float x) {
  // The upper bound is exclusive because 2^31 has no int32 value; NaN fails both comparisons.
  if (!(x >= -2147483648.0f && x < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(x);
}

}  // namespace CoreMath

// ---- TCore: support members ---------------------------------------------

using namespace CoreMath;

int TCore::MissingSize() {
  // The dispatch never sends a type without size here; should it happen, the
  // full width keeps every computation defined.
  std::cout << ("Internal error: operand type " + std::to_string(Cmd.top) + " has no size\n");
  return 64;
}

// The width comes from Cmd.top through Bits.
uint8_t TCore::CheckMullOperation(uint64_t product) { return MulFlags(product, Bits()); }

template <int Mode, int Signedness, bool Exact>
__attribute__((always_inline)) inline uint8_t TCore::ArithmeticFlagsFor(uint64_t r) {
  ArithmeticFlagPair pair;
  switch (Cmd.top) {
    case 0:
    case 8:
      pair = Exact ? ResultArithmeticFlags<8>(Arg1.value, Arg2.value, r, Mode, Signedness)
                   : NarrowArithmeticFlags<8>(Arg1.value, Arg2.value, r, Mode, Signedness);
      break;
    case 2:
    case 10:
    case 12:
      pair = Exact ? ResultArithmeticFlags<32>(Arg1.value, Arg2.value, r, Mode, Signedness)
                   : NarrowArithmeticFlags<32>(Arg1.value, Arg2.value, r, Mode, Signedness);
      break;
    default: pair = ArithmeticFlags(Arg1.value, Arg2.value, r, Mode, Signedness, Bits()); break;
  }
  // Only a disagreement writes StrangeFlags and ReferenceFlags; an agreeing operation leaves those
  // fields as they were.
  if (__builtin_expect(pair.Agree(), 1)) return pair.Hardware;
  AllData->StrangeFlags = 1;
  AllData->ReferenceFlags = pair.Reference;
  return AllData->WithoutHardwareErrors ? pair.Reference : pair.Hardware;
}

// Exact is false because a caller's r need not be the exact result. Any mode other than 0 or 1 is
// handled as mode 2.
uint8_t TCore::CheckArifmeticalOperation(uint64_t r, int mode, int signedness) {
  if (signedness == 0) {
    if (mode == 0) return ArithmeticFlagsFor<0, 0, false>(r);
    if (mode == 1) return ArithmeticFlagsFor<1, 0, false>(r);
    return ArithmeticFlagsFor<2, 0, false>(r);
  }
  if (mode == 0) return ArithmeticFlagsFor<0, 1, false>(r);
  if (mode == 1) return ArithmeticFlagsFor<1, 1, false>(r);
  return ArithmeticFlagsFor<2, 1, false>(r);
}

// Only the result and the width from Cmd.top decide the flags; the operand before the shift and
// the last argument are ignored.
uint8_t TCore::CheckLogMoveOperationLeft(uint64_t, uint64_t r, int) { return ShiftLeftFlags(r, Bits()); }

uint8_t TCore::CheckLogMoveOperationRight(uint64_t, uint64_t r, int) { return ShiftRightFlags(r, Bits()); }

uint8_t TCore::CheckLogMoveOperationRightSlr(uint64_t, uint64_t r, int) {
  return ShiftRightSlrFlags(r, Bits());
}

uint8_t TCore::CheckLogMoveOperationRightSar(uint64_t, uint64_t r, int) {
  return ShiftRightSarFlags(r, Bits());
}

uint8_t TCore::CheckFloat(float x) { return FloatFlags(x); }

// The record holds the bit patterns of lane 0 of both operands and of the result.
TResultRecord TCore::fLoadResOut(float r, uint8_t f) {
  return TResultRecord{FloatBits(Arg1.lane0), FloatBits(Arg2.lane0), FloatBits(r), f};
}

TResultRecord TCore::pLoadResOut(float r0, float r1, uint8_t f) {
  return TResultRecord{PackFloats(Arg1.lane0, Arg1.lane1), PackFloats(Arg2.lane0, Arg2.lane1),
                       PackFloats(r0, r1), f};
}

// Every integer operation ends here, so the ring receives the result before the trace record is
// built.
TResultRecord TCore::IntegerOut(uint64_t r, uint8_t f) {
  AllData->Commutator.Write_q(r, f);
  return uLoadResOut(r, f);
}

TResultRecord TCore::FloatOut(float r, uint8_t f) {
  AllData->Commutator.Write_f(r, f);
  return fLoadResOut(r, f);
}

// The flags are the OR of both lanes: a zero lane 0 and a negative lane 1 show both the zero and
// the sign flag. Type 15 goes to the ring through Write_C, every other type through Write_P.
TResultRecord TCore::PairOut(float r0, float r1) {
  const uint8_t f = static_cast<uint8_t>(FloatFlags(r0) | FloatFlags(r1));
  if (Cmd.top == 15)
    AllData->Commutator.Write_C(r0, r1, f);
  else
    AllData->Commutator.Write_P(r0, r1, f);
  return pLoadResOut(r0, r1, f);
}

// ---- TCore: integer operations ------------------------------------------

template <int Mode, int Signedness, bool ByteCarry>
__attribute__((always_inline)) inline TResultRecord TCore::AddSub() {
  // r is the exact 64-bit wrap of the operation, which is what lets ArithmeticFlagsFor take its
  // Exact path.
  const uint64_t A = Arg1.value, B = Arg2.value;
  const uint64_t r = Mode == 0 ? A + B : Mode == 1 ? A - B : B - A;
  uint8_t f = ArithmeticFlagsFor<Mode, Signedness, true>(r);
  // Only the unsigned byte forms, add_b, sub_b and insub_b, move the overflow into the carry.
  if (ByteCarry) f = ByteCarryFromOverflow(f);
  return IntegerOut(r, f);
}

// The b/l and sb/sl pairs share one instantiation; their width is told apart at run time by
// Cmd.top inside ArithmeticFlagsFor.
TResultRecord TCore::add_b() { return AddSub<0, 0, true>(); }
TResultRecord TCore::add_l() { return AddSub<0, 0, false>(); }
TResultRecord TCore::add_sb() { return AddSub<0, 1, false>(); }
TResultRecord TCore::add_sl() { return AddSub<0, 1, false>(); }
TResultRecord TCore::sub_b() { return AddSub<1, 0, true>(); }
TResultRecord TCore::sub_l() { return AddSub<1, 0, false>(); }
TResultRecord TCore::sub_sb() { return AddSub<1, 1, false>(); }
TResultRecord TCore::sub_sl() { return AddSub<1, 1, false>(); }
TResultRecord TCore::insub_b() { return AddSub<2, 0, true>(); }
TResultRecord TCore::insub_l() { return AddSub<2, 0, false>(); }
TResultRecord TCore::insub_sb() { return AddSub<2, 1, false>(); }
TResultRecord TCore::insub_sl() { return AddSub<2, 1, false>(); }

// Operand 1 is replaced by the carry flag of its ring entry; the record shows it.
template <int Mode>
__attribute__((always_inline)) inline TResultRecord TCore::CarryOp() {
  Arg1.value = (Arg1.flags & FlagCarry) ? 1 : 0;
  const uint64_t B = Arg2.value;
  // Mode 2 makes sbb compute B minus the carry; the flags are always taken as unsigned.
  const uint64_t r = Mode == 0 ? B + Arg1.value : B - Arg1.value;
  return IntegerOut(r, ArithmeticFlagsFor<Mode, 0, true>(r));
}

TResultRecord TCore::adc_b() { return CarryOp<0>(); }
TResultRecord TCore::adc_l() { return CarryOp<0>(); }
TResultRecord TCore::sbb_b() { return CarryOp<2>(); }
TResultRecord TCore::sbb_l() { return CarryOp<2>(); }

// On overflow the hardware adds (A + B) mod 256 to the product, whether or
// not hardware errors are switched off.
TResultRecord TCore::mul_b() {
  // Example byte: 20 * 13 = 260 does not fit 8 bits, so the flags carry overflow and the result is
  // 260 + 33 = 293. The flags stay those of the uncorrected product.
  const uint64_t A = Arg1.value, B = Arg2.value;
  const uint64_t p = A * B;  // unsigned: wraps modulo 2^64 for either signedness
  const uint8_t f = CheckMullOperation(p);
  return IntegerOut((f & FlagOverflow) ? p + ((A + B) & 0xFF) : p, f);
}
// The width differs only through Cmd.top, which CheckMullOperation reads.
TResultRecord TCore::mul_l() { return mul_b(); }
TResultRecord TCore::mul_sb() { return mul_b(); }
TResultRecord TCore::mul_sl() { return mul_b(); }

TResultRecord TCore::MaxMin(bool max, bool isSigned) {
  // Signed order is the unsigned order with the sign bit flipped.
  const uint64_t flip = isSigned ? (uint64_t{1} << 63) : 0;
  const uint64_t A = Arg1.value, B = Arg2.value;
  // Example signed: A = -1 flips to 0x7FFF... and B = 1 to 0x8000...1, so A is less and max picks
  // 1. On a tie max returns A and min returns B.
  const bool aLess = (A ^ flip) < (B ^ flip);
  const uint64_t r = max ? (aLess ? B : A) : (aLess ? A : B);
  return IntegerOut(r, CheckLogOperation(r, 0));
}

TResultRecord TCore::max_b() { return MaxMin(true, false); }
TResultRecord TCore::max_l() { return MaxMin(true, false); }
TResultRecord TCore::max_sb() { return MaxMin(true, true); }
TResultRecord TCore::max_sl() { return MaxMin(true, true); }
TResultRecord TCore::min_b() { return MaxMin(false, false); }
TResultRecord TCore::min_l() { return MaxMin(false, false); }
TResultRecord TCore::min_sb() { return MaxMin(false, true); }
TResultRecord TCore::min_sl() { return MaxMin(false, true); }

// The only flag is zero, judged on the operand rather than the result.
TResultRecord TCore::abs_sb() { return IntegerOut(AbsResult(Arg2.value), ChekZF(Arg2.value)); }
TResultRecord TCore::abs_sl() { return abs_sb(); }

TResultRecord TCore::or_q() {
  const uint64_t r = Arg1.value | Arg2.value;
  // These logical operations read zero and sign at 64 bits, whatever Cmd.top says.
  return IntegerOut(r, LogicFlags(r, 64));
}

TResultRecord TCore::and_q() {
  const uint64_t r = Arg1.value & Arg2.value;
  return IntegerOut(r, LogicFlags(r, 64));
}

TResultRecord TCore::xor_q() {
  const uint64_t r = Arg1.value ^ Arg2.value;
  return IntegerOut(r, LogicFlags(r, 64));
}

TResultRecord TCore::not_q() {
  const uint64_t r = ~Arg2.value;
  return IntegerOut(r, LogicFlags(r, 64));
}

TResultRecord TCore::Norm(int bits) {
  const uint64_t r = NormResult(Arg2.value, bits);
  // A count of 0 means the bit below the sign already differs from it.
  return IntegerOut(r, r == 0 ? FlagZero : 0);
}

TResultRecord TCore::norm_sb() { return Norm(8); }
TResultRecord TCore::norm_sl() { return Norm(32); }
TResultRecord TCore::norm_sq() { return Norm(64); }

TResultRecord TCore::pack_q() {
  const uint64_t r = PackResult(Arg1.value, Arg2.value);
  return IntegerOut(r, ZeroFlag(r, 64));
}

TResultRecord TCore::patch_q() {
  const uint64_t r = PatchResult(Arg1.value, Arg2.value);
  return IntegerOut(r, ZeroFlag(r, 64));
}

TResultRecord TCore::sal_q() {
  // The shift works on the whole 64-bit value; Cmd.top (2 or 3 as registered) sets only the width
  // the flags read.
  const uint64_t A = Arg1.value, r = A << (Arg2.value % 64);
  return IntegerOut(r, CheckLogMoveOperationLeft(A, r, 0));
}

TResultRecord TCore::slr_q() {
  const uint64_t A = Arg1.value, r = A >> (Arg2.value % 64);
  return IntegerOut(r, CheckLogMoveOperationRightSlr(A, r, 0));
}

// A logical shift of the sign-extended value, as the hardware does it.
TResultRecord TCore::sar_sl() {
  // Example: -2^31 sign-extended, shifted by 4, gives 0x0FFFFFFFF8000000, whose low 32 bits
  // 0xF8000000 match an arithmetic shift.
  const uint64_t A = Arg1.value, r = A >> (Arg2.value % 64);
  return IntegerOut(r, CheckLogMoveOperationRightSar(A, r, 0));
}

TResultRecord TCore::rol_b() {
  const uint64_t r = RotateLeftByte(Arg1.value, Arg2.value);
  // The flags follow the left-shift rule at the width from Cmd.top: the carry is the result's top
  // bit.
  return IntegerOut(r, CheckLogMoveOperationLeft(Arg1.value, r, 0));
}

TResultRecord TCore::rol_l() {
  const uint64_t r = RotateLeft(Arg1.value, Arg2.value, 32);
  return IntegerOut(r, CheckLogMoveOperationLeft(Arg1.value, r, 0));
}

TResultRecord TCore::rol_q() {
  const uint64_t r = RotateLeft(Arg1.value, Arg2.value, 64);
  return IntegerOut(r, CheckLogMoveOperationLeft(Arg1.value, r, 0));
}

TResultRecord TCore::ror_b() {
  const uint64_t r = RotateRightByte(Arg1.value, Arg2.value);
  return IntegerOut(r, CheckLogMoveOperationRight(Arg1.value, r, 0));
}

TResultRecord TCore::ror_l() {
  const uint64_t r = RotateRight(Arg1.value, Arg2.value, 32);
  return IntegerOut(r, CheckLogMoveOperationRight(Arg1.value, r, 0));
}

TResultRecord TCore::ror_q() {
  const uint64_t r = RotateRight(Arg1.value, Arg2.value, 64);
  return IntegerOut(r, CheckLogMoveOperationRight(Arg1.value, r, 0));
}

// ---- TCore: single-precision, packed, complex and conversions ----------
// Every product, sum and difference below is a separate float expression, so
// each is rounded by itself (the build forbids contraction into fused
// multiply-adds and evaluates floats in SSE registers).

TResultRecord TCore::add_f() {
  const float r = Arg1.lane0 + Arg2.lane0;
  return FloatOut(r, FloatFlags(r));
}

TResultRecord TCore::sub_f() {
  const float r = Arg1.lane0 - Arg2.lane0;
  return FloatOut(r, FloatFlags(r));
}

TResultRecord TCore::insub_f() {
  const float r = Arg2.lane0 - Arg1.lane0;
  return FloatOut(r, FloatFlags(r));
}

TResultRecord TCore::mul_f() {
  const float r = Arg1.lane0 * Arg2.lane0;
  return FloatOut(r, FloatFlags(r));
}

TResultRecord TCore::div_f() {
  // -0.0 also compares equal to 0.0f. The division is still performed, and the flag, once set, is
  // not cleared here.
  if (Arg2.lane0 == 0.0f) AllData->DivisionByZero = 1;
  const float q = Arg1.lane0 / Arg2.lane0;
  Arg1.lane0 = q;  // the record shows the quotient as operand 1 too
  return FloatOut(q, FloatFlags(q));
}

TResultRecord TCore::sqrt_f() {
  // The flags are those of the operand, not of the root.
  return FloatOut(SqrtFloat(Arg2.lane0), FloatFlags(Arg2.lane0));
}

TResultRecord TCore::max_f() {
  const float r = MaxFloat(Arg1.lane0, Arg2.lane0);
  return FloatOut(r, FloatFlags(r));
}

TResultRecord TCore::min_f() {
  const float r = MinFloat(Arg1.lane0, Arg2.lane0);
  return FloatOut(r, FloatFlags(r));
}

TResultRecord TCore::abs_f() {
  const float r = AbsFloat(Arg2.lane0);
  return FloatOut(r, FloatFlags(r));
}

TResultRecord TCore::add_p() {
  const float r0 = Arg1.lane0 + Arg2.lane0;
  const float r1 = Arg1.lane1 + Arg2.lane1;
  return PairOut(r0, r1);
}
// A complex add is the packed add lane by lane; PairOut alone separates them by Cmd.top.
TResultRecord TCore::add_c() { return add_p(); }

TResultRecord TCore::sub_p() {
  const float r0 = Arg1.lane0 - Arg2.lane0;
  const float r1 = Arg1.lane1 - Arg2.lane1;
  return PairOut(r0, r1);
}
TResultRecord TCore::sub_c() { return sub_p(); }

TResultRecord TCore::insub_p() {
  const float r0 = Arg2.lane0 - Arg1.lane0;
  const float r1 = Arg2.lane1 - Arg1.lane1;
  return PairOut(r0, r1);
}
TResultRecord TCore::insub_c() { return insub_p(); }

TResultRecord TCore::mul_p() {
  const float r0 = Arg1.lane0 * Arg2.lane0;
  const float r1 = Arg1.lane1 * Arg2.lane1;
  return PairOut(r0, r1);
}

TResultRecord TCore::mul_c() {
  const float x1 = Arg1.lane0, y1 = Arg1.lane1, x2 = Arg2.lane0, y2 = Arg2.lane1;
  // (x1 + i·y1)(x2 + i·y2) = (x1·x2 - y1·y2) + i(x1·y2 + x2·y1); each of the four products is
  // rounded before the sum.
  const float xx = x1 * x2, yy = y1 * y2, xy = x1 * y2, yx = x2 * y1;
  const float r0 = xx - yy;
  const float r1 = xy + yx;
  return PairOut(r0, r1);
}

TResultRecord TCore::madd_p() {
  const float xx = Arg1.lane0 * Arg2.lane0;
  const float yy = Arg1.lane1 * Arg2.lane1;
  // The two lane products sum to one float, written to the ring as a single value while the record
  // shows both lanes of each operand.
  const float r = xx + yy;
  const uint8_t f = FloatFlags(r);
  AllData->Commutator.Write_f(r, f);
  TResultRecord out = fLoadResOut(r, f);
  out.Operand1 = PackFloats(Arg1.lane0, Arg1.lane1);
  out.Operand2 = PackFloats(Arg2.lane0, Arg2.lane1);
  return out;
}

TResultRecord TCore::clf_f() {
  const float r = UnsignedToFloatViaDouble(Arg2.value);
  TResultRecord out = FloatOut(r, FloatFlags(r));
  // fLoadResOut shows lane bits, so Operand2 is set back to the integer that was converted.
  out.Operand2 = Arg2.value;
  return out;
}

TResultRecord TCore::cslf() {
  const float r = SignedToFloat(Arg2.value);
  TResultRecord out = FloatOut(r, FloatFlags(r));
  out.Operand2 = Arg2.value;
  return out;
}

TResultRecord TCore::cfsl_sl() {
  // For type sl the fetch delivers the float's bit pattern in the integer
  // value only; the lane would hold whatever an earlier command left there.
  const float x = Cmd.top == 10 ? BitsFloat(static_cast<uint32_t>(Arg2.value)) : Arg2.lane0;
  // The truncated value goes through Prep_sl, and its flags are read at 32 bits.
  const uint64_t v = Prep_sl(FloatToSignedLong(x));
  const uint8_t f = LogicFlags(v, 32);
  TResultRecord out = IntegerOut(v, f);
  out.Operand2 = FloatBits(x);
  return out;
}

}  // namespace q1

// ---- executors of the integer operations ---------------------------------

#include "model/CmdFetch.h"

namespace q1 {

namespace {

// Registers four members under one opcode for the type codes 0, 2, 8 and 10.
template <uint32_t Cop, TCoreOperation B, TCoreOperation L, TCoreOperation SB, TCoreOperation SL>
void OfferTyped(std::vector<TExecutorOffer>* out) {
  OfferOperation<Cop, 0, B>(out);
  OfferOperation<Cop, 2, L>(out);
  OfferOperation<Cop, 8, SB>(out);
  OfferOperation<Cop, 10, SL>(out);
}

}  // namespace

void OfferIntegerExecutors(std::vector<TExecutorOffer>* out) {
  using C = TCore;
  OfferTyped<5, &C::add_b, &C::add_l, &C::add_sb, &C::add_sl>(out);
  OfferTyped<6, &C::sub_b, &C::sub_l, &C::sub_sb, &C::sub_sl>(out);
  OfferTyped<7, &C::mul_b, &C::mul_l, &C::mul_sb, &C::mul_sl>(out);
  OfferTyped<10, &C::insub_b, &C::insub_l, &C::insub_sb, &C::insub_sl>(out);
  OfferTyped<13, &C::max_b, &C::max_l, &C::max_sb, &C::max_sl>(out);
  OfferTyped<14, &C::min_b, &C::min_l, &C::min_sb, &C::min_sl>(out);
  OfferOperation<8, 0, &C::adc_b>(out);
  OfferOperation<8, 2, &C::adc_l>(out);
  OfferOperation<9, 0, &C::sbb_b>(out);
  OfferOperation<9, 2, &C::sbb_l>(out);
  OfferOperation<16, 3, &C::or_q>(out);
  OfferOperation<17, 3, &C::and_q>(out);
  OfferOperation<18, 3, &C::xor_q>(out);
  OfferOperation<19, 3, &C::not_q>(out);
  // The shifts are registered for types 2 and 3 with the same member; only the flag width differs
  // between them.
  OfferOperation<24, 2, &C::sal_q>(out);
  OfferOperation<24, 3, &C::sal_q>(out);
  OfferOperation<25, 2, &C::slr_q>(out);
  OfferOperation<25, 3, &C::slr_q>(out);
}

}  // namespace q1
