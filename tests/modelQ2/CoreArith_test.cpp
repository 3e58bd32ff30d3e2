// Arithmetic, floating-point and conversion operations: known answers.
#include <gtest/gtest.h>

#include "tests/modelQ2/support/CoreQ2Harness.h"

using namespace Q2;
using q2test::CoreHarness;
using q2test::ExpectRow;
using q2test::Operands;
using q2test::Row;

namespace {
constexpr uint8_t Z = 0x8, O = 0x4, C = 0x2, S = 0x1;
}

// Each Row lists the mnemonic, operand 1, operand 2, operand 1's incoming flag byte, the expected
// result and the expected flags. Worked case: addl 0xFFFFFFFF + 1 keeps only bits 31-0, so the
// result is 0 and the row expects Z|C|O. The s forms read the words as signed: addsl 0x7FFFFFFF +
// 1 expects S|O where addl gives only S. The adc rows show that operand 1 contributes only the
// carry bit of its flags: 0x12345 never reaches the result, and Z|O|S without C adds nothing.
TEST(CoreArith, IntegerAddSubtractAndCarry) {
  const Row rows[] = {
      {"addl", 0xFFFFFFFF, 1, 0, 0, Z | C | O},
      {"addl", 0x12345678, 0x11111111, 0, 0x23456789, 0},
      {"addl", 0x7FFFFFFF, 1, 0, 0x80000000, S},
      {"addl", 0xFFFFFFFF00000001ull, 0xFFFFFFFF00000002ull, 0, 3, 0},  // l keeps bits 31-0
      {"addsl", 0x7FFFFFFF, 1, 0, 0x80000000, S | O},
      {"addsl", 0x80000000, 0x80000000, 0, 0, Z | C | O},
      {"addsl", 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFE, S | C},
      {"subl", 1, 2, 0, 0xFFFFFFFF, S | C | O},
      {"subl", 5, 5, 0, 0, Z},
      {"subl", 0, 0, 0, 0, Z},
      {"insubl", 1, 2, 0, 1, 0},
      {"insubl", 2, 1, 0, 0xFFFFFFFF, S | C | O},
      {"subsl", 0x80000000, 1, 0, 0x7FFFFFFF, C | O},
      {"subsl", 3, 5, 0, 0xFFFFFFFE, S},
      {"insubsl", 5, 3, 0, 0xFFFFFFFE, S},
      // adc and sbb: operand 2 plus or minus the carry of operand 1's flags.
      {"adcl", 0x12345, 0xFFFFFFFF, C, 0, Z | C | O},
      {"adcl", 0x12345, 0xFFFFFFFF, 0, 0xFFFFFFFF, S},
      {"adcl", 0xFFFFFFFF, 5, Z | O | S, 5, 0},
      {"sbbl", 7, 0, C, 0xFFFFFFFF, S | C | O},
      {"sbbl", 7, 10, C, 9, 0},
      {"sbbl", 7, 10, 0, 10, 0},
      {"adcsl", 0, 0x7FFFFFFF, 0, 0x7FFFFFFF, 0},
      {"adcsl", 0, 0x7FFFFFFF, C, 0x80000000, S | O},
      {"sbbsl", 0, 0x80000000, C, 0x7FFFFFFF, C | O},
  };
  for (const Row& r : rows) ExpectRow(r);
}

