// The instruction rings of the cells: writes held to the paragraph end.
#include <gtest/gtest.h>

#include <mutex>

#include "model/Stat.h"
#include "modelQ2/CellQ2.h"
#include "modelQ2/CmdQ2.h"

using namespace Q2;

namespace {

TComandRecord Record(uint32_t cop, uint32_t top, uint32_t form = 0, uint32_t f1 = 0, uint32_t f2 = 0,
                     uint32_t v = 0) {
  TComandRecord r{};
  r.cop = cop;
  r.top = top;
  r.form = form;
  r.F1 = f1;
  r.F2 = f2;
  r.V = v;
  r.size = v != 0 ? 1 : 0;
  return r;
}

class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data.InitialiseGroups();
    data.DataMemory.fInicialize(&image, &status);
    TCellGroup& g = data.Groups[0];
    cmd.fInicialize(&data, &g.NextAddress, &g.NextSet);
  }
  uint8_t Byte(uint64_t a) {
    std::lock_guard<std::mutex> lock(MemoryImageLock);
    return image.Read(a);
  }
  TMemoryImage image;
  std::atomic<uint8_t> status{0};
  sAllData data;
  TCmdQ2 cmd;
};

}  // namespace

class CellTest : public DecoderTest {
 protected:
  void SetUp() override {
    DecoderTest::SetUp();
    cell.fInicialize(&cmd);
  }
  // wrq ring[1] -> (address) after putting value into the ring.
  uint32_t Write(uint64_t value, uint32_t address) {
    TCommutatorQ2& ring = data.Groups[0].Commutator;
    ring.Write_q(value, 0);
    ring.ComMovePos();
    EXPECT_EQ(cell.fLoardNewRecordToProc(Record(34, 0, 0, 1, 0, address)), 0u);
    return cell.fDoFirstCmd();
  }
  TCellQ2 cell;
};

TEST_F(CellTest, WriteIsHeldUntilTheParagraphEnd) {
  EXPECT_EQ(Write(0x5A, 0x100), 2u);
  EXPECT_EQ(Byte(0x100), 0xFF);
  EXPECT_EQ(cell.LoadPosition, 1);
  EXPECT_EQ(cell.ExecPosition, 1);
  EXPECT_EQ(cmd.LastResult.Operand1, 0x5Au);
  EXPECT_EQ(cmd.LastResult.Operand2, 0x100u);
  EXPECT_TRUE(cell.fDoAllCmd(nullptr));
  EXPECT_EQ(Byte(0x100), 0x5A);
  EXPECT_FALSE(cell.fDoAllCmd(nullptr));
}

TEST_F(CellTest, InstantInstructionLeavesPositionsAndWriteOrderWritesAtOnce) {
  EXPECT_EQ(cell.fLoardNewRecordToProc(Record(3, 3, 0, 0, 0, 7)), 0u);
  EXPECT_EQ(cell.fDoFirstCmd(), 3u);
  EXPECT_EQ(cell.LoadPosition, 0);
  EXPECT_EQ(cell.ExecPosition, 0);
  cell.WriteOrder = true;
  EXPECT_EQ(Write(0x33, 0x200), 3u);
  EXPECT_EQ(Byte(0x200), 0x33);
  EXPECT_FALSE(cell.fDoAllCmd(nullptr));
}

TEST_F(CellTest, SeventeenthInstructionFindsTheRingFull) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Write(i, 0x300 + i), 2u);
  EXPECT_EQ(cell.fLoardNewRecordToProc(Record(3, 3)), 4u);
  EXPECT_EQ(cell.LoadPosition, 0);
  EXPECT_TRUE(cell.fDoAllCmd(nullptr));
  EXPECT_EQ(Byte(0x30F), 15);
}

TEST_F(CellTest, HeldWritesRunOldestFirstAcrossTheRingEnd) {
  // Fourteen held writes in an earlier paragraph leave the positions at 14.
  for (int i = 0; i < 14; ++i) Write(0, 0x400 + i);
  cell.fDoAllCmd(nullptr);
  // The next paragraph's two writes to one byte take slots 15 and 0.
  EXPECT_EQ(Write(0x01, 0x500), 2u);
  EXPECT_EQ(Write(0x02, 0x500), 2u);
  EXPECT_EQ(cell.LoadPosition, 0);
  EXPECT_TRUE(cell.fDoAllCmd(nullptr));
  EXPECT_EQ(Byte(0x500), 0x02);
}

TEST_F(CellTest, RefusedInstructionStaysUntilTheParagraphEnd) {
  EXPECT_EQ(cell.fLoardNewRecordToProc(Record(63, 0)), 0u);
  EXPECT_EQ(cell.fDoFirstCmd(), 8u);
  EXPECT_EQ(cell.LoadPosition, 1);
  EXPECT_EQ(cell.ExecPosition, 1);
  data.Groups[0].InvalidInstruction = 0;
  EXPECT_TRUE(cell.fDoAllCmd(nullptr));
  EXPECT_EQ(data.Groups[0].InvalidInstruction, 1);
  EXPECT_TRUE(cell.Slots[1].Free);
}
