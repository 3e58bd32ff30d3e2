// Operand preparation, lanes, packing, the zero flag, the conditions,
// rounding, truncation and byte reversal of the second-generation core.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/modelQ2/support/CoreQ2Harness.h"

using namespace Q2;
using q2test::CoreHarness;
using q2test::Operands;

namespace {

// A core prepared for one type with the two operand values.
struct Prepared {
  // Points the core at the harness data and sets the type and form. Operand 1 always gets the
  // all-ones address, so only operand 2 can pass through the memory-operand path, and
  // PrepareForCore then byte-swaps and unpacks the operands. By default the form is 0 and the
  // address is all ones, so no memory swap happens.
  explicit Prepared(uint32_t top, uint64_t x, uint64_t y, uint32_t form = 0,
                    uint64_t address = ~uint64_t(0)) {
    core.AllData = &h.Data;
    core.Cmd.top = top;
    core.Cmd.form = form;
    core.Arg1 = TDataExchangeRecord{x, ~uint64_t(0), 0};
    core.Arg2 = TDataExchangeRecord{y, address, 0};
    core.PrepareForCore();
  }
  // h is declared before core, so the harness data that core.AllData points at is destroyed after
  // the core.
  CoreHarness h;
  TCoreQ2 core;
};

}  // namespace

// Each convert overload reverses the bytes of its own width, so a second call restores the value.
// convert64 and convert32 do the same through pointers of fixed width.
TEST(CoreConvert, ReversesBytesInPlace) {
  uint64_t q = 0x0102030405060708ull;
  convert(&q);
  EXPECT_EQ(q, 0x0807060504030201ull);
  convert(&q);
  EXPECT_EQ(q, 0x0102030405060708ull);
  uint32_t l = 0x11223344u;
  convert(&l);
  EXPECT_EQ(l, 0x44332211u);
  uint16_t s = 0xABCD;
  convert(&s);
  EXPECT_EQ(s, 0xCDAB);

  uint64_t viaPointer64 = 0x8899AABBCCDDEEFFull;
  convert64(&viaPointer64);
  EXPECT_EQ(viaPointer64, 0xFFEEDDCCBBAA9988ull);
  uint32_t viaPointer32 = 0xDEADBEEFu;
  convert32(&viaPointer32);
  EXPECT_EQ(viaPointer32, 0xEFBEADDEu);
}

// PrepByType reverses bytes inside each element and keeps the element's place. s takes the low 16
// bits 0x7788 to give 0x8877 and drops the rest. Packed 16-bit lanes each swap where they stand:
// 0x1122 becomes 0x2211. The 32-bit pair types swap each half, so 0x11223344 becomes 0x44332211.
// b, sb and none pass all 64 bits through untouched.
TEST(CorePreparation, ReversesEachElementByType) {
  struct Case {
    uint32_t top;
    uint64_t in, out;
  } cases[] = {
      {kTypeB, 0x1122334455667788ull, 0x1122334455667788ull},
      {kTypeSB, 0x1122334455667788ull, 0x1122334455667788ull},
      {kTypeS, 0x1122334455667788ull, 0x8877ull},
      {kTypeSS, 0x1122334455667788ull, 0x8877ull},
      {kTypeL, 0x1122334455667788ull, 0x88776655ull},
      {kTypeSL, 0x1122334455667788ull, 0x88776655ull},
      {kTypeF, 0x1122334455667788ull, 0x88776655ull},
      {kTypeQ, 0x1122334455667788ull, 0x8877665544332211ull},
      {kTypeD, 0x1122334455667788ull, 0x8877665544332211ull},
      {kTypePS, 0x1122334455667788ull, 0x2211443366558877ull},
      {kTypePSS, 0x1122334455667788ull, 0x2211443366558877ull},
      {kTypePL, 0x1122334455667788ull, 0x4433221188776655ull},
      {kTypePSL, 0x1122334455667788ull, 0x4433221188776655ull},
      {kTypeP, 0x1122334455667788ull, 0x4433221188776655ull},
      {kTypeC, 0x1122334455667788ull, 0x4433221188776655ull},
      {kTypeNone, 0x1122334455667788ull, 0x1122334455667788ull},
  };
  // A new core for each case, so Cmd.top is the only thing that differs.
  for (const Case& c : cases) {
    TCoreQ2 core;
    core.Cmd.top = c.top;
    EXPECT_EQ(core.PrepByType(c.in), c.out) << "top " << c.top;
  }
}