// ps splits a quadword into four 16-bit lanes and pl into two 32-bit lanes. Unsigned lanes clamp:
// 0xFFFF + 1 stays 0xFFFF, and 1 - 2 gives 0. Signed lanes wrap: 0x7FFF + 1 becomes 0x8000, and
// 0x8000 - 1 becomes 0x7FFF. No packed row expects any flag, not even for a lane that clamps.
TEST(CoreArith, PackedAddSubtractSaturateUnsignedAndWrapSigned) {
  const Row rows[] = {
      {"addps", 0xFFFF0001FFFF0001ull, 0x0001000100020001ull, 0, 0xFFFF0002FFFF0002ull, 0},
      {"subps", 0x0001000500000001ull, 0x0002000300000002ull, 0, 0x0000000200000000ull, 0},
      {"insubps", 0x0002000100000000ull, 0x0001000300000000ull, 0, 0x0000000200000000ull, 0},
      {"addpss", 0x7FFF000000000000ull, 0x0001000000000000ull, 0, 0x8000000000000000ull, 0},
      {"subpss", 0x0000000000008000ull, 0x0000000000000001ull, 0, 0x0000000000007FFFull, 0},
      {"insubpss", 0x0000000000000001ull, 0x0000000000008000ull, 0, 0x0000000000007FFFull, 0},
      {"addpl", 0xFFFFFFFF00000001ull, 0x0000000100000002ull, 0, 0xFFFFFFFF00000003ull, 0},
      {"subpl", 0x0000000100000005ull, 0x0000000200000003ull, 0, 0x0000000000000002ull, 0},
      {"insubpl", 0x0000000200000005ull, 0x0000000100000003ull, 0, 0x0000000000000000ull, 0},
      {"addpsl", 0x7FFFFFFF00000001ull, 0x0000000100000001ull, 0, 0x8000000000000002ull, 0},
      {"subpsl", 0x80000000FFFFFFFFull, 0x0000000100000001ull, 0, 0x7FFFFFFFFFFFFFFEull, 0},
  };
  for (const Row& r : rows) ExpectRow(r);
}

// mull 0x10000 * 0x10000 = 0x100000000 keeps a zero low word, yet the row expects C|O and no Z.
// Packed multiplies clamp in both signednesses. In mulps, 0x100 * 0x100 = 0x10000 comes out as
// 0xFFFF. In mulpss, 0x4000 * 4 gives 0x7FFF, 0xC000 (-16384) * 4 gives 0x8000, and 3 * 0xFFFE
// (-2) gives 0xFFFA (-6).
TEST(CoreArith, Multiplication) {
  const Row rows[] = {
      {"mull", 0x10000, 0x10000, 0, 0, C | O},
      {"mull", 0x10000, 0x8000, 0, 0x80000000, S},
      {"mull", 0, 0x12345, 0, 0, Z},
      {"mulsl", 0xFFFFFFFF, 2, 0, 0xFFFFFFFE, S},
      {"mulsl", 0x40000000, 2, 0, 0x80000000, S | C | O},
      {"mulsl", 0x80000000, 0x80000000, 0, 0, C | O},
      {"mulsl", 0xFFFFFFFF, 0xFFFFFFFF, 0, 1, 0},
      {"mulps", 0x0100000200030004ull, 0x0100000300040005ull, 0, 0xFFFF0006000C0014ull, 0},
      {"mulpss", 0xFFFF4000C0000003ull, 0x000100040004FFFEull, 0, 0xFFFF7FFF8000FFFAull, 0},
      {"mulpl", 0x0001000000000003ull, 0x0001000000000005ull, 0, 0xFFFFFFFF0000000Full, 0},
      {"mulpsl", 0x8000000000000002ull, 0x00000002FFFFFFFDull, 0, 0x80000000FFFFFFFAull, 0},
      {"mulpsl", 0x0001000000000001ull, 0x00010000FFFFFFFFull, 0, 0x7FFFFFFFFFFFFFFFull, 0},
  };
  for (const Row& r : rows) ExpectRow(r);
}

