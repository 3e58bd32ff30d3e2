/*
 * Tests the q1 instruction encoder: an Insn is built by chaining field setters, encode packs it
 * into one 32-bit word, and decode rebuilds it from a word plus a separate V value. A table of
 * hand-worked words pins the bit layout, and a seeded sweep checks the round trip through words
 * and bytes. Further tests cover refusal of oversized fields, the optional V word, byte order in
 * memory, and the Program builder that places instructions into cells at paragraph offsets.
 */
#include "testing/EncodeQ1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zqtest::EncodeError;
using zqtest::FieldRangeError;
using zqtest::q1::ByteOrder;
using zqtest::q1::Insn;
using zqtest::q1::Program;
namespace q1 = zqtest::q1;

using Bytes = std::vector<uint8_t>;

struct KnownWord {
  Insn insn;
  uint32_t word;
};

// Words worked out by hand from the field layout, one field at a time and mixed.
const KnownWord kKnownWords[] = {
    {Insn(), 0x00000000},
    {Insn().cmp(1), 0x00080000},
    {Insn().cop(63), 0xFC000000},
    {Insn().sfx(1), 0x01000000},
    {Insn().sfx(3), 0x03000000},
    {Insn().top(15), 0x00F00000},
    {Insn().b18(1), 0x00040000},
    {Insn().x(63), 0x0003F000},
    {Insn().f1(63), 0x00000FC0},
    {Insn().f2(63), 0x0000003F},
    {Insn().cop(5).sfx(1).top(2).cmp(1).f1(3).f2(4), 0x152800C4},
    {Insn().cop(30).sfx(2).cmp(1).v(0x12), 0x7A080000},
    {Insn().cop(33).sfx(3).top(10).f1(1).f2(2).v(0x100), 0x87A00042},
    {Insn().x(0x2A).f1(0x15).f2(0x2A), 0x0002A56A},
    {Insn().cop(63).sfx(3).top(15).cmp(1).b18(1).x(63).f1(63).f2(63).v(0xFFFFFFFF), 0xFFFFFFFF},
};

// The single-field rows fix the layout: cop bits 31..26, sfx 25..24, top 23..20, cmp bit 19, B18
// bit 18, X 17..12, F1 11..6, F2 5..0. For example cop 5, sfx 1, top 2, cmp 1, F1 3, F2 4 gives
// 0x14000000 + 0x01000000 + 0x00200000 + 0x00080000 + 0xC0 + 4 = 0x152800C4.
TEST(EncodeQ1, KnownWordsEncodeAndDecode) {
  for (const KnownWord& known : kKnownWords) {
    SCOPED_TRACE(::testing::PrintToString(known.insn));
    EXPECT_EQ(q1::encode(known.insn), known.word);
    EXPECT_EQ(q1::decode(known.word, static_cast<uint32_t>(known.insn.v())), known.insn);
  }
}

TEST(EncodeQ1, DecodeEncodeRoundTripsEveryBitPattern) {
  uint32_t word = 0x9E3779B9;
  for (int i = 0; i < 2000; ++i) {
    // A linear congruential step from a fixed seed yields the same 2000 words on every run.
    word = word * 1664525u + 1013904223u;
    const Insn insn = q1::decode(word, ~word);
    ASSERT_EQ(q1::encode(insn), word);
    EXPECT_EQ(insn.hasVWord(), q1::carriesVWord(word));
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
      // Each decoded instruction must also survive memory bytes in both orders, including its V
      // word when carried.
      const std::vector<Insn> back = q1::fromBytes(q1::toBytes(insn, order), order);
      ASSERT_EQ(back.size(), 1u);
      ASSERT_EQ(back[0], insn);
    }
  }
}

