// Integer operations of the operation core: results, flags, the two flag
// rules of addition and subtraction and their disagreement reports.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "tests/model/support/CoreFixture.h"

using namespace coretest;
using q1::TCore;

namespace {

// A and B are operands 1 and 2 as 64-bit values already extended for the type. Operand1 is listed
// separately because adc and sbb report the carry there instead of A.
struct IntCase {
  const char* Name;
  Op Operation;
  uint32_t Type;
  uint64_t A, B;
  uint8_t Flags1;  // ring flags of operand 1 (carry for adc/sbb)
  uint64_t Result;
  uint8_t Flags;      // flags in the ring and in the record
  uint64_t Operand1;  // what the record shows as operand 1
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << c.Name; }

class IntegerOperation : public ::testing::TestWithParam<IntCase> {};

// RunInt sets up A, B and Flags1 for operand 1. Each case checks result and flags in both the
// record and the ring entry, and expects the record to keep B as operand 2.
TEST_P(IntegerOperation, ResultFlagsRingAndRecord) {
  const IntCase& c = GetParam();
  CoreRunner run;
  const Outcome out = run.RunInt(c.Operation, c.Type, c.A, c.B, c.Flags1);
  EXPECT_EQ(out.Record.Result, c.Result);
  EXPECT_EQ(out.Record.Flags, c.Flags);
  EXPECT_EQ(out.RingValue, c.Result);
  EXPECT_EQ(out.RingFlags, c.Flags);
  EXPECT_EQ(out.Record.Operand1, c.Operand1);
  EXPECT_EQ(out.Record.Operand2, c.B);
}

// M1 has all 64 bits set. In the table below, flags read 0x8 zero, 0x4 overflow, 0x2 carry or
// borrow and 0x1 sign. insub computes B - A (3 - 5 = -2). adc and sbb add or subtract only the
// carry bit 0x2 of Flags1 to B and show it as operand 1, so sbb_l_no_carry with flags 0xD yields 5
// - 0 = 5. sal_q takes its count modulo 64 (65 shifts by 1), and type B keeps bits shifted past
// the byte (0xAB << 4 = 0xAB0).
const uint64_t M1 = 0xFFFFFFFFFFFFFFFFull;

// Cases with agreeing flag rules; the disagreeing ones are checked below.
const IntCase kIntegerCases[] = {
    {"add_sl_overflow", &TCore::add_sl, SL, 0x7FFFFFFF, 1, 0, 0x80000000, 0x5, 0x7FFFFFFF},
    {"add_sb_neg_overflow", &TCore::add_sb, SB, 0xFFFFFFFFFFFFFF80ull, M1, 0, 0xFFFFFFFFFFFFFF7Full, 0x6,
     0xFFFFFFFFFFFFFF80ull},
    {"sub_l_borrow", &TCore::sub_l, L, 0, 1, 0, M1, 0x3, 0},
    {"sub_sl_minus_negative", &TCore::sub_sl, SL, 1, 0xFFFFFFFFFFFFFFFEull, 0, 3, 0x2, 1},
    {"sub_sl_min_minus_one", &TCore::sub_sl, SL, 0xFFFFFFFF80000000ull, 1, 0, 0xFFFFFFFF7FFFFFFFull, 0x4,
     0xFFFFFFFF80000000ull},
    {"sub_b_borrow_shown_as_o", &TCore::sub_b, B, 0, 1, 0, M1, 0x1, 0},
    {"sub_l_equal", &TCore::sub_l, L, 0x1234, 0x1234, 0, 0, 0x8, 0x1234},
    {"insub_l_borrow", &TCore::insub_l, L, 1, 0, 0, M1, 0x3, 1},
    {"insub_sl", &TCore::insub_sl, SL, 5, 3, 0, 0xFFFFFFFFFFFFFFFEull, 0x3, 5},
    {"sbb_l_carry_in", &TCore::sbb_l, L, 0x77, 0, 0x2, M1, 0x3, 1},
    {"sbb_b_carry_in_no_replacement", &TCore::sbb_b, B, 0x77, 0, 0x2, M1, 0x3, 1},
    {"sbb_l_no_carry", &TCore::sbb_l, L, 0x77, 5, 0xD, 5, 0x0, 0},
    {"adc_b_carry_in", &TCore::adc_b, B, 0x99, 0x10, 0x2, 0x11, 0x0, 1},
    {"mul_l_overflow_zero_low", &TCore::mul_l, L, 0x10000, 0x10000, 0, 0x100000000ull, 0xC, 0x10000},
    {"mul_b_overflow_correction", &TCore::mul_b, B, 0x10, 0x11, 0, 0x131, 0x4, 0x10},
    {"mul_sb_neg_times_neg", &TCore::mul_sb, SB, M1, 0xFFFFFFFFFFFFFF80ull, 0, 0x80, 0x1, M1},
    {"mul_sl_fits", &TCore::mul_sl, SL, 0xFFFFFFFFFFFFFFFDull, 7, 0, 0xFFFFFFFFFFFFFFEBull, 0x1,
     0xFFFFFFFFFFFFFFFDull},
    {"mul_sl_signed_overflow", &TCore::mul_sl, SL, 0x40000000, 4, 0, 0x100000004ull, 0xC, 0x40000000},
    {"max_l", &TCore::max_l, L, 0xFFFFFFFF, 1, 0, 0xFFFFFFFF, 0x1, 0xFFFFFFFF},
    {"max_sl", &TCore::max_sl, SL, M1, 1, 0, 1, 0x0, M1},
    {"min_sl", &TCore::min_sl, SL, M1, 1, 0, M1, 0x1, M1},
    {"min_b", &TCore::min_b, B, 0x80, 0x7F, 0, 0x7F, 0x0, 0x80},
    {"max_sb", &TCore::max_sb, SB, 0xFFFFFFFFFFFFFF80ull, 0, 0, 0, 0x8, 0xFFFFFFFFFFFFFF80ull},
    {"min_sb", &TCore::min_sb, SB, 0xFFFFFFFFFFFFFF80ull, 0, 0, 0xFFFFFFFFFFFFFF80ull, 0x1,
     0xFFFFFFFFFFFFFF80ull},
    {"abs_sl_min", &TCore::abs_sl, SL, 0x55, 0xFFFFFFFF80000000ull, 0, 0x80000000, 0x0, 0x55},
    {"abs_sl_negative", &TCore::abs_sl, SL, 0, 0xFFFFFFFFFFFFFFFBull, 0, 5, 0x0, 0},
    {"abs_sb_zero", &TCore::abs_sb, SB, 0, 0, 0, 0, 0x8, 0},
    {"abs_sb_int64_min_kept", &TCore::abs_sb, SB, 0, 0x8000000000000000ull, 0, 0x8000000000000000ull, 0x8, 0},
    {"or_q", &TCore::or_q, Q, 0xF0F0000000000000ull, 0x0F, 0, 0xF0F000000000000Full, 0x1,
     0xF0F0000000000000ull},
    {"and_q_zero", &TCore::and_q, Q, 0xF0, 0x0F, 0, 0, 0x8, 0xF0},
    {"xor_q", &TCore::xor_q, Q, 0xFF, 0x0F, 0, 0xF0, 0x0, 0xFF},
    {"not_q", &TCore::not_q, Q, 0x1234, 0, 0, M1, 0x1, 0x1234},
    {"not_q_ignores_operand1", &TCore::not_q, Q, 0x9999, 0, 0, M1, 0x1, 0x9999},
    {"norm_sl_1", &TCore::norm_sl, SL, 0, 1, 0, 30, 0x0, 0},
    {"norm_sl_4000", &TCore::norm_sl, SL, 0, 0x40000000, 0, 0, 0x8, 0},
    {"norm_sl_0", &TCore::norm_sl, SL, 0, 0, 0, 31, 0x0, 0},
    {"norm_sl_minus1", &TCore::norm_sl, SL, 0, M1, 0, 31, 0x0, 0},
    {"norm_sl_minus2p30", &TCore::norm_sl, SL, 0, 0xFFFFFFFFC0000000ull, 0, 1, 0x0, 0},
    {"norm_sb_40", &TCore::norm_sb, SB, 0, 0x40, 0, 0, 0x8, 0},
    {"norm_sq_1", &TCore::norm_sq, SQ, 0, 1, 0, 62, 0x0, 0},
    {"norm_sq_0", &TCore::norm_sq, SQ, 0, 0, 0, 63, 0x0, 0},
    {"pack_q", &TCore::pack_q, Q, 0x1111111122222222ull, 0x3333333344444444ull, 0, 0x2222222233333333ull, 0x0,
     0x1111111122222222ull},
    {"pack_q_zero", &TCore::pack_q, Q, 0x100000000ull, 0xFFFFFFFF, 0, 0, 0x8, 0x100000000ull},
    {"patch_q", &TCore::patch_q, Q, 0x1111111122222222ull, 0x3333333344444444ull, 0, 0x2222222244444444ull,
     0x0, 0x1111111122222222ull},
    {"sal_b_not_reduced", &TCore::sal_q, B, 0xAB, 4, 0, 0xAB0, 0x7, 0xAB},
    {"sal_q_count_mod_64", &TCore::sal_q, Q, 3, 65, 0, 6, 0x4, 3},
    {"sal_l_top_pair_set", &TCore::sal_q, L, 0x30000000, 2, 0, 0xC0000000, 0x3, 0x30000000},
    {"slr_q_by_zero", &TCore::slr_q, Q, 0x8000000000000000ull, 0, 0, 0x8000000000000000ull, 0x5,
     0x8000000000000000ull},
    {"slr_l", &TCore::slr_q, L, 0x3, 1, 0, 0x1, 0x2, 0x3},
    {"sar_sl_negative", &TCore::sar_sl, SL, 0xFFFFFFFFFFFFFFF8ull, 1, 0, 0x7FFFFFFFFFFFFFFCull, 0x1,
     0xFFFFFFFFFFFFFFF8ull},
    {"sar_sb_carry", &TCore::sar_sl, SB, 0x3, 64, 0, 0x3, 0x2, 0x3},
    {"rol_l_by_0", &TCore::rol_l, L, 0x12345678, 0, 0, 0x12345678, 0x4, 0x12345678},
    {"rol_l_by_32", &TCore::rol_l, L, 0x12345678, 32, 0, 0x12345678, 0x4, 0x12345678},
    {"rol_l_high_bits_dropped", &TCore::rol_l, L, 0xFFFFFFFF80000001ull, 1, 0, 0x3, 0x4,
     0xFFFFFFFF80000001ull},
    {"ror_l_by_0", &TCore::ror_l, L, 0x12345678, 0, 0, 0x12345678, 0x4, 0x12345678},
    {"ror_l_by_32", &TCore::ror_l, L, 0x12345678, 32, 0, 0x12345678, 0x4, 0x12345678},
    {"ror_l_by_4", &TCore::ror_l, L, 0x12345678, 4, 0, 0x81234567, 0x7, 0x12345678},
    {"rol_q_by_64", &TCore::rol_q, Q, 0x8000000000000001ull, 64, 0, 0x8000000000000001ull, 0x7,
     0x8000000000000001ull},
    {"rol_q_by_1", &TCore::rol_q, Q, 0x8000000000000001ull, 1, 0, 0x3, 0x4, 0x8000000000000001ull},
    {"ror_q_by_1", &TCore::ror_q, Q, 0x1, 1, 0, 0x8000000000000000ull, 0x5, 0x1},
    {"ror_q_by_0", &TCore::ror_q, Q, 0xC000000000000000ull, 0, 0, 0xC000000000000000ull, 0x1,
     0xC000000000000000ull},
    {"rol_b_by_1", &TCore::rol_b, B, 0x81, 1, 0, 0x03, 0x4, 0x81},
    {"rol_b_by_8", &TCore::rol_b, B, 0x81, 8, 0, 0x81, 0x7, 0x81},
    {"rol_b_by_9", &TCore::rol_b, B, 0x81, 9, 0, 0x00, 0xC, 0x81},
    {"rol_b_by_33", &TCore::rol_b, B, 0x81, 33, 0, 0x03, 0x4, 0x81},
    {"ror_b_by_1", &TCore::ror_b, B, 0x81, 1, 0, 0xC0, 0x1, 0x81},
};

// Each row becomes a test named after its Name. In the rows, norm counts the bits below the sign
// that equal it: 1 gives 30 as SL and 62 as SQ, 0 and -1 give 31, and a count of 0 sets 0x8.
// pack_q places A's low half above B's high half, and patch_q places A's low half above B's low
// half. rol_l and ror_l work on the low 32 bits, dropping A's high bits, and a count of 32 leaves
// the value unchanged.
INSTANTIATE_TEST_SUITE_P(Core, IntegerOperation, ::testing::ValuesIn(kIntegerCases),
                         [](const ::testing::TestParamInfo<IntCase>& i) {
                           return std::string(i.param.Name);
                         });

// Additions and subtractions whose two flag rules disagree: the hardware
// flags stand unless hardware errors are switched off, and the reference
// flags are reported either way.
struct StrangeCase {
  // Rows where the hardware rule and the reference rule give different flags for the same result.
  const char* Name;
  Op Operation;
  uint32_t Type;
  uint64_t A, B;
  uint8_t Flags1;
  uint64_t Result;
  uint8_t Hardware;   // flags with hardware errors on
  uint8_t Reference;  // ReferenceFlags
  uint8_t Switched;   // flags with hardware errors switched off
};

void PrintTo(const StrangeCase& c, std::ostream* os) { *os << c.Name; }

class StrangeFlags : public ::testing::TestWithParam<StrangeCase> {};

// Each row runs twice on fresh runners, with WithoutHardwareErrors 0 and then 1. Both times
// StrangeFlags becomes 1 and ReferenceFlags holds the reference flags. The record and ring carry
// the Hardware flags when the option is 0 and the Switched flags when it is 1. Switched equals
// Reference in every row except add_b_carry, where the reference 0xA becomes 0x8.
TEST_P(StrangeFlags, ReportedAndSwitchable) {
  const StrangeCase& c = GetParam();
  for (uint8_t off : {0, 1}) {
    CoreRunner run;
    run.Data->WithoutHardwareErrors = off;
    const Outcome out = run.RunInt(c.Operation, c.Type, c.A, c.B, c.Flags1);
    EXPECT_EQ(out.Record.Result, c.Result);
    EXPECT_EQ(out.RingValue, c.Result);
    EXPECT_EQ(run.Data->StrangeFlags, 1);
    EXPECT_EQ(run.Data->ReferenceFlags, c.Reference);
    EXPECT_EQ(out.Record.Flags, off ? c.Switched : c.Hardware) << "WithoutHardwareErrors=" << int(off);
    EXPECT_EQ(out.RingFlags, off ? c.Switched : c.Hardware);
    EXPECT_EQ(run.Data->WithoutHardwareErrors, off);  // the core never changes the option
  }
}

// In add_l_into_sign, 0x7FFFFFFF + 1 as L is flagged 0x1 by hardware but 0x5 by reference, which
// adds overflow. In sub_l_signed_overflow, 0x80000000 - 1 gives hardware 0x0 and reference 0x4.
// Results above 32 bits, such as 0xFFFFFFFF + 1, are kept unreduced.
const StrangeCase kStrangeCases[] = {
    {"add_l_into_sign", &TCore::add_l, L, 0x7FFFFFFF, 1, 0, 0x80000000, 0x1, 0x5, 0x5},
    {"add_l_carry_not_reduced", &TCore::add_l, L, 0xFFFFFFFF, 1, 0, 0x100000000ull, 0xE, 0xA, 0xA},
    {"add_b_carry", &TCore::add_b, B, 0xFF, 1, 0, 0x100, 0xE, 0xA, 0x8},
    {"adc_l_carry_in", &TCore::adc_l, L, 0x1234, 0xFFFFFFFF, 0x2, 0x100000000ull, 0xE, 0xA, 0xA},
    {"sub_l_signed_overflow", &TCore::sub_l, L, 0x80000000, 1, 0, 0x7FFFFFFF, 0x0, 0x4, 0x4},
};

INSTANTIATE_TEST_SUITE_P(Core, StrangeFlags, ::testing::ValuesIn(kStrangeCases),
                         [](const ::testing::TestParamInfo<StrangeCase>& i) {
                           return std::string(i.param.Name);
                         });

// An agreeing operation does not overwrite ReferenceFlags (the 0x7 stays), and it does not clear a
// StrangeFlags byte that is already 1.
TEST(StrangeFlagsState, AgreementLeavesReportBytesAlone) {
  CoreRunner run;
  run.Data->ReferenceFlags = 0x7;
  run.RunInt(&TCore::add_sl, SL, 0x7FFFFFFF, 1);
  EXPECT_EQ(run.Data->StrangeFlags, 0);
  EXPECT_EQ(run.Data->ReferenceFlags, 0x7);
  // A set byte stays set until its consumer clears it.
  run.Data->StrangeFlags = 1;
  run.RunInt(&TCore::add_sl, SL, 1, 1);
  EXPECT_EQ(run.Data->StrangeFlags, 1);
}

// Signed operands, extended as the fetch delivers them: over every pair of
// bytes and every mode the hardware rule never disagrees with the reference,
// and the flags are those of exact signed arithmetic.
TEST(ArithmeticFlagsExhaustive, SignedBytesAgreeWithExactArithmetic) {
  using q1::CoreMath::ArithmeticFlags;
  // Runs all 65536 pairs of signed bytes, sign-extended to 64 bits. As the r array shows, mode 0
  // adds, mode 1 computes A - B and mode 2 computes B - A. ArithmeticFlags gets signedness 1 and
  // width 8, and its Hardware and Reference flags must agree.
  for (int x = -128; x < 128; ++x) {
    for (int y = -128; y < 128; ++y) {
      const uint64_t A = static_cast<uint64_t>(static_cast<int64_t>(x));
      const uint64_t B = static_cast<uint64_t>(static_cast<int64_t>(y));
      const int exact[3] = {x + y, x - y, y - x};
      const uint64_t r[3] = {A + B, A - B, B - A};
      // The carry comes from the unsigned byte patterns. For x = -1 and y = 1 the sum is 0xFF +
      // 0x01, which carries, while the signed sum 0 does not overflow.
      const bool borrow[3] = {((x & 0xFF) + (y & 0xFF)) > 0xFF, (x & 0xFF) < (y & 0xFF),
                              (y & 0xFF) < (x & 0xFF)};
      for (int mode = 0; mode < 3; ++mode) {
        const auto pair = ArithmeticFlags(A, B, r[mode], mode, 1, 8);
        ASSERT_TRUE(pair.Agree()) << x << " " << y << " mode " << mode;
        uint8_t expect = 0;
        // Zero and sign come from the low byte of the exact result, and overflow from leaving the
        // range -128 to 127.
        if ((exact[mode] & 0xFF) == 0) expect |= 0x8;
        if (exact[mode] < -128 || exact[mode] > 127) expect |= 0x4;
        if (borrow[mode]) expect |= 0x2;
        if (exact[mode] & 0x80) expect |= 0x1;
        ASSERT_EQ(pair.Hardware, expect) << x << " " << y << " mode " << mode;
      }
    }
  }
}

// Unsigned bytes: the carry is the exact carry or borrow; the hardware
// overflow equals the carry for additions and is 0 for subtractions.
TEST(ArithmeticFlagsExhaustive, UnsignedBytesCarryAndHardwareOverflow) {
  using q1::CoreMath::ArithmeticFlags;
  for (uint64_t A = 0; A < 256; ++A) {
    for (uint64_t B = 0; B < 256; ++B) {
      const uint64_t r[3] = {A + B, A - B, B - A};
      const bool carry[3] = {A + B > 0xFF, A < B, B < A};
      for (int mode = 0; mode < 3; ++mode) {
        const auto pair = ArithmeticFlags(A, B, r[mode], mode, 0, 8);
        ASSERT_EQ((pair.Hardware & 0x2) != 0, carry[mode]) << A << " " << B << " mode " << mode;
        ASSERT_EQ((pair.Reference & 0x2) != 0, carry[mode]);
        const bool o = (pair.Hardware & 0x4) != 0;
        // For unsigned bytes the hardware overflow bit repeats the carry when adding and stays
        // clear when subtracting. For example, 0xFF + 1 sets both 0x2 and 0x4.
        ASSERT_EQ(o, mode == 0 ? carry[0] : false) << A << " " << B << " mode " << mode;
      }
    }
  }
}

// The narrow-width flag rule used by the dispatch gives exactly the pair of
// the general rule, whatever the bits above the width hold (operands come
// from the ring and from registers with any upper bits).
TEST(ArithmeticFlagsExhaustive, NarrowRuleMatchesTheGeneralRule) {
  using q1::CoreMath::ArithmeticFlags;
  using q1::CoreMath::NarrowArithmeticFlags;
  // Builds 60 values by XORing every low pattern with every high pattern, so the bits above 8 and
  // 32 take many forms. Then 60 more come from a fixed-seed multiply-add sequence, which is the
  // same on every run.
  std::vector<uint64_t> values;
  for (uint64_t low : {0x0ull, 0x1ull, 0x7Full, 0x80ull, 0xFFull, 0x100ull, 0x7FFFFFFFull, 0x80000000ull,
                       0xFFFFFFFFull, 0x123456789ull})
    for (uint64_t high : {0x0ull, 0xFFFFFFFF00000000ull, 0xFFFFFFFFFFFFFF00ull, 0x8000000000000000ull,
                          0x00000001000000FFull, 0x5A5A5A5A5A5A5A00ull})
      values.push_back(low ^ high);
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 60; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    values.push_back(seed);
  }
  for (uint64_t A : values) {
    for (uint64_t B : values) {
      const uint64_t r[3] = {A + B, A - B, B - A};
      for (int mode = 0; mode < 3; ++mode) {
        for (int signedness = 0; signedness < 2; ++signedness) {
          // Besides the true result, each rule also gets two results that do not follow from A and
          // B, so the comparison covers arbitrary result bits.
          for (uint64_t result : {r[mode], r[mode] ^ A, ~r[mode]}) {
            const auto wide8 = ArithmeticFlags(A, B, result, mode, signedness, 8);
            // NarrowArithmeticFlags takes the width as a template argument and must match
            // ArithmeticFlags at both 8 and 32 bits.
            const auto narrow8 = NarrowArithmeticFlags<8>(A, B, result, mode, signedness);
            ASSERT_EQ(narrow8.Hardware, wide8.Hardware) << std::hex << A << " " << B << " mode " << mode;
            ASSERT_EQ(narrow8.Reference, wide8.Reference) << std::hex << A << " " << B << " mode " << mode;
            const auto wide32 = ArithmeticFlags(A, B, result, mode, signedness, 32);
            const auto narrow32 = NarrowArithmeticFlags<32>(A, B, result, mode, signedness);
            ASSERT_EQ(narrow32.Hardware, wide32.Hardware) << std::hex << A << " " << B << " mode " << mode;
            ASSERT_EQ(narrow32.Reference, wide32.Reference) << std::hex << A << " " << B << " mode " << mode;
          }
        }
      }
    }
  }
}

