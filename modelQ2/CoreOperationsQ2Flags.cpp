// Flag and saturation rules shared by the operation families. Each rule looks
// at the operand lanes before an operation or at the result lanes after it and
// returns a flag byte; the two saturation rules clamp packed result lanes.
#include "modelQ2/CoreOperationsQ2.h"
#include "modelQ2/CoreOperationsQ2Util.h"

namespace Q2 {

using namespace coreq2;

uint8_t TCoreQ2::ChekArifmeticalOperation(bool subtract, bool reverse, bool carry, bool borrow) {
  // x is the first term of the computation, y the second: operand 1 and 2 for
  // add and sub; swapped for insub (b - a) and for adc and sbb (b +- cin,
  // with cin in lane 0 of operand 1).
  const bool swap = reverse || carry || borrow;
  const int xr = swap ? 1 : 0;
  const int yr = swap ? 0 : 1;
  uint8_t f = 0;
  switch (Cmd.top) {
    case kTypeL: {
      const uint64_t x = UnsignedLanes[xr][0] & 0xFFFFFFFFu;
      const uint64_t y = UnsignedLanes[yr][0] & 0xFFFFFFFFu;
      // Subtraction adds y's two's complement in 32 bits. For x = 5 and y = 7, t = 5 + 0xFFFFFFF9
      // = 0xFFFFFFFE, so s is set, and y > x sets c and o together.
      const uint64_t t = subtract ? x + ((0x100000000ull - y) & 0xFFFFFFFFu) : x + y;
      if ((t & 0xFFFFFFFFu) == 0) f |= kFlagZ;
      if (Bit(t, 31)) f |= kFlagS;
      // For addition, the carry is bit 32: 0xFFFFFFFF + 1 gives t = 0x100000000, with z, c and o.
      if (subtract ? y > x : Bit(t, 32) != 0) f |= kFlagC | kFlagO;
      break;
    }
    case kTypeSL: {
      const uint32_t x = static_cast<uint32_t>(SignedLanes[xr][0]);
      uint32_t y = static_cast<uint32_t>(SignedLanes[yr][0]);
      if (subtract) y = 0u - y;
      const uint64_t t = uint64_t(x) + y;
      const bool z = (t & 0xFFFFFFFFu) == 0;
      const bool sgn = Bit(t, 31);
      const bool c = Bit(x, 31) && Bit(y, 31);
      if (z) f |= kFlagZ;
      if (sgn) f |= kFlagS;
      if (c) f |= kFlagC;
      // o is set when both terms share bit 31 and c differs from the result's sign. For x =
      // 0x7FFFFFFF and y = 1, t = 0x80000000: s and o are set, c is not.
      if (Bit(x, 31) == Bit(y, 31) && c != sgn) f |= kFlagO;
      break;
    }
    case kTypeF: {
      const float x = FloatLanes[xr][0];
      const float y = FloatLanes[yr][0];
      float t;
      if (subtract) {
        t = x - y;
        t = t + y;
      } else {
        t = x + y;
        t = t - y;
      }
      // The round trip detects lost bits. For x = 1.0f and y = 2^24, the sum rounds to 2^24, and
      // subtracting y leaves 0 ≠ 1, so c is set.
      if (!(t == x)) f |= kFlagC;
      break;
    }
    case kTypeD: {
      // Doubles are not kept in lane rows, so the swap picks between Double1 and Double2 instead.
      const double x = swap ? Double2 : Double1;
      const double y = swap ? Double1 : Double2;
      double t;
      if (subtract) {
        t = x - y;
        t = t + y;
      } else {
        t = x + y;
        t = t - y;
      }
      if (!(t == x)) f |= kFlagC;
      break;
    }
    default: break;
  }
  return f;
}

void TCoreQ2::ChekArifmeticalPackOperation(bool subtract, bool reverse, bool /*carry*/, bool /*borrow*/) {
  uint64_t top;
  int lanes;
  switch (Cmd.top) {
    case kTypePS:
      top = 0xFFFFu;
      lanes = 4;
      break;
    case kTypePL:
      top = 0xFFFFFFFFu;
      lanes = 2;
      break;
    default: return;  // signed packed lanes wrap; scalar types do not saturate
  }
  for (int i = 0; i < lanes; ++i) {
    // Operands are re-derived because row 0 already holds the result. The below-zero tests come
    // first: for pl sub with a = 3 and b = 5, the wrapped r = 2^64-2 would otherwise be clamped to
    // 0xFFFFFFFF instead of 0.
    const uint64_t a = OperandLane(0, i);
    const uint64_t b = OperandLane(1, i);
    const uint64_t r = UnsignedLanes[0][i];
    if (subtract && !reverse && a < b)
      UnsignedLanes[0][i] = 0;
    else if (subtract && reverse && b < a)
      UnsignedLanes[0][i] = 0;
    else if (r > top)
      UnsignedLanes[0][i] = top;
  }
}

uint8_t TCoreQ2::ChekMulOperation() {
  uint8_t f = 0;
  switch (Cmd.top) {
    case kTypeL: {
      const uint64_t p = (UnsignedLanes[0][0] & 0xFFFFFFFFu) * (UnsignedLanes[1][0] & 0xFFFFFFFFu);
      if (Bit(p, 31)) f |= kFlagS;
      if (p == 0) f |= kFlagZ;
      // z needs the full product to be 0. For 0x10000 * 0x10000 = 2^32, c and o are set but z is
      // not.
      if (p >= 0x100000000ull) f |= kFlagC | kFlagO;
      break;
    }
    case kTypeSL: {
      // Operands are sign-extended again from 32 bits, so the product's magnitude stays at most
      // 2^62.
      const int64_t a = SignExtend(static_cast<uint64_t>(SignedLanes[0][0]), 32);
      const int64_t b = SignExtend(static_cast<uint64_t>(SignedLanes[1][0]), 32);
      const uint64_t p = static_cast<uint64_t>(a * b);  // |a|, |b| <= 2^31: no overflow
      const uint64_t hi = p >> 32;
      if (Bit(p, 31)) f |= kFlagS;
      if (p == 0) f |= kFlagZ;
      if (hi != 0 && hi != 0xFFFFFFFFu) f |= kFlagC | kFlagO;
      // A positive product reaching bit 31 overflows 32 signed bits even with a zero high half.
      // For example, 0x10000 * 0x8000 = 0x80000000 sets c and o.
      if (Bit(p, 31) && a >= 0 && b >= 0) f |= kFlagC | kFlagO;
      break;
    }
    case kTypeF: {
      const float a = FloatLanes[0][0];
      const float b = FloatLanes[1][0];
      // Like the addition rule, c marks a product that does not divide back to a. A zero b always
      // sets c, since the division then yields a NaN.
      float t = a * b;
      t = t / b;
      if (!(t == a)) f |= kFlagC;
      break;
    }
    case kTypeD: {
      double t = Double1 * Double2;
      t = t / Double2;
      if (!(t == Double1)) f |= kFlagC;
      break;
    }
    default: break;
  }
  return f;
}

void TCoreQ2::ChekMulPackOperation() {
  switch (Cmd.top) {
    case kTypePS:
      for (int i = 0; i < 4; ++i)
        if (UnsignedLanes[0][i] >= 0x10000u) UnsignedLanes[0][i] = 0xFFFFu;
      break;
    case kTypePL:
      for (int i = 0; i < 2; ++i)
        if (UnsignedLanes[0][i] >= 0x100000000ull) UnsignedLanes[0][i] = 0xFFFFFFFFu;
      break;
    case kTypePSS:
      for (int i = 0; i < 4; ++i) {
        // The clamps are the int16 and int32 ranges, applied to the wrapped product lanes.
        if (SignedLanes[0][i] > 32767) SignedLanes[0][i] = 32767;
        if (SignedLanes[0][i] < -32768) SignedLanes[0][i] = -32768;
      }
      break;
    case kTypePSL:
      for (int i = 0; i < 2; ++i) {
        if (SignedLanes[0][i] > 2147483647LL) SignedLanes[0][i] = 2147483647LL;
        if (SignedLanes[0][i] < -2147483648LL) SignedLanes[0][i] = -2147483648LL;
      }
      break;
    default: break;
  }
}

// Callers pass a candidate carry for each of l, sl and q; only bit 0 of the one for the type
// counts, and the result can only be c. For other types, *sign is left unwritten and the return is
// 0.
uint8_t TCoreQ2::ChekShiftOperation(uint16_t* sign, uint16_t carryL, uint16_t carrySL, uint16_t carryQ) {
  switch (Cmd.top) {
    case kTypeL:
      *sign = static_cast<uint16_t>(Bit(UnsignedLanes[0][0], 31));
      return static_cast<uint8_t>(kFlagC * (carryL & 1u));
    case kTypeQ:
      *sign = static_cast<uint16_t>(Bit(UnsignedLanes[0][0], 63));
      return static_cast<uint8_t>(kFlagC * (carryQ & 1u));
    case kTypeSL:
      *sign = static_cast<uint16_t>(Bit(UnsignedLanes[0][0], 31));
      return static_cast<uint8_t>(kFlagC * (carrySL & 1u));
    default: return 0;
  }
}

uint8_t TCoreQ2::LOGOperation() const {
  if (Cmd.top != kTypeL && Cmd.top != kTypeQ && Cmd.top != kTypeSL) return 0;
  const int size = CountSize();
  const uint64_t v = UnsignedLanes[0][0];
  uint8_t f = 0;
  // z masks the element's CountSize bytes, and s is the element's top bit: bit 31 for l and sl,
  // bit 63 for q.
  if ((v & MaskOfBytes(size)) == 0) f |= kFlagZ;
  if (Bit(v, 8u * size - 1)) f |= kFlagS;
  return f;
}

uint8_t TCoreQ2::BSOperation(uint64_t v) const {
  uint8_t f = v == 0 ? kFlagZ : 0;
  if (Cmd.top == kTypeL && Bit(v, 31)) f |= kFlagS;
  if (Cmd.top == kTypeQ && Bit(v, 63)) f |= kFlagS;
  return f;
}

uint8_t TCoreQ2::ABSOperation() const {
  if (Cmd.top != kTypeSL) return 0;
  const uint64_t v = static_cast<uint64_t>(SignedLanes[0][0]);
  uint8_t f = 0;
  // z looks only at the low 32 bits.
  if ((v & 0xFFFFFFFFu) == 0) f |= kFlagZ;
  // o follows bit 0 of the absolute value, as the processor reports it.
  if (Bit(v, 0)) f |= kFlagO;
  return f;
}

uint8_t TCoreQ2::FloatFlags() const {
  const uint32_t v = FloatBits(FloatLanes[0][0]);
  const bool division = Cmd.cop == 11;
  uint8_t f = 0;
  // o marks an infinity of either sign and c marks a NaN; both are dropped when cop is 11. z needs
  // the +0.0 pattern, so -inf (0xFF800000) gives o and s.
  if (!division && (v & 0x7FFFFFFFu) == 0x7F800000u) f |= kFlagO;
  if (!division && (v & 0x7F800000u) == 0x7F800000u && (v & 0x7FFFFFu) != 0) f |= kFlagC;
  if (v == 0) f |= kFlagZ;
  if (Bit(v, 31)) f |= kFlagS;
  return f;
}

uint8_t TCoreQ2::DoubleFlags() const {
  const uint64_t v = DoubleBits(Double1);
  uint8_t f = 0;
  // Unlike FloatFlags, a NaN sets no c here.
  if ((v & 0x7FFFFFFFFFFFFFFFull) == 0x7FF0000000000000ull) f |= kFlagO;
  if (v == 0) f |= kFlagZ;
  if (Bit(v, 63)) f |= kFlagS;
  return f;
}

}  // namespace Q2
