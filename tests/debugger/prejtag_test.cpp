// Scans that the target access front end sends to the model's debug port,
// checked against bit strings written out by hand, and the routes of the
// second generation's direct model access.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "debugger/PreJtag.h"
#include "support/FakeModel.h"

namespace {

using namespace bridgetest;

// The levels of a recorded scan as a '0'/'1' text of the given length.
std::string Levels(const std::array<char, 100>& bits, int count, int first = 0) {
  std::string out;
  for (int i = first; i < first + count; ++i) out += bits[i] ? '1' : '0';
  return out;
}

std::string Zeros(int n) { return std::string(n, '0'); }

class PreJtagTest : public ::testing::Test {
 protected:
  FakeModel model{1};
  CoutCapture capture;
};

TEST_F(PreJtagTest, DataWriteOfOneAtWordFiveIsOneInstructionAndOneDataScan) {
  TInputJTag frontEnd(&model, 1, nullptr);
  frontEnd.DM_WR(5, 1);
  ASSERT_EQ(model.Scans.size(), 2u);
  const RecordedScan& instr = model.Scans[0];
  EXPECT_TRUE(instr.instruction);
  // 14 clocks: TMS 1,1,0,0, seven zeros, 1,1,0; TDI four zeros, 11000011, 0,0.
  EXPECT_EQ(Levels(instr.tms, 14), "11000000000110");
  EXPECT_EQ(Levels(instr.tdi, 14), "00001100001100");
  const RecordedScan& data = model.Scans[1];
  EXPECT_FALSE(data.instruction);
  EXPECT_EQ(data.length, 81);
  // 86 clocks: TMS 1,0,0, eighty zeros, 1,1,0.
  EXPECT_EQ(Levels(data.tms, 86), "100" + Zeros(80) + "110");
  // TDI: three zeros; '0'; 63 zeros and '1' (the value); the index 5 in 14
  // bits; '0' (a write, not a breakpoint); '1'; two zeros.
  const std::string expected =
      "000"
      "0" +
      Zeros(63) +
      "1"
      "00000000000101"
      "0"
      "1"
      "00";
  EXPECT_EQ(Levels(data.tdi, 86), expected);
  EXPECT_EQ(data.tdi[82], 0);
  EXPECT_EQ(model.PortCommand, 0xC3);
  EXPECT_EQ(model.InterleaveErrors, 0);
}

TEST_F(PreJtagTest, DataReadPlacesFourteenAddressBitsAndReadsTdoTwentyOn) {
  model.PortWord = 0x8000000000000001u;
  TInputJTag frontEnd(&model, 1, nullptr);
  EXPECT_EQ(frontEnd.DM_RD(0x3FFF), 0x8000000000000001u);
  ASSERT_EQ(model.Scans.size(), 2u);
  EXPECT_EQ(Levels(model.Scans[0].tdi, 14), "00000100001100");  // 01000011
  EXPECT_EQ(model.Scans[1].length, 82);
  EXPECT_EQ(Levels(model.Scans[1].tdi, 14, 3), "11111111111111");
  EXPECT_EQ(Levels(model.Scans[1].tdi, 87), "000" + std::string(14, '1') + Zeros(68) + "00");

  model.Scans.clear();
  model.PortWord = 0x00000000DEADBEEFu;
  EXPECT_EQ(frontEnd.DM_RD(0x4005), 0xDEADBEEFu);
  // Only the low 14 bits of the index are sent.
  EXPECT_EQ(Levels(model.Scans[1].tdi, 14, 3), "00000000000101");
}

TEST_F(PreJtagTest, StatusReadAnswersTheFourPortBits) {
  TInputJTag frontEnd(&model, 1, nullptr);
  model.StatusOverride = {12, 1, 15};
  EXPECT_EQ(frontEnd.DBG_STAT_REG_RD(), 12);  // TDO[3..6] = 1,1,0,0
  EXPECT_EQ(frontEnd.DBG_STAT_REG_RD(), 1);
  EXPECT_EQ(frontEnd.DBG_STAT_REG_RD(), 15);
  EXPECT_EQ(Levels(model.Scans[0].tdi, 14), "00000000011100");  // 00000111
  EXPECT_EQ(Levels(model.Scans[1].tms, 9), "100000110");
  EXPECT_EQ(Levels(model.Scans[1].tdi, 9), "000000000");
}

TEST_F(PreJtagTest, CommandWriteSendsThreeBitsHighestFirst) {
  TInputJTag frontEnd(&model, 1, nullptr);
  struct Case {
    uint64_t command;
    const char* bits;
    uint8_t control;
  };
  for (const Case& c : {Case{5, "101", 1}, Case{7, "111", 3}, Case{2, "010", 2}}) {
    model.Scans.clear();
    frontEnd.DBG_CMD_REG_WR(c.command);
    ASSERT_EQ(model.Scans.size(), 2u);
    EXPECT_EQ(Levels(model.Scans[0].tdi, 14), "00000100011100");  // 01000111
    EXPECT_EQ(Levels(model.Scans[1].tms, 8), "10000110");
    EXPECT_EQ(Levels(model.Scans[1].tdi, 8), std::string("000") + c.bits + "00");
    EXPECT_EQ(model.CmdReg.load(), c.control) << c.command;
  }
  EXPECT_EQ(frontEnd.DBG_CMD_REG_RD(), 0);
}

TEST_F(PreJtagTest, BreakpointScansCarryFlagParagraphIndexAndMark) {
  TInputJTag frontEnd(&model, 1, nullptr);
  frontEnd.PM_WR_BP(0x40, true);
  ASSERT_EQ(model.Scans.size(), 2u);
  EXPECT_EQ(Levels(model.Scans[0].tdi, 14), "00001000001100");  // 10000011
  // flag 1, 64 zeros, paragraph 8 in 14 bits, mark 1, 0.
  EXPECT_EQ(Levels(model.Scans[1].tdi, 86),
            "000"
            "1" +
                Zeros(64) +
                "00000000001000"
                "1"
                "0"
                "00");
  EXPECT_EQ(model.Scans[1].tdi[82], 1);

  model.Scans.clear();
  frontEnd.PM_WR_BP(0x40, false);
  EXPECT_EQ(model.Scans[1].tdi[3], 0);
  EXPECT_EQ(model.Scans[1].tdi[82], 1);

  model.Scans.clear();
  frontEnd.DM_WR_BP(0x123, true);
  EXPECT_EQ(Levels(model.Scans[0].tdi, 14), "00001100001100");  // 11000011
  EXPECT_EQ(Levels(model.Scans[1].tdi, 86),
            "000"
            "1" +
                Zeros(64) +
                "00000100100011"
                "1"
                "0"
                "00");
  EXPECT_EQ(model.InterleaveErrors, 0);
}

TEST_F(PreJtagTest, RegisterScans) {
  model.PortRegister = 0xF00000000000000Fu;
  TInputJTag frontEnd(&model, 1, nullptr);
  EXPECT_EQ(frontEnd.CPU_REGS_RD(5), 0xF00000000000000Fu);
  EXPECT_EQ(Levels(model.Scans[0].tdi, 14), "00000010001100");  // 00100011
  EXPECT_EQ(model.Scans[1].length, 71);
  EXPECT_EQ(Levels(model.Scans[1].tdi, 76),
            "000"
            "000101" +
                Zeros(64) +
                "0"
                "00");

  model.Scans.clear();
  frontEnd.CPU_REGS_WR(0x2A, 0x8000000000000003u);
  EXPECT_EQ(Levels(model.Scans[0].tdi, 14), "00001010001100");  // 10100011
  EXPECT_EQ(model.Scans[1].length, 70);
  EXPECT_EQ(Levels(model.Scans[1].tdi, 75),
            "000"
            "1" +
                Zeros(61) +
                "11"
                "101010"
                "00");
  // A register number wider than six bits keeps its low bits.
  model.Scans.clear();
  frontEnd.CPU_REGS_RD(0x45);
  EXPECT_EQ(Levels(model.Scans[1].tdi, 6, 3), "000101");
  EXPECT_EQ(model.InterleaveErrors, 0);
}

TEST_F(PreJtagTest, SecondGenerationUsesTheModelsDirectOperations) {
  FakeModel q2(2);
  TInputJTag frontEnd(&q2, 2, nullptr);
  frontEnd.DM_WR(3, 0x0102030405060708u);
  EXPECT_EQ(q2.Memory[3], 0x0807060504030201u);  // bytes reversed for the model
  q2.Memory[4] = 0x1122334455667788u;
  EXPECT_EQ(frontEnd.DM_RD(4), 0x8877665544332211u);  // the model's answer, unchanged
  EXPECT_EQ(frontEnd.DM_RD(3), 0x0102030405060708u);  // written and read back

  frontEnd.PM_WR_BP(0x107, true);
  ASSERT_EQ(q2.PmCalls.size(), 1u);
  EXPECT_EQ(q2.PmCalls[0].first, 0x104u);  // the two low bits cleared
  EXPECT_TRUE(q2.PmCalls[0].second);
  // A data breakpoint takes the flags of all eight bytes of its word: the
  // data slot the first, the byte-keyed slot the other seven.
  q2.PmCalls.clear();
  frontEnd.DM_WR_BP(0x20, false);
  ASSERT_EQ(q2.DmCalls.size(), 1u);
  EXPECT_EQ(q2.DmCalls[0].first, 0x20u);
  EXPECT_FALSE(q2.DmCalls[0].second);
  ASSERT_EQ(q2.PmCalls.size(), 7u);
  for (uint64_t k = 1; k < 8; ++k) {
    EXPECT_EQ(q2.PmCalls[k - 1].first, 0x100u + k);
    EXPECT_FALSE(q2.PmCalls[k - 1].second);
  }

  frontEnd.CPU_REGS_WR(59, 0xABCDu);
  EXPECT_EQ(q2.Registers[59], 0xABCDu);
  EXPECT_EQ(frontEnd.CPU_REGS_RD(59), 0xABCDu);
  EXPECT_TRUE(q2.Scans.empty());

  // Status and command still go through the port.
  q2.StatusOverride = {4};
  EXPECT_EQ(frontEnd.DBG_STAT_REG_RD(), 4);
  frontEnd.DBG_CMD_REG_WR(5);
  EXPECT_EQ(q2.CmdReg.load(), 1);
  EXPECT_EQ(q2.Scans.size(), 4u);
}

TEST_F(PreJtagTest, NoModelOrUnknownGenerationAnswersZero) {
  TInputJTag none(nullptr, 1, nullptr);
  EXPECT_EQ(none.DM_RD(1), 0u);
  EXPECT_EQ(none.DBG_STAT_REG_RD(), 0);
  none.DM_WR(1, 2);
  none.DBG_CMD_REG_WR(7);
  TInputJTag strange(&model, 7, nullptr);
  EXPECT_EQ(strange.CPU_REGS_RD(1), 0u);
  EXPECT_TRUE(model.Scans.empty());
}

TEST(PreJtagUtility, BitStringsAreMostSignificantFirstAtFixedWidth) {
  char text[70];
  TVelkJTag::nmb_to_bstr(0x4005, text, 14);
  EXPECT_STREQ(text, "00000000000101");
  TVelkJTag::nmb_to_bstr(0xFFFFFFFFFFFFFFFFu, text, 64);
  EXPECT_EQ(std::string(text), std::string(64, '1'));
  TVelkJTag::nmb_to_bstr(9, text, 3);
  EXPECT_STREQ(text, "001");
  uint64_t value = 0;
  TVelkJTag::bstr_to_nmb("101", &value);
  EXPECT_EQ(value, 5u);
  char bits[4] = {9, 9, 9, 9};
  TVelkJTag::incopy("10", 2, bits, 1);
  EXPECT_EQ(bits[0], 9);
  EXPECT_EQ(bits[1], 1);
  EXPECT_EQ(bits[2], 0);
  TVelkJTag::outcopy(bits, 2, text, 1);
  EXPECT_STREQ(text, "10");
}

// A status poll on one thread and command writes on another never split the
// instruction and the data scan of one operation.
TEST(PreJtagConcurrency, ScansOfTwoThreadsNeverInterleave) {
  FakeModel model(1);
  model.RecordScans = false;
  std::thread poller([&] {
    TInputJTag frontEnd(&model, 1, nullptr);
    for (int i = 0; i < 3000; ++i) frontEnd.DBG_STAT_REG_RD();
  });
  std::thread writer([&] {
    TInputJTag frontEnd(&model, 1, nullptr);
    for (int i = 0; i < 3000; ++i) frontEnd.DBG_CMD_REG_WR(i % 2 ? 7 : 5);
  });
  poller.join();
  writer.join();
  EXPECT_EQ(model.InterleaveErrors, 0);
}

}  // namespace
