// Register file commit rules, group requests, regrouping, commutator and the
// current-group slots.
#include <gtest/gtest.h>

#include <atomic>

#include "modelQ2/AllMemQ2.h"

using namespace Q2;

namespace {

class GroupsTest : public ::testing::Test {
 protected:
  // Attaches the data-memory view to this fixture's image and status flag before the groups are
  // set up. RequestChecks calls it again to start each case from a fresh state.
  void SetUp() override {
    d.DataMemory.fInicialize(&m.Image, &status);
    d.InitialiseGroups();
  }
  TRegistersQ2& R(int g) { return d.Groups[g].Registers; }
  // Puts the selector in the high 32 bits and the payload in the low 32, so Request(0xC, 0xC) is
  // 0x0000000C0000000C.
  static uint64_t Request(uint32_t selector, uint32_t payload) {
    return (uint64_t(selector) << 32) | payload;
  }
  TMemoryQ2 m;
  sAllData d;
  std::atomic<uint8_t> status{0};
};

}  // namespace

// After setup, group 0 owns all four cells (mask 0xF) and is set to run. Enabling and stepping
// group 3, which owns no cell, leaves every current slot on group 0.
TEST_F(GroupsTest, SlotsFollowTheCurrentGroup) {
  EXPECT_EQ(d.CurrentGroup, &d.Groups[0]);
  EXPECT_EQ(d.CurrentRegisters, &d.Groups[0].Registers);
  EXPECT_TRUE(d.Groups[0].NextSet);
  EXPECT_EQ(d.Groups[0].CellMask, 0xF);
  for (int g = 1; g < 4; ++g) EXPECT_EQ(d.Groups[g].CellMask, 0);
  d.Groups[3].Enable(&d);
  d.Groups[3].Next(&d);
  EXPECT_EQ(d.CurrentGroup, &d.Groups[0]);
  EXPECT_EQ(d.CurrentCommutator, &d.Groups[0].Commutator);
  EXPECT_EQ(d.CurrentCellMask, &d.Groups[0].CellMask);
  EXPECT_EQ(d.CurrentParagraphStart, &d.Groups[0].ParagraphStart);
  EXPECT_EQ(d.GroupOfCell(2), 0);
}

TEST_F(GroupsTest, CommitRules) {
  TRegistersQ2& r = R(0);
  // Write_q only queues a value until ReWriteReg commits it. A queued ER write is dropped at once,
  // so ER stays 0 and nothing is left pending.
  r.Write_q(5, kRegER);
  EXPECT_EQ(r.Reg[kRegER], 0u);
  EXPECT_FALSE(r.Pending[kRegER].Written);

  // Two queued writes to one register before a commit: the later one, 2, is what commits.
  r.Write_q(1, 3);
  r.Write_q(2, 3);
  // A fast-written INTR of 0x17 with a queued 0x5 commits as 0x12.
  r.FastWrite_q(0x17, kRegINTR);
  r.Write_q(0x5, kRegINTR);
  // On commit these are cut to their widths: 0xFFFFFFFFF becomes 0xFFFFFFF, 0xFFFF becomes 0xFF07
  // and 0x1FFFF becomes 0xFFF.
  r.Write_q(0xFFFFFFFFFull, kRegMSKR);
  r.Write_q(0xFFFF, kReg54);
  r.Write_q(0x1FFFF, kRegIHOOKADDR);
  // At commit the old PSW 0x99 moves to LASTPSW, and CURRENTADDR moves to LASTADDR as NEWADDR
  // becomes CURRENTADDR.
  r.FastWrite_q(0x99, kRegPSW);
  r.Write_q(0x33, kRegPSW);
  r.FastWrite_q(0x700, kRegCURRENTADDR);
  r.FastWrite_q(0x800, kRegNEWADDR);
  r.ReWriteReg();
  EXPECT_EQ(r.Reg[3], 2u);
  EXPECT_EQ(r.Reg[kRegINTR], 0x12u);
  EXPECT_EQ(r.Reg[kRegMSKR], 0xFFFFFFFu);
  EXPECT_EQ(r.Reg[kReg54], 0xFF07u);
  EXPECT_EQ(r.Reg[kRegIHOOKADDR], 0xFFFu);
  EXPECT_EQ(r.Reg[kRegLASTPSW], 0x99u);
  EXPECT_EQ(r.Reg[kRegPSW], 0x33u);
  EXPECT_EQ(r.Reg[kRegLASTADDR], 0x700u);
  EXPECT_EQ(r.Reg[kRegCURRENTADDR], 0x800u);
  EXPECT_FALSE(r.Pending[3].Written);
}