TEST(CorePreparation, MemoryOperandsBecomeLittleEndianOutsideThePeriphery) {
  // Bytes 78 56 34 12 read big-endian as 0x78563412.
  Prepared l(kTypeL, 0, 0x78563412u, 1, 0x100);
  EXPECT_EQ(l.core.Arg2.value, 0x12345678u);
  // Row 1 of each lane array holds operand 2 and row 0 holds operand 1.
  EXPECT_EQ(l.core.UnsignedLanes[1][0], 0x12345678u);
  // Register-addressed memory (form 3) too.
  Prepared viaRegister(kTypeL, 0, 0x78563412u, 3, 0x100);
  EXPECT_EQ(viaRegister.core.Arg2.value, 0x12345678u);
  // The periphery delivers its values in their own order.
  Prepared periphery(kTypeL, 0, 0x78563412u, 1, 0xC0000100u);
  EXPECT_EQ(periphery.core.Arg2.value, 0x78563412u);
  // Not a memory operand: untouched.
  Prepared plain(kTypeL, 0, 0x78563412u, 2);
  EXPECT_EQ(plain.core.Arg2.value, 0x78563412u);
  // pl bytes 01 00 00 00 02 00 00 00: lane 0 = 1, lane 1 = 2.
  Prepared pl(kTypePL, 0, 0x0100000002000000ull, 1, 0x200);
  // Lane 0 is the most significant part. After the swap the value is 0x0000000100000002, and lane
  // 0 is the high half, 1.
  EXPECT_EQ(pl.core.Arg2.value, 0x0000000100000002ull);
  EXPECT_EQ(pl.core.UnsignedLanes[1][0], 1u);
  EXPECT_EQ(pl.core.UnsignedLanes[1][1], 2u);
  EXPECT_EQ(pl.core.LaneCount, 2u);
}

// Lanes are numbered from the top, as the pss case shows: 0xFFFF is lane 0 (-1) and 0x8000 is lane
// 3 (-32768). Only the element's own bits are read: sb keeps 0x80 from 0x1280, and sl ignores the
// high word. Doubles go into Double1 and Double2 rather than into the lane arrays.
TEST(CorePreparation, UnpacksLanesByType) {
  Prepared pss(kTypePSS, 0, 0xFFFF0001FFFE8000ull);
  EXPECT_EQ(pss.core.LaneCount, 4u);
  EXPECT_EQ(pss.core.SignedLanes[1][0], -1);
  EXPECT_EQ(pss.core.SignedLanes[1][1], 1);
  EXPECT_EQ(pss.core.SignedLanes[1][2], -2);
  EXPECT_EQ(pss.core.SignedLanes[1][3], -32768);
  EXPECT_TRUE(pss.core.SignedType);

  Prepared ps(kTypePS, 0x0001000200030004ull, 0);
  EXPECT_EQ(ps.core.UnsignedLanes[0][0], 1u);
  EXPECT_EQ(ps.core.UnsignedLanes[0][3], 4u);
  EXPECT_FALSE(ps.core.SignedType);

  Prepared psl(kTypePSL, 0x80000000FFFFFFFFull, 0);
  EXPECT_EQ(psl.core.SignedLanes[0][0], -2147483648LL);
  EXPECT_EQ(psl.core.SignedLanes[0][1], -1);

  Prepared sb(kTypeSB, 0x1280, 0);
  EXPECT_EQ(sb.core.UnsignedLanes[0][0], 0x80u);
  EXPECT_EQ(sb.core.SignedLanes[0][0], -128);
  Prepared ss(kTypeSS, 0x8001, 0);
  EXPECT_EQ(ss.core.SignedLanes[0][0], -32767);
  Prepared sl(kTypeSL, 0xFFFFFFFF00000005ull, 0xFFFFFFFFu);
  EXPECT_EQ(sl.core.SignedLanes[0][0], 5);
  EXPECT_EQ(sl.core.SignedLanes[1][0], -1);
  EXPECT_EQ(sl.core.UnsignedLanes[1][0], 0xFFFFFFFFu);

  Prepared p(kTypeP, 0x3F80000040000000ull, 0);
  EXPECT_EQ(FloatBits(p.core.FloatLanes[0][0]), 0x3F800000u);
  EXPECT_EQ(FloatBits(p.core.FloatLanes[0][1]), 0x40000000u);
  Prepared f(kTypeF, 0x123456783F800000ull, 0);
  EXPECT_EQ(FloatBits(f.core.FloatLanes[0][0]), 0x3F800000u);
  Prepared d(kTypeD, 0x3FF0000000000000ull, 0x4000000000000000ull);
  EXPECT_EQ(DoubleBits(d.core.Double1), 0x3FF0000000000000ull);
  EXPECT_EQ(DoubleBits(d.core.Double2), 0x4000000000000000ull);
}

