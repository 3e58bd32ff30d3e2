// Data moves, memory access, conditional operations and the jump.
#include <gtest/gtest.h>

#include <sstream>

#include "model/Periphery.h"
#include "tests/modelQ2/support/CoreQ2Harness.h"

using namespace Q2;
using q2test::CoreHarness;
using q2test::Operands;
using q2test::Outcome;

namespace {
// Single-bit masks OR-ed together to spell each expected flag byte.
constexpr uint8_t Z = 0x8, O = 0x4, C = 0x2, S = 0x1;

// Puts the address in y and any value to store in x.
Operands At(uint64_t address, uint64_t value = 0) {
  Operands ops;
  ops.x = value;
  ops.y = address;
  return ops;
}

// Captures std::cout for the life of the object.
class CoutCapture {
 public:
  // buffer_ is declared before old_, so it exists before cout is pointed at it; the previous
  // buffer is kept for the destructor.
  CoutCapture() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
  ~CoutCapture() {
    std::cout.rdbuf(old_);
    // Resets cout to its default decimal, skipws format, so formatting left by the code under test
    // does not reach later output.
    std::cout.flags(std::ios::fmtflags(std::ios::dec | std::ios::skipws));
  }
  std::string Text() const { return buffer_.str(); }

 private:
  std::stringstream buffer_;
  std::streambuf* old_;
};
}  // namespace

// Elements are little-endian, and sb and ss sign-extend to 32 bits (0x80 gives 0xFFFFFF80 with S).
// In packed reads the first element in memory lands in the high lane, so bytes 01 00 02 00 ...
// give 0x0001000200030004. rdq of 0x80000000 reports S from bit 31.
TEST(CoreMoves, ReadsElementsLittleEndianByType) {
  struct Case {
    const char* m;
    std::initializer_list<uint8_t> bytes;
    uint64_t result;
    uint8_t flags;
  } cases[] = {
      {"rdl", {0x78, 0x56, 0x34, 0x12}, 0x12345678, 0},
      {"rddl", {0x78, 0x56, 0x34, 0x12}, 0x12345678, 0},
      {"rdsb", {0x80}, 0xFFFFFF80, S},
      {"rdb", {0x80}, 0x80, 0},
      {"rdss", {0x00, 0x80}, 0xFFFF8000, S},
      {"rds", {0x00, 0x80}, 0x8000, 0},
      {"rdq", {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}, 0x80000000, S},
      {"rdq", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, 0x0807060504030201ull, 0},
      {"rdps", {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00}, 0x0001000200030004ull, 0},
      {"rdpl", {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}, 0x0000000100000002ull, 0},
      {"rdd", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}, 0x3FF0000000000000ull, 0},
      {"rdf", {0x00, 0x00, 0x80, 0x3F}, 0x3F800000, 0},
      {"rdl", {0x00, 0x00, 0x00, 0x00}, 0, Z},
  };
  for (const Case& c : cases) {
    CoreHarness h;
    h.Poke(0x100, c.bytes);
    // Operand 1 carries 0x77, which the read ignores and records as 0.
    const Outcome out = h.Run(c.m, At(0x100, 0x77));
    SCOPED_TRACE(c.m);
    EXPECT_EQ(out.Value, c.result);
    EXPECT_EQ(out.Flags, c.flags);
    EXPECT_EQ(out.Record.Operand1, 0u);
    EXPECT_EQ(out.Record.Operand2, 0x100u);
    EXPECT_EQ(out.Record.Result, c.result);
    EXPECT_EQ(out.Record.Flags, c.flags);
  }
  // Only bits 31-0 of operand 2 address memory; absent bytes read 0xFF.
  CoreHarness h;
  h.Poke(0x200, {0x11, 0x22, 0x33, 0x44});
  // 0x500000200 keeps 0x200 in bits 31-0.
  EXPECT_EQ(h.Run("rdl", At(0x500000200ull)).Value, 0x44332211u);
  const Outcome absent = h.Run("rdl", At(0x300));
  // Four 0xFF bytes come from the unpoked address 0x300, hence S.
  EXPECT_EQ(absent.Value, 0xFFFFFFFFu);
  EXPECT_EQ(absent.Flags, S);
}

