// Operand lanes, packing, conditions, rounding and byte reversal of the
// second-generation operation core.
#include "modelQ2/CoreOperationsQ2.h"

#include <cmath>
#include <cstring>
#include <iostream>

#include "modelQ2/CoreOperationsQ2Util.h"

namespace Q2 {

using namespace coreq2;

// ---- byte reversal ----

void convert(uint64_t* word) { *word = __builtin_bswap64(*word); }

void convert(uint32_t* word) { *word = __builtin_bswap32(*word); }

void convert(uint16_t* word) { *word = __builtin_bswap16(*word); }

// Each pointer's type selects one overload, giving fixed names for the 64- and 32-bit swaps.
void (*const convert64)(uint64_t*) = &convert;
void (*const convert32)(uint32_t*) = &convert;

// ---- rounding and truncation ----

// The x87 unit computes the extended-precision results in both builds, and
// the conversion to the narrower format rounds to nearest, ties to even; an
// exactly representable value, a NaN, a zero and an infinity convert
// unchanged. Inexact values take the nearest-even neighbour as well.
float RoundFloat(long double x) { return static_cast<float>(x); }

double RoundDouble(long double x) { return static_cast<double>(x); }

// Returns 2^63 for NaN, for values at or below -2^63-1 and for values too large for the target.
// Otherwise it truncates toward zero, so 2.9 gives 2 and -2.9 gives the two's-complement bits of
// -2.
uint64_t TruncateTowardZero(long double x, bool unsignedTarget) {
  constexpr uint64_t kInvalid = uint64_t(1) << 63;
  // -2^63 - 1 and 2^64 are exact in the 64-bit significand.
  constexpr long double kBelowMin = -9223372036854775809.0L;
  constexpr long double kTwo63 = 9223372036854775808.0L;
  constexpr long double kTwo64 = 18446744073709551616.0L;
  if (std::isnan(x) || !(x > kBelowMin)) return kInvalid;
  // Negative values convert through int64 even for an unsigned target, so -1.0 returns all ones
  // rather than the invalid marker.
  if (x < 0) return static_cast<uint64_t>(static_cast<int64_t>(x));
  // A signed target rejects 2^63 and above, so 1e19 is invalid here but converts on the unsigned
  // path below.
  if (!unsignedTarget) return x < kTwo63 ? static_cast<uint64_t>(static_cast<int64_t>(x)) : kInvalid;
  return x < kTwo64 ? static_cast<uint64_t>(x) : kInvalid;
}

// ---- types and lanes ----

int TCoreQ2::UnknownTypeSize() {
  // The type is reported and a full 8-byte width is assumed so the caller can go on.
  std::cout << "Unknown operation type is found\n";
  return 8;
}

uint8_t TCoreQ2::ChekZF(uint64_t v) const {
  // Only the bytes of the current width count: at width 1, a value of 0x100 sets the zero flag.
  return (v & MaskOfBytes(CountSize())) == 0 ? kFlagZ : 0;
}

uint64_t TCoreQ2::PrepByType(uint64_t v) const { return Q2::PrepByType(Cmd.top, v); }

// Only forms with bit 0 set are converted. An address with both top bits set, such as 0xC0001000,
// keeps its value as read, while 0x80001000 is converted.
void TCoreQ2::PrepareOperands() {
  // A memory operand is stored big-endian; make each element little-endian
  // as the program sees it. Values from the periphery window keep their order.
  if ((Cmd.form & 1u) && (Arg2.address & 0xC0000000u) != 0xC0000000u) Arg2.value = PrepByType(Arg2.value);
}

// Resets every lane and both doubles so that lanes from an earlier operation never remain in one
// with fewer lanes; one lane is the default count.
void TCoreQ2::ClearLanes() {
  std::memset(UnsignedLanes, 0, sizeof UnsignedLanes);
  std::memset(SignedLanes, 0, sizeof SignedLanes);
  LaneCount = 1;
  std::memset(FloatLanes, 0, sizeof FloatLanes);
  Double1 = 0.0;
  Double2 = 0.0;
  SignedType = false;
}

void TCoreQ2::PrepareForCore() {
  // Operands are converted first so the double views and the lanes all see the same byte order.
  // DefSign runs last because it re-extends whatever the unpacking or the default branch stored.
  PrepareOperands();
  SetDoubleBits(&Double1, Arg1.value);
  SetDoubleBits(&Double2, Arg2.value);
  switch (Cmd.top) {
    case kTypePS:
    case kTypePSS:
    case kTypePL:
    case kTypePSL:
    case kTypeP:
    case kTypeC:
      UnPack(0);
      UnPack(1);
      break;
    default: {
      // One lane per operand, as UnPack makes it for these types.
      const uint64_t m = MaskOfBytes(CountSize());
      LaneCount = 1;
      SetFloatBits(&FloatLanes[0][0], static_cast<uint32_t>(Arg1.value));
      SetFloatBits(&FloatLanes[1][0], static_cast<uint32_t>(Arg2.value));
      UnsignedLanes[0][0] = Arg1.value & m;
      UnsignedLanes[1][0] = Arg2.value & m;
      SignedLanes[0][0] = static_cast<int64_t>(Arg1.value & m);
      SignedLanes[1][0] = static_cast<int64_t>(Arg2.value & m);
      break;
    }
  }
  DefSign();
}

// Lane 0 is taken from the most significant end, so for PS the value 0x0001000200030004 gives
// lanes 1, 2, 3, 4. Lane 0 first holds the whole masked value, so types not listed below keep one
// lane.
void TCoreQ2::UnPack(int operand) {
  const int k = operand ? 1 : 0;
  const uint64_t v = k ? Arg2.value : Arg1.value;
  const uint64_t m = MaskOfBytes(CountSize());
  LaneCount = 1;
  SetFloatBits(&FloatLanes[k][0], static_cast<uint32_t>(v));
  UnsignedLanes[k][0] = v & m;
  SignedLanes[k][0] = static_cast<int64_t>(v & m);
  switch (Cmd.top) {
    case kTypeP:
    case kTypeC:
      // Overwrites the low-word float set above, so for P and C lane 0 is the high word and lane 1
      // the low word.
      SetFloatBits(&FloatLanes[k][0], static_cast<uint32_t>(v >> 32));
      SetFloatBits(&FloatLanes[k][1], static_cast<uint32_t>(v));
      LaneCount = 2;
      break;
    case kTypePS:
    case kTypePSS:
      for (int i = 0; i < 4; ++i) {
        const uint64_t e = (v >> (48 - 16 * i)) & 0xFFFFu;
        UnsignedLanes[k][i] = e;
        SignedLanes[k][i] = Cmd.top == kTypePSS ? SignExtend(e, 16) : static_cast<int64_t>(e);
      }
      LaneCount = 4;
      break;
    case kTypePL:
    case kTypePSL:
      for (int i = 0; i < 2; ++i) {
        const uint64_t e = (v >> (32 - 32 * i)) & 0xFFFFFFFFu;
        UnsignedLanes[k][i] = e;
        SignedLanes[k][i] = Cmd.top == kTypePSL ? SignExtend(e, 32) : static_cast<int64_t>(e);
      }
      LaneCount = 2;
      break;
    default:
      break;
  }
}

void TCoreQ2::DefSign() {
  switch (Cmd.top) {
    case kTypePSS:
    case kTypePSL:
    case kTypeSB:
    case kTypeSS:
    case kTypeSL: {
      SignedType = true;
      // Every lane of both operands is re-extended at the element width: at width 1, a stored 0xFF
      // becomes -1.
      const unsigned bits = 8u * static_cast<unsigned>(CountSize());
      for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i) SignedLanes[k][i] = SignExtend(static_cast<uint64_t>(SignedLanes[k][i]), bits);
      break;
    }
    default:
      SignedType = false;
      break;
  }
}