TEST(CorePacking, FoldsRowZeroBackByType) {
  {
    Prepared c(kTypeSB, 0, 0);
    c.core.SignedLanes[0][0] = -1;
    // sb, ss and sl results come out as 32-bit words: -1 becomes 0xFFFFFFFF with the high word 0.
    EXPECT_EQ(c.core.PostCore(), 0x00000000FFFFFFFFull);
  }
  {
    Prepared c(kTypeSS, 0, 0);
    c.core.SignedLanes[0][0] = -2;
    EXPECT_EQ(c.core.PostCore(), 0x00000000FFFFFFFEull);
  }
  {
    Prepared c(kTypeSL, 0, 0);
    c.core.SignedLanes[0][0] = -2;
    EXPECT_EQ(c.core.PostCore(), 0x00000000FFFFFFFEull);
  }
  {
    // The all-ones high word of operand 1 does not carry into an f result.
    Prepared c(kTypeF, 0xFFFFFFFF00000000ull, 0);
    SetFloatBits(&c.core.FloatLanes[0][0], 0x40490FDBu);
    EXPECT_EQ(c.core.PostCore(), 0x0000000040490FDBull);
  }
  {
    Prepared c(kTypeP, 0, 0);
    SetFloatBits(&c.core.FloatLanes[0][0], 0x3F800000u);
    SetFloatBits(&c.core.FloatLanes[0][1], 0xC0000000u);
    EXPECT_EQ(c.core.PostCore(), 0x3F800000C0000000ull);
  }
  {
    Prepared c(kTypePSS, 0, 0);
    const int64_t lanes[4] = {-1, 0x12345, 2, -32768};
    for (int i = 0; i < 4; ++i) c.core.SignedLanes[0][i] = lanes[i];
    // Each 16-bit lane keeps its low bits, so 0x12345 becomes 0x2345 and -32768 becomes 0x8000,
    // with lane 0 at the top.
    EXPECT_EQ(c.core.PostCore(), 0xFFFF234500028000ull);
  }
  {
    Prepared c(kTypePL, 0, 0);
    c.core.UnsignedLanes[0][0] = 0x1FFFFFFFFull;
    c.core.UnsignedLanes[0][1] = 7;
    EXPECT_EQ(c.core.PostCore(), 0xFFFFFFFF00000007ull);
  }
  {
    Prepared c(kTypeB, 0, 0);
    c.core.UnsignedLanes[0][0] = 0x1FF;
    EXPECT_EQ(c.core.PostCore(), 0xFFu);
  }
  {
    Prepared c(kTypeNone, 0x1234, 0);
    EXPECT_EQ(c.core.PostCore(), 0u);
  }
}