// An infinite result carries O: mulf 2^127 * 4 overflows to 0x7F800000 with O|C. Packed float rows
// expect no flags, even subp's all-zero result. addc adds lane by lane like addp, but mulc is a
// complex product: (1 + 2i)(3 + 4i) = -5 + 10i, packed as 0xC0A00000 (-5) and 0x41200000 (10).
TEST(CoreArith, FloatDoubleAndPackedFloatLanes) {
  const Row rows[] = {
      {"addf", 0x3F800000, 0x40000000, 0, 0x40400000, 0},
      // 16777218 + 1 rounds to 16777220 and the round trip misses: c.
      {"addf", 0x4B800001, 0x3F800000, 0, 0x4B800002, C},
      // 1 + 2^-30 rounds to 1, but the round trip gives 1 back: no c.
      {"addf", 0x3F800000, 0x30800000, 0, 0x3F800000, 0},
      {"subf", 0x3F800000, 0x3F800000, 0, 0, Z},
      {"subf", 0x3F800000, 0x40000000, 0, 0xBF800000, S},
      {"insubf", 0x3F800000, 0x40400000, 0, 0x40000000, 0},
      {"mulf", 0x40400000, 0x40E00000, 0, 0x41A80000, 0},
      {"mulf", 0x7F000000, 0x40800000, 0, 0x7F800000, O | C},
      {"mulf", 0x80000000, 0x3F800000, 0, 0x80000000, S},
      {"addf", 0x7FC00000, 0x3F800000, 0, 0x7FC00000, C},  // a NaN result: c only
      {"addd", 0x3FF0000000000000ull, 0x4000000000000000ull, 0, 0x4008000000000000ull, 0},
      {"muld", 0x4008000000000000ull, 0x401C000000000000ull, 0, 0x4035000000000000ull, 0},
      {"subd", 0xFFF0000000000000ull, 0x3FF0000000000000ull, 0, 0xFFF0000000000000ull, O | S},
      {"subd", 0x4000000000000000ull, 0x4000000000000000ull, 0, 0, Z},
      {"insubd", 0x4000000000000000ull, 0x3FF0000000000000ull, 0, 0xBFF0000000000000ull, S},
      // 2^53 + 1 is not a double; the round trip misses.
      {"addd", 0x4340000000000000ull, 0x3FF0000000000000ull, 0, 0x4340000000000000ull, C},
      {"addp", 0x3F80000040000000ull, 0x4040000040800000ull, 0, 0x4080000040C00000ull, 0},
      {"addc", 0x3F80000040000000ull, 0x4040000040800000ull, 0, 0x4080000040C00000ull, 0},
      {"subp", 0x3F80000040000000ull, 0x3F80000040000000ull, 0, 0, 0},
      {"mulp", 0x4000000040400000ull, 0x408000003F000000ull, 0, 0x410000003FC00000ull, 0},
      {"mulc", 0x3F80000040000000ull, 0x4040000040800000ull, 0, 0xC0A0000041200000ull, 0},
  };
  for (const Row& r : rows) ExpectRow(r);
}

// The conversions move the payload as well as quieting it. cfd of 0x7F800001 shifts payload 1 up
// by 29 bits to 0x20000000 and sets the quiet bit, giving 0x7FF8000020000000. cdf of a signalling
// double gives the plain quiet float 0x7FC00000. Both conversion rows expect no flags, while the
// arithmetic NaN rows expect C.
TEST(CoreArith, NaNsComeOutTheSameInEveryBuild) {
  // Extended-precision arithmetic quiets a signalling NaN and, of two NaNs,
  // keeps the one with the larger significand; moves keep the pattern.
  const Row rows[] = {
      {"addf", 0x7F800001, 0x3F800000, 0, 0x7FC00001, C},
      {"addf", 0x7FC00001, 0xFFC00002, 0, 0xFFC00002, C | S},
      {"addd", 0x7FF8000000000001ull, 0xFFF8000000000002ull, 0, 0xFFF8000000000002ull, C | S},
      {"mulp", 0x7F8000013F800000ull, 0x3F8000003F800000ull, 0, 0x7FC000013F800000ull, 0},
      {"cdf", 0, 0x7FF0000000000001ull, 0, 0x7FC00000, 0},
      {"cfd", 0, 0x7F800001, 0, 0x7FF8000020000000ull, 0},
      {"absf", 0, 0xFF800001, 0, 0x7F800001, C},
      {"maxf", 0x7F800001, 0x3F800000, 0, 0x7F800001, C},
      {"minf", 0x3F800000, 0x7F800001, 0, 0x3F800000, 0},
  };
  for (const Row& r : rows) ExpectRow(r);
}

