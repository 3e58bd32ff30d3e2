/*
 * Tests a 64-entry ring of 64-bit values, each with four flag bits, and the Prep_ width
 * extensions. ComMovePos advances Position and wraps it to 0 after 63. Write_ calls store at the
 * current position. ReadCom calls address an entry by a distance counted back from that position,
 * modulo 64. fRead joins the two: a command record's F2 gives the distance, top the operand type
 * and cop the operation, and the fetched operand lands in the integer value, in the two float
 * lanes, or in both.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "model/Commutator.h"
#include "model/Memory.h"

using q1::TComandRecord;
using q1::TCommutator;

namespace {

// F2 is the distance back that fRead reads from, and top is the operand type. The default cop 5 is
// one for which a type-12 fetch leaves the integer value untouched.
TComandRecord Operand(uint32_t distance, uint32_t top, uint32_t cop = 5) {
  TComandRecord r;
  r.F2 = distance;
  r.top = top;
  r.cop = cop;
  return r;
}

// Compares floats by bit pattern, so a NaN pattern such as 0xFFFFFFFF still matches itself where
// float equality would fail.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

}  // namespace

// Unsigned forms zero-extend and signed forms copy the top bit upward. The byte 0x80 gives 0x80 or
// ...FF80, and a positive 0x7FFFFFFF is unchanged by Prep_sl.
TEST(PrepTest, WidthExtension) {
  EXPECT_EQ(Prep_b(0x80), 0x80u);
  EXPECT_EQ(Prep_sb(static_cast<int8_t>(0x80)), 0xFFFFFFFFFFFFFF80u);
  EXPECT_EQ(Prep_l(0x80000000u), 0x80000000u);
  EXPECT_EQ(Prep_sl(static_cast<int32_t>(0x80000000u)), 0xFFFFFFFF80000000u);
  EXPECT_EQ(Prep_sl(0x7FFFFFFF), 0x7FFFFFFFu);
}

TEST(CommutatorTest, PositionWrapsAt64) {
  TCommutator c;
  c.Position = 62;
  c.ComMovePos();
  EXPECT_EQ(c.Position, 63);
  c.ComMovePos();
  EXPECT_EQ(c.Position, 0);
}

// Entry i holds value i and flags i & 0xF. From position 2, distance d reads entry (2 - d) mod 64:
// 3 reaches 63, 63 reaches 3, and 64 comes back to 2.
TEST(CommutatorTest, DistanceCountsBackAroundTheRing) {
  TCommutator c;
  for (int i = 0; i < 64; ++i) {
    c.Write_q(static_cast<uint64_t>(i), static_cast<uint8_t>(i & 0xF));
    c.ComMovePos();
  }
  c.Position = 2;
  struct Case {
    int distance;
    uint64_t entry;
  };
  for (const Case& k : {Case{0, 2}, Case{1, 1}, Case{2, 0}, Case{3, 63}, Case{63, 3}, Case{64, 2}}) {
    EXPECT_EQ(c.ReadCom(k.distance), k.entry) << "distance " << k.distance;
    EXPECT_EQ(c.ReadComFlags(k.distance), k.entry & 0xF) << "distance " << k.distance;
  }
  // Any distance stays inside the ring, however large.
  EXPECT_EQ(c.ReadCom(64 * 5 + 3), 63u);
  // A negative distance counts forward: -1 from position 2 reads entry 3.
  EXPECT_EQ(c.ReadCom(-1), 3u);
}

TEST(CommutatorTest, InicializeKeepsEntries) {
  TCommutator c;
  EXPECT_EQ(c.ReadCom(0), 0u);  // never-written entries start at zero
  c.Position = 10;
  c.Write_q(0xABC, 0x3);
  // fInicialize resets Position only; the entry written at 10 is still readable afterwards.
  c.fInicialize();
  EXPECT_EQ(c.Position, 0);
  EXPECT_EQ(c.ReadCom(54), 0xABCu);  // (0 - 54) mod 64 = 10
  EXPECT_EQ(c.ReadComFlags(54), 0x3);
}

TEST(CommutatorTest, WritesKeepOnlyFourFlagBits) {
  TCommutator c;
  // Flag bits above the low four are dropped (0x1F keeps 0xF), while the value is stored whole.
  c.Write_q(0x1FF, 0x1F);
  EXPECT_EQ(c.ReadCom(0), 0x1FFu);
  EXPECT_EQ(c.ReadComFlags(0), 0xF);

  // Write_f fills the low 32 bits and zeroes the high half. Write_P and Write_C both put their
  // first float in the high half.
  c.Write_f(1.0f, 0);
  EXPECT_EQ(c.ReadCom(0), 0x3F800000u);
  c.Write_P(1.0f, 2.0f, 0);
  EXPECT_EQ(c.ReadCom(0), 0x3F80000040000000u);
  c.Write_C(2.0f, 1.0f, 0);
  EXPECT_EQ(c.ReadCom(0), 0x400000003F800000u);
}

TEST(CommutatorTest, TypedViews) {
  TCommutator c;
  c.Write_q(0x3F80000040000000u, 0);
  float a = 0, b = 0;
  // Both pair views return the high half through the first pointer, matching the write order.
  // ReadCom_f takes the low half.
  c.ReadCom_P(&a, &b, 0);
  EXPECT_EQ(a, 1.0f);
  EXPECT_EQ(b, 2.0f);
  c.ReadCom_C(&a, &b, 0);
  EXPECT_EQ(a, 1.0f);
  EXPECT_EQ(b, 2.0f);
  c.ReadCom_f(&a, 0);
  EXPECT_EQ(a, 2.0f);

  c.Write_q(0xFFFFFFFF876543F0u, 0);
  uint8_t ub;
  int8_t sb;
  uint32_t ul;
  int32_t sl;
  uint64_t q;
  c.ReadCom_b(&ub, 0);
  c.ReadCom_sb(&sb, 0);
  c.ReadCom_l(&ul, 0);
  c.ReadCom_sl(&sl, 0);
  c.ReadCom_q(&q, 0);
  EXPECT_EQ(ub, 0xF0);
  EXPECT_EQ(sb, -16);
  EXPECT_EQ(ul, 0x876543F0u);
  EXPECT_EQ(sl, static_cast<int32_t>(0x876543F0u));
  EXPECT_EQ(q, 0xFFFFFFFF876543F0u);
}

TEST(CommutatorTest, OperandFetchByType) {
  TCommutator c;
  c.Write_q(0x3F80000040000000u, 0x2);  // entry 0
  c.ComMovePos();
  c.Write_q(0xFFFFFFFF876543F0u, 0x9);  // entry 1
  c.ComMovePos();                       // position 2: distance 1 is entry 1

  struct Case {
    uint32_t top;
    uint64_t value;
  };
  // Type 0 zero-extends the low byte and 8 sign-extends it. Types 2 and 10 do the same with the
  // low 32 bits, and 3 takes all 64. Each returns true, copies the entry's flags and leaves the
  // lanes alone.
  for (const Case& k : {Case{0, 0xF0}, Case{8, 0xFFFFFFFFFFFFFFF0u}, Case{2, 0x876543F0u},
                        Case{10, 0xFFFFFFFF876543F0u}, Case{3, 0xFFFFFFFF876543F0u}}) {
    uint64_t value = 0x5555;
    uint8_t flags = 0;
    float l0 = 7, l1 = 7;
    EXPECT_TRUE(c.fRead(&value, &flags, Operand(1, k.top), &l0, &l1)) << "type " << k.top;
    EXPECT_EQ(value, k.value) << "type " << k.top;
    EXPECT_EQ(flags, 0x9) << "type " << k.top;
    EXPECT_EQ(l0, 7.0f);
    EXPECT_EQ(l1, 7.0f);
  }

  // Packed and complex: first float from the high half.
  for (uint32_t top : {14u, 15u}) {
    uint64_t value = 0x5555;
    uint8_t flags = 0;
    float l0 = 0, l1 = 0;
    // Types 14 and 15 split entry 0, read at distance 2, into the lanes. They set the flags but
    // not the value.
    EXPECT_TRUE(c.fRead(&value, &flags, Operand(2, top), &l0, &l1));
    EXPECT_EQ(l0, 1.0f);
    EXPECT_EQ(l1, 2.0f);
    EXPECT_EQ(value, 0x5555u);
    EXPECT_EQ(flags, 0x2);
  }

  // Unfetched types write nothing.
  for (uint32_t top : {1u, 4u, 5u, 6u, 7u, 9u, 11u, 13u}) {
    uint64_t value = 0x5555;
    uint8_t flags = 0xA;
    float l0 = 7, l1 = 7;
    EXPECT_FALSE(c.fRead(&value, &flags, Operand(1, top), &l0, &l1)) << "type " << top;
    EXPECT_EQ(value, 0x5555u);
    EXPECT_EQ(flags, 0xA);
  }
}

TEST(CommutatorTest, FloatOperandValueDependsOnOperation) {
  TCommutator c;
  c.Write_q(0xFFFFFFFFu, 0);
  struct Case {
    uint32_t cop;
    bool written;
    uint64_t value;
  };
  for (const Case& k :
       {Case{58, true, 0xFFFFFFFFFFFFFFFFu}, Case{56, true, 0xFFFFFFFFu}, Case{5, false, 0}}) {
    uint64_t value = 0x1234;
    uint8_t flags = 0;
    float l0 = 0, l1 = 0;
    // Type 12 always sets lane 0 from the low 32 bits. Cop 58 also writes the value sign-extended,
    // 56 writes it zero-extended, and 5 does not write it at all.
    EXPECT_TRUE(c.fRead(&value, &flags, Operand(0, 12, k.cop), &l0, &l1));
    EXPECT_EQ(Bits(l0), 0xFFFFFFFFu);
    EXPECT_EQ(value, k.written ? k.value : 0x1234u) << "cop " << k.cop;
  }
}

TEST(CommutatorTest, JumpTakesWholeValueAndFlags) {
  TCommutator c;
  c.Write_q(0x123456789ABCDEF0u, 0x8);
  uint64_t value = 0;
  uint8_t flags = 0;
  float l0 = 0, l1 = 0;
  // A condition that is no operand type keeps the whole value and answers false.
  EXPECT_FALSE(c.fRead(&value, &flags, Operand(0, 5, 30), &l0, &l1));
  EXPECT_EQ(value, 0x123456789ABCDEF0u);
  EXPECT_EQ(flags, 0x8);
  // A condition that is an operand type narrows the value.
  EXPECT_TRUE(c.fRead(&value, &flags, Operand(0, 2, 30), &l0, &l1));
  EXPECT_EQ(value, 0x9ABCDEF0u);
}