TEST_F(GroupsTest, SharedRegistersCommitToEveryGroup) {
  d.Groups[1].Enable(&d);
  // Register 20 is shared, so a committed write from group 1 reaches all four groups. A fast write
  // stays in the writer's own copy.
  R(1).Write_q(0xABC, 20);
  R(1).ReWriteReg();
  for (int g = 0; g < 4; ++g) EXPECT_EQ(R(g).Reg[20], 0xABCu) << g;
  R(2).FastWrite_q(7, 20);
  EXPECT_EQ(R(2).Reg[20], 7u);
  EXPECT_EQ(R(1).Reg[20], 0xABCu);
}

// Each case checks how the offset steps within its mask: mask 0xF takes 3 to 4 and wraps 0xF to 0;
// mask 0xF0 takes 0x30 to 0x40; mask 0x0101 carries 0x0001 over to 0x0100.
TEST_F(GroupsTest, IndexRegisterAutoModify) {
  const struct {
    int reg;
    uint64_t mask, offset, expect;
  } cases[] = {
      {9, 0xF, 3, 4},
      {9, 0xF, 0xF, 0},
      {9, 0xF0, 0x30, 0x40},
      {8, 0xFFFF, 0xFFFF, 0},
      {14, 0x0101, 0x0001, 0x0100},
  };
  for (const auto& c : cases) {
    TRegistersQ2& r = R(0);
    r.fInicialize();
    // The register holds the value 0x1000 in its low 32 bits, the mask in bits 32–47 and the
    // offset in bits 48–63. The low 48 bits must come through the commit unchanged.
    const uint64_t v = 0x1000 | (c.mask << 32) | (c.offset << 48);
    r.FastWrite_q(v, c.reg);
    // REGMOD bit (n − 8) selects index register n for the change. The commit then clears REGMOD.
    r.FastWrite_q(uint64_t(1) << (c.reg - 8), kRegREGMOD);
    r.ReWriteReg();
    EXPECT_EQ(r.Reg[c.reg] >> 48, c.expect) << c.reg << " " << c.mask << " " << c.offset;
    EXPECT_EQ(r.Reg[c.reg] & 0xFFFFFFFFFFFFull, v & 0xFFFFFFFFFFFFull);
    EXPECT_EQ(r.Reg[kRegREGMOD], 0u);
  }
  // Register 15 with its bit 0x80 set keeps its offset of 3.
  TRegistersQ2& r = R(0);
  r.FastWrite_q((uint64_t(0xF) << 32) | (uint64_t(3) << 48), 15);
  r.FastWrite_q(0x80, kRegREGMOD);
  r.ReWriteReg();
  EXPECT_EQ(r.Reg[15] >> 48, 3u);
}

