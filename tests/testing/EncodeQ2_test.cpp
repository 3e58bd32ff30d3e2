/*
 * Tests the q2 instruction encoder, which packs an Insn into one 32-bit word plus an optional V
 * word and stores both little-endian. The known-word table fixes the bit layout, and a seeded
 * sweep checks that decode, encode and the byte conversions invert each other. Further tests cover
 * oversized fields, how the size bit follows V, and the Program builder, which places instructions
 * at 32-bit addresses, refuses overlaps and reports placed bytes as coalesced segments.
 */
#include "testing/EncodeQ2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zqtest::EncodeError;
using zqtest::FieldRangeError;
using zqtest::q2::Insn;
using zqtest::q2::Program;
using zqtest::q2::Segment;
namespace q2 = zqtest::q2;

using Bytes = std::vector<uint8_t>;

struct KnownWord {
  Insn insn;
  uint32_t word;
};

// Words worked out by hand from the field layout, one field at a time and mixed.
const KnownWord kKnownWords[] = {
    {Insn(), 0x00000000},
    {Insn().cop(63), 0xFC000000},
    {Insn().size(1), 0x02000000},
    {Insn().form(1), 0x00800000},
    {Insn().form(3), 0x01800000},
    {Insn().cmp(1), 0x00400000},
    {Insn().top(15), 0x003C0000},
    {Insn().x(63), 0x0003F000},
    {Insn().f1(63), 0x00000FC0},
    {Insn().f2(63), 0x0000003F},
    {Insn().cop(3).form(2).top(2).f2(59), 0x0D08003B},
    {Insn().cop(30).cmp(1).v(0x100), 0x7A400000},
    {Insn().cop(33).form(3).top(10).f1(1).f2(2), 0x85A80042},
    {Insn().cop(4).top(12).f1(17).f2(5), 0x10300445},
    {Insn().cop(63).form(3).cmp(1).top(15).x(63).f1(63).f2(63).v(0xFFFFFFFF), 0xFFFFFFFF},
};

// Layout from the single-field rows: cop bits 31..26, size 25, form 24..23, cmp 22, top 21..18, X
// 17..12, F1 11..6, F2 5..0. So cop 3, form 2, top 2, F2 59 is 0x0C000000 + 0x01000000 +
// 0x00080000 + 0x3B = 0x0D08003B, and the cop 30 row reaches 0x7A400000 because giving V also sets
// the size bit.
TEST(EncodeQ2, KnownWordsEncodeAndDecode) {
  for (const KnownWord& known : kKnownWords) {
    SCOPED_TRACE(::testing::PrintToString(known.insn));
    EXPECT_EQ(q2::encode(known.insn), known.word);
    EXPECT_EQ(q2::decode(known.word, static_cast<uint32_t>(known.insn.v())), known.insn);
  }
}

TEST(EncodeQ2, DecodeEncodeRoundTripsEveryBitPattern) {
  uint32_t word = 0x9E3779B9;
  for (int i = 0; i < 2000; ++i) {
    word = word * 1664525u + 1013904223u;
    const Insn insn = q2::decode(word, ~word);
    ASSERT_EQ(q2::encode(insn), word);
    EXPECT_EQ(insn.hasVWord(), q2::carriesVWord(word));
    const std::vector<Insn> back = q2::fromBytes(q2::toBytes(insn));
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0], insn);
    // The raw word conversions must invert each other as well.
    ASSERT_EQ(q2::wordFromBytes(q2::wordToBytes(word).data()), word);
  }
}

TEST(EncodeQ2, FieldTooWideIsRefusedNamingTheField) {
  const struct {
    Insn insn;
    const char* field;
  } cases[] = {
      {Insn().cop(64), "'cop'"},
      {Insn().size(2), "'size'"},
      {Insn().form(4), "'form'"},
      {Insn().cmp(2), "'cmp'"},
      {Insn().top(16), "'top'"},
      {Insn().x(64), "'X'"},
      {Insn().f1(64), "'F1'"},
      {Insn().f2(64), "'F2'"},
      {Insn().cop(uint64_t(1) << 63), "'cop'"},
      {Insn().v(uint64_t(1) << 32), "'V'"},
  };
  // cop(1<<63) needs the check to see the whole 64-bit value, and V may use at most 32 bits.
  for (const auto& c : cases) {
    try {
      q2::encode(c.insn);
      ADD_FAILURE() << "accepted " << c.field;
    } catch (const FieldRangeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
    }
    EXPECT_THROW(q2::toBytes(c.insn), FieldRangeError);
  }
}

TEST(EncodeQ2, SizeFollowsTheVWordUnlessGiven) {
  // Giving V sets size to 1 by itself, which shows as 0x02 in the word's high byte.
  EXPECT_EQ(Insn().v(5).size(), 1u);
  EXPECT_EQ(q2::toBytes(Insn().v(5)), (Bytes{0, 0, 0, 0x02, 5, 0, 0, 0}));
  // An explicit size 1 without V still emits 8 bytes with V 0, while a bare instruction stays 4
  // bytes.
  EXPECT_EQ(q2::toBytes(Insn().size(1)), (Bytes{0, 0, 0, 0x02, 0, 0, 0, 0}));
  EXPECT_EQ(q2::toBytes(Insn()), (Bytes{0, 0, 0, 0}));
  // An explicit size 0 contradicts a given V and is refused.
  EXPECT_THROW(q2::encode(Insn().size(0).v(5)), EncodeError);
}