TEST(CoreArith, DivisionReportsZeroDivisorAndInexactIntegerParts) {
  // Each case holds the Row fields without incoming flags, plus the DivisionByZero byte that group
  // 0 must hold afterwards.
  struct Case {
    const char* m;
    uint64_t x, y, result;
    uint8_t flags;
    uint8_t divisionByZero;
  } cases[] = {
      {"divf", 0x3F800000, 0x00000000, 0x7F800000, C, 1},
      {"divf", 0x3F800000, 0x80000000, 0xFF800000, C | S, 1},
      {"divf", 0x40C00000, 0x40000000, 0x40400000, 0, 0},
      {"divf", 0x40E00000, 0x40000000, 0x40600000, C, 0},
      {"divf", 0x00000000, 0x40000000, 0x00000000, Z, 0},
      {"divd", 0x3FF0000000000000ull, 0, 0x7FF0000000000000ull, O | C, 1},
      {"divd", 0x401C000000000000ull, 0x4000000000000000ull, 0x400C000000000000ull, C, 0},
      {"divd", 0x4018000000000000ull, 0x4000000000000000ull, 0x4008000000000000ull, 0, 0},
  };
  // A new harness for each case, so a byte set by an earlier division by zero cannot satisfy a
  // later expectation of 0.
  for (const Case& c : cases) {
    CoreHarness h;
    Operands ops;
    ops.x = c.x;
    ops.y = c.y;
    // C marks a quotient that is not a whole number: 6 / 2 = 3 expects no flags, while 7 / 2 = 3.5
    // expects C in both divf and divd.
    const q2test::Outcome out = h.Run(c.m, ops);
    SCOPED_TRACE(c.m);
    EXPECT_EQ(out.Value, c.result);
    EXPECT_EQ(out.Flags, c.flags);
    // The record the harness captured must match the returned value and flags exactly.
    EXPECT_EQ(out.Record.Result, c.result);
    EXPECT_EQ(out.Record.Flags, c.flags);
    EXPECT_EQ(h.Data.Groups[0].DivisionByZero, c.divisionByZero);
  }
  // 0 / 0: a NaN, the error byte, and flags that describe the NaN.
  CoreHarness h;
  Operands ops;
  const q2test::Outcome out = h.Run("divd", ops);
  // Only the exponent and the quiet bit are checked, so any sign or payload counts as the NaN.
  EXPECT_EQ(out.Value & 0x7FF8000000000000ull, 0x7FF8000000000000ull);
  EXPECT_EQ(out.Flags & (Z | O), 0);
  EXPECT_EQ(h.Data.Groups[0].DivisionByZero, 1);
  // The byte belongs to the running group only.
  h.Data.Groups[2].Enable(&h.Data);
  ops.x = 0x3F800000;
  h.Run("divf", ops);
  EXPECT_EQ(h.Data.Groups[2].DivisionByZero, 1);
}