TEST_F(GroupsTest, RequestChecks) {
  const struct {
    int reg;
    uint32_t selector, payload;
    uint8_t grouping, reconfiguration;
  } cases[] = {
      {kRegICR, 0xC, 0xC, 0, 0}, {kRegICR, 0xC, 0x4, 0, 1},       {kRegICR, 0x10, 0x10, 1, 0},
      {kRegICR, 0, 0x20, 1, 0},  {kRegNEWADDR, 0x2, 0x100, 0, 0}, {kRegNEWADDR, 0, 0x100, 1, 0},
  };
  // These cases reject the request, and the target register stays 0 in every one. A payload
  // outside the selector (0x4 against 0xC) is a reconfiguration error. A cell past the fourth
  // (0x10) or an empty selector is a grouping error.
  for (const auto& c : cases) {
    SetUp();
    R(0).Write_q(Request(c.selector, c.payload), c.reg);
    EXPECT_EQ(d.GroupingError, c.grouping) << c.reg << " " << c.selector << " " << c.payload;
    EXPECT_EQ(d.ReconfigurationError, c.reconfiguration) << c.reg << " " << c.selector;
    EXPECT_EQ(R(0).Reg[c.reg], 0u);
  }
  // A start request with selector 0x2 is stored on group 1. A second request to the same group
  // before it reconfigures counts as a reconfiguration error.
  SetUp();
  R(0).Write_q(Request(2, 0x100), kRegNEWADDR);
  EXPECT_EQ(d.Groups[1].NewAddressRequest, 0x100);
  EXPECT_EQ(d.Groups[1].NextAddress, Request(2, 0x100));
  R(0).Write_q(Request(2, 0x200), kRegNEWADDR);
  EXPECT_EQ(d.ReconfigurationError, 1);
}

// A fast PSW of 0x81, a queued 0xFF and a start request together commit as 0x01.
TEST_F(GroupsTest, RequestClearsPswBit7) {
  TRegistersQ2& r = R(0);
  r.FastWrite_q(0x81, kRegPSW);
  r.Write_q(0xFF, kRegPSW);
  r.Write_q(Request(1, 0x40), kRegNEWADDR);
  r.ReWriteReg();
  EXPECT_EQ(r.Reg[kRegPSW], 0x01u);
}

// Group 0 is stopped, so moving cells 2 and 3 to group 2 copies its registers, program counter,
// paragraph start and stopped state. Group 2 keeps its own commutator ring, and group 0 is left
// with 0x3.
TEST_F(GroupsTest, RegroupFromAStoppedGroup) {
  TCellGroup& g0 = d.Groups[0];
  g0.NextSet = false;
  g0.ProgramCounter = 0x44;
  g0.ParagraphStart = 0x40;
  R(0).FastWrite_q(0x1234, 5);
  d.Groups[2].Commutator.Write_q(0x77, 0);
  R(0).Write_q(Request(0xC, 0xC), kRegICR);
  for (TCellGroup& g : d.Groups) g.Reconfigure();
  TCellGroup& g2 = d.Groups[2];
  EXPECT_EQ(g2.CellMask, 0xC);
  EXPECT_EQ(g2.Registers.Reg[kRegICR], 0xCu);
  EXPECT_EQ(g2.Registers.Reg[5], 0x1234u);
  EXPECT_EQ(g2.ProgramCounter, 0x44u);
  EXPECT_EQ(g2.ParagraphStart, 0x40u);
  EXPECT_FALSE(g2.NextSet);
  EXPECT_EQ(g2.Commutator.ReadCom(64), 0x77u);  // its own ring stays
  EXPECT_EQ(g0.CellMask, 0x3);
  EXPECT_EQ(d.RewriteError, 0);
}

// Regrouping a running group still moves the cells but sets RewriteError.
TEST_F(GroupsTest, RegroupOfARunningGroupStillMovesTheCells) {
  R(0).Write_q(Request(0xC, 0xC), kRegICR);
  for (TCellGroup& g : d.Groups) g.Reconfigure();
  EXPECT_EQ(d.Groups[2].CellMask, 0xC);
  EXPECT_EQ(d.Groups[0].CellMask, 0x3);
  EXPECT_EQ(d.RewriteError, 1);
}