TEST(EncodeQ2, MemoryBytesAreLittleEndianForWordAndVWord) {
  const auto bytes = q2::wordToBytes(0x12345678);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), (Bytes{0x78, 0x56, 0x34, 0x12}));
  const uint8_t memory[] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(q2::wordFromBytes(memory), 0x12345678u);

  const Insn jump = Insn().cop(30).cmp(1).v(0x11223344);
  // Unlike q1, the V word 0x11223344 is stored lowest byte first too.
  EXPECT_EQ(q2::toBytes(jump), (Bytes{0x00, 0x00, 0x40, 0x7A, 0x44, 0x33, 0x22, 0x11}));
  const Bytes seq = q2::toBytes({Insn().f2(1), jump, Insn().cmp(1)});
  EXPECT_EQ(q2::fromBytes(seq), (std::vector<Insn>{Insn().f2(1), jump, Insn().cmp(1)}));
  // 8 bytes cut the jump off from its V word and 2 bytes end inside the first word.
  EXPECT_THROW(q2::fromBytes(Bytes(seq.begin(), seq.begin() + 8)), EncodeError);
  EXPECT_THROW(q2::fromBytes(Bytes(seq.begin(), seq.begin() + 2)), EncodeError);
}

TEST(EncodeQ2, ProgramGivesCoalescedSegmentsAndMemoryReads) {
  Program prog;
  prog.at(0x0, {Insn().f2(1), Insn().cop(30).cmp(1).v(0x100)});
  prog.at(0x100, {Insn().cmp(1)});
  prog.raw(0x200, {1, 2, 3});
  // 0x104 is where the cmp(1) at 0x100 ends, so the two placements form one segment.
  prog.at(0x104, {Insn().f1(1)});  // joins the run at 0x100

  const std::vector<Segment> segs = prog.segments();
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[0].address, 0x0u);
  EXPECT_EQ(segs[0].bytes, (Bytes{0x01, 0, 0, 0, 0, 0, 0x40, 0x7A, 0x00, 0x01, 0, 0}));
  EXPECT_EQ(segs[1].address, 0x100u);
  EXPECT_EQ(segs[1].bytes, (Bytes{0, 0, 0x40, 0, 0x40, 0, 0, 0}));
  EXPECT_EQ(segs[2].address, 0x200u);
  EXPECT_EQ(segs[2].bytes, (Bytes{1, 2, 3}));

  // Reads may span unplaced memory: 0xFE and 0xFF read as 0xFF, 0x100 and 0x101 as the low bytes
  // of the cmp(1) word.
  EXPECT_EQ(prog.read(0xFE, 4), (Bytes{0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(q2::wordFromBytes(prog.read(0x4, 4).data()), 0x7A400000u);
}

TEST(EncodeQ2, ProgramRefusesOverlapsAndAddressesPastThirtyTwoBits) {
  Program prog;
  prog.at(0x10, {Insn().size(1)});  // 0x10 to 0x17
  try {
    // 0x14 lands inside that 8-byte instruction, and the message quotes the clashing address.
    prog.at(0x14, {Insn()});
    ADD_FAILURE() << "overlap accepted";
  } catch (const EncodeError& e) {
    EXPECT_NE(std::string(e.what()).find("0x14"), std::string::npos) << e.what();
  }
  EXPECT_THROW(prog.raw(0x8, Bytes(9, 0)), EncodeError);  // reaches 0x10
  // The first Insn() is valid, but the bad form in the second refuses the whole call.
  EXPECT_THROW(prog.at(0x20, {Insn(), Insn().form(4)}), FieldRangeError);
  ASSERT_EQ(prog.segments().size(), 1u);  // refused placements placed nothing
  EXPECT_EQ(prog.segments()[0].bytes.size(), 8u);
  // Ending at 0x0F, this block joins the run at 0x10 instead of adding a segment.
  prog.raw(0x8, Bytes(8, 0));  // ends right before 0x10
  EXPECT_EQ(prog.segments().size(), 1u);

  // 8 bytes from 0xFFFFFFFC would pass 0xFFFFFFFF, while a 4-byte word there ends exactly on it
  // and is accepted below.
  EXPECT_THROW(prog.at(0xFFFFFFFC, {Insn().size(1)}), EncodeError);
  EXPECT_THROW(prog.at(uint64_t(1) << 32, {Insn()}), EncodeError);
  prog.at(0xFFFFFFFC, {Insn().cmp(1)});
  const std::vector<Segment> segs = prog.segments();
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[1].address, 0xFFFFFFFCu);
}

}  // namespace
