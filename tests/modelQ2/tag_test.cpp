// The emulated debug port of the second-generation model.
#include <gtest/gtest.h>

#include <mutex>

#include "support/ModelQ2Fixture.h"

using namespace q2test;
using namespace Q2;

namespace {

class TagTest : public ModelQ2Test {
 protected:
  void SetUp() override {
    ModelQ2Test::SetUp();
    enc::Program p;
    // A one-word program that ends at once, so every port test has a loaded model to talk to.
    p.at(0, {SetRegV(1, 1).cmp(1)});
    Load(p);
  }
  bool Command(uint8_t code) {
    Scan s = InstructionScan(code);
    return model->fGetBits(s.tms, s.tdi, s.tdo);
  }
  // Command 2 or 4 payload: flag bit, 64 data bits, 14 address bits, mark, 0.
  Scan Breakpoint(uint32_t address, int set, int mark, uint64_t data = 0) {
    // Set flag, data, address, mark and a trailing 0 make 81 payload bits, at TDI 3 to 83.
    std::vector<int> bits{set};
    AppendBits(bits, data, 64);
    AppendBits(bits, address, 14);
    bits.push_back(mark);
    bits.push_back(0);
    return DataScan(bits);
  }
  bool Flag(uint64_t a) {
    std::lock_guard<std::mutex> lock(MemoryImageLock);
    sMemory e;
    // False both when the image has no entry at a and when its breakpoint flag is clear.
    return model->Memory.Image.Find(a, &e) && e.breakpoint;
  }
};

}  // namespace

TEST_F(TagTest, ScanRecognition) {
  Scan d = DataScan({0, 0, 0, 0});
  d.tdo[3] = 7;
  // A data scan with no command selected returns false and leaves TDO untouched.
  EXPECT_FALSE(model->fGetBits(d.tms, d.tdi, d.tdo));  // no command yet
  EXPECT_EQ(d.tdo[3], 7);
  Scan i = InstructionScan(0x07);
  i.tms[3] = 1;  // not examined
  EXPECT_TRUE(model->fGetBits(i.tms, i.tdi, i.tdo));
  // An unknown command code fails and unselects the previous one, so the next data scan fails too.
  EXPECT_FALSE(Command(0x13));
  d = DataScan({0, 0, 0, 0});
  EXPECT_FALSE(model->fGetBits(d.tms, d.tdi, d.tdo));
  EXPECT_TRUE(Command(0x07));
  model->StatusReg.store(0x0A);
  d = DataScan({0, 0, 0, 0});
  EXPECT_TRUE(model->fGetBits(d.tms, d.tdi, d.tdo));
  EXPECT_EQ(ReadTdo(d, 3, 6), 0xAu);
  Scan bad;
  bad.tms[0] = 0;
  // A scan with TMS low at position 0 is neither kind; it fails and leaves Tag.Command at -1.
  EXPECT_FALSE(model->fGetBits(bad.tms, bad.tdi, bad.tdo));
  EXPECT_EQ(model->Tag.Command, -1);
}

TEST_F(TagTest, ControlWrites) {
  const struct {
    int v;
    uint8_t cmd;
    bool cleared;
  } cases[] = {{5, 1, true}, {7, 3, true}, {2, 2, false}, {4, 0, false}};
  for (const auto& c : cases) {
    model->StatusReg.store(0x0F);
    Control(static_cast<uint8_t>(c.v));
    EXPECT_EQ(model->CmdReg.load(), c.cmd) << c.v;
    EXPECT_EQ(model->StatusReg.load(), c.cleared ? 0 : 0x0F) << c.v;
    ASSERT_TRUE(Command(0x87));
    Scan d = DataScan({0, 0, 0});
    ASSERT_TRUE(model->fGetBits(d.tms, d.tdi, d.tdo));
    EXPECT_EQ(ReadTdo(d, 4, 5), c.cmd);
  }
}