// A root that is not exact expects C: sqrtf of 16 gives exactly 4 with no flags, while sqrtf of 2
// gives 0x3FB504F3 with C. sqrtd of infinity keeps the infinity and expects O|C.
TEST(CoreArith, SquareRoot) {
  const Row rows[] = {
      {"sqrtf", 0, 0x41800000, 0, 0x40800000, 0},
      {"sqrtf", 0, 0x40000000, 0, 0x3FB504F3, C},
      {"sqrtf", 0, 0x00000000, 0, 0x00000000, Z},
      {"sqrtd", 0, 0x4030000000000000ull, 0, 0x4010000000000000ull, 0},
      {"sqrtd", 0, 0x4000000000000000ull, 0, 0x3FF6A09E667F3BCDull, C},
      {"sqrtd", 0, 0x7FF0000000000000ull, 0, 0x7FF0000000000000ull, O | C},
  };
  for (const Row& r : rows) ExpectRow(r);
  // A negative operand: a NaN with c.
  CoreHarness h;
  Operands ops;
  ops.y = 0xBF800000;
  const q2test::Outcome f = h.Run("sqrtf", ops);
  EXPECT_EQ(f.Value & 0x7FC00000u, 0x7FC00000u);
  // A float result fills only the low 32 bits of the value; the high word stays 0.
  EXPECT_EQ(f.Value >> 32, 0u);
  EXPECT_TRUE(f.Flags & C);
  ops.y = 0xBFF0000000000000ull;
  const q2test::Outcome d = h.Run("sqrtd", ops);
  EXPECT_EQ(d.Value & 0x7FF8000000000000ull, 0x7FF8000000000000ull);
  EXPECT_TRUE(d.Flags & C);
}

// The l forms compare unsigned and the sl forms signed. maxl takes 0xFFFFFFFF over 1, but maxsl
// takes 1, since 0xFFFFFFFF is -1 as a signed word. abspss and abspsl clamp: 0x8000 becomes 0x7FFF
// and 0x80000000 becomes 0x7FFFFFFF. The scalar abssl returns 0x80000000 unchanged with no flags.
TEST(CoreArith, MaximumMinimumAbsoluteValue) {
  const Row rows[] = {
      {"maxl", 0xFFFFFFFF, 1, 0, 0xFFFFFFFF, S},
      {"maxsl", 0xFFFFFFFF, 1, 0, 1, 0},
      {"minl", 0xFFFFFFFF, 1, 0, 1, 0},
      {"minsl", 0xFFFFFFFF, 1, 0, 0xFFFFFFFF, S},
      {"minl", 0, 7, 0, 0, Z},
      {"maxps", 0x0001FFFF00050000ull, 0x0002000100040000ull, 0, 0x0002FFFF00050000ull, 0},
      {"maxpss", 0x0001FFFF00050000ull, 0x0002000100040000ull, 0, 0x0002000100050000ull, 0},
      {"minpsl", 0xFFFFFFFF00000001ull, 0x0000000100000002ull, 0, 0xFFFFFFFF00000001ull, 0},
      {"minpl", 0xFFFFFFFF00000001ull, 0x0000000100000002ull, 0, 0x0000000100000001ull, 0},
      {"maxd", 0x3FF0000000000000ull, 0x4000000000000000ull, 0, 0x4000000000000000ull, 0},
      {"mind", 0x3FF0000000000000ull, 0xC000000000000000ull, 0, 0xC000000000000000ull, S},
      {"maxf", 0xBF800000, 0x00000000, 0, 0x00000000, Z},
      // A NaN keeps operand 1's lane.
      {"minf", 0x7FC00000, 0x3F800000, 0, 0x7FC00000, C},
      {"maxf", 0x3F800000, 0x7FC00000, 0, 0x3F800000, 0},
      {"abspss", 0, 0x8000FFFF00057FFFull, 0, 0x7FFF000100057FFFull, 0},
      {"abspsl", 0, 0x00000000FFFF8000ull, 0, 0x0000000000008000ull, 0},
      {"abspsl", 0, 0x80000000FFFF8000ull, 0, 0x7FFFFFFF00008000ull, 0},
      {"abssl", 0, 0x80000000, 0, 0x80000000, 0},
      {"abssl", 0, 0xFFFFFFFD, 0, 3, O},
      {"abssl", 0, 0, 0, 0, Z},
      {"absf", 0, 0xC0200000, 0, 0x40200000, 0},
      {"absf", 0, 0xFF800000, 0, 0x7F800000, O},
      {"absd", 0, 0x8000000000000000ull, 0, 0, Z},
      {"absd", 0, 0xC000000000000000ull, 0, 0x4000000000000000ull, 0},
  };
  for (const Row& r : rows) ExpectRow(r);
}