// Trailing 0xAA bytes show that each write stores exactly its element width: wrb of 0x1234 stores
// only 0x34, and wrf only the low word of its operand. No register result comes back, and
// Record.Result is 0.
TEST(CoreMoves, WritesTheWholeOperandLittleEndianWithoutAResult) {
  struct Case {
    const char* m;
    uint64_t value;
    std::initializer_list<uint8_t> bytes;
  } cases[] = {
      {"wrl", 0x12345678, {0x78, 0x56, 0x34, 0x12, 0xAA}},
      {"wrdl", 0x12345678, {0x78, 0x56, 0x34, 0x12, 0xAA}},
      {"wrb", 0x1234, {0x34, 0xAA}},
      {"wrsb", 0xFFFFFF80, {0x80, 0xAA}},
      {"wrs", 0xABCD, {0xCD, 0xAB, 0xAA}},
      {"wrq", 0x0102030405060708ull, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xAA}},
      {"wrps", 0x0001000200030004ull, {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0xAA}},
      {"wrpl", 0x0000000100000002ull, {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0xAA}},
      {"wrd", 0x3FF0000000000000ull, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0xAA}},
      {"wrf", 0xFFFFFFFF3F800000ull, {0x00, 0x00, 0x80, 0x3F, 0xAA}},
  };
  for (const Case& c : cases) {
    CoreHarness h;
    h.Poke(0x100, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA});
    const Outcome out = h.Run(c.m, At(0x100, c.value));
    SCOPED_TRACE(c.m);
    EXPECT_FALSE(out.Wrote);
    EXPECT_EQ(out.Record.Operand1, c.value);
    EXPECT_EQ(out.Record.Operand2, 0x100u);
    EXPECT_EQ(out.Record.Result, 0u);
    EXPECT_EQ(out.Record.Flags, 0);
    uint32_t a = 0x100;
    // a has moved on by the time a failure message is built, so a - 1 is the byte just checked.
    for (uint8_t b : c.bytes) EXPECT_EQ(h.Peek(a++), b) << "at " << a - 1;
  }
  // A written value reads back unchanged for every type.
  for (const char* type : {"b", "s", "l", "q", "ps", "pss", "pl", "psl", "sl", "f", "d", "p", "c"}) {
    CoreHarness h;
    // b and s get values that fit their width; every other type gets 0x3F12345678, which needs
    // more than 32 bits.
    const uint64_t v = std::string(type) == "b" ? 0x5A : std::string(type) == "s" ? 0x5AA5 : 0x3F12345678ull;
    h.Run(std::string("wr") + type, At(0x400, v));
    const uint64_t back = h.Run(std::string("rd") + type, At(0x400)).Value;
    const int bytes =
        (std::string(type) == "l" || std::string(type) == "sl" || std::string(type) == "f") ? 4 : 8;
    // The 4-byte types l, sl and f keep only the low word, 0x12345678.
    EXPECT_EQ(back, bytes == 4 ? (v & 0xFFFFFFFFu) : v) << type;
  }
}

TEST(CoreMoves, PeripheryValuesKeepTheirOrder) {
  // The spare register of the first UART window stores what is written.
  CoreHarness h;
  TPeriphery periphery("0");
  h.Data.DataMemory.Periphery = &periphery;
  const Outcome w = h.Run("wrl", At(0xC000010Cu, 0x12345678));
  EXPECT_FALSE(w.Wrote);
  uint32_t stored = 0;
  // ReadMem_l reads the stored word directly, apart from any instruction.
  h.Data.DataMemory.ReadMem_l(&stored, 0xC000010Cu);
  EXPECT_EQ(stored, 0x12345678u);
  const Outcome r = h.Run("rdl", At(0xC000010Cu));
  EXPECT_EQ(r.Value, 0x12345678u);
  EXPECT_EQ(r.Flags, 0);
  EXPECT_TRUE(h.Data.DataMemory.PeripheryAccessed);
  // Stops the periphery's thread before the local object is destroyed.
  periphery.KillThread();
}

// F2 picks register 9 of group 0, and V carries 0x20. The expected 0x1023 holds no trace of
// operand 2 (0xFFFF), which is only recorded.
TEST(CoreMoves, AddressCalculation) {
  CoreHarness h;
  // Index register 9: base 0x1000, mask 0xF, offset 3.
  h.Data.Groups[0].Registers.Reg[9] = 0x0003000F00001000ull;
  Operands ops;
  ops.x = 0x42;
  ops.y = 0xFFFF;
  ops.F2 = 9;
  ops.V = 0x20;
  Outcome out = h.Run("exal", ops);
  EXPECT_EQ(out.Value, 0x1023u);
  EXPECT_EQ(out.Flags, 0);
  EXPECT_EQ(out.Record.Operand1, 0x42u);
  EXPECT_EQ(out.Record.Operand2, 0xFFFFu);
  // Outside the index registers: operand 2 as it is, all 64 bits.
  ops.F2 = 20;
  ops.y = 0x100000000ull;
  out = h.Run("exal", ops);
  EXPECT_EQ(out.Value, 0x100000000ull);
  // Z comes from bits 31-0 of 0x100000000, which are all zero, even though the value is kept
  // whole; Record.Operand2 is 0 on this path.
  EXPECT_EQ(out.Flags, Z);
  EXPECT_EQ(out.Record.Operand2, 0u);
}

