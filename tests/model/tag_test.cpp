// The emulated debug port, driven by scans built by hand.
#include <gtest/gtest.h>

#include "support/ModelHarness.h"

using namespace modeltest;

namespace {

class DebugPort : public ::testing::Test {
 protected:
  void SetUp() override {
    Program p;
    p.raw(0, 0, {0x10, 0x20, 0x30, 0x40});
    p.paragraph(1, {{Cmp(GetImm(1))}});
    std::vector<uint8_t> data(0x40);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(L.Load(p, data));
  }
  bool Do(Scan& s) { return L.M().fGetBits(s.Tms.data(), s.Tdi.data(), s.Tdo.data()); }

  CoutCapture Out;
  LoadedModel L;
};

TEST_F(DebugPort, DataScanBeforeAnyCommandDoesNothing) {
  TModel fresh;
  Scan s = DataScan(std::vector<int>(82, 1));
  s.Tdo.fill(7);
  EXPECT_FALSE(fresh.fGetBits(s.Tms.data(), s.Tdi.data(), s.Tdo.data()));
  for (char c : s.Tdo) EXPECT_EQ(c, 7);
}

TEST_F(DebugPort, UnknownCodeAndPatternEnterTheErrorState) {
  EXPECT_FALSE(L.Command(0x13));
  Scan d = DataScan({0, 0, 0, 0});
  d.Tdo.fill(5);
  EXPECT_FALSE(Do(d));
  EXPECT_EQ(d.Tdo[3], 5);
  // An unrecognised TMS pattern.
  Scan bad;
  bad.Tms[0] = 0;
  bad.Tms[1] = 1;
  EXPECT_FALSE(Do(bad));
  EXPECT_EQ(L.M().Tag.Command, -1);
  // TMS[3] is not examined: 1, 1, 0, 1 is still an instruction scan.
  Scan i = InstructionScan(0x07);
  i.Tms[3] = 1;
  EXPECT_TRUE(Do(i));
  EXPECT_EQ(L.M().Tag.Command, 7);
}

TEST_F(DebugPort, ReadsProgramBytesOfCellZero) {
  ASSERT_TRUE(L.Command(0x03));
  for (uint32_t a : {0u, 4096u, 2u}) {
    std::vector<int> p;
    AppendBits(p, a, 14);
    p.resize(81, 0);
    Scan s = DataScan(p);
    ASSERT_TRUE(Do(s));
    // The word 0x10 20 30 40 was placed at 0; byte 0 and 4096 alike.
    EXPECT_EQ(ReadTdo(s, 17, 80), a == 2 ? 0x30u : 0x10u) << a;
  }
}

TEST_F(DebugPort, ProgramBreakpointsByBank) {
  L.ProgramBreakpoint(0x1000, true);  // byte 0x8000: bank 1, offset 0
  EXPECT_EQ(L.M().Memory.ProgramBreakpoints[1][0], 1);
  L.ProgramBreakpoint(0xFFF, true);  // bank 0, offset 0x7FF8
  EXPECT_EQ(L.M().Memory.ProgramBreakpoints[0][0x7FF8], 1);
  L.ProgramBreakpoint(0xFFF, false);
  EXPECT_EQ(L.M().Memory.ProgramBreakpoints[0][0x7FF8], 0);
  // Without the operation bit (TDI[82]) nothing changes.
  ASSERT_TRUE(L.Command(0x83));
  std::vector<int> p{1};
  AppendBits(p, 0, 64);
  AppendBits(p, 3, 14);
  p.push_back(0);
  p.push_back(0);
  Scan s = DataScan(p);
  EXPECT_TRUE(Do(s));
  EXPECT_EQ(L.M().Memory.ProgramBreakpoints[0][24], 0);
}

TEST_F(DebugPort, DataWordsReadAndWrite) {
  EXPECT_EQ(L.ReadWord(8), 0x0F0E0D0C0B0A0908u);
  EXPECT_EQ(L.ReadWord(16), 0x1716151413121110u);  // a second data scan, same command
  L.WriteWord(0x100, 0x0102030405060708u);
  EXPECT_EQ(L.ReadWord(0x100), 0x0102030405060708u);
  EXPECT_EQ(L.M().Memory.DataBuffer[0x100], 0x08);
  // Command 4 with TDI[82] = 0 writes even though TDI[3] is 1.
  ASSERT_TRUE(L.Command(0xC3));
  std::vector<int> p{1};
  AppendBits(p, 0xAAu, 64);
  AppendBits(p, 0x200 / 8, 14);
  p.push_back(0);
  p.push_back(0);
  Scan s = DataScan(p);
  EXPECT_TRUE(Do(s));
  EXPECT_EQ(L.ReadWord(0x200), 0xAAu);
}

// The port sets the flag; its own reads and writes of the watched word are
// the debugger's and never report a hit (the program's accesses do).
TEST_F(DebugPort, DataBreakpointFlagAndNoHitOnTheDebuggersAccess) {
  L.DataBreakpoint(0x108, true);
  EXPECT_TRUE(L.M().Memory.DataBreakpoints[0x108]);
  EXPECT_EQ(L.ReadStatus() & 1, 0);
  L.ReadWord(0x108);
  EXPECT_EQ(L.ReadStatus() & 1, 0);
  uint64_t word = 0;
  L.M().AllData.DataMemory.ReadMem_q(&word, 0x108);
  EXPECT_EQ(L.ReadStatus() & 1, 1);
  L.DataBreakpoint(0x108, false);
  EXPECT_FALSE(L.M().Memory.DataBreakpoints[0x108]);
}

TEST_F(DebugPort, RegistersReadCommittedAndWriteAtOnce) {
  L.WriteRegister(48, 0xFFFF);  // no mask for an immediate write
  EXPECT_EQ(L.ReadRegister(48), 0xFFFFu);
  L.M().AllData.Registers.Write_q(0x12, 48);  // deferred: not visible yet
  EXPECT_EQ(L.ReadRegister(48), 0xFFFFu);
  L.WriteRegister(3, 0x8000000000000001u);
  EXPECT_EQ(L.M().AllData.Registers.Reg[3], 0x8000000000000001u);
  // Numbers 64 to 127 of the 7-bit field read 0.
  ASSERT_TRUE(L.Command(0x23));
  std::vector<int> p;
  AppendBits(p, 0x43, 6);  // with TDI[2] = 1 below: 0x43 + 64
  p.resize(71, 0);
  Scan s = DataScan(p);
  s.Tdi[2] = 1;
  s.Tdo.fill(1);
  EXPECT_TRUE(Do(s));
  EXPECT_EQ(ReadTdo(s, 10, 73), 0u);
}

TEST_F(DebugPort, StatusAndControlBytes) {
  L.M().StatusReg = 0x0A;
  Scan s;
  ASSERT_TRUE(L.Command(0x07));
  s = DataScan({0, 0, 0, 0});
  ASSERT_TRUE(Do(s));
  EXPECT_EQ(s.Tdo[3], 1);
  EXPECT_EQ(s.Tdo[4], 0);
  EXPECT_EQ(s.Tdo[5], 1);
  EXPECT_EQ(s.Tdo[6], 0);
  struct Case {
    unsigned V;
    uint8_t Cmd;
    bool Clears;
  };
  for (const Case& c : {Case{5, 1, true}, Case{7, 3, true}, Case{2, 2, false}, Case{4, 0, false}}) {
    L.M().StatusReg = 0x0A;
    L.WriteControl(c.V);
    EXPECT_EQ(L.M().CmdReg, c.Cmd) << c.V;
    EXPECT_EQ(L.ReadControl(), c.Cmd) << c.V;
    EXPECT_EQ(L.M().StatusReg, c.Clears ? 0 : 0x0A) << c.V;
  }
}

}  // namespace