// A comparison gives 1 or 0, and 0 expects Z. A NaN operand makes both gef and ltf give 0. maddp
// puts the dot product in the high lane and keeps operand 1's low lane: (1, 5) against (2, 3)
// gives 1*2 + 5*3 = 17 (0x41880000) high and 5 low.
TEST(CoreArith, ComparisonsAndDotProduct) {
  const Row rows[] = {
      {"ltl", 0xFFFFFFFF, 1, 0, 0, Z},
      {"ltsl", 0xFFFFFFFF, 1, 0, 1, 0},
      {"gel", 5, 5, 0, 1, 0},
      {"gesl", 0xFFFFFFFF, 1, 0, 0, Z},
      {"gef", 0x7FC00000, 0, 0, 0, Z},
      {"ltf", 0x7FC00000, 0, 0, 0, Z},
      {"ltf", 0xBF800000, 0, 0, 1, 0},
      {"ltd", 0x3FF0000000000000ull, 0x4000000000000000ull, 0, 1, 0},
      {"ged", 0x3FF0000000000000ull, 0x4000000000000000ull, 0, 0, Z},
      {"maddp", 0x3F80000040A00000ull, 0x4000000040400000ull, 0, 0x4188000040A00000ull, 0},
      {"maddp", 0x3F80000000000000ull, 0x00000000BF800000ull, 0, 0, Z},
  };
  for (const Row& r : rows) ExpectRow(r);
}

// Only the low 32 bits are converted: clf of 0x1234567800000000 reads 0 and expects Z, and cslf of
// 0x12345678FFFFFFFE reads -2. cfsl truncates toward zero, so -1.5 gives -1, written 0xFFFFFFFF.
// 3e9 (0x4F32D05E) gives 0xB2D05E00, which is 3000000000. Infinity and NaN both give 0 with no
// flags. cdf of 1e300 becomes +infinity and expects no flags.
TEST(CoreArith, Conversions) {
  const Row rows[] = {
      {"clf", 0, 0xFFFFFFFF, 0, 0x4F800000, 0},
      {"clf", 0, 0x01000001, 0, 0x4B800000, 0},  // ties to even
      {"clf", 0, 0x1234567800000000ull, 0, 0, Z},
      {"cslf", 0, 0xFFFFFFFF, 0, 0xBF800000, S},
      {"cslf", 0, 0x12345678FFFFFFFEull, 0, 0xC0000000, S},
      {"cslf", 0, 3, 0, 0x40400000, 0},
      {"cfsl", 0, 0xBFC00000, 0, 0xFFFFFFFF, 0},
      {"cfsl", 0, 0x4F32D05E, 0, 0xB2D05E00, 0},
      {"cfsl", 0, 0x501502F9, 0, 0x540BE400, 0},  // 1e10: bits 31-0 of the integer
      {"cfsl", 0, 0x7FC00000, 0, 0, 0},           // NaN: the defined invalid value
      {"cfsl", 0, 0x7F800000, 0, 0, 0},
      {"cfd", 0, 0x3F800000, 0, 0x3FF0000000000000ull, 0},
      {"cfd", 0, 0x80000000, 0, 0x8000000000000000ull, 0},
      {"cfd", 0, 0, 0, 0, Z},
      {"cdf", 0, 0x3FF0000000000000ull, 0, 0x3F800000, 0},
      {"cdf", 0, 0xBFF0000000000000ull, 0, 0xBF800000, 0},
      {"cdf", 0, 0x3FF0000030000000ull, 0, 0x3F800002, 0},  // ties to even
      {"cdf", 0, 0x3FF0000010000000ull, 0, 0x3F800000, 0},
      {"cdf", 0, 0x7E37E43C8800759Cull, 0, 0x7F800000, 0},  // 1e300
      {"cdf", 0, 0, 0, 0, Z},
  };
  for (const Row& r : rows) ExpectRow(r);
}
