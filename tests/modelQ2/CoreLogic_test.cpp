// Logic, shift, rotation, normalisation and bit operations: known answers.
#include <gtest/gtest.h>

#include "tests/modelQ2/support/CoreQ2Harness.h"

using namespace Q2;
using q2test::CoreHarness;
using q2test::ExpectRow;
using q2test::Operands;
using q2test::Row;

namespace {
// Single-bit masks OR-ed together to spell each row's expected flag byte.
constexpr uint8_t Z = 0x8, O = 0x4, C = 0x2, S = 0x1;
}

// The l forms use only bits 31-0, so orl of 0x100000000 and 0x200000000 gives 0 with Z, and S
// follows the result's top bit, 31 or 63. not complements the second operand alone. patchq puts
// the low half of the first operand over the low half of the second (0x22222222 over 0x44444444);
// packq puts it over the second's high half (0x22222222 over 0x33333333).
TEST(CoreLogic, BitwiseAndHalfWordMerges) {
  const Row rows[] = {
      {"andl", 0xFFFF0000, 0x0000FFFF, 0, 0, Z},
      {"andl", 0x12345678FFFFFFFFull, 0xFFFFFFFF00000001ull, 0, 1, 0},
      {"andq", 0xFF00FF00FF00FF00ull, 0xF0F0F0F0F0F0F0F0ull, 0, 0xF000F000F000F000ull, S},
      {"orq", 0x8000000000000000ull, 1, 0, 0x8000000000000001ull, S},
      {"orl", 0x80000000, 0, 0, 0x80000000, S},
      {"orl", 0x100000000ull, 0x200000000ull, 0, 0, Z},
      {"xorl", 0xFFFFFFFF, 0x0F0F0F0F, 0, 0xF0F0F0F0, S},
      {"xorq", 0x123456789ABCDEF0ull, 0x123456789ABCDEF0ull, 0, 0, Z},
      {"notl", 0x55555555, 0xFFFFFFFF, 0, 0, Z},
      {"notl", 0, 0, 0, 0xFFFFFFFF, S},
      {"notq", 0xFFFF, 0, 0, 0xFFFFFFFFFFFFFFFFull, S},
      {"notq", 0, 0xFFFFFFFFFFFFFFFFull, 0, 0, Z},
      {"patchq", 0x1111111122222222ull, 0x3333333344444444ull, 0, 0x2222222244444444ull, 0},
      {"packq", 0x1111111122222222ull, 0x3333333344444444ull, 0, 0x2222222233333333ull, 0},
      {"patchq", 0xFFFFFFFF00000000ull, 0xFFFFFFFF00000000ull, 0, 0, Z},
      {"packq", 0xFFFFFFFF00000000ull, 0x00000000FFFFFFFFull, 0, 0, Z},
  };
  for (const Row& r : rows) ExpectRow(r);
}

// Counts are the whole 64-bit value. A count equal to the width still reports the last bit out in
// C (1 salq 64 gives 0 with Z|C), while a larger one gives 0 with no flags. For counts 1 to the
// width, O marks a change of the top bit, so 0xC0000000 salsl 1 has C|S only. sarsl copies the
// sign; sarl and sarq shift in zeros.
TEST(CoreLogic, ScalarShiftsAndRotations) {
  // Rotations show no S or Z here; C is bit 0 of a left rotation's result and the top bit of a
  // right one's, even at count 0.
  const Row rows[] = {
      {"sll/sall", 0x80000001, 1, 0, 0x00000002, C | O},
      {"sll/sall", 0x80000001, 33, 0, 0, 0},
      {"sll/sall", 0x80000001, 32, 0, 0, Z | C | O},
      {"sll/sall", 0x40000000, 1, 0, 0x80000000, O | S},
      {"sll/sall", 0x12345678, 0, 0, 0x12345678, 0},
      {"sll/sall", 1, 0xFFFFFFFFFFFFFFFFull, 0, 0, 0},  // the whole 64-bit count
      {"sll/salq", 1, 64, 0, 0, Z | C},
      {"sll/salq", 1, 65, 0, 0, 0},
      {"sll/salq", 0x4000000000000000ull, 1, 0, 0x8000000000000000ull, O | S},
      {"sll/salq", 3, 63, 0, 0x8000000000000000ull, C | O | S},
      {"sll/salsl", 0x40000000, 1, 0, 0x80000000, O | S},
      {"sll/salsl", 0xC0000000, 1, 0, 0x80000000, C | S},
      {"slrl", 0x80000000, 31, 0, 1, O},
      {"slrl", 0x80000000, 32, 0, 0, Z | C | O},
      {"slrl", 0x00000003, 1, 0, 1, C},
      {"slrq", 0x8000000000000000ull, 64, 0, 0, Z | C | O},
      {"slrq", 0x8000000000000000ull, 4, 0, 0x0800000000000000ull, O},
      {"slrsl", 0x80000000, 4, 0, 0x08000000, O},
      {"sarsl", 0x80000000, 4, 0, 0xF8000000, S},
      {"sarsl", 0x80000000, 32, 0, 0xFFFFFFFF, C | S},
      {"sarsl", 0x80000008, 4, 0, 0xF8000000, C | S},
      {"sarl", 0x80000000, 4, 0, 0x08000000, O},
      {"sarq", 0x8000000000000000ull, 63, 0, 1, O},
      {"rolq", 0x8000000000000001ull, 0, 0, 0x8000000000000001ull, C},
      {"rolq", 0x8000000000000001ull, 64, 0, 0x8000000000000001ull, C},
      {"rolq", 0x8000000000000001ull, 1, 0, 0x0000000000000003ull, C | O},
      {"roll", 0x80000001, 4, 0, 0x00000018, O},
      {"roll", 0x12345678, 32, 0, 0x12345678, 0},
      {"rorl", 0x00000001, 1, 0, 0x80000000, C | O},
      {"rorl", 0x00000010, 4, 0, 0x00000001, 0},
      {"rorq", 1, 4, 0, 0x1000000000000000ull, 0},
      {"rorsl", 0x80000001, 1, 0, 0xC0000000, C},
      {"rolsl", 0xFFFFFFFF, 8, 0, 0xFFFFFFFF, C},
  };
  for (const Row& r : rows) ExpectRow(r);
}