// ChekZF tests only the element's width. b 0x100 has a zero low byte and gets Z, while s 0x100
// does not. d 0x8000000000000000 is -0.0, yet it has nonzero bits and gets no Z.
TEST(CorePacking, ZeroFlagLooksAtTheElementOnly) {
  TCoreQ2 core;
  const struct {
    uint32_t top;
    uint64_t v;
    uint8_t z;
  } cases[] = {
      {kTypeB, 0x100, kFlagZ},
      {kTypeS, 0x100, 0},
      {kTypeS, 0x10000, kFlagZ},
      {kTypeL, 0x100000000ull, kFlagZ},
      {kTypeQ, 0x100000000ull, 0},
      {kTypeQ, 0, kFlagZ},
      {kTypePS, 0x10000, kFlagZ},
      {kTypeP, 1, 0},
      {kTypeD, 0x8000000000000000ull, 0},
  };
  for (const auto& c : cases) {
    core.Cmd.top = c.top;
    EXPECT_EQ(core.ChekZF(c.v), c.z) << "top " << c.top;
  }
  // The expected CountSize in bytes for each top value from 0 to 15.
  const int sizes[16] = {1, 2, 4, 8, 2, 2, 4, 4, 1, 2, 4, 8, 4, 8, 8, 8};
  for (uint32_t top = 0; top < 16; ++top) {
    core.Cmd.top = top;
    EXPECT_EQ(core.CountSize(), sizes[top]) << top;
  }
}

// A top of 16 is beyond the table: CountSize prints the message to std::cout and still returns 8.
TEST(CorePacking, UnknownTypeReportsAndCarriesOn) {
  TCoreQ2 core;
  core.Cmd.top = 16;
  std::stringstream captured;
  std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
  const int size = core.CountSize();
  std::cout.rdbuf(old);
  EXPECT_EQ(captured.str(), "Unknown operation type is found\n");
  EXPECT_EQ(size, 8);
}

// Cmd.top is used as the condition code and is tested against Arg1.flags. For example, code 1's
// mask 0xFF00 is true exactly for f from 8 upward, so only when Z is set. Code 12's mask 0x5A5A is
// true when S and O differ.
TEST(CoreConditions, TruthTableOfAllSixteenCodesOverAllFlagBytes) {
  // Bit f of each mask: the code's outcome for the flag byte f (z 8, o 4, c 2, s 1).
  const uint16_t expected[16] = {0xFFFF, 0xFF00, 0x00FF, 0x0000, 0xCCCC, 0xFFCC, 0x0033, 0x3333,
                                 0xAAAA, 0x5555, 0xF0F0, 0x0F0F, 0x5A5A, 0xFF5A, 0x00A5, 0xA5A5};
  TCoreQ2 core;
  for (uint32_t code = 0; code < 16; ++code) {
    for (uint8_t f = 0; f < 16; ++f) {
      core.Cmd.top = code;
      core.Arg1.flags = f;
      EXPECT_EQ(core.ProcessFlags(), ((expected[code] >> f) & 1) != 0)
          << "code " << code << " flags " << int(f);
    }
  }
  core.Cmd.top = 16;
  core.Arg1.flags = 0;
  EXPECT_FALSE(core.ProcessFlags());
}

