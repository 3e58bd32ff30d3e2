// Single-precision, packed, complex and conversion operations of the
// operation core. Expected values are bit patterns; a few of them can only
// be met when every product, sum and difference is rounded to single
// precision by itself (no fused multiply-add, no wider intermediate).

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "tests/model/support/CoreFixture.h"

using namespace coretest;
using q1::TCore;

namespace {

// Operands and expectations are single-precision bit patterns, so signed zeros, infinities and
// NaNs are compared exactly rather than by float equality.
constexpr uint32_t kOne = 0x3F800000, kTwo = 0x40000000, kThree = 0x40400000, kFour = 0x40800000;
constexpr uint32_t kHalf = 0x3F000000, kMinusOne = 0xBF800000, kMinusTwo = 0xC0000000,
                   kMinusFour = 0xC0800000;
constexpr uint32_t kPlusZero = 0, kMinusZero = 0x80000000, kPlusInf = 0x7F800000, kMinusInf = 0xFF800000;
constexpr uint32_t kNaN = 0x7FC00000, kMinusNaN = 0xFFC00000, kBig = 0x7F61B1E6;  // 3.0e38
// 1 + 2^-12 squared is 1 + 2^-11 + 2^-24, which rounds (ties to even) to
// 1 + 2^-11; a fused or wider evaluation keeps the 2^-24.
constexpr uint32_t kOnePlus2m12 = 0x3F800800, kOnePlus2m11 = 0x3F801000, kMinusOnePlus2m11 = 0xBF801000;

// True for any sign and payload: exponent all ones and a nonzero fraction. Used where the test
// does not pin down which NaN the core returns.
bool IsNaN(uint32_t bits) { return (bits & 0x7FFFFFFFu) > 0x7F800000u; }

// Type is the operand type constant F, P or C. For F only X1 and X2 carry values, and the Y fields
// stay 0.
struct FloatCase {
  const char* Name;
  Op Operation;
  uint32_t Type;
  uint32_t X1, Y1, X2, Y2;  // lane0 and lane1 of operands 1 and 2
  uint64_t Result;          // scalar: the pattern; pairs: lane0 << 32 | lane1
  uint8_t Flags;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.Name; }

class FloatOperation : public ::testing::TestWithParam<FloatCase> {};

// Each case runs on a fresh runner and checks the same result and flags twice, in the record and
// in the ring entry the operation wrote. For pairs, the record's operands show lane0 in the high
// half. None of these operations may raise the division-by-zero byte.
TEST_P(FloatOperation, ResultFlagsRingAndRecord) {
  const FloatCase& c = GetParam();
  CoreRunner run;
  const Outcome out = run.RunFloat(c.Operation, c.Type, c.X1, c.Y1, c.X2, c.Y2);
  EXPECT_EQ(out.Record.Result, c.Result) << std::hex << out.Record.Result;
  EXPECT_EQ(out.Record.Flags, c.Flags);
  EXPECT_EQ(out.RingValue, c.Result);
  EXPECT_EQ(out.RingFlags, c.Flags);
  if (c.Type == F) {
    // A single float fills the low 32 bits of each field; the high bits are 0.
    EXPECT_EQ(out.Record.Operand1, c.X1);
    EXPECT_EQ(out.Record.Operand2, c.X2);
  } else {
    EXPECT_EQ(out.Record.Operand1, (uint64_t{c.X1} << 32) | c.Y1);
    EXPECT_EQ(out.Record.Operand2, (uint64_t{c.X2} << 32) | c.Y2);
  }
  EXPECT_EQ(run.Data->DivisionByZero, 0);
}

// Flags read 0x8 for +0, 0x4 for an infinity and 0x1 for a set sign bit, so -0 gives 0x1 alone and
// -inf gives 0x5. In every pair row the flags are the two lanes' flags ORed: insub_c_lane_flags
// gives -2 (0x1) and +0 (0x8), hence 0x9. insub subtracts operand 1 from operand 2 (4 - 1 = 3).
// sqrt and abs use only operand 2. max of +0 and -0 returns operand 2. A NaN operand 2 wins max,
// and a NaN operand 1 loses min.
const FloatCase kFloatCases[] = {
    {"add_f", &TCore::add_f, F, kOne, 0, kTwo, 0, kThree, 0x0},
    {"add_f_overflow_to_inf", &TCore::add_f, F, kBig, 0, kBig, 0, kPlusInf, 0x4},
    {"sub_f_plus_zero", &TCore::sub_f, F, kOne, 0, kOne, 0, kPlusZero, 0x8},
    {"sub_f_minus_zero", &TCore::sub_f, F, kMinusZero, 0, kPlusZero, 0, kMinusZero, 0x1},
    {"insub_f", &TCore::insub_f, F, kOne, 0, kFour, 0, kThree, 0x0},
    {"mul_f", &TCore::mul_f, F, kTwo, 0, kMinusTwo, 0, kMinusFour, 0x1},
    {"mul_f_tie_to_even", &TCore::mul_f, F, kOnePlus2m12, 0, kOnePlus2m12, 0, kOnePlus2m11, 0x0},
    {"mul_f_minus_inf", &TCore::mul_f, F, kBig, 0, kMinusFour, 0, kMinusInf, 0x5},
    {"sqrt_f_4", &TCore::sqrt_f, F, kNaN, 0, kFour, 0, kTwo, 0x0},
    {"sqrt_f_2", &TCore::sqrt_f, F, 0, 0, kTwo, 0, 0x3FB504F3, 0x0},
    {"sqrt_f_plus_inf", &TCore::sqrt_f, F, 0, 0, kPlusInf, 0, kPlusInf, 0x4},
    {"sqrt_f_minus_zero", &TCore::sqrt_f, F, 0, 0, kMinusZero, 0, kMinusZero, 0x1},
    {"max_f_zero_tie_gives_operand2", &TCore::max_f, F, kPlusZero, 0, kMinusZero, 0, kMinusZero, 0x1},
    {"max_f", &TCore::max_f, F, kThree, 0, kTwo, 0, kThree, 0x0},
    {"max_f_nan_operand2", &TCore::max_f, F, kTwo, 0, kNaN, 0, kNaN, 0x0},
    {"min_f_nan_operand1", &TCore::min_f, F, kNaN, 0, kTwo, 0, kTwo, 0x0},
    {"min_f", &TCore::min_f, F, kOne, 0, kTwo, 0, kOne, 0x0},
    {"abs_f_ignores_operand1", &TCore::abs_f, F, kMinusOne, 0, kMinusTwo, 0, kTwo, 0x0},
    {"abs_f_negative_nan", &TCore::abs_f, F, 0, 0, kMinusNaN, 0, kNaN, 0x0},
    {"add_p_minus_zero_lane", &TCore::add_p, P, kHalf, kMinusZero, kHalf, kMinusZero, 0x3F80000080000000ull,
     0x1},
    {"add_p_inf_lane", &TCore::add_p, P, kOne, kBig, kOne, kBig, 0x400000007F800000ull, 0x4},
    {"add_c", &TCore::add_c, C, kOne, kTwo, kThree, kFour, 0x4080000040C00000ull, 0x0},
    {"sub_p", &TCore::sub_p, P, kThree, kOne, kOne, kThree, 0x40000000C0000000ull, 0x1},
    {"sub_c_zero_lanes", &TCore::sub_c, C, kTwo, kTwo, kTwo, kTwo, 0x0, 0x8},
    {"insub_p", &TCore::insub_p, P, kOne, kOne, kFour, kTwo, 0x404000003F800000ull, 0x0},
    {"insub_c_lane_flags", &TCore::insub_c, C, kOne, kPlusZero, kMinusOne, kPlusZero, 0xC000000000000000ull,
     0x9},
    {"mul_p", &TCore::mul_p, P, kTwo, kThree, kFour, kMinusOne, 0x41000000C0400000ull, 0x1},
    {"mul_c_product", &TCore::mul_c, C, kOne, kTwo, kThree, kFour, 0xC0A0000041200000ull, 0x1},
    // Real part (1+2^-12)^2 - (1+2^-11) is 0 when each product is rounded,
    // 2^-24 when fused or wider; the imaginary part 2 + 2^-10 + 2^-23 ties to
    // 2 + 2^-10.
    {"mul_c_rounded_per_step", &TCore::mul_c, C, kOnePlus2m12, kOnePlus2m11, kOnePlus2m12, kOne,
     0x0000000040001000ull, 0x8},
};

// The name generator turns each row's Name into its test name, so a failure points at its row.
INSTANTIATE_TEST_SUITE_P(Core, FloatOperation, ::testing::ValuesIn(kFloatCases),
                         [](const ::testing::TestParamInfo<FloatCase>& i) {
                           return std::string(i.param.Name);
                         });

// Adding (1, 2) to itself gives (2, 4). The ring entry holds lane0's 2 in its high 32 bits and
// lane1's 4 in the low 32.
TEST(FloatOperation, PackedAndComplexRingEntriesHoldLane0High) {
  for (uint32_t top : {P, C}) {
    CoreRunner run;
    const Outcome out = run.RunFloat(top == P ? &TCore::add_p : &TCore::add_c, top, kOne, kTwo, kOne, kTwo);
    EXPECT_EQ(out.RingValue, (uint64_t{kTwo} << 32) | kFour) << top;
  }
}

// The result is some NaN in the low 32 bits with zero high bits. Its flags are those of the
// operand, not of the NaN: 0x1 for -4 and 0x5 for -inf.
TEST(SqrtF, NegativeOperandGivesNaNWithOperandFlags) {
  struct {
    uint32_t X2;
    uint8_t Flags;
  } cases[] = {{kMinusFour, 0x1}, {kMinusInf, 0x5}};
  for (const auto& c : cases) {
    CoreRunner run;
    const Outcome out = run.RunFloat(&TCore::sqrt_f, F, kOne, 0, c.X2, 0);
    EXPECT_TRUE(IsNaN(static_cast<uint32_t>(out.Record.Result))) << std::hex << out.Record.Result;
    EXPECT_EQ(out.Record.Result >> 32, 0u);
    EXPECT_EQ(out.RingValue, out.Record.Result);
    EXPECT_EQ(out.Record.Flags, c.Flags);
    EXPECT_EQ(out.RingFlags, c.Flags);
  }
}

// A zero divisor sets DivisionByZero, yet the division still runs. 1 / -0 gives -inf with flags
// 0x5. The record reports that quotient as operand 1, while operand 2 keeps the divisor.
TEST(DivF, ZeroDivisorRaisesByteAndStillDivides) {
  CoreRunner run;
  const Outcome out = run.RunFloat(&TCore::div_f, F, kOne, 0, kMinusZero, 0);
  EXPECT_EQ(run.Data->DivisionByZero, 1);
  EXPECT_EQ(out.Record.Result, kMinusInf);
  EXPECT_EQ(out.Record.Flags, 0x5);
  EXPECT_EQ(out.Record.Operand1, kMinusInf);  // the quotient replaces operand 1
  EXPECT_EQ(out.Record.Operand2, kMinusZero);
  EXPECT_EQ(out.RingValue, kMinusInf);
  EXPECT_EQ(out.RingFlags, 0x5);
}

// The sign of the 0/0 NaN is left open. Only the sign flag may follow it; the zero and infinity
// flags stay clear.
TEST(DivF, ZeroByZeroIsNaNFlaggedBySignOnly) {
  CoreRunner run;
  const Outcome out = run.RunFloat(&TCore::div_f, F, kPlusZero, 0, kPlusZero, 0);
  EXPECT_EQ(run.Data->DivisionByZero, 1);
  const uint32_t q = static_cast<uint32_t>(out.Record.Result);
  EXPECT_TRUE(IsNaN(q));
  EXPECT_EQ(out.Record.Flags, (q >> 31) ? 0x1 : 0x0);
}

// Finite and NaN divisors leave DivisionByZero at 0. In each case the quotient, including the
// rounded 1/3, also replaces operand 1 in the record.
TEST(DivF, OrdinaryAndNaNDivisors) {
  struct {
    uint32_t X1, X2, Q;
  } cases[] = {{0x40C00000 /*6*/, kThree, kTwo}, {kOne, kThree, 0x3EAAAAAB}, {kOne, kNaN, kNaN}};
  for (const auto& c : cases) {
    CoreRunner run;
    const Outcome out = run.RunFloat(&TCore::div_f, F, c.X1, 0, c.X2, 0);
    EXPECT_EQ(run.Data->DivisionByZero, 0) << std::hex << c.X2;  // a NaN divisor is not zero
    EXPECT_EQ(out.Record.Result, c.Q);
    EXPECT_EQ(out.Record.Operand1, c.Q);
  }
}

// madd_p sums the lane products X1*X2 + Y1*Y2 into one float: 1*3 + 2*4 = 11, stored in the low 32
// bits.
TEST(MaddP, EachProductRoundedBeforeTheSum) {
  struct {
    uint32_t X1, Y1, X2, Y2, R;
    uint8_t Flags;
  } cases[] = {
      {kOne, kTwo, kThree, kFour, 0x41300000 /*11*/, 0x0},
      // (1+2^-12)^2 rounds to 1+2^-11, cancelling -(1+2^-11) exactly; a
      // fused or wider evaluation would give 2^-24 (0x33800000).
      {kOnePlus2m12, kMinusOnePlus2m11, kOnePlus2m12, kOne, kPlusZero, 0x8},
  };
  for (const auto& c : cases) {
    CoreRunner run;
    const Outcome out = run.RunFloat(&TCore::madd_p, P, c.X1, c.Y1, c.X2, c.Y2);
    EXPECT_EQ(out.Record.Result, c.R) << std::hex << out.Record.Result;
    EXPECT_EQ(out.Record.Flags, c.Flags);
    EXPECT_EQ(out.RingValue, c.R);  // one float: the high half of the entry is 0
    EXPECT_EQ(out.RingFlags, c.Flags);
    EXPECT_EQ(out.Record.Operand1, (uint64_t{c.X1} << 32) | c.Y1);
    EXPECT_EQ(out.Record.Operand2, (uint64_t{c.X2} << 32) | c.Y2);
  }
}

// Integer to float: operand 2's value in, one float out.
struct ToFloatCase {
  const char* Name;
  Op Operation;
  // Operand 2's 64-bit value, the input the conversion reads.
  uint64_t B;
  uint32_t R;
  uint8_t Flags;
};

void PrintTo(const ToFloatCase& c, std::ostream* os) { *os << c.Name; }

class ToFloat : public ::testing::TestWithParam<ToFloatCase> {};

// Operand 1's lane0 carries a marker pattern that the record must show as operand 1. Operand 2's
// lane0 holds a NaN that must not reach the result, because the conversion reads operand 2's
// integer value instead.
TEST_P(ToFloat, ResultAndRecord) {
  const ToFloatCase& c = GetParam();
  CoreRunner run;
  q1::TDataExchangeRecord a1, a2;
  a1.lane0 = q1::BitsFloat(0x12345678);
  a2.value = c.B;
  a2.lane0 = q1::BitsFloat(kNaN);  // stale lane: not used
  const Outcome out = run.Run(c.Operation, F, a1, a2);
  EXPECT_EQ(out.Record.Result, c.R) << std::hex << out.Record.Result;
  EXPECT_EQ(out.Record.Flags, c.Flags);
  EXPECT_EQ(out.RingValue, c.R);
  EXPECT_EQ(out.RingFlags, c.Flags);
  EXPECT_EQ(out.Record.Operand1, 0x12345678u);
  EXPECT_EQ(out.Record.Operand2, c.B);
}

// clf_f reads the value as unsigned, so all 64 ones round up to 2^64 where cslf gives -1. 2^24 + 1
// ties down to 2^24, and 2^24 + 3 ties up to the even 2^24 + 4. cslf rounds only once, so 2^60 +
// 2^36 + 1 goes up to 2^60 + 2^37, unlike clf_f. Zero gives +0 with flags 0x8, and negative
// results give 0x1.
const ToFloatCase kToFloatCases[] = {
    {"clf_f_rounds_2p24_plus_1", &TCore::clf_f, 16777217, 0x4B800000, 0x0},
    {"clf_f_all_ones_32", &TCore::clf_f, 0xFFFFFFFF, 0x4F800000, 0x0},
    {"clf_f_zero", &TCore::clf_f, 0, 0x00000000, 0x8},
    // Rounded to double first: 2^60 + 2^36 + 1 becomes 2^60 + 2^36, which
    // then ties down to 2^60; a single rounding would give 2^60 + 2^37.
    {"clf_f_two_roundings", &TCore::clf_f, 0x1000001000000001ull, 0x5D800000, 0x0},
    {"clf_f_sign_extended_memory_word", &TCore::clf_f, 0xFFFFFFFFFFFFFFFFull, 0x5F800000, 0x0},
    {"cslf_minus_one", &TCore::cslf, 0xFFFFFFFFFFFFFFFFull, 0xBF800000, 0x1},
    {"cslf_int32_max", &TCore::cslf, 0x7FFFFFFF, 0x4F000000, 0x0},
    {"cslf_int32_min", &TCore::cslf, 0xFFFFFFFF80000000ull, 0xCF000000, 0x1},
    {"cslf_tie_up_to_even", &TCore::cslf, 16777219, 0x4B800002, 0x0},
    {"cslf_negative_tie", &TCore::cslf, 0xFFFFFFFFFEFFFFFFull, 0xCB800000, 0x1},
    {"cslf_one_rounding", &TCore::cslf, 0x1000001000000001ull, 0x5D800001, 0x0},
    {"cslf_zero", &TCore::cslf, 0, 0x00000000, 0x8},
};

INSTANTIATE_TEST_SUITE_P(Core, ToFloat, ::testing::ValuesIn(kToFloatCases),
                         [](const ::testing::TestParamInfo<ToFloatCase>& i) {
                           return std::string(i.param.Name);
                         });

// Float to signed 32-bit integer.
struct ToIntCase {
  const char* Name;
  uint32_t Type;
  uint64_t Value;  // operand 2's integer value
  uint32_t Lane0;  // operand 2's lane0
  uint64_t R;
  uint8_t Flags;
  uint32_t Shown;  // the pattern the record shows as operand 2
};

void PrintTo(const ToIntCase& c, std::ostream* os) { *os << c.Name; }

class ToInt : public ::testing::TestWithParam<ToIntCase> {};

// cfsl_sl truncates toward zero and sign-extends the 32-bit result to 64 bits. Type F takes the
// float from operand 2's lane0, and type SL takes it from the low 32 bits of the value. The record
// shows whichever pattern was used as operand 2.
TEST_P(ToInt, TruncatesOrGivesMinimum) {
  const ToIntCase& c = GetParam();
  CoreRunner run;
  q1::TDataExchangeRecord a1, a2;
  a2.value = c.Value;
  a2.lane0 = q1::BitsFloat(c.Lane0);
  const Outcome out = run.Run(&TCore::cfsl_sl, c.Type, a1, a2);
  EXPECT_EQ(out.Record.Result, c.R) << std::hex << out.Record.Result;
  EXPECT_EQ(out.Record.Flags, c.Flags);
  EXPECT_EQ(out.RingValue, c.R);
  EXPECT_EQ(out.RingFlags, c.Flags);
  EXPECT_EQ(out.Record.Operand2, c.Shown);
}

// kMin32 is the 32-bit minimum sign-extended to 64 bits. It is the result for NaN and for every
// input outside the 32-bit range. kStale fills the value field that type F rows ignore.
const uint64_t kMin32 = 0xFFFFFFFF80000000ull;
const uint64_t kStale = 0xDDDDDDDDDDDDDDDDull;

// 2.9 truncates to 2, -2.9 to -2, and -0.5 to 0 with the zero flag 0x8. 2^31 is out of range while
// -2^31 is exact, and both give kMin32, as do NaN and -inf. The largest float below 2^31 converts
// to 0x7FFFFF80.
const ToIntCase kToIntCases[] = {
    {"f_2_9", F, kStale, 0x4039999A, 2, 0x0, 0x4039999A},
    {"f_minus_2_9", F, kStale, 0xC039999A, 0xFFFFFFFFFFFFFFFEull, 0x1, 0xC039999A},
    {"f_minus_half", F, kStale, 0xBF000000, 0, 0x8, 0xBF000000},
    {"f_3e9_out_of_range", F, kStale, 0x4F32D05E, kMin32, 0x1, 0x4F32D05E},
    {"f_nan", F, kStale, kNaN, kMin32, 0x1, kNaN},
    {"f_2p31_out_of_range", F, kStale, 0x4F000000, kMin32, 0x1, 0x4F000000},
    {"f_largest_in_range", F, kStale, 0x4EFFFFFF, 0x7FFFFF80, 0x0, 0x4EFFFFFF},
    {"f_minus_2p31_in_range", F, kStale, 0xCF000000, kMin32, 0x1, 0xCF000000},
    {"f_below_minus_2p31", F, kStale, 0xCF000001, kMin32, 0x1, 0xCF000001},
    {"f_minus_inf", F, kStale, kMinusInf, kMin32, 0x1, kMinusInf},
    // Type sl: the float is the low 32 bits of the integer value; the lane
    // holds whatever an earlier command left there.
    {"sl_from_value", SL, kThree, 0x42C80000, 3, 0x0, kThree},
    {"sl_from_sign_extended_value", SL, 0xFFFFFFFFC0400000ull, 0x42C80000, 0xFFFFFFFFFFFFFFFDull, 0x1,
     0xC0400000},
};

INSTANTIATE_TEST_SUITE_P(Core, ToInt, ::testing::ValuesIn(kToIntCases),
                         [](const ::testing::TestParamInfo<ToIntCase>& i) {
                           return std::string(i.param.Name);
                         });

// A set sign bit gives 0x1 and an infinite magnitude 0x4. Only +0 gets the zero flag 0x8, and NaNs
// carry just their sign.
TEST(CheckFloat, FlagsOfSpecialValues) {
  struct {
    uint32_t Bits;
    uint8_t Flags;
  } cases[] = {{kPlusZero, 0x8}, {kMinusZero, 0x1}, {kPlusInf, 0x4}, {kMinusInf, 0x5},
               {kNaN, 0x0},      {kMinusNaN, 0x1},  {kOne, 0x0},     {kMinusOne, 0x1}};
  CoreRunner run;
  q1::TComandRecord cmd;
  cmd.top = F;
  // Only the command's type is set, and the exchange records are empty; CheckFloat is given its
  // value directly.
  TCore core(q1::TDataExchangeRecord{}, q1::TDataExchangeRecord{}, run.Data.get(), cmd);
  for (const auto& c : cases)
    EXPECT_EQ(core.CheckFloat(q1::BitsFloat(c.Bits)), c.Flags) << std::hex << c.Bits;
}

}  // namespace