// Each 16-bit (ps, pss) or 32-bit (pl, psl) lane shifts alone, with no flags and no bit crossing
// lanes, so sll/salpl drops bit 31 of the low lane. sarpss and sarpsl copy each lane's sign
// (0x8000 >> 15 = 0xFFFF). rolpl by 33 gives 0, while rorpl by 32 changes nothing.
TEST(CoreLogic, PackedShiftsAndRotationsCarryNoFlags) {
  const Row rows[] = {
      {"rolps", 0x8001800180018001ull, 1, 0, 0x0003000300030003ull, 0},
      {"rorps", 0x0001000200040008ull, 1, 0, 0x8000000100020004ull, 0},
      {"sll/salps", 0x8001800180018001ull, 17, 0, 0, 0},
      {"sll/salps", 0x8001800180018001ull, 16, 0, 0, 0},
      {"sll/salps", 0x0001000200030004ull, 4, 0, 0x0010002000300040ull, 0},
      {"sarpss", 0x8000000000007FFFull, 15, 0, 0xFFFF000000000000ull, 0},
      {"sarps", 0x8000000000007FFFull, 15, 0, 0x0001000000000000ull, 0},
      {"slrpss", 0x8000FFFF00000000ull, 4, 0, 0x08000FFF00000000ull, 0},
      {"sll/salpl", 0x0000000180000000ull, 1, 0, 0x0000000200000000ull, 0},
      {"sll/salpsl", 0x4000000000000001ull, 2, 0, 0x0000000000000004ull, 0},
      {"slrpsl", 0x80000000FFFFFFFFull, 4, 0, 0x080000000FFFFFFFull, 0},
      {"sarpsl", 0x80000000FFFFFFF0ull, 4, 0, 0xF8000000FFFFFFFFull, 0},
      {"sarpl", 0x80000000FFFFFFF0ull, 4, 0, 0x080000000FFFFFFFull, 0},
      {"rorpl", 0x0000000100000002ull, 32, 0, 0x0000000100000002ull, 0},
      {"rolpsl", 0x8000000000000001ull, 1, 0, 0x0000000100000002ull, 0},
      {"rolpl", 0x8000000000000001ull, 33, 0, 0, 0},
  };
  for (const Row& r : rows) ExpectRow(r);
}

// norml counts the leading zeros of bits 31-0 (0x00010000 gives 15; zero gives 32 with S). normsl
// counts the bits under bit 31 that equal it, up to the first that differs: 0xC0000000 gives 1, 1
// gives 30, and 0 and 0xFFFFFFFF give 31. A count of 0 sets Z.
TEST(CoreLogic, NormalisationCounts) {
  const Row rows[] = {
      {"norml", 0, 1, 0, 31, 0},
      {"norml", 0, 0x80000000, 0, 0, Z},
      {"norml", 0, 0, 0, 32, S},
      {"norml", 0, 0x00010000, 0, 15, 0},
      {"norml", 0, 0xFFFFFFFF00000000ull, 0, 32, S},
      {"normsl", 0, 1, 0, 30, 0},
      {"normsl", 0, 0xFFFFFFFE, 0, 30, 0},
      {"normsl", 0, 0xC0000000, 0, 1, 0},
      {"normsl", 0, 0x40000000, 0, 0, Z},
      {"normsl", 0, 0x80000000, 0, 0, Z},
      {"normsl", 0, 0, 0, 31, 0},
      {"normsl", 0, 0xFFFFFFFF, 0, 31, 0},
  };
  for (const Row& r : rows) ExpectRow(r);
}