// The rule for an exact result (the one the operations use) gives the pair
// of the narrow rule for every operand, with or without bits above the
// width, in every mode and signedness; its shorter way for unsigned
// additions of N-bit values must not differ from it anywhere.
TEST(ArithmeticFlagsExhaustive, ExactResultRuleMatchesTheNarrowRule) {
  using q1::CoreMath::NarrowArithmeticFlags;
  using q1::CoreMath::ResultArithmeticFlags;
  // Covers every byte, values at the byte, 32-bit and sign boundaries, and 40 pseudo-random values
  // kept both whole and cut to 32 bits. That makes 347 values and about 120000 ordered pairs.
  std::vector<uint64_t> values;
  for (uint64_t v = 0; v < 256; ++v) values.push_back(v);
  for (uint64_t v : {0x100ull, 0x7FFFull, 0x7FFFFFFFull, 0x80000000ull, 0x80000001ull, 0xFFFFFFFEull,
                     0xFFFFFFFFull, 0x100000000ull, 0xFFFFFFFFFFFFFF80ull, 0xFFFFFFFF80000000ull, ~0ull})
    values.push_back(v);
  uint64_t seed = 0xD1B54A32D192ED03ull;
  for (int i = 0; i < 40; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    values.push_back(seed);
    values.push_back(seed & 0xFFFFFFFFu);
  }
  for (uint64_t A : values) {
    for (uint64_t B : values) {
      const uint64_t r[3] = {A + B, A - B, B - A};
      for (int mode = 0; mode < 3; ++mode) {
        for (int signedness = 0; signedness < 2; ++signedness) {
          // Only the true result r[mode] is passed here, the case ResultArithmeticFlags is meant
          // for.
          const auto exact8 = ResultArithmeticFlags<8>(A, B, r[mode], mode, signedness);
          const auto narrow8 = NarrowArithmeticFlags<8>(A, B, r[mode], mode, signedness);
          ASSERT_EQ(exact8.Hardware, narrow8.Hardware) << std::hex << A << " " << B << " mode " << mode;
          ASSERT_EQ(exact8.Reference, narrow8.Reference) << std::hex << A << " " << B << " mode " << mode;
          const auto exact32 = ResultArithmeticFlags<32>(A, B, r[mode], mode, signedness);
          const auto narrow32 = NarrowArithmeticFlags<32>(A, B, r[mode], mode, signedness);
          ASSERT_EQ(exact32.Hardware, narrow32.Hardware) << std::hex << A << " " << B << " mode " << mode;
          ASSERT_EQ(exact32.Reference, narrow32.Reference) << std::hex << A << " " << B << " mode " << mode;
        }
      }
    }
  }
}