// Selector 0x4 aims at group 2. The payload 0x2100 keeps its low 13 bits, giving 0x100, which is
// also written to NEWADDR; the request slot then returns to −1.
TEST_F(GroupsTest, ParagraphStartKeeps13Bits) {
  R(0).Write_q(Request(0x4, 0x2100), kRegNEWADDR);
  d.Groups[2].Reconfigure();
  EXPECT_EQ(d.Groups[2].ProgramCounter, 0x100u);
  EXPECT_EQ(d.Groups[2].ParagraphStart, 0x100u);
  EXPECT_TRUE(d.Groups[2].NextSet);
  EXPECT_EQ(d.Groups[2].Registers.Reg[kRegNEWADDR], 0x100u);
  EXPECT_EQ(d.Groups[2].NewAddressRequest, -1);
}

// Grouping and start requests in one Reconfigure pass both land: group 2 forms and starts at 0x300
// without any error.
TEST_F(GroupsTest, RegroupAndStartInOnePass) {
  d.Groups[0].NextSet = false;
  R(0).Write_q(Request(0xC, 0xC), kRegICR);
  R(0).Write_q(Request(0x4, 0x300), kRegNEWADDR);
  for (TCellGroup& g : d.Groups) g.Reconfigure();
  EXPECT_EQ(d.Groups[2].CellMask, 0xC);
  EXPECT_TRUE(d.Groups[2].NextSet);
  EXPECT_EQ(d.Groups[2].ProgramCounter, 0x300u);
  EXPECT_EQ(d.RewriteError, 0);
  EXPECT_EQ(d.GroupingError + d.ReconfigurationError, 0);
}

// Group 0 keeps cells 0x3, stays stopped and keeps its registers, while cell 2 is left with no
// group (−1). A start request with selector 0x1 then restarts it at 0x80.
TEST_F(GroupsTest, GroupZeroShrinksItselfAndRunsOnWithAStart) {
  d.Groups[0].NextSet = false;
  R(0).FastWrite_q(9, 1);
  R(0).Write_q(Request(0x3, 0x3), kRegICR);
  d.Groups[0].Reconfigure();
  EXPECT_EQ(d.Groups[0].CellMask, 0x3);
  EXPECT_FALSE(d.Groups[0].NextSet);
  EXPECT_EQ(R(0).Reg[1], 9u);
  EXPECT_EQ(d.GroupOfCell(2), -1);

  R(0).Write_q(Request(0x3, 0x3), kRegICR);
  R(0).Write_q(Request(0x1, 0x80), kRegNEWADDR);
  d.Groups[0].Reconfigure();
  EXPECT_TRUE(d.Groups[0].NextSet);
  EXPECT_EQ(d.Groups[0].ProgramCounter, 0x80u);
}

// Register numbers −1, 64 and 1000 are ignored on write and read as 0.
TEST_F(GroupsTest, OutOfRangeRegisterNumbersAreIgnored) {
  TRegistersQ2& r = R(0);
  for (int n : {-1, 64, 1000}) {
    r.FastWrite_q(5, n);
    r.Write_q(5, n);
    EXPECT_EQ(r.ReadReg(n), 0u);
  }
  EXPECT_FALSE(r.INTRCheckBit(40));
  // ER bit 31 reads back as 0xFFFFFFFF80000000, while INTR bit 4 reads as 0x10.
  r.ERSetItteruption(31);
  EXPECT_EQ(r.Reg[kRegER], 0xFFFFFFFF80000000ull);
  r.INTRSetItteruption(4);
  EXPECT_EQ(r.Reg[kRegINTR], 0x10u);
  r.ERSetItteruption(32);
  EXPECT_EQ(r.Reg[kRegER], 0u);
}