// bsf gives the index of the lowest set bit, or the width when none is set. bsr gives width + 1
// minus the index of the top set bit, so bit 0 under bsrl gives 33 and 0xF000 gives 18. bsw
// reverses the bytes over the width, bswps inside each 16-bit lane and bswpl inside each 32-bit
// lane.
TEST(CoreLogic, BitScansCountAndByteReversal) {
  const Row rows[] = {
      {"bsfq", 0, 0x100000000ull, 0, 32, 0},
      {"bsfl", 0, 0, 0, 32, 0},
      {"bsfl", 0, 1, 0, 0, Z},
      {"bsfl", 0, 0x100000000ull, 0, 32, 0},  // l scans bits 31-0
      {"bsfq", 0, 0, 0, 64, 0},
      {"bsfq", 0, 0x8000000000000000ull, 0, 63, 0},
      {"bsrl", 0, 0x80000000, 0, 2, 0},
      {"bsrl", 0, 1, 0, 33, 0},
      {"bsrl", 0, 0x0000F000, 0, 18, 0},
      {"bsrq", 0, 1, 0, 65, 0},
      {"bsrq", 0, 0x8000000000000000ull, 0, 2, 0},
      // No set bit: the scan ends and reports 0 with z.
      {"bsrl", 0, 0, 0, 0, Z},
      {"bsrl", 0, 0xFFFFFFFF00000000ull, 0, 0, Z},
      {"bsrq", 0, 0, 0, 0, Z},
      {"bcl", 0, 0xF0F0F0F0, 0, 16, 0},
      {"bcl", 0, 0, 0, 0, Z},
      {"bcl", 0, 0xFFFFFFFF00000000ull, 0, 0, Z},
      {"bcq", 0, 0xFFFFFFFFFFFFFFFFull, 0, 64, 0},
      {"bcq", 0, 0x8000000100000001ull, 0, 3, 0},
      {"bcq", 0, 0, 0, 0, Z},
      {"bswl", 0, 0x11223344, 0, 0x44332211, 0},
      {"bswl", 0, 0x000000FF, 0, 0xFF000000, S},
      {"bswl", 0, 0xFFFFFFFF00000000ull, 0, 0, Z},
      {"bswq", 0, 0x0102030405060708ull, 0, 0x0807060504030201ull, 0},
      {"bswq", 0, 0x80, 0, 0x8000000000000000ull, S},
      {"bswps", 0, 0x1122334455667788ull, 0, 0x2211443366558877ull, 0},
      {"bswps", 0, 0x0080000000000000ull, 0, 0x8000000000000000ull, 0},
      {"bswpl", 0, 0x1122334455667788ull, 0, 0x4433221188776655ull, 0},
      {"bswpl", 0, 0, 0, 0, Z},
  };
  for (const Row& r : rows) ExpectRow(r);
}

// ibb spreads the bytes of bits 31-0 into 16-bit lanes with zero fill, and ibsb with sign fill.
// cbstb clamps each lane to 0..0xFF, and cbstsb clamps it to -128..127 (0x0100 gives 0x7F, 0xFF7F
// gives 0x80).
TEST(CoreLogic, BytesAndSixteenBitLanes) {
  // Byte 3 of the word (bits 31-24) pairs with lane 0 (bits 63-48).
  struct Case {
    const char* m;
    uint64_t y, result;
  } cases[] = {
      {"ibb", 0x11223344, 0x0011002200330044ull},    {"ibb", 0xFFFFFFFF80FF017Full, 0x008000FF0001007Full},
      {"ibsb", 0x80FF017F, 0xFF80FFFF0001007Full},   {"cbb", 0x0011002200330044ull, 0x11223344},
      {"cbb", 0x1211FF22AB330144ull, 0x11223344},    {"cbsb", 0x8001000200030004ull, 0x81020304},
      {"cbsb", 0x00FF7F0080010000ull, 0xFF008100},   {"cbstb", 0x0100000200FF7FFFull, 0xFF02FFFF},
      {"cbstb", 0x0000007F00800001ull, 0x007F8001},  {"cbstsb", 0x0100FF800080FF7Full, 0x7F807F80},
      {"cbstsb", 0x0005FFFB007FFF81ull, 0x05FB7F81},
  };
  for (const Case& c : cases) {
    CoreHarness h;
    Operands ops;
    // A nonzero operand 1 shows that these instructions record 0 in its place.
    ops.x = 0x5555;
    ops.y = c.y;
    const q2test::Outcome out = h.Run(c.m, ops);
    SCOPED_TRACE(c.m);
    EXPECT_EQ(out.Value, c.result);
    EXPECT_EQ(out.Flags, 0);
    EXPECT_EQ(out.Record.Operand1, 0u);
    EXPECT_EQ(out.Record.Operand2, c.y);
    EXPECT_EQ(out.Record.Result, c.result);
    EXPECT_EQ(out.Record.Flags, 0);
  }
  // cbsb and cbstsb undo ibsb for bytes of either sign.
  for (uint64_t word : {0x00000000ull, 0x7F80FF01ull, 0xDEADBEEFull}) {
    CoreHarness h;
    Operands ops;
    ops.y = word;
    // The spread word replaces operand 2 on the same harness, so both compress forms read one
    // input.
    ops.y = h.Run("ibsb", ops).Value;
    EXPECT_EQ(h.Run("cbsb", ops).Value, word);
    EXPECT_EQ(h.Run("cbstsb", ops).Value, word);
  }
}