// Rotations of a byte: exact rotations for counts 0 to 8 modulo 32, 0 for
// counts 9 to 31; the oracle rotates one bit at a time.
TEST(ByteRotationExhaustive, EveryValueAndCount) {
  // The oracle takes the count modulo 32. Counts 0 to 8 rotate one bit per step, and 9 to 31 give
  // 0. So k = 33 acts as 1, k = 40 acts as 8 and restores a, and k = 41 acts as 9 and gives 0.
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t k = 0; k < 256; ++k) {
      const uint32_t j = k % 32;
      uint32_t left = a, right = a;
      if (j <= 8) {
        for (uint32_t i = 0; i < j; ++i) {
          left = ((left << 1) | (left >> 7)) & 0xFF;
          right = ((right >> 1) | ((right & 1) << 7)) & 0xFF;
        }
      } else {
        left = right = 0;
      }
      // High bits of the operands must not matter.
      const uint64_t A = 0xABCDEF0000000000ull | a, B = 0x1200ull | k;
      ASSERT_EQ(q1::CoreMath::RotateLeftByte(A, B), left) << a << " " << k;
      ASSERT_EQ(q1::CoreMath::RotateRightByte(A, B), right) << a << " " << k;
    }
  }
}

// Normalisation of a byte: the run of bits below the sign bit equal to it,
// counted by the leading zeros of the value with the sign folded away.
TEST(NormExhaustive, EveryByte) {
  // Negative bytes are complemented so their run of sign copies becomes leading zeros, then masked
  // to 7 bits. clz on the 32-bit value minus 25 counts within those 7 bits. For example, 0x40
  // folds to 0x40 with clz 25, giving 0; 0x01 gives 6; 0x00 and 0xFF fold to 0 and give 7.
  for (uint32_t x = 0; x < 256; ++x) {
    const uint32_t folded = ((x & 0x80) ? ~x : x) & 0x7F;
    const uint64_t expect = folded == 0 ? 7 : static_cast<uint64_t>(__builtin_clz(folded) - 25);
    CoreRunner run;
    const uint64_t B = (x & 0x80) ? (0xFFFFFFFFFFFFFF00ull | x) : x;  // sign-extended as fetched
    const Outcome out = run.RunInt(&TCore::norm_sb, SB, 0, B);
    ASSERT_EQ(out.Record.Result, expect) << x;
    // Only a zero count sets a flag (0x8); a negative byte does not set the sign flag here.
    ASSERT_EQ(out.Record.Flags, expect == 0 ? 0x8 : 0x0) << x;
  }
}