TEST(EncodeQ1, FieldTooWideIsRefusedNamingTheField) {
  const struct {
    Insn insn;
    const char* field;
  } cases[] = {
      {Insn().cop(64), "'cop'"},
      {Insn().sfx(4), "'sfx'"},
      {Insn().top(16), "'top'"},
      {Insn().cmp(2), "'cmp'"},
      {Insn().b18(2), "'B18'"},
      {Insn().x(64), "'X'"},
      {Insn().f1(64), "'F1'"},
      {Insn().f2(64), "'F2'"},
      {Insn().f2(uint64_t(1) << 63), "'F2'"},
      {Insn().sfx(2).v(uint64_t(1) << 32), "'V'"},
  };
  // The 1<<63 case needs the range check to see the whole 64-bit value, and V may use at most 32
  // bits.
  for (const auto& c : cases) {
    try {
      q1::encode(c.insn);
      ADD_FAILURE() << "accepted " << c.field;
    } catch (const FieldRangeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
    }
    // toBytes must throw the same error type for each case.
    EXPECT_THROW(q1::toBytes(c.insn, ByteOrder::Little), FieldRangeError);
  }
}

TEST(EncodeQ1, VWordOnlyWithSfxTwoOrThree) {
  // A given V, even 0, is refused unless sfx is 2 or 3, so the sfx(1).v(0) case shows that setting
  // V counts, not its value.
  EXPECT_THROW(q1::encode(Insn().sfx(0).v(1)), EncodeError);
  EXPECT_THROW(q1::encode(Insn().sfx(1).v(0)), EncodeError);
  EXPECT_NO_THROW(q1::encode(Insn().sfx(2).v(1)));
  // Without a given V the word still takes one, holding 0.
  EXPECT_EQ(q1::toBytes(Insn().sfx(3), ByteOrder::Big), (Bytes{0x03, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(EncodeQ1, MemoryBytesFollowEiDataButVWordIsAlwaysMsbFirst) {
  EXPECT_EQ(q1::toBytes(Insn().cmp(1), ByteOrder::Little), (Bytes{0x00, 0x00, 0x08, 0x00}));
  EXPECT_EQ(q1::toBytes(Insn().cmp(1), ByteOrder::Big), (Bytes{0x00, 0x08, 0x00, 0x00}));
  const Insn jump = Insn().cop(30).sfx(2).cmp(1).v(0x11223344);
  EXPECT_EQ(q1::toBytes(jump, ByteOrder::Little), (Bytes{0x00, 0x00, 0x08, 0x7A, 0x11, 0x22, 0x33, 0x44}));
  // Only the instruction word 0x7A080000 follows the chosen order; the V word 0x11223344 is 11 22
  // 33 44 either way.
  EXPECT_EQ(q1::toBytes(jump, ByteOrder::Big), (Bytes{0x7A, 0x08, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44}));

  const Bytes seq = q1::toBytes({Insn().f2(1), jump, Insn().cmp(1)}, ByteOrder::Little);
  EXPECT_EQ(seq.size(), 16u);
  EXPECT_EQ(q1::fromBytes(seq, ByteOrder::Little), (std::vector<Insn>{Insn().f2(1), jump, Insn().cmp(1)}));
  // A sequence cut inside an instruction is reported.
  EXPECT_THROW(q1::fromBytes(Bytes(seq.begin(), seq.begin() + 8), ByteOrder::Little), EncodeError);
  // Cutting at 8 bytes leaves the jump without its V word, and cutting at 3 leaves a partial word.
  EXPECT_THROW(q1::fromBytes(Bytes(seq.begin(), seq.begin() + 3), ByteOrder::Little), EncodeError);
}

TEST(EncodeQ1, ProgramPlacesParagraphsPerCellAtEightByteSteps) {
  const Insn a = Insn().f2(1);
  const Insn jump = Insn().cop(30).sfx(2).cmp(1).v(2);  // to paragraph 2
  Program prog(ByteOrder::Little);
  // Each inner list goes to the cell of its index, cells 0 to 3, at paragraph 0's offset; the
  // empty third list places nothing in cell 2.
  prog.paragraph(0, {{a, jump}, {Insn().f2(2)}, {}, {Insn().f2(3)}});
  prog.paragraph(2, {{Insn().cmp(1)}});
  // paragraphOffset(3) is 24, eight bytes per paragraph, which is where f1(1) appears in cell 1
  // below.
  prog.at(1, q1::paragraphOffset(3), {Insn().f1(1)});

  EXPECT_EQ(prog.cellBytes(0), (Bytes{0x01, 0x00, 0x00, 0x00,                          // a at 0
                                      0x00, 0x00, 0x08, 0x7A, 0x00, 0x00, 0x00, 0x02,  // jump at 4, V at 8
                                      0xFF, 0xFF, 0xFF, 0xFF,                          // unplaced
                                      0x00, 0x00, 0x08, 0x00}));                       // paragraph 2 at 16
  // Cell 1: f2(2) at 0, unplaced 0xFF from 4 to 23, and f1(1), word 0x00000040, at 24, ending
  // after 28 bytes.
  Bytes cell1(28, 0xFF);
  cell1[0] = 0x02;
  cell1[1] = cell1[2] = cell1[3] = 0x00;
  cell1[24] = 0x40;
  cell1[25] = cell1[26] = cell1[27] = 0x00;
  EXPECT_EQ(prog.cellBytes(1), cell1);
  EXPECT_TRUE(prog.cellBytes(2).empty());
  EXPECT_EQ(prog.cellBytes(3), (Bytes{0x03, 0x00, 0x00, 0x00}));

  Program big(ByteOrder::Big);
  big.paragraph(1, {{Insn().cmp(1)}});
  // Paragraph 1 starts at byte 8, so the cell begins with eight unplaced 0xFF bytes.
  EXPECT_EQ(big.cellBytes(0),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x08, 0x00, 0x00}));
}

TEST(EncodeQ1, ProgramRefusesOverlapsAndPlacementsOutsideMemory) {
  Program prog;
  prog.paragraph(0, {{Insn().f2(1), Insn().sfx(2).cmp(1)}, {Insn()}});  // cell 0 runs to offset 12
  // Paragraph 1 of cell 0 would land on the V word: refused whole, cell 1 untouched.
  try {
    prog.paragraph(1, {{Insn()}, {Insn().cop(7)}});
    ADD_FAILURE() << "overlap accepted";
  } catch (const EncodeError& e) {
    EXPECT_NE(std::string(e.what()).find("0x8"), std::string::npos) << e.what();
  }
  // Cell 1 still holds only the 4 bytes from the first call, so the refused call placed nothing in
  // any cell.
  EXPECT_EQ(prog.cellBytes(1).size(), 4u);
  // Offset 11 is the last V byte; 12 is the first free one.
  EXPECT_THROW(prog.raw(0, 11, {0}), EncodeError);
  EXPECT_NO_THROW(prog.raw(0, 12, {0}));

  // Paragraph 0x4000 would start at 0x4000 * 8 = 0x20000, the first offset past a cell.
  EXPECT_THROW(prog.paragraph(0x4000, {{Insn()}}), EncodeError);
  EXPECT_THROW(prog.at(2, 0x1FFFC, {Insn().sfx(2)}), EncodeError);
  EXPECT_THROW(prog.at(2, uint64_t(1) << 62, {Insn()}), EncodeError);
  // Cells run from 0 to 3, so cell 4 is refused for placing and reading, as is a paragraph with
  // five cell lists.
  EXPECT_THROW(prog.at(4, 0, {Insn()}), EncodeError);
  EXPECT_THROW(prog.cellBytes(4), EncodeError);
  EXPECT_THROW(prog.paragraph(5, {{}, {}, {}, {}, {}}), EncodeError);
  EXPECT_THROW(prog.paragraph(5, {{Insn().top(16)}}), FieldRangeError);
  EXPECT_TRUE(prog.cellBytes(2).empty());

  prog.at(2, 0x1FFFC, {Insn().cmp(1)});
  // A 4-byte word at 0x1FFFC ends exactly at the limit, growing cell 2 to the full 0x20000 bytes.
  EXPECT_EQ(prog.cellBytes(2).size(), 0x20000u);
}

}  // namespace