TEST(CoreRounding, RoundFloatToNearestEven) {
  // two24 is 2^24, so 1/two24 is half the float spacing of 2^-23 just above 1.0, and 1 + 1/two24
  // lies exactly on a tie.
  const long double two24 = 16777216.0L;
  EXPECT_EQ(FloatBits(RoundFloat(1.5L)), 0x3FC00000u);  // exact
  // Ties go to the even significand.
  EXPECT_EQ(FloatBits(RoundFloat(1.0L + 1.0L / two24)), 0x3F800000u);
  EXPECT_EQ(FloatBits(RoundFloat(1.0L + 3.0L / two24)), 0x3F800002u);
  // Just above and just below a tie.
  EXPECT_EQ(FloatBits(RoundFloat(1.0L + 1.0L / two24 + 1.0L / (two24 * two24))), 0x3F800001u);
  EXPECT_EQ(FloatBits(RoundFloat(1.0L + 1.0L / two24 - 1.0L / (two24 * two24))), 0x3F800000u);
  // Just below a power of two rounds up to it.
  EXPECT_EQ(FloatBits(RoundFloat(2.0L - 1.0L / (two24 * 4))), 0x40000000u);
  EXPECT_EQ(FloatBits(RoundFloat(-1.0L - 3.0L / two24)), 0xBF800002u);
  EXPECT_EQ(FloatBits(RoundFloat(0.0L)), 0x00000000u);
  EXPECT_EQ(FloatBits(RoundFloat(-0.0L)), 0x80000000u);
  EXPECT_EQ(FloatBits(RoundFloat(1e39L)), 0x7F800000u);
  EXPECT_EQ(FloatBits(RoundFloat(-std::numeric_limits<long double>::infinity())), 0xFF800000u);
  EXPECT_TRUE(std::isnan(RoundFloat(std::numeric_limits<long double>::quiet_NaN())));
  // Smallest subnormal and half of it (a tie with zero, which is even).
  EXPECT_EQ(FloatBits(RoundFloat(std::ldexp(1.0L, -149))), 0x00000001u);
  EXPECT_EQ(FloatBits(RoundFloat(std::ldexp(1.0L, -150))), 0x00000000u);
  EXPECT_EQ(FloatBits(RoundFloat(std::ldexp(3.0L, -150))), 0x00000002u);
}

TEST(CoreRounding, RoundDoubleToNearestEven) {
  // two53 is 2^53, half the 2^-52 spacing above 1.0. Adding 1/(two53*512) lifts a tie just enough
  // to round up.
  const long double two53 = 9007199254740992.0L;
  EXPECT_EQ(DoubleBits(RoundDouble(1.0L / 3.0L)), 0x3FD5555555555555ull);
  EXPECT_EQ(DoubleBits(RoundDouble(1.0L + 1.0L / two53)), 0x3FF0000000000000ull);
  EXPECT_EQ(DoubleBits(RoundDouble(1.0L + 3.0L / two53)), 0x3FF0000000000002ull);
  EXPECT_EQ(DoubleBits(RoundDouble(1.0L + 1.0L / two53 + 1.0L / (two53 * 512))), 0x3FF0000000000001ull);
  EXPECT_EQ(DoubleBits(RoundDouble(-0.0L)), 0x8000000000000000ull);
  EXPECT_EQ(DoubleBits(RoundDouble(1e309L)), 0x7FF0000000000000ull);
  EXPECT_TRUE(std::isnan(RoundDouble(std::numeric_limits<long double>::quiet_NaN())));
}

