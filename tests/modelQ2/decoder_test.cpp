// The decision table and the operand fetch of the second-generation decoder.
#include <gtest/gtest.h>

#include <mutex>

#include "model/Stat.h"
#include "modelQ2/CmdQ2.h"
#include "tests/modelQ2/support/DecoderFixture.h"

using namespace Q2;

using q2test::DecoderTest;
using q2test::Record;

// Row 0 is left out of the count because every top of cop 0 is the empty word, checked below, so
// 297 counts only the defined pairs of cops 1 to 63.
TEST_F(DecoderTest, TableHoldsEveryDefinedPair) {
  int defined = 0;
  for (uint32_t cop = 1; cop < 64; ++cop)
    for (uint32_t top = 0; top < 16; ++top) defined += TCmdQ2::Mnemonic(cop, top) != nullptr;
  EXPECT_EQ(defined, 297);
  for (uint32_t top = 0; top < 16; ++top) {
    EXPECT_STREQ(TCmdQ2::Mnemonic(0, top), "Do nothing \n");
    for (uint32_t cop = 1; cop < 64; ++cop)
      // For the conditional families top 11 is the condition "no".
      if (top == 11 && cop != 30 && cop != 31 && cop != 40 && cop != 42) {
        // Families 30, 31, 40 and 42 are excluded here, so only the other families must leave top
        // 11 undefined.
        EXPECT_EQ(TCmdQ2::Mnemonic(cop, top), nullptr) << cop;
      }
  }
  const struct {
    uint32_t cop, top;
    const char* name;
  } names[] = {{4, 0, "setb "},       {4, 1, "sets "},    {33, 0, "rdb "},    {34, 1, "wrs "},
               {43, 0, "rddb"},       {5, 2, "addl"},     {7, 15, "mulc"},    {12, 13, "sqrtd"},
               {30, 0, "jmp"},        {30, 4, "jb/jc"},   {30, 7, "jae/jnc"}, {31, 1, "se"},
               {24, 5, "sll/salpss"}, {42, 0, "irm"},     {40, 15, "forsge"}, {2, 2, "exal"},
               {41, 6, "bswpl"},      {20, 10, "normsl"}, {59, 10, "cfsl"},   {3, 15, "getc"}};
  // STREQ compares whole strings, so the trailing spaces in names such as "setb " and "rdb " must
  // match exactly.
  for (const auto& n : names) EXPECT_STREQ(TCmdQ2::Mnemonic(n.cop, n.top), n.name) << n.cop << " " << n.top;
}

// The switch gets null for its three pointers, so each code comes from the (cop, top) pair alone:
// 34 for the empty word, 3 for an executed pair such as addl or jmp, and 0 or 1 for the other
// pairs listed.
TEST_F(DecoderTest, ResultCodesOfTheTable) {
  struct Case {
    uint32_t cop, top, code;
  } cases[] = {{0, 7, 34}, {1, 2, 0}, {47, 2, 0}, {50, 2, 0}, {54, 2, 0}, {60, 3, 0}, {63, 15, 0},
               {5, 3, 1},  {5, 2, 3}, {30, 3, 1}, {30, 0, 3}, {31, 0, 1}, {3, 11, 1}};
  for (const Case& c : cases) {
    TComandRecord r = Record(c.cop, c.top);
    EXPECT_EQ(cmd.OneBigSwitchOfCmds(&r, nullptr, nullptr, nullptr), c.code) << c.cop << " " << c.top;
  }
}