// CountSize reports the bytes per operand: 1 for B and SB, 4 for L, SL and F, and 8 for Q.
TEST(CountSize, SizesOfTheTypes) {
  CoreRunner run;
  q1::TComandRecord cmd;
  const std::pair<uint32_t, int> sizes[] = {{B, 1}, {SB, 1}, {L, 4}, {SL, 4}, {F, 4}, {Q, 8}};
  for (const auto& s : sizes) {
    cmd.top = s.first;
    // A new core is built for each type with the updated command.
    TCore core(q1::TDataExchangeRecord{}, q1::TDataExchangeRecord{}, run.Data.get(), cmd);
    EXPECT_EQ(core.CountSize(), s.second) << s.first;
  }
}

TEST(CheckMullOperation, LongProductOverflowAndZero) {
  CoreRunner run;
  q1::TComandRecord cmd;
  cmd.top = L;
  TCore core(q1::TDataExchangeRecord{}, q1::TDataExchangeRecord{}, run.Data.get(), cmd);
  // With type L, a product of 2^32 sets both overflow and zero, because its low 32 bits are all 0.
  EXPECT_EQ(core.CheckMullOperation(0x100000000ull), 0xC);
  EXPECT_EQ(core.CheckMullOperation(0xFFFFFFFF80000000ull), 0x1);  // high bits all ones: fits
  EXPECT_EQ(core.CheckMullOperation(0x0000000080000000ull), 0x1);  // sign bit alone raises no o
}

}  // namespace
