/*
 * Tests the register file: deferred writes that become visible only at a commit, each masked per
 * register, beside unmasked fast writes; the interrupt, error and status bit helpers; the
 * auto-modify stepping of index registers enabled by MODR; float and narrow views of a register;
 * and operand decoding through fRead, where index operands resolve to bytes of a data memory. Most
 * tests use a bare register file, while the fixture wires a zero-filled buffer into the data
 * memory so index operands read bytes placed at known offsets. The last test checks that the
 * paragraph-end shortcuts leave exactly the state of the plain commit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "model/AllData.h"
#include "model/Memory.h"
#include "model/Registers.h"

using q1::TComandRecord;
using q1::TRegisters;

namespace {

// Builds an operand record from register number F2, operand type top, operation cop and
// displacement V; cop defaults to 5, under which PSW reads are refused, while cop 4 reads any
// register.
TComandRecord Operand(uint32_t reg, uint32_t top, uint32_t cop = 5, uint32_t v = 0) {
  TComandRecord r;
  r.F2 = reg;
  r.top = top;
  r.cop = cop;
  r.V = v;
  return r;
}

// A register file with a data memory of its own.
struct RegistersFixture : ::testing::Test {
  // Covers the whole data memory and starts at zero, so a test sees only the bytes it writes.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(q1::TDataMemory::Size, 0);
  // The trailing () value-initializes every flag to false.
  std::unique_ptr<bool[]> flags{new bool[q1::TDataMemory::Size]()};
  std::atomic<uint8_t> status{0};
  q1::sAllData data;
  TRegisters& regs = data.Registers;

  // The data memory gets its buffer, flags and status byte before the register file is pointed at
  // it and initialized.
  void SetUp() override {
    data.DataMemory.fInicialize(buffer.data(), flags.get(), &status);
    regs.DataMemory = &data.DataMemory;
    regs.fInicialize();
  }
};

}  // namespace

TEST(RegistersTest, CommitMasks) {
  struct Case {
    int reg;
    uint64_t written;
    uint64_t committed;
  };
  // Registers 48 to 57 are masked at the commit; for example ER keeps its low 16 bits, 0x12345678
  // to 0x5678, and STCR keeps 0xFF07 of 0x1FFFF. Other registers pass all 64 bits.
  const Case cases[] = {
      {48, 0xFFFF, 0x7F},                // PSW
      {49, ~uint64_t{0}, ~uint64_t{0}},  // INTR: no mask
      {50, ~uint64_t{0}, 0xFFFFFFF},     // MSKR
      {51, 0x12345678, 0x5678},          // ER
      {52, 0xFFFFF, 0xFFF},              // IRETADDR
      {53, ~uint64_t{0}, ~uint64_t{0}},  // STVALR
      {54, 0x1FFFF, 0xFF07},             // STCR
      {55, 0x12345, 0x345},              // IHOOKADDR
      {56, 0xFF, 0x3F},                  // INTNUMR
      {57, 0x1FF, 0xFF},                 // MODR
      {0, ~uint64_t{0}, ~uint64_t{0}},
      {20, 0x123456789ABCDEF0u, 0x123456789ABCDEF0u},
      {63, 0x8000000000000001u, 0x8000000000000001u},
  };
  for (const Case& k : cases) {
    // A fresh register file per case, so no earlier write or commit carries over.
    TRegisters r;
    r.fInicialize();
    r.Write_q(k.written, k.reg);
    // A deferred write is not visible until ReWriteReg runs.
    EXPECT_EQ(r.ReadReg_l(k.reg), 0u) << "register " << k.reg << " visible before the commit";
    r.ReWriteReg();
    EXPECT_EQ(r.ReadReg_l(k.reg), k.committed) << "register " << k.reg;
    // The commit also clears the written mark, so the next commit leaves the register alone.
    EXPECT_FALSE(r.Pending[k.reg].Written);
  }
}

TEST(RegistersTest, LastDeferredWriteWinsAndFastWritesAreUnmasked) {
  TRegisters r;
  r.fInicialize();
  r.Write_q(1, 5);
  r.Write_q(2, 5);
  r.ReWriteReg();
  EXPECT_EQ(r.ReadReg_l(5), 2u);
  // A register not written in the paragraph keeps its value at the next commit.
  r.ReWriteReg();
  EXPECT_EQ(r.ReadReg_l(5), 2u);

  // FastWrite_q skips the commit mask: PSW keeps 0xFFFF where a committed write would keep 0x7F.
  r.FastWrite_q(0xFFFF, q1::RegPSW);
  EXPECT_EQ(r.ReadReg_l(q1::RegPSW), 0xFFFFu);
  // IRETADDRSet stores one eighth of its argument, 0x40 becoming 8; INTNUMR keeps all of 0xFF
  // although the commit mask for that register is 0x3F.
  r.IRETADDRSet(0x40);
  r.INTNUMR(0xFF);
  EXPECT_EQ(r.ReadReg_l(q1::RegIRETADDR), 8u);
  EXPECT_EQ(r.ReadReg_l(q1::RegINTNUMR), 0xFFu);
}

TEST(RegistersTest, SingleBitErrorAndRequestWrites) {
  TRegisters r;
  r.fInicialize();
  r.FastWrite_q(0x30, q1::RegER);
  // ER is replaced by the single bit, not ORed: 0x30 becomes 0x20. Bit 31 reads sign-extended, and
  // bit 33 lands on bit 1, so the number is taken modulo 32.
  r.ERSetItteruption(5);
  EXPECT_EQ(r.ReadReg_l(q1::RegER), 0x20u);
  r.ERSetItteruption(31);
  EXPECT_EQ(r.ReadReg_l(q1::RegER), 0xFFFFFFFF80000000u);
  r.ERSetItteruption(33);
  EXPECT_EQ(r.ReadReg_l(q1::RegER), 2u);
  r.INTRSetItteruption(3);
  EXPECT_EQ(r.ReadReg_l(q1::RegINTR), 8u);
  // Bit 3 counts for INTRCheckNeMask but not for INTRCheck; INTRCheckBit(35) tests bit 3 again.
  EXPECT_TRUE(r.INTRCheckNeMask());
  EXPECT_FALSE(r.INTRCheck());
  EXPECT_TRUE(r.INTRCheckBit(35));

  r.FastWrite_q(0x1F, q1::RegINTR);
  // ITRUnsetNeMask clears the low four bits, 0x1F becoming 0x10.
  r.ITRUnsetNeMask();
  EXPECT_EQ(r.ReadReg_l(q1::RegINTR), 0x10u);
  EXPECT_TRUE(r.INTRCheck());
  r.FastWrite_q(0x11, q1::RegINTR);
  // PSVUnsetItteruptions clears bit 0 of INTR, 0x11 becoming 0x10.
  r.PSVUnsetItteruptions();
  EXPECT_EQ(r.ReadReg_l(q1::RegINTR), 0x10u);
}

TEST(RegistersTest, StatusTests) {
  TRegisters r;
  r.fInicialize();
  r.FastWrite_q(0x75, q1::RegPSW);  // bits 0, 2, 4, 5, 6
  EXPECT_TRUE(r.PSVInterruptionsEnable());
  EXPECT_TRUE(r.PSVWaitForInterruptions());
  EXPECT_TRUE(r.PSVSleep());
  EXPECT_TRUE(r.PSVReset());
  EXPECT_TRUE(r.PSVWriteOrder());
  // 0x0A sets only bits 1 and 3, none of which any of the five status tests reads.
  r.FastWrite_q(0x0A, q1::RegPSW);
  EXPECT_FALSE(r.PSVInterruptionsEnable() || r.PSVWaitForInterruptions() || r.PSVSleep() || r.PSVReset() ||
               r.PSVWriteOrder());
  r.FastWrite_q(0x2, q1::RegMSKR);
  EXPECT_TRUE(r.MSKRCheckBits(1));
  // Bit 33 tests the same MSKR bit as bit 1.
  EXPECT_TRUE(r.MSKRCheckBits(33));
  EXPECT_FALSE(r.MSKRCheckBits(2));
}

// The offset of an index register counts through the values inside its
// modify mask, one step per commit.
TEST(RegistersTest, AutoModifySequences) {
  struct Case {
    uint16_t mask;
    uint16_t start;
    std::vector<uint16_t> steps;
  };
  // The offset counts only through the bits inside the mask, carries skipping the others: with
  // mask 0x0101 it runs 0, 1, 0x100, 0x101, then wraps to 0. A zero mask keeps it at 0.
  const Case cases[] = {
      {0x000F, 0, {1, 2, 3}}, {0x000F, 0x000E, {0x000F, 0, 1}},   {0x0101, 0, {1, 0x100, 0x101, 0}},
      {0x0000, 0, {0, 0}},    {0x000F, 0x0013, {0x0004, 0x0005}},  // bits outside the mask drop on the first
                                                                   // step
      {0xFFFF, 0xFFFF, {0}},  {0x8000, 0, {0x8000, 0}},
  };
  for (const Case& k : cases) {
    TRegisters r;
    r.fInicialize();
    // MODR bit n enables auto-modify for register 32 + n, here 35.
    r.FastWrite_q(1u << 3, q1::RegMODR);  // index register 35
    const uint64_t base = 0x00001000u;
    // Index register layout: offset in bits 48 to 63, mask in bits 32 to 47, base address in the
    // low 32 bits.
    r.FastWrite_q((uint64_t{k.start} << 48) | (uint64_t{k.mask} << 32) | base, 35);
    for (uint16_t expect : k.steps) {
      r.ReWriteReg();
      const uint64_t v = r.ReadReg_l(35);
      EXPECT_EQ(v >> 48, expect) << "mask " << k.mask << " start " << k.start;
      // The step changes the offset only; mask and base stay as written.
      EXPECT_EQ(v & 0xFFFFFFFFFFFFu, (uint64_t{k.mask} << 32) | base);
    }
    EXPECT_EQ(r.ReadReg_l(34), 0u);  // registers without the enable bit stay
  }
}

TEST(RegistersTest, AutoModifyUsesCommittedModrAndDeferredWriteWins) {
  TRegisters r;
  r.fInicialize();
  // Offset 3, mask 0xF, base 0x1000; MODR bit 0 enables register 32.
  r.FastWrite_q(0x0003000F00001000u, 32);
  r.FastWrite_q(1, q1::RegMODR);
  // Address is base plus offset plus the given displacement: 0x1000 + 3 + 4 = 0x1007.
  EXPECT_EQ(r.ReadReg_IrAndV(4, 32), 0x1007u);
  r.ReWriteReg();
  EXPECT_EQ(r.ReadReg_l(32), 0x0004000F00001000u);
  // Offset 0xF is the top of mask 0xF, so the next step wraps it to 0.
  r.FastWrite_q(0x000F000F00001000u, 32);
  r.ReWriteReg();
  EXPECT_EQ(r.ReadReg_l(32), 0x0000000F00001000u);

  // A deferred write in the same paragraph replaces the auto-modify result.
  r.Write_q(0x100, 32);
  r.ReWriteReg();
  EXPECT_EQ(r.ReadReg_l(32), 0x100u);

  // A MODR written in this paragraph counts from the next commit on.
  TRegisters s;
  s.fInicialize();
  s.FastWrite_q(0x0000000F00000000u, 33);
  // The MODR bit is deferred, so the first commit still uses the committed MODR of 0 and the
  // offset does not step.
  s.Write_q(2, q1::RegMODR);
  s.ReWriteReg();
  EXPECT_EQ(s.ReadReg_l(33) >> 48, 0u);
  s.ReWriteReg();
  EXPECT_EQ(s.ReadReg_l(33) >> 48, 1u);
}

TEST(RegistersTest, IndexAddressWrapsAt32Bits) {
  TRegisters r;
  r.fInicialize();
  r.FastWrite_q((uint64_t{0x0010} << 48) | 0xFFFFFFF0u, 36);
  // The index address is 32 bits wide, so the sum wraps instead of carrying into bit 32.
  EXPECT_EQ(r.ReadReg_IrAndV(0x10, 36), 0x10u);  // 0x10 + 0xFFFFFFF0 + 0x10 mod 2^32
}

TEST(RegistersTest, FloatReadsAndWrites) {
  TRegisters r;
  r.fInicialize();
  // Upper half 0x3F800000 is 1.0f and lower half 0x40000000 is 2.0f.
  r.FastWrite_q(0x3F80000040000000u, 10);
  float a = 0, b = 0;
  // The pair read returns the upper half first; ReadReg_f reads the lower half.
  r.ReadReg_P(&a, &b, 10);
  EXPECT_EQ(a, 1.0f);
  EXPECT_EQ(b, 2.0f);
  r.ReadReg_C(&a, &b, 10);
  EXPECT_EQ(a, 1.0f);
  r.ReadReg_f(&a, 10);
  EXPECT_EQ(a, 2.0f);

  r.Write_q(0x1122334455667788u, 11);
  // Only the low 32 bits of the pending value change, giving 0x112233443F800000.
  r.Write_f(1.0f, 11);  // keeps the upper half of the pending value
  // Both pair writes put their first argument in the upper half.
  r.Write_P(1.0f, 2.0f, 12);
  r.Write_C(2.0f, 1.0f, 13);
  r.ReWriteReg();
  EXPECT_EQ(r.ReadReg_l(11), 0x112233443F800000u);
  EXPECT_EQ(r.ReadReg_l(12), 0x3F80000040000000u);
  EXPECT_EQ(r.ReadReg_l(13), 0x400000003F800000u);
}

TEST(RegistersTest, NarrowReads) {
  TRegisters r;
  r.fInicialize();
  // Low byte 0xF0 and low word 0x876543F0 both have the sign bit set, so signed and unsigned views
  // differ.
  r.FastWrite_q(0xFFFFFFFF876543F0u, 2);
  uint8_t ub;
  int8_t sb;
  uint32_t ul;
  int32_t sl;
  uint64_t q;
  r.ReadReg_b(&ub, 2);
  r.ReadReg_sb(&sb, 2);
  r.ReadReg_l(&ul, 2);
  r.ReadReg_sl(&sl, 2);
  r.ReadReg_q(&q, 2);
  EXPECT_EQ(ub, 0xF0);
  EXPECT_EQ(sb, -16);
  EXPECT_EQ(ul, 0x876543F0u);
  EXPECT_EQ(sl, static_cast<int32_t>(0x876543F0u));
  EXPECT_EQ(q, 0xFFFFFFFF876543F0u);
  // Register numbers out of range stay inside the file.
  EXPECT_EQ(r.ReadReg_l(66), 0xFFFFFFFF876543F0u);
}

TEST(RegistersTest, InicializeClearsEverything) {
  TRegisters r;
  r.fInicialize();
  r.FastWrite_q(5, 7);
  r.Write_q(6, 8);
  // Re-initializing drops the parked write to register 8 as well as the committed value of
  // register 7.
  r.fInicialize();
  r.ReWriteReg();
  EXPECT_EQ(r.ReadReg_l(7), 0u);
  EXPECT_EQ(r.ReadReg_l(8), 0u);
}

TEST_F(RegistersFixture, DirectOperandByType) {
  regs.FastWrite_q(0xFFFFFFFF876543F0u, 3);
  struct Case {
    uint32_t top;
    uint64_t value;
  };
  // Type 0 reads the low byte unsigned and type 8 sign-extends it; type 2 reads the low word
  // unsigned and type 10 sign-extends it, here to all 64 bits since 0x876543F0 is negative; type 3
  // reads the whole register. The float outputs stay untouched.
  for (const Case& k : {Case{0, 0xF0}, Case{8, 0xFFFFFFFFFFFFFFF0u}, Case{2, 0x876543F0u},
                        Case{10, 0xFFFFFFFF876543F0u}, Case{3, 0xFFFFFFFF876543F0u}}) {
    uint64_t value = 0;
    float l0 = 7, l1 = 7;
    EXPECT_TRUE(regs.fRead(&value, Operand(3, k.top), &l0, &l1)) << "type " << k.top;
    EXPECT_EQ(value, k.value) << "type " << k.top;
    EXPECT_EQ(l0, 7.0f);
  }
  regs.FastWrite_q(0x3F800000FFFFFFFFu, 4);
  struct FloatCase {
    uint32_t cop;
    uint64_t value;
  };
  // Type 12 always puts the low word into l0; operation 56 zero-extends it into value, 58
  // sign-extends it, and 5 leaves value as it was.
  for (const FloatCase& k : {FloatCase{56, 0xFFFFFFFFu}, FloatCase{58, ~uint64_t{0}}, FloatCase{5, 0x77}}) {
    uint64_t value = 0x77;
    float l0 = 0, l1 = 7;
    EXPECT_TRUE(regs.fRead(&value, Operand(4, 12, k.cop), &l0, &l1));
    EXPECT_EQ(value, k.value) << "cop " << k.cop;
    EXPECT_EQ(q1::FloatBits(l0), 0xFFFFFFFFu);
    EXPECT_EQ(l1, 7.0f);
  }
  // Types 14 and 15 fill both floats from the register, upper half to l0, and leave value
  // unchanged.
  for (uint32_t top : {14u, 15u}) {
    uint64_t value = 0x77;
    float l0 = 0, l1 = 0;
    EXPECT_TRUE(regs.fRead(&value, Operand(4, top), &l0, &l1));
    EXPECT_EQ(l0, 1.0f);
    EXPECT_EQ(q1::FloatBits(l1), 0xFFFFFFFFu);
    EXPECT_EQ(value, 0x77u);
  }
}

TEST_F(RegistersFixture, OperandSourceByRegisterAndOperation) {
  regs.FastWrite_q(0x7F, q1::RegPSW);
  uint64_t value = 0;
  float l0 = 0, l1 = 0;
  // PSW is refused under operation 5 but read under operation 4.
  EXPECT_FALSE(regs.fRead(&value, Operand(48, 3, 5), &l0, &l1));
  EXPECT_TRUE(regs.fRead(&value, Operand(48, 3, 4), &l0, &l1));  // set reads any register
  EXPECT_EQ(value, 0x7Fu);
  // Registers 8, 31, 40 and 63 are refused as direct type 3 operands.
  for (uint32_t reg : {8u, 31u, 40u, 63u}) EXPECT_FALSE(regs.fRead(&value, Operand(reg, 3), &l0, &l1)) << reg;
  // These operand types are refused for a general register and for an index register alike.
  for (uint32_t top : {1u, 4u, 5u, 6u, 7u, 9u, 11u, 13u}) {
    EXPECT_FALSE(regs.fRead(&value, Operand(1, top), &l0, &l1)) << top;
    EXPECT_FALSE(regs.fRead(&value, Operand(33, top), &l0, &l1)) << top;
  }
}

TEST_F(RegistersFixture, IndexOperandReadsDataMemory) {
  const uint8_t bytes[] = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40};
  std::copy(std::begin(bytes), std::end(bytes), buffer.begin() + 0x208);
  // Base 0x200 plus offset 8 points at the 1.0f and 2.0f words at 0x208.
  regs.FastWrite_q((uint64_t{8} << 48) | 0x200, 34);  // base 0x200, offset 8
  uint64_t value = 0;
  float l0 = 0, l1 = 0;
  EXPECT_TRUE(regs.fRead(&value, Operand(34, 14, 5, 0), &l0, &l1));
  EXPECT_EQ(l0, 1.0f);
  EXPECT_EQ(l1, 2.0f);
  // Type 15 swaps the two words of the pair that type 14 reads.
  EXPECT_TRUE(regs.fRead(&value, Operand(34, 15, 5, 0), &l0, &l1));
  EXPECT_EQ(l0, 2.0f);
  EXPECT_EQ(l1, 1.0f);

  struct Case {
    uint32_t top;
    uint32_t v;
    uint64_t value;
  };
  // The displacement moves the byte address: V 3 reaches 0x20B holding 0x3F, V 2 reaches 0x20A
  // holding 0x80, sign-extended under type 8, and V 4 reaches the word at 0x20C.
  for (const Case& k : {Case{0, 3, 0x3F}, Case{8, 2, 0xFFFFFFFFFFFFFF80u}, Case{2, 0, 0x3F800000u},
                        Case{10, 4, 0x40000000u}, Case{3, 0, 0x400000003F800000u}}) {
    EXPECT_TRUE(regs.fRead(&value, Operand(34, k.top, 5, k.v), &l0, &l1)) << "type " << k.top;
    EXPECT_EQ(value, k.value) << "type " << k.top;
  }
  // Type f: the integer view sign-extended whatever the operation, and the float.
  buffer[0x20B] = 0xBF;
  EXPECT_TRUE(regs.fRead(&value, Operand(34, 12, 5, 0), &l0, &l1));
  EXPECT_EQ(value, 0xFFFFFFFFBF800000u);
  EXPECT_EQ(l0, -1.0f);
  // None of these in-range reads changes the memory's status byte.
  EXPECT_EQ(status.load(), 0);
}

// The paragraph end's shortcuts against their plain forms: parking the
// interrupt requests (instead of a deferred write of the parked INTR value
// OR the requests) and the commit that skips a paragraph with nothing parked
// and no auto-modify (instead of the whole commit), from states that hit
// each shortcut and each way around it, must leave the same registers.
TEST(RegistersTest, ParagraphEndShortcutsMatchThePlainForms) {
  struct Case {
    const char* what;
    uint64_t intr;  // committed INTR
    bool parked;    // an instruction parked a value for INTR
    uint64_t parkedValue;
    uint64_t requests;  // what the periphery asks
    uint64_t modr;      // auto-modify enables
    int otherWrite;     // another register written in the paragraph, or -1
  };
  const Case cases[] = {
      {"quiet", 0, false, 0, 0, 0, -1},
      {"non-maskable bits only", 0xB, false, 0, 0, 0, -1},
      {"requests already standing", 0x780, false, 0, 0x780, 0, -1},
      {"requests standing with low bits", 0x785, false, 0, 0x780, 0, -1},
      {"new requests", 0, false, 0, 0x780, 0, -1},
      {"requests gone", 0x780, false, 0, 0, 0, -1},
      {"other bits standing", 0x10000, false, 0, 0, 0, -1},
      {"parked value", 0x780, true, 0x20, 0x780, 0, -1},
      {"parked zero", 0x780, true, 0, 0, 0, -1},
      {"parked with requests", 0, true, 0x8001, 0x780, 0, -1},
      {"another register parked", 0, false, 0, 0, 0, 5},
      {"auto-modify", 0, false, 0, 0, 0x81, -1},
      {"auto-modify and requests", 0x780, false, 0, 0x780, 0x3, 48},
  };
  for (const Case& k : cases) {
    TRegisters shortcut, plain;
    for (TRegisters* r : {&shortcut, &plain}) {
      r->fInicialize();
      // Each register gets a distinct repeated nibble, so any register the commit touches by
      // mistake shows.
      for (int n = 0; n < TRegisters::Count; ++n)
        r->Reg[n] = 0x1111111111111111ull * static_cast<uint64_t>(n & 7);
      r->Reg[q1::RegINTR] = k.intr;
      r->Reg[q1::RegMODR] = k.modr;
      // IR0 steps with offset 3 and mask 0xF, IR0 + 7 with offset 1 and mask 1; the MODR value
      // 0x81 enables both.
      r->Reg[q1::RegIR0] = 0x0003000F00001000ull;
      r->Reg[q1::RegIR0 + 7] = 0x0001000100002000ull;
      // A stale parked value from an earlier paragraph.
      r->Pending[q1::RegINTR].Value = 0xDEAD0000;
      if (k.parked) r->Write_q(k.parkedValue, q1::RegINTR);
      if (k.otherWrite >= 0) r->Write_q(0x1234, k.otherWrite);
    }
    shortcut.ParkInterruptRequests(k.requests);
    shortcut.ITRUnsetNeMask();
    shortcut.ReWriteReg();
    // The plain form ORs in the parked INTR value only when it is marked written, otherwise 0, so
    // the stale value never counts.
    const uint64_t p = plain.Pending[q1::RegINTR].Written ? plain.Pending[q1::RegINTR].Value : 0;
    plain.Write_q(p | k.requests, q1::RegINTR);
    plain.ITRUnsetNeMask();
    plain.Commit();
    // PendingMask is compared too, so the shortcut must leave the same set of registers marked as
    // pending.
    EXPECT_EQ(shortcut.PendingMask, plain.PendingMask) << k.what;
    for (int n = 0; n < TRegisters::Count; ++n) {
      EXPECT_EQ(shortcut.Reg[n], plain.Reg[n]) << k.what << " register " << n;
      EXPECT_EQ(shortcut.Pending[n].Value, plain.Pending[n].Value) << k.what << " register " << n;
      EXPECT_EQ(shortcut.Pending[n].Written, plain.Pending[n].Written) << k.what << " register " << n;
    }
  }
}