TEST_F(DecoderTest, ValidationNamesAndRefusals) {
  std::string name = "unchanged";
  EXPECT_TRUE(cmd.fCheckAndLoadIfCmdIsValid(Record(5, 2)));
  cmd.fDefineCMD(&name);
  EXPECT_EQ(name, "addl");
  // The empty word passes validation under any top and, executed, answers the same 34 that the
  // table gives for (0, 7).
  EXPECT_TRUE(cmd.fCheckAndLoadIfCmdIsValid(Record(0, 9)));
  cmd.fDefineCMD(&name);
  EXPECT_EQ(name, "Do nothing \n");
  EXPECT_EQ(cmd.fDoCMD({}, {}), 34u);

  // A refused record still becomes CurrentRecord with its fields, counts once in group 0's
  // InvalidInstruction, and leaves fDefineCMD with no name to write.
  EXPECT_FALSE(cmd.fCheckAndLoadIfCmdIsValid(Record(48, 2, 0, 5)));
  EXPECT_EQ(data.Groups[0].InvalidInstruction, 1);
  EXPECT_EQ(cmd.CurrentRecord.cop, 48u);
  EXPECT_EQ(cmd.CurrentRecord.F1, 5u);
  name = "kept";
  cmd.fDefineCMD(&name);
  EXPECT_EQ(name, "kept");
}

TEST_F(DecoderTest, ExecutionClearsLastResultAndDivisionByZero) {
  cmd.fCheckAndLoadIfCmdIsValid(Record(11, 12));
  // Both operands are all ones in value and address with no flags; the call answers 3 and sets
  // group 0's division-by-zero byte.
  EXPECT_EQ(cmd.fDoCMD({0, ~uint64_t(0), 0}, {0, ~uint64_t(0), 0}), 3u);
  EXPECT_EQ(data.Groups[0].DivisionByZero, 1);
  cmd.LastResult = TResultRecord{1, 2, 3, 4};
  // Loading and running the empty word clears that byte and zeroes every LastResult field set just
  // before.
  cmd.fCheckAndLoadIfCmdIsValid(Record(0, 0));
  cmd.fDoCMD({}, {});
  EXPECT_EQ(data.Groups[0].DivisionByZero, 0);
  EXPECT_EQ(cmd.LastResult.Result, 0u);
  EXPECT_EQ(cmd.LastResult.Operand1, 0u);
  EXPECT_EQ(cmd.LastResult.Flags, 0);
  // A refused record executes nothing and answers its table code.
  cmd.fCheckAndLoadIfCmdIsValid(Record(5, 3));
  EXPECT_EQ(cmd.fDoCMD({}, {}), 1u);
}

TEST_F(DecoderTest, OperandOne) {
  TCommutatorQ2& ring = data.Groups[0].Commutator;
  // After the move, the entry just written is the one at ring distance 1.
  ring.Write_q(0x1234, 0x8);
  ring.ComMovePos();

  TDataExchangeRecord a{99, 77, 0x5};
  // With F1 = 17 operand 1 takes the value 17 and records it as Arg1Ref, while flags and address
  // keep what the caller passed in.
  cmd.fCheckAndLoadIfCmdIsValid(Record(4, 3, 0, 17));
  EXPECT_TRUE(cmd.fGetArgument1(&a));
  EXPECT_EQ(a.value, 17u);
  EXPECT_EQ(a.flags, 0x5);
  EXPECT_EQ(a.address, 77u);
  EXPECT_EQ(cmd.StatRecord.Arg1Ref, 17);

  cmd.fCheckAndLoadIfCmdIsValid(Record(5, 2, 0, 0));
  // F1 = 0 yields a zero value with zero flags rather than a ring entry.
  EXPECT_TRUE(cmd.fGetArgument1(&a));
  EXPECT_EQ(a.value, 0u);
  EXPECT_EQ(a.flags, 0);

  cmd.fCheckAndLoadIfCmdIsValid(Record(5, 2, 1, 1, 0, 0x40));  // V and form never apply to operand 1
  EXPECT_TRUE(cmd.fGetArgument1(&a));
  EXPECT_EQ(a.value, 0x1234u);
  EXPECT_EQ(a.flags, 0x8);
  EXPECT_EQ(a.address, 77u);
}