// get loads return operand 2 whole as the value (getb of 0x1234 gives 0x1234) but take flags from
// the element alone. So getb of 0x1200 and getl of 0x100000000 set Z, while sb and ss sign-extend
// to 32 bits first.
TEST(CoreMoves, CommutatorLoads) {
  struct Case {
    const char* m;
    uint64_t y, result;
    uint8_t flags;
  } cases[] = {
      {"getsb", 0x80, 0xFFFFFF80, S},
      {"getss", 0x8000, 0xFFFF8000, S},
      {"getq", 0x8000000000000000ull, 0x8000000000000000ull, S},
      {"getb", 0x1234, 0x1234, 0},
      {"getb", 0x1200, 0x1200, Z},
      {"getl", 0x100000000ull, 0x100000000ull, Z},
      {"getl", 0x80000000, 0x80000000, S},
      {"getps", 0x00008000, 0x8000, S},
      {"getd", 0, 0, Z},
  };
  for (const Case& c : cases) {
    CoreHarness h;
    Operands ops;
    ops.y = c.y;
    ops.F2 = 5;
    ops.V = 0xFFFFFFFE;
    const Outcome out = h.Run(c.m, ops);
    SCOPED_TRACE(c.m);
    EXPECT_EQ(out.Value, c.result);
    EXPECT_EQ(out.Flags, c.flags);
    EXPECT_EQ(out.Record.Operand1, 0u);
    EXPECT_EQ(out.Record.Operand2, 3u);  // F2 + V modulo 2^32
    EXPECT_EQ(out.Record.Result, c.result);
  }
  CoreHarness h;
  Operands ops;
  ops.x = 0x1111;
  ops.fx = Z | C;
  ops.y = 0x2222;
  ops.fy = S;
  ops.F2 = 7;
  // move returns operand 1 with operand 1's flags and records F2 as operand 2.
  Outcome out = h.Run("move", ops);
  EXPECT_EQ(out.Value, 0x1111u);
  EXPECT_EQ(out.Flags, Z | C);
  EXPECT_EQ(out.Record.Operand1, 0u);
  EXPECT_EQ(out.Record.Operand2, 7u);
  EXPECT_EQ(out.Record.Flags, Z | C);
  // fcpyq takes operand 2's value but keeps operand 1's flags Z|C; it takes neither S from fy nor
  // flags computed from 0x2222.
  out = h.Run("fcpyq", ops);
  EXPECT_EQ(out.Value, 0x2222u);
  EXPECT_EQ(out.Flags, Z | C);
  EXPECT_EQ(out.Record.Result, 0x2222u);
}

TEST(CoreMoves, SetParksARegisterWrite) {
  CoreHarness h;
  TRegistersQ2& regs = h.Data.Groups[0].Registers;
  Operands ops;
  ops.x = 5;  // operand 1 of set is the register number
  ops.y = 0xABCDEF;
  // setl parks the value in Pending[5] rather than Reg[5]; ReWriteReg commits it.
  Outcome out = h.Run("setl", ops);
  EXPECT_FALSE(out.Wrote);
  EXPECT_EQ(out.Record.Operand1, 5u);
  EXPECT_EQ(out.Record.Operand2, 0xABCDEFu);
  EXPECT_EQ(out.Record.Result, 0u);
  EXPECT_EQ(regs.Reg[5], 0u);
  EXPECT_TRUE(regs.Pending[5].Written);
  EXPECT_EQ(regs.Pending[5].Value, 0xABCDEFu);
  regs.ReWriteReg();
  EXPECT_EQ(regs.Reg[5], 0xABCDEFu);
  // A register programs cannot write stays as it is.
  ops.x = 51;
  h.Run("setq", ops);
  EXPECT_FALSE(regs.Pending[51].Written);
}

