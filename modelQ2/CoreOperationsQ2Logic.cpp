// Logic, shift, rotation, normalisation and bit operations of the
// second-generation operation core.
#include "modelQ2/CoreOperationsQ2.h"
#include "modelQ2/CoreOperationsQ2Util.h"

namespace Q2 {

using namespace coreq2;

namespace {

// Shifts left until bit 63 is set, counting the steps: v = 1 takes 63 steps, and v =
// 0x8000000000000000 takes none.
int CountLeadingZeros64(uint64_t v) {  // v != 0
  int n = 0;
  while (!(v & (uint64_t(1) << 63))) {
    v <<= 1;
    ++n;
  }
  return n;
}

// Shifts right until bit 0 is set: v = 8 (binary 1000) gives 3.
int CountTrailingZeros64(uint64_t v) {  // v != 0
  int n = 0;
  while (!(v & 1u)) {
    v >>= 1;
    ++n;
  }
  return n;
}

// Each pass of v &= v - 1 clears the lowest set bit, so the loop runs once per set bit: 0b1011
// becomes 0b1010, then 0b1000, then 0, giving 3. An input of 0 gives 0.
int PopCount64(uint64_t v) {
  int n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

}  // namespace

// ---- and, or, xor, not ----

TResultRecord TCoreQ2::LogicOperation(Logic op) {
  // Only lane 0 of each operand takes part, and Not ignores x and complements the second operand.
  const uint64_t x = UnsignedLanes[0][0];
  const uint64_t y = UnsignedLanes[1][0];
  switch (op) {
    case Logic::And: UnsignedLanes[0][0] = x & y; break;
    case Logic::Or: UnsignedLanes[0][0] = x | y; break;
    case Logic::Xor: UnsignedLanes[0][0] = x ^ y; break;
    case Logic::Not: UnsignedLanes[0][0] = ~y; break;
  }
  // Lane 0 is written before PostCore and LOGOperation are called; both take no arguments and
  // supply the result and its flags.
  const uint64_t result = PostCore();
  const uint8_t flags = LOGOperation();
  WriteResult(result, flags);
  return LoadResOut(result, flags);
}

// Each instruction enters the shared LogicOperation switch with its own operation.
TResultRecord TCoreQ2::and_() { return LogicOperation(Logic::And); }
TResultRecord TCoreQ2::or_() { return LogicOperation(Logic::Or); }
TResultRecord TCoreQ2::xor_() { return LogicOperation(Logic::Xor); }
TResultRecord TCoreQ2::not_() { return LogicOperation(Logic::Not); }

// ---- half-word merges ----

TResultRecord TCoreQ2::patch() {
  // The shift drops Arg1's upper half, so its low 32 bits go on top of Arg2's low 32 bits: Arg1
  // 0x11112222 and Arg2 0x33334444 give 0x1111222233334444. Only z is derived.
  const uint64_t result = (Arg1.value << 32) | (Arg2.value & 0xFFFFFFFFu);
  UnsignedLanes[0][0] = result;
  const uint8_t flags = ChekZF(result);
  WriteResult(result, flags);
  return LoadResOut(result, flags);
}

TResultRecord TCoreQ2::pack() {
  // Arg1's low half goes on top of Arg2's high half: Arg1 0xAAAABBBBCCCCDDDD and Arg2
  // 0x1111222233334444 give 0xCCCCDDDD11112222.
  const uint64_t result = (Arg1.value << 32) | (Arg2.value >> 32);
  UnsignedLanes[0][0] = result;
  const uint8_t flags = ChekZF(result);
  WriteResult(result, flags);
  return LoadResOut(result, flags);
}

// ---- shifts and rotations ----

TResultRecord TCoreQ2::ShiftOperation(Shift op) {
  // k is the whole 64-bit second operand and n the element width in bits, so for 32-bit elements a
  // count of 32 is still shifted while 33 takes the early exit.
  const uint64_t k = Arg2.value;
  const unsigned n = 8u * static_cast<unsigned>(CountSize());
  // A count beyond the element width writes 0 with no flags and returns before the lanes are
  // touched, so they keep their old contents.
  if (k > n) {
    WriteResult(0, 0);
    return LoadResOut(0, 0);
  }
  // Only these scalar types get carry, overflow, sign and zero flags; every other type ends with
  // flags 0.
  const bool scalar = Cmd.top == kTypeL || Cmd.top == kTypeQ || Cmd.top == kTypeSL;
  const bool left = op == Shift::Sll || op == Shift::Rol;
  uint8_t flags = 0;
  uint16_t sign = 0;
  if (scalar) {
    // The carry is the last bit moved out of the element: bit (k - 1) counted
    // from the edge the bits leave by. For k = 0 the position wraps to 63.
    const unsigned sh = static_cast<unsigned>((k - 1) & 63u);
    const uint64_t u = UnsignedLanes[0][0];
    const uint64_t sv = static_cast<uint64_t>(SignedLanes[0][0]);
    uint16_t carryL, carrySL, carryQ;
    // Left: after moving by k - 1 the leaving bit sits at the element top, so k = 1 gives sh = 0
    // and carryL is bit 31, carryQ bit 63 of the operand. Right: the leaving bit is bit k - 1 of
    // the unshifted value, the same for both widths.
    if (left) {
      carryL = static_cast<uint16_t>(Bit(u << sh, 31));
      carrySL = static_cast<uint16_t>(Bit(sv << sh, 31));
      carryQ = static_cast<uint16_t>(Bit(u << sh, 63));
    } else {
      carryL = static_cast<uint16_t>(Bit(u, sh));
      carrySL = static_cast<uint16_t>(Bit(sv, sh));
      carryQ = carryL;
    }
    // sign is filled here and compared below with the result's top bit to decide kFlagO.
    flags = ChekShiftOperation(&sign, carryL, carrySL, carryQ);
  }

  // Keeps only the element's bits; Slr and the rotations need it so that sign-extension bits of
  // the signed lane neither shift nor wrap into the element.
  const uint64_t mask = MaskOfBytes(CountSize());
  for (uint64_t i = 0; i < LaneCount && i < 4; ++i) {
    const uint64_t u = UnsignedLanes[0][i];
    const int64_t sv = SignedLanes[0][i];
    switch (op) {
      case Shift::Sll:
        UnsignedLanes[0][i] = Shl(u, k);
        // The signed lane is shifted as unsigned so that a shift into or past the sign bit stays
        // defined.
        SignedLanes[0][i] = static_cast<int64_t>(Shl(static_cast<uint64_t>(sv), k));
        break;
      case Shift::Slr:
        UnsignedLanes[0][i] = Shr(u, k);
        // With 32-bit elements, sv = -1 is masked to 0xFFFFFFFF first, so a shift by 4 gives
        // 0x0FFFFFFF with zeros entering at the element top.
        SignedLanes[0][i] = static_cast<int64_t>(Shr(static_cast<uint64_t>(sv) & mask, k));
        break;
      case Shift::Sar:
        // Only the signed lane gets the arithmetic shift; the unsigned lane is shifted logically.
        SignedLanes[0][i] = Sar(sv, k);
        UnsignedLanes[0][i] = Shr(u, k);
        break;
      case Shift::Rol: {
        const uint64_t um = u & mask, sm = static_cast<uint64_t>(sv) & mask;
        // For k = 0 the second term is Shr(um, n), which is 0 because um holds only n bits, so the
        // element comes back unchanged.
        UnsignedLanes[0][i] = Shl(um, k) + Shr(um, n - k);
        SignedLanes[0][i] = static_cast<int64_t>(Shl(sm, k) + Shr(sm, n - k));
        break;
      }
      case Shift::Ror: {
        const uint64_t um = u & mask, sm = static_cast<uint64_t>(sv) & mask;
        // The two parts do not overlap, so + acts as or: for n = 64, rotating right by 8 turns
        // 0x0102030405060708 into 0x0801020304050607.
        UnsignedLanes[0][i] = Shr(um, k) + Shl(um, n - k);
        SignedLanes[0][i] = static_cast<int64_t>(Shr(sm, k) + Shl(sm, n - k));
        break;
      }
    }
  }
  // PostCore is called only after all lanes have been written.
  const uint64_t result = PostCore();
  if (scalar) {
    flags |= ChekZF(result);
    // Bit n - 1 is the result's top bit. Rotations can set O but never S.
    const uint64_t top = Bit(result, n - 1);
    if (top != sign) flags |= kFlagO;
    if (top && op != Shift::Rol && op != Shift::Ror) flags |= kFlagS;
  } else {
    // Vector types drop every flag, the zero flag included.
    flags = 0;
  }
  WriteResult(result, flags);
  return LoadResOut(result, flags);
}

TResultRecord TCoreQ2::sll() { return ShiftOperation(Shift::Sll); }
TResultRecord TCoreQ2::slr() { return ShiftOperation(Shift::Slr); }
TResultRecord TCoreQ2::sar() { return ShiftOperation(Shift::Sar); }
TResultRecord TCoreQ2::rol() { return ShiftOperation(Shift::Rol); }
TResultRecord TCoreQ2::ror() { return ShiftOperation(Shift::Ror); }

// ---- normalisation counts ----

TResultRecord TCoreQ2::norm_l() {
  // Only the low 32 bits count. Zero returns 32 with kFlagS and leaves lane 0 unchanged.
  const uint64_t v = Arg2.value & 0xFFFFFFFFu;
  if (v == 0) {
    WriteResult(32, kFlagS);
    return LoadResOut(32, kFlagS);
  }
  // Shifting by 32 puts bit 31 at bit 63, so the 64-bit count equals the 32-bit one: v =
  // 0x00010000 gives 15.
  const uint64_t count = static_cast<uint64_t>(CountLeadingZeros64(v << 32));
  UnsignedLanes[0][0] = count;
  const uint8_t flags = LOGOperation();
  WriteResult(count, flags);
  return LoadResOut(count, flags);
}

TResultRecord TCoreQ2::norm_sl() {
  const uint64_t v = Arg2.value & 0xFFFFFFFFu;
  const uint64_t sign = Bit(v, 31);
  // Bits below the sign that differ from it, moved to the top of a word.
  const uint64_t differing = ((sign ? ~v : v) << 33);
  // All 31 bits below the sign equal it (v is 0 or 0xFFFFFFFF): the answer is 31 with no flags,
  // and the lanes are untouched.
  if (differing == 0) {
    WriteResult(31, 0);
    return LoadResOut(31, 0);
  }
  // The count is the number of bits below the sign that copy it: 0xFFFF8000 has ones in bits 31 to
  // 15, ~v leaves 0x7FFF below bit 31, and the count is 16.
  const uint64_t count = static_cast<uint64_t>(CountLeadingZeros64(differing));
  UnsignedLanes[0][0] = count;
  // Unlike norm_l, the signed lane is written too.
  SignedLanes[0][0] = static_cast<int64_t>(count);
  const uint8_t flags = LOGOperation();
  WriteResult(count, flags);
  return LoadResOut(count, flags);
}

// ---- bit scans, bit count, byte reversal ----

TResultRecord TCoreQ2::bsf() {
  // The scan is 64-bit only for kTypeQ; every other type scans the low 32 bits.
  const unsigned n = Cmd.top == kTypeQ ? 64 : 32;
  const uint64_t v = Arg2.value & (n == 64 ? ~uint64_t(0) : 0xFFFFFFFFu);
  // An operand without set bits gives n, one past the highest index; v = 0x10 gives 4.
  const uint64_t result = v == 0 ? n : static_cast<uint64_t>(CountTrailingZeros64(v));
  const uint8_t flags = BSOperation(result);
  WriteResult(result, flags);
  return LoadResOut(result, flags);
}

TResultRecord TCoreQ2::bsr() {
  const unsigned n = Cmd.top == kTypeQ ? 64 : 32;
  const uint64_t v = Arg2.value & (n == 64 ? ~uint64_t(0) : 0xFFFFFFFFu);
  // The highest set bit p gives n + 1 - p (2 for the top bit). An operand
  // without set bits gives 0, which no set bit can give, and so z.
  uint64_t result = 0;
  if (v != 0) {
    // p is the index of the highest set bit: v = 1 gives p = 0, so the result is 33 when n = 32
    // and 65 when n = 64.
    const uint64_t p = static_cast<uint64_t>(63 - CountLeadingZeros64(v));
    result = n + 1 - p;
  }
  const uint8_t flags = BSOperation(result);
  WriteResult(result, flags);
  return LoadResOut(result, flags);
}

TResultRecord TCoreQ2::bc() {
  // Uses the same width rule as bsf. Only z can be set, and no lane is written.
  const uint64_t v = Cmd.top == kTypeQ ? Arg2.value : (Arg2.value & 0xFFFFFFFFu);
  const uint64_t result = static_cast<uint64_t>(PopCount64(v));
  const uint8_t flags = result == 0 ? kFlagZ : 0;
  WriteResult(result, flags);
  return LoadResOut(result, flags);
}

TResultRecord TCoreQ2::bswap() {
  // Reads the second operand's lanes and writes the first's, for at most four lanes.
  for (uint64_t i = 0; i < LaneCount && i < 4; ++i) {
    const uint64_t e = UnsignedLanes[1][i];
    // The element width follows the type: 32 bits for kTypeL and kTypePL, 16 for kTypePS, and 64
    // for the rest. The lane is truncated to that width before convert sees it.
    switch (Cmd.top) {
      case kTypeL:
      case kTypePL: {
        uint32_t w = static_cast<uint32_t>(e);
        convert(&w);
        UnsignedLanes[0][i] = w;
        break;
      }
      case kTypePS: {
        uint16_t h = static_cast<uint16_t>(e);
        convert(&h);
        UnsignedLanes[0][i] = h;
        break;
      }
      default: {
        uint64_t q = e;
        convert(&q);
        UnsignedLanes[0][i] = q;
        break;
      }
    }
  }
  const uint64_t result = PostCore();
  const uint8_t flags = BSOperation(result);
  WriteResult(result, flags);
  return LoadResOut(result, flags);
}

// ---- conversions between bytes and 16-bit lanes ----
// Element 0 is the most significant, as everywhere in the lanes: byte 3 of
// the 32-bit word (bits 31-24) pairs with lane 0 (bits 63-48), byte 0 with
// lane 3 (bits 15-0).

uint64_t TCoreQ2::ib_b(uint64_t byte) const {
  uint64_t lane = byte & 0xFFu;
  // For kTypeSB the byte is sign-extended into the 16-bit lane: 0x80 becomes 0xFF80, while 0x7F
  // stays 0x007F.
  if (Cmd.top == kTypeSB && (lane & 0x80u)) lane |= 0xFF00u;
  return lane;
}

uint64_t TCoreQ2::cb_b(uint64_t lane) const {
  uint64_t byte = lane & 0xFFu;
  // For kTypeSB the lane's sign bit 15 is ORed into bit 7 of the kept byte, so 0xFF05 gives 0x85;
  // other types just truncate.
  if (Cmd.top == kTypeSB && (lane & 0x8000u)) byte |= 0x80u;
  return byte;
}

uint64_t TCoreQ2::cbst_b(uint64_t lane) const {
  lane &= 0xFFFFu;
  if (Cmd.top == kTypeSB) {
    // Signed saturation: 0x0100 (256) gives 0x7F and 0xFF00 (-256) gives 0x80, while values in
    // range keep their low byte.
    const int64_t v = SignExtend(lane, 16);
    if (v > 127) return 0x7Fu;
    if (v < -128) return 0x80u;
    return lane & 0xFFu;
  }
  // Unsigned saturation: any bit in the high byte gives 0xFF, so 0x0123 gives 0xFF.
  return (lane & 0xFF00u) ? 0xFFu : (lane & 0xFFu);
}

TResultRecord TCoreQ2::ib() {
  const uint64_t y = Arg2.value;
  uint64_t result = 0;
  // Pass i takes byte 3 - i and shifts the earlier lanes up, so byte 3 ends in bits 63 to 48:
  // unsigned 0x01020380 gives 0x0001000200030080.
  for (int i = 0; i < 4; ++i) result = (result << 16) | ib_b(y >> (24 - 8 * i));
  // No flags are derived here, and the returned record carries the source in its second field.
  WriteResult(result, 0);
  return TResultRecord{0, y, result, 0};
}

TResultRecord TCoreQ2::cb() {
  const uint64_t y = Arg2.value;
  uint64_t result = 0;
  // Pass i takes lane i, starting from bits 63 to 48, into successively lower bytes: unsigned
  // 0x0001000200030080 gives back 0x01020380.
  for (int i = 0; i < 4; ++i) result = (result << 8) | cb_b(y >> (48 - 16 * i));
  WriteResult(result, 0);
  return TResultRecord{0, y, result, 0};
}

TResultRecord TCoreQ2::cbst() {
  const uint64_t y = Arg2.value;
  uint64_t result = 0;
  // Packs the lanes as cb does, but each lane saturates instead of being truncated.
  for (int i = 0; i < 4; ++i) result = (result << 8) | cbst_b(y >> (48 - 16 * i));
  WriteResult(result, 0);
  return TResultRecord{0, y, result, 0};
}

}  // namespace Q2