TEST_F(TagTest, ProgramBreakpointsOnTheAddressItself) {
  ASSERT_TRUE(Command(0x83));
  Scan s = Breakpoint(0x1000, 1, 1);
  EXPECT_TRUE(model->fGetBits(s.tms, s.tdi, s.tdo));
  // Program address 0x1000 flags image byte 0x8000, eight times the address; 0x0FFF would be
  // 0x7FF8.
  EXPECT_TRUE(Flag(0x8000));
  EXPECT_FALSE(Flag(1));
  s = Breakpoint(0x0FFF, 1, 0);  // no breakpoint mark: nothing
  EXPECT_TRUE(model->fGetBits(s.tms, s.tdi, s.tdo));
  EXPECT_FALSE(Flag(0x7FF8));
  s = Breakpoint(0x1000, 0, 1);
  EXPECT_TRUE(model->fGetBits(s.tms, s.tdi, s.tdo));
  EXPECT_FALSE(Flag(0x8000));
}

TEST_F(TagTest, DataWordsAndDataBreakpoints) {
  ASSERT_TRUE(Command(0xC3));
  Scan s = Breakpoint(2, 1, 0, 0x0123456789ABCDEFull);  // the set bit is ignored without the mark
  EXPECT_TRUE(model->fGetBits(s.tms, s.tdi, s.tdo));
  {
    std::lock_guard<std::mutex> lock(MemoryImageLock);
    const uint8_t expected[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    for (int k = 0; k < 8; ++k) {
      sMemory e;
      // Data address 2 lands at bytes 16 to 23, most significant byte first.
      ASSERT_TRUE(model->Memory.Image.Find(16 + k, &e));
      EXPECT_EQ(e.value, expected[k]);
    }
  }
  s = Breakpoint(2, 1, 1, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_TRUE(model->fGetBits(s.tms, s.tdi, s.tdo));
  EXPECT_TRUE(Flag(16));

  ASSERT_TRUE(Command(0x43));
  std::vector<int> bits;
  AppendBits(bits, 2, 14);
  bits.resize(82, 0);
  Scan r = DataScan(bits);
  EXPECT_TRUE(model->fGetBits(r.tms, r.tdi, r.tdo));
  // The address takes TDI 3 to 16 and the word comes back at TDO 20 to 83.
  EXPECT_EQ(ReadTdo(r, 20, 83), 0x0123456789ABCDEFull);
  // The loaded command stays loaded for the next data scan.
  Scan again = DataScan(bits);
  EXPECT_TRUE(model->fGetBits(again.tms, again.tdi, again.tdo));
  EXPECT_EQ(ReadTdo(again, 20, 83), 0x0123456789ABCDEFull);
}

TEST_F(TagTest, ProgramBytesAndRegisters) {
  ASSERT_TRUE(Command(0x03));
  std::vector<int> bits;
  AppendBits(bits, 0x3000, 14);
  bits.resize(82, 0);
  Scan r = DataScan(bits);
  EXPECT_TRUE(model->fGetBits(r.tms, r.tdi, r.tdo));
  // An unwritten program address reads 0xFF, and the read leaves an entry at 0x3000 in the image.
  EXPECT_EQ(ReadTdo(r, 17, 80), 0xFFu);
  {
    std::lock_guard<std::mutex> lock(MemoryImageLock);
    EXPECT_TRUE(model->Memory.Image.Find(0x3000, nullptr));
  }

  ASSERT_TRUE(Command(0xA3));
  std::vector<int> w;
  AppendBits(w, 0x1234, 64);
  // 64 value bits then the 6-bit register number; register 60 of group 0 receives the value.
  AppendBits(w, 60, 6);
  Scan ws = DataScan(w);
  EXPECT_TRUE(model->fGetBits(ws.tms, ws.tdi, ws.tdo));
  EXPECT_EQ(model->AllData.Groups[0].Registers.Reg[kRegNEWADDR], 0x1234u);
  EXPECT_EQ(model->AllData.Groups[1].NewAddressRequest, -1);

  ASSERT_TRUE(Command(0x23));
  std::vector<int> rd;
  AppendBits(rd, 60, 6);
  rd.resize(71, 0);
  Scan rs = DataScan(rd);
  EXPECT_TRUE(model->fGetBits(rs.tms, rs.tdi, rs.tdo));
  // The 6-bit number takes TDI 3 to 8 and the register value comes back at TDO 10 to 73.
  EXPECT_EQ(ReadTdo(rs, 10, 73), 0x1234u);
}