// se gives operand 2 when fx holds Z and 0 when it does not, recomputing flags from that value, so
// fy's O is lost. sne with fx 0 gives operand 2. forse instead keeps the chosen operand's own
// flags: operand 2 with O when fx lacks Z, operand 1 with Z|S when fx holds it.
TEST(CoreMoves, ConditionalSelectAndRegisterModification) {
  CoreHarness h;
  Operands ops;
  ops.x = 0x1111;
  ops.y = 0x2222;
  ops.fy = O;
  ops.fx = Z;
  Outcome out = h.Run("se", ops);
  EXPECT_EQ(out.Value, 0x2222u);
  EXPECT_EQ(out.Flags, 0);
  EXPECT_EQ(out.Record.Operand1, 0x1111u);
  ops.fx = 0;
  out = h.Run("se", ops);
  EXPECT_EQ(out.Value, 0u);
  EXPECT_EQ(out.Flags, Z);
  EXPECT_EQ(out.Record.Flags, Z);
  ops.y = 0x8000000000000000ull;
  out = h.Run("sne", ops);
  EXPECT_EQ(out.Value, 0x8000000000000000ull);
  EXPECT_EQ(out.Flags, S);
  ops.y = 0;
  out = h.Run("sne", ops);
  EXPECT_EQ(out.Flags, Z);

  ops.y = 0x2222;
  ops.fx = 0;
  out = h.Run("forse", ops);
  EXPECT_EQ(out.Value, 0x2222u);
  EXPECT_EQ(out.Flags, O);
  EXPECT_EQ(out.Record.Result, 0x2222u);
  EXPECT_EQ(out.Record.Flags, O);
  ops.fx = Z | S;
  out = h.Run("forse", ops);
  EXPECT_EQ(out.Value, 0x1111u);
  EXPECT_EQ(out.Flags, Z | S);
  EXPECT_EQ(out.Record.Operand2, 0x2222u);

  TRegistersQ2& regs = h.Data.Groups[0].Registers;
  ops.y = 0x1FF;
  ops.fx = 0;
  // irm writes Reg[57] at once, with no pending entry and no register result.
  out = h.Run("irm", ops);
  EXPECT_FALSE(out.Wrote);
  EXPECT_EQ(regs.Reg[57], 0x1FFu);  // at once, without the commit mask
  EXPECT_FALSE(regs.Pending[57].Written);
  EXPECT_EQ(out.Record.Result, 0u);
  ops.y = 0x3;
  // irme with fx 0 leaves Reg[57] at 0x1FF.
  out = h.Run("irme", ops);
  EXPECT_EQ(regs.Reg[57], 0x1FFu);
}

// The target is bits 31-0 of operand 2 (0x100 from 0x100000100), and Record.Result is operand 2
// times 8, 0x800000800. NextSet stays set on this harness, so the later taken jump counts as a
// repeat.
TEST(CoreMoves, JumpSetsTheNextParagraphOnce) {
  CoreHarness h;
  Operands ops;
  ops.x = 1;
  ops.y = 0x100000100ull;
  Outcome out = h.Run("jmp", ops);
  EXPECT_EQ(h.NextAddress, 0x100u);
  EXPECT_TRUE(h.NextSet);
  EXPECT_FALSE(out.Wrote);
  EXPECT_EQ(out.Record.Operand1, 1u);
  EXPECT_EQ(out.Record.Operand2, 0x100000100ull);
  EXPECT_EQ(out.Record.Result, 0x800000800ull);
  EXPECT_EQ(out.Record.Flags, 0);

  // A condition that fails changes nothing.
  ops.y = 0x300;
  ops.fx = 0;
  {
    // Each capture lives in its own block so cout is restored before the next check.
    CoutCapture capture;
    h.Run("je", ops);
    EXPECT_EQ(capture.Text(), "");
  }
  EXPECT_EQ(h.NextAddress, 0x100u);
  EXPECT_EQ(h.Data.Groups[0].NextSetTwice, 0);

  // A second taken jump in the paragraph: message, error byte, second target.
  ops.fx = Z;
  {
    CoutCapture capture;
    out = h.Run("je", ops);
    EXPECT_EQ(capture.Text(), "Error :The pointer to the next paragraph has been set more than once.\n");
  }
  // The second target replaces the first, and Record.Result is 0x300 times 8, 0x1800.
  EXPECT_EQ(h.NextAddress, 0x300u);
  EXPECT_TRUE(h.NextSet);
  EXPECT_EQ(h.Data.Groups[0].NextSetTwice, 1);
  EXPECT_EQ(h.Data.Groups[0].JumpOutOfMemory, 0);
  EXPECT_EQ(out.Record.Result, 0x1800u);
}