TEST_F(GroupsTest, RegisterOperands) {
  TRegistersQ2& r = R(0);
  r.FastWrite_q(0x1000 | (uint64_t(0xF) << 32) | (uint64_t(3) << 48), 8);
  TComandRecord rec{};
  rec.F2 = 8;
  rec.form = 2;
  rec.cop = 4;
  uint64_t v = 0, a = ~uint64_t(0);
  // Form 2 with cop 4 reads register 8 as it stands. With cop 33 and V 0x10 the result is 0x1013,
  // the base 0x1000 plus offset 3 plus V.
  ASSERT_TRUE(r.fRead(&v, &a, rec));
  EXPECT_EQ(v, r.Reg[8]);
  rec.cop = 33;
  rec.V = 0x10;
  ASSERT_TRUE(r.fRead(&v, &a, rec));
  EXPECT_EQ(v, 0x1013u);
  // fRead refuses these register numbers.
  for (uint32_t f2 : {53u, 57u, 60u}) {
    rec.F2 = f2;
    EXPECT_FALSE(r.fRead(&v, &a, rec));
  }
  d.DataMemory.Write_q(0x5566, 0x2000);
  r.FastWrite_q(0x2000, 2);
  rec = TComandRecord{};
  rec.F2 = 2;
  rec.form = 3;
  rec.top = 3;
  // Form 3 with top 3 uses register 2 (0x2000) as the address and loads 0x5566 from data memory.
  ASSERT_TRUE(r.fRead(&v, &a, rec));
  EXPECT_EQ(a, 0x2000u);
  EXPECT_EQ(v, 0x5566u);
}

TEST_F(GroupsTest, CommutatorDistances) {
  TCommutatorQ2& c = d.Groups[0].Commutator;
  // Each value is written with flags 0xF3 and then the ring advances. Distance 1 is the newest
  // entry, and its flags read back as 0x3.
  for (uint64_t v : {0xAu, 0xBu, 0xCu}) {
    c.Write_q(v, 0xF3);
    c.ComMovePos();
  }
  EXPECT_EQ(c.ReadCom(1), 0xCu);
  EXPECT_EQ(c.ReadCom(2), 0xBu);
  EXPECT_EQ(c.ReadCom(3), 0xAu);
  EXPECT_EQ(c.ReadComFlags(1), 0x3);
  // Distance 64 is the current entry; 65 and −1 read 0.
  EXPECT_EQ(c.ReadCom(64), c.Entries[c.Position].Value);
  EXPECT_EQ(c.ReadCom(65), 0u);
  EXPECT_EQ(c.ReadCom(-1), 0u);
  // Two writes without a move overwrite each other. Moving 64 times brings the ring back full
  // circle to the same view.
  c.Write_q(1, 0);
  c.Write_q(2, 0);
  c.ComMovePos();
  EXPECT_EQ(c.ReadCom(1), 2u);
  for (int i = 0; i < 64; ++i) c.ComMovePos();
  EXPECT_EQ(c.ReadCom(1), 2u);

  TComandRecord rec{};
  uint64_t v = 9, a = 0;
  uint8_t f = 9;
  // An empty record yields value 0 and flags 0. With size 1 the value comes from V.
  ASSERT_TRUE(c.fRead(&v, &a, &f, rec));
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(f, 0);
  rec.size = 1;
  rec.V = 0x55;
  ASSERT_TRUE(c.fRead(&v, &a, &f, rec));
  EXPECT_EQ(v, 0x55u);

  d.DataMemory.Write_q(0xFEED, 0x108);
  c.Write_q(0x100, 0x8);
  c.ComMovePos();
  c.Write_q(0x999, 0);
  c.ComMovePos();
  rec = TComandRecord{};
  rec.F2 = 2;
  rec.size = 1;
  rec.V = 8;
  rec.form = 1;
  rec.top = 3;
  // Form 1 with top 3 takes the entry at distance 2 (0x100), adds V 8 to get 0x108, loads 0xFEED
  // there and returns that entry's flags, 0x8.
  ASSERT_TRUE(c.fRead(&v, &a, &f, rec));
  EXPECT_EQ(a, 0x108u);
  EXPECT_EQ(v, 0xFEEDu);
  EXPECT_EQ(f, 0x8);
}