TEST_F(DecoderTest, OperandTwoByForm) {
  data.DataMemory.Write_l(0xAABBCCDD, 0x40);
  data.Groups[0].Registers.FastWrite_q(0x40, 3);
  TCommutatorQ2& ring = data.Groups[0].Commutator;
  ring.Write_q(0x30, 0x2);
  ring.ComMovePos();

  TDataExchangeRecord a{0, 0, 0};
  // Form 0 takes V as the value, sets the address to all ones, and marks no source.
  cmd.fCheckAndLoadIfCmdIsValid(Record(3, 2, 0, 0, 0, 0x55));
  EXPECT_TRUE(cmd.fGetArgument2(&a));
  EXPECT_EQ(a.value, 0x55u);
  EXPECT_EQ(a.address, ~uint64_t(0));
  EXPECT_FALSE(cmd.StatRecord.Arg2FromCommutator);
  EXPECT_FALSE(cmd.StatRecord.Arg2FromMemory);

  // Form 1 with F2 = 1 takes the ring entry 0x30, adds V 0x10 to get address 0x40, and reads
  // 0xAABBCCDD there; the flags 0x2 come from the ring entry.
  cmd.fCheckAndLoadIfCmdIsValid(Record(3, 2, 1, 0, 1, 0x10));
  EXPECT_TRUE(cmd.fGetArgument2(&a));
  EXPECT_EQ(a.address, 0x40u);
  EXPECT_EQ(a.value, 0xAABBCCDDu);
  EXPECT_EQ(a.flags, 0x2);
  EXPECT_TRUE(cmd.StatRecord.Arg2FromCommutator);
  EXPECT_TRUE(cmd.StatRecord.Arg2FromMemory);
  EXPECT_FALSE(cmd.StatRecord.Arg2FromRegister);

  a = TDataExchangeRecord{0, 0, 0x9};
  // Form 2 with F2 = 3 takes register 3's value 0x40 directly as the operand.
  cmd.fCheckAndLoadIfCmdIsValid(Record(3, 3, 2, 0, 3));
  EXPECT_TRUE(cmd.fGetArgument2(&a));
  EXPECT_EQ(a.value, 0x40u);
  EXPECT_EQ(a.address, ~uint64_t(0));
  EXPECT_EQ(a.flags, 0x9);  // no flag output for registers
  EXPECT_TRUE(cmd.StatRecord.Arg2FromRegister);
  EXPECT_FALSE(cmd.StatRecord.Arg2FromMemory);

  // Form 3 uses that same register value 0x40 as an address into data memory.
  cmd.fCheckAndLoadIfCmdIsValid(Record(3, 2, 3, 0, 3));
  EXPECT_TRUE(cmd.fGetArgument2(&a));
  EXPECT_EQ(a.address, 0x40u);
  EXPECT_EQ(a.value, 0xAABBCCDDu);
  EXPECT_TRUE(cmd.StatRecord.Arg2FromMemory);

  a.value = 0x1111;
  cmd.fCheckAndLoadIfCmdIsValid(Record(3, 3, 2, 0, 53));  // a register the file refuses to read
  // A refused register read returns false and leaves the operand's value as it was.
  EXPECT_FALSE(cmd.fGetArgument2(&a));
  EXPECT_EQ(a.value, 0x1111u);
}

TEST_F(DecoderTest, JumpActsOnTheGivenGroup) {
  TCellGroup& g1 = data.Groups[1];
  // Rebinding the decoder to group 1's next-address fields makes the jump's target of 0x120, V in
  // form 0, land there and not in group 0.
  cmd.fInicialize(&data, &g1.NextAddress, &g1.NextSet);
  cmd.fCheckAndLoadIfCmdIsValid(Record(30, 0, 0, 0, 0, 0x120));
  TDataExchangeRecord a1{}, a2{};
  cmd.fGetArgument1(&a1);
  cmd.fGetArgument2(&a2);
  EXPECT_EQ(cmd.fDoCMD(a1, a2), 3u);
  EXPECT_TRUE(g1.NextSet);
  EXPECT_EQ(g1.NextAddress, 0x120u);
}