// Every value out of range, every infinity and every NaN gives 0x8000000000000000. toUnsigned
// raises the upper bound from 2^63 to 2^64 but keeps the lower one. So -1.5 still truncates to -1,
// written as all ones, and -2^63 - 1 is invalid in both modes.
TEST(CoreRounding, TruncationHasOneDefinedResultForInvalidValues) {
  const uint64_t kInvalid = 0x8000000000000000ull;
  const long double inf = std::numeric_limits<long double>::infinity();
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const struct {
    long double x;
    bool toUnsigned;
    uint64_t out;
  } cases[] = {
      {3.99L, false, 3},
      {-3.99L, false, 0xFFFFFFFFFFFFFFFDull},
      {-0.5L, false, 0},
      {-1.5L, true, 0xFFFFFFFFFFFFFFFFull},
      {3.0e9L, false, 3000000000ull},
      {-9223372036854775808.0L, false, 0x8000000000000000ull},
      {9223372036854775807.0L, false, 0x7FFFFFFFFFFFFFFFull},
      {9223372036854775808.0L, false, kInvalid},
      {9223372036854775808.0L, true, 0x8000000000000000ull},
      {1e19L, false, kInvalid},
      {1e19L, true, 0x8AC7230489E80000ull},
      {18446744073709551615.0L, true, 0xFFFFFFFFFFFFFFFFull},
      {18446744073709551616.0L, true, kInvalid},
      {-9223372036854775809.0L, false, kInvalid},
      {-9223372036854775809.0L, true, kInvalid},
      {inf, false, kInvalid},
      {-inf, true, kInvalid},
      {nan, false, kInvalid},
      {nan, true, kInvalid},
      {-nan, true, kInvalid},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TruncateTowardZero(c.x, c.toUnsigned), c.out)
        << static_cast<double>(c.x) << " " << c.toUnsigned;
}

TEST(CoreResults, LoadResOutReportsBothOperandsAsPrepared) {
  // With form 1 and address 0x40, operand 2 is reported byte-swapped, as 0x12345678. LoadResOut
  // copies the result and flags it is given.
  Prepared c(kTypeL, 0x1111, 0x78563412u, 1, 0x40);
  const TResultRecord r = c.core.LoadResOut(0xABC, 0x5);
  EXPECT_EQ(r.Operand1, 0x1111u);
  EXPECT_EQ(r.Operand2, 0x12345678u);
  EXPECT_EQ(r.Result, 0xABCu);
  EXPECT_EQ(r.Flags, 0x5);
}

TEST(CoreSweep, EveryOperationOnEdgeOperandsRecordsWhatItWrites) {
  // Every mnemonic on operands at the edges of every lane width and float
  // format: no operation may misbehave (the sanitizer build checks shifts
  // and overflow), and a written entry always equals the returned record.
  const uint64_t edges[] = {0,
                            1,
                            16,
                            32,
                            63,
                            64,
                            0x7F,
                            0x80,
                            0x7FFF,
                            0x8000,
                            0x7FFFFFFF,
                            0x80000000,
                            0xFFFFFFFF,
                            0x7F800001,
                            0xFF800000,
                            0x7FF0000000000001ull,
                            0xFFF0000000000000ull,
                            0x8000000000000000ull,
                            0x7FFFFFFFFFFFFFFFull,
                            0xFFFFFFFFFFFFFFFFull,
                            0x8000800080008000ull,
                            0xC0000000C0000000ull};
  // A new harness for each mnemonic, fed every pair of edge values. The set mnemonics get x masked
  // to 0-63. The flag bytes and F2 are derived from x and y, so they vary across the pairs.
  for (const std::string& m : q2test::AllMnemonics()) {
    CoreHarness h;
    for (uint64_t x : edges) {
      for (uint64_t y : edges) {
        Operands ops;
        ops.x = x & (m.rfind("set", 0) == 0 ? 63 : ~uint64_t(0));
        ops.y = y;
        ops.fx = static_cast<uint8_t>((x ^ y) & 0xF);
        ops.fy = static_cast<uint8_t>(y & 0xF);
        ops.F2 = static_cast<uint32_t>(x & 63);
        // Cleared before every run, so each pair starts with NextSet false whatever the previous
        // run left.
        h.NextSet = false;
        const q2test::Outcome out = h.Run(m, ops);
        if (out.Wrote) {
          ASSERT_EQ(out.Value, out.Record.Result) << m << " " << std::hex << x << " " << y;
          ASSERT_EQ(out.Flags, out.Record.Flags & 0xF) << m << " " << std::hex << x << " " << y;
        }
        // The record's flag byte must fit in the four flag bits, whether or not anything was
        // written.
        ASSERT_LE(out.Record.Flags, 0xF) << m;
      }
    }
  }
}