// Packs lane 0 of operand 0, or all its lanes for packed types, back into one word in the same
// high-to-low order UnPack reads. Unknown types yield 0.
uint64_t TCoreQ2::PostCore() {
  switch (Cmd.top) {
    case kTypeB:
      return UnsignedLanes[0][0] & 0xFFu;
    case kTypeS:
      return UnsignedLanes[0][0] & 0xFFFFu;
    case kTypeL:
      return UnsignedLanes[0][0] & 0xFFFFFFFFu;
    case kTypeQ:
      return UnsignedLanes[0][0];
    case kTypePSS:
      // Signed results live in SignedLanes, so they are copied over before the shared packing code
      // below.
      for (int i = 0; i < 4; ++i) UnsignedLanes[0][i] = static_cast<uint64_t>(SignedLanes[0][i]);
      // fall through
    case kTypePS: {
      uint64_t r = 0;
      for (int i = 0; i < 4; ++i) r = (r << 16) | (UnsignedLanes[0][i] & 0xFFFFu);
      return r;
    }
    case kTypePSL:
      for (int i = 0; i < 2; ++i) UnsignedLanes[0][i] = static_cast<uint64_t>(SignedLanes[0][i]);
      // fall through
    case kTypePL:
      return ((UnsignedLanes[0][0] & 0xFFFFFFFFu) << 32) | (UnsignedLanes[0][1] & 0xFFFFFFFFu);
    case kTypeSB: {
      uint64_t r = static_cast<uint64_t>(SignedLanes[0][0]) & 0xFFu;
      // The sign fills only up to bit 31: 0x80 returns 0xFFFFFF80 with the upper half clear.
      if (r & 0x80u) r |= 0xFFFFFF00u;
      return r;
    }
    case kTypeSS: {
      uint64_t r = static_cast<uint64_t>(SignedLanes[0][0]) & 0xFFFFu;
      if (r & 0x8000u) r |= 0xFFFF0000u;
      return r;
    }
    case kTypeSL:
      return static_cast<uint64_t>(SignedLanes[0][0]) & 0xFFFFFFFFu;
    case kTypeF:
      return FloatBits(FloatLanes[0][0]);
    case kTypeD:
      return DoubleBits(Double1);
    case kTypeP:
    case kTypeC:
      return (uint64_t(FloatBits(FloatLanes[0][0])) << 32) | FloatBits(FloatLanes[0][1]);
    default:
      return 0;
  }
}

// Reads a lane straight from the raw operand rather than from the unpacked arrays. The index
// wraps, so lane 5 of a PS operand is lane 1.
uint64_t TCoreQ2::OperandLane(int k, int i) const {
  const uint64_t v = k ? Arg2.value : Arg1.value;
  switch (Cmd.top) {
    case kTypePS:
    case kTypePSS:
      return (v >> (48 - 16 * (i & 3))) & 0xFFFFu;
    case kTypePL:
    case kTypePSL:
      return (v >> (32 - 32 * (i & 1))) & 0xFFFFFFFFu;
    default:
      return v & MaskOfBytes(CountSize());
  }
}

// ---- conditions and results ----

bool TCoreQ2::ProcessFlags() const { return ConditionHolds(Cmd.top, Arg1.flags); }

}  // namespace Q2
