// Instruction decode, dispatch and naming; loads, stores, register moves and jumps.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "model/Cmd.h"
#include "model/Memory.h"
#include "model/Stat.h"

using q1::TCmd;
using q1::TComandRecord;
using q1::TDataExchangeRecord;

namespace {

// Builds a command record from its fields; the tests below pass only what they need and leave the
// rest zero.
TComandRecord Rec(uint32_t cop, uint32_t top, uint32_t sfx = 0, uint32_t f1 = 0, uint32_t f2 = 0,
                  uint32_t v = 0) {
  TComandRecord r;
  r.cop = cop;
  r.top = top;
  r.sfx = sfx;
  r.F1 = f1;
  r.F2 = f2;
  r.V = v;
  return r;
}

// Fixture wiring one TCmd to zeroed data memory and a shared data block. Tests read jumps back
// through NextAddress and RunFlag.
class Decoder : public ::testing::Test {
 protected:
  // Order matters: DataMemory takes the buffer, the flag array and Status before the registers
  // point at it, and the command gets the data block and the two jump fields last. The flag array
  // starts all false because of the "()" in new.
  void SetUp() override {
    Data = std::make_unique<q1::sAllData>();
    Buffer.assign(0x20000, 0);
    Flags.reset(new bool[0x20000]());
    Data->DataMemory.fInicialize(Buffer.data(), Flags.get(), &Status);
    Data->Registers.DataMemory = &Data->DataMemory;
    Cmd.fInicialize(Data.get(), &NextAddress, &RunFlag);
  }
  // Loads and runs one instruction the way a cell does.
  int Exec(const TComandRecord& r) {
    // A rejected record yields 8, so a test can tell it apart from the codes fDoCMD returns.
    if (!Cmd.fCheckAndLoadIfCmdIsValid(r)) return 8;
    TDataExchangeRecord a1, a2;
    Cmd.fGetArgument1(&a1);
    Cmd.fGetArgument2(&a2);
    return Cmd.fDoCMD(a1, a2);
  }

  std::unique_ptr<q1::sAllData> Data;
  std::vector<uint8_t> Buffer;
  std::unique_ptr<bool[]> Flags;
  std::atomic<uint8_t> Status{0};
  int64_t NextAddress = 0;
  bool RunFlag = false;
  TCmd Cmd;
};

TEST_F(Decoder, InvalidOperationCodeKeepsThePreviousRecord) {
  // Loads a valid record first, so the failed load below can be seen to leave it in place; the
  // name stays "addl".
  ASSERT_TRUE(Cmd.fCheckAndLoadIfCmdIsValid(Rec(5, 2)));
  EXPECT_FALSE(Cmd.fCheckAndLoadIfCmdIsValid(Rec(1, 0)));
  EXPECT_EQ(Data->InvalidCommand, 1);
  EXPECT_EQ(Cmd.fDefineCMD(), "addl");
  int valid = 0;
  // Counts valid operation codes among 0 to 63; 34 pass, and the two lists sample both sides.
  for (uint32_t cop = 0; cop < 64; ++cop) valid += TCmd::IsValidCop(cop);
  EXPECT_EQ(valid, 34);
  for (uint32_t cop : {0u, 2u, 22u, 24u, 25u, 27u, 30u, 33u, 34u, 49u, 56u, 58u, 59u})
    EXPECT_TRUE(TCmd::IsValidCop(cop)) << cop;
  for (uint32_t cop : {1u, 23u, 26u, 31u, 32u, 35u, 57u, 63u}) EXPECT_FALSE(TCmd::IsValidCop(cop)) << cop;
}

TEST_F(Decoder, NamesAndCodesOfTheSpecialCombinations) {
  struct Case {
    TComandRecord R;
    const char* Name;
    int Code;
  };
  const Case cases[] = {
      {Rec(3, 0, 0), "getq", 3},
      {Rec(3, 0, 1), "getb", 3},
      {Rec(3, 0, 2), "getb", 3},
      {Rec(3, 0, 3), "Unknown suffix or type", 1},
      {Rec(3, 2, 1), "getl", 3},
      {Rec(2, 2, 1), "exa", 3},
      {Rec(2, 2, 3), "exa", 3},
      {Rec(2, 2, 0), "Unknown suffix or type", 1},
      {Rec(2, 2, 2), "Unknown suffix or type", 1},
      {Rec(2, 10, 2), "getsl", 3},
      {Rec(24, 0), "sll/salb", 3},
      {Rec(20, 3), "normsq", 1},
      {Rec(20, 11), "normsq", 3},
      {Rec(30, 3), "Unknown suffix or type", 1},
      {Rec(30, 4), "jb/jc", 3},
      {Rec(0, 7, 3), "Do nothing \n", 34},
      {Rec(33, 0, 2), "rdb ", 3},
      {Rec(59, 10), "cfsl", 3},
      {Rec(5, 3), "Unknown suffix or type", 1},
  };
  // Arguments are empty, so each case checks only what the combination decides. The name and the
  // code can disagree: top 3 of code 20 is named "normsq" but returns 1.
  for (const Case& c : cases) {
    // Clears memory between cases. assign with the same size keeps the vector's storage, so the
    // pointer DataMemory holds stays valid.
    Buffer.assign(0x20000, 0);
    ASSERT_TRUE(Cmd.fCheckAndLoadIfCmdIsValid(c.R));
    EXPECT_EQ(Cmd.fDefineCMD(), c.Name) << c.R.cop << "/" << c.R.top << "/" << c.R.sfx;
    EXPECT_EQ(Cmd.fDoCMD(TDataExchangeRecord{}, TDataExchangeRecord{}), c.Code) << c.R.cop << "/" << c.R.top;
  }
  // With zeroed memory and empty arguments, the last result stays 0.
  EXPECT_EQ(Cmd.LastResult.Result, 0u);
}

TEST_F(Decoder, ThereAre113Mnemonics) {
  std::set<std::string> names;
  // Walks all 64·16·4 = 4096 combinations and keeps the distinct names.
  for (uint32_t cop = 0; cop < 64; ++cop)
    for (uint32_t top = 0; top < 16; ++top)
      for (uint32_t sfx = 0; sfx < 4; ++sfx) names.insert(TCmd::Mnemonic(Rec(cop, top, sfx)));
  names.erase("Unknown suffix or type");
  EXPECT_EQ(names.size(), 113u);
  EXPECT_EQ(TCmd::Mnemonic(Rec(1, 0)), std::string("Unknown suffix or type"));
}

TEST_F(Decoder, ImmediateOperands) {
  struct Case {
    TComandRecord R;
    uint64_t Value;
  };
  // Worked cases: top 8 turns 0x80 into 0xFFFFFFFFFFFFFF80, top 0 cuts 0x1FF to 0xFF, and top 10
  // sign-extends 0x80000000. With codes 56 and 58, lane0 must keep the 7.0 set below.
  for (const Case& c :
       {Case{Rec(5, 8, 2, 0, 0, 0x80), 0xFFFFFFFFFFFFFF80u}, Case{Rec(5, 0, 2, 0, 0, 0x1FF), 0xFFu},
        Case{Rec(16, 11, 2, 0, 0, 0xFFFFFFFF), 0xFFFFFFFFu},
        Case{Rec(5, 10, 2, 0, 0, 0x80000000), 0xFFFFFFFF80000000u},
        Case{Rec(58, 12, 2, 0, 0, 0x80000000), 0xFFFFFFFF80000000u},
        Case{Rec(56, 12, 2, 0, 0, 0x80000000), 0x80000000u}}) {
    ASSERT_TRUE(Cmd.fCheckAndLoadIfCmdIsValid(c.R));
    TDataExchangeRecord a;
    a.lane0 = 7.0f;
    EXPECT_TRUE(Cmd.fGetArgument2(&a));
    EXPECT_EQ(a.value, c.Value) << c.R.cop << "/" << c.R.top;
    if (c.R.cop == 58 || c.R.cop == 56) {
      EXPECT_EQ(a.lane0, 7.0f);
    }
  }
}

TEST_F(Decoder, LoadAndStoreAddresses) {
  Data->Registers.Reg[2] = 0x0003000000000100u;  // base 0x100, offset 3
  ASSERT_TRUE(Cmd.fCheckAndLoadIfCmdIsValid(Rec(34, 3, 1, 0, 2, 4)));
  TDataExchangeRecord a;
  ASSERT_TRUE(Cmd.fGetArgument2(&a));
  // 0x100 base + 3 offset from Reg[2] + 4 from V gives 0x107.
  EXPECT_EQ(a.value, 0x107u);
  EXPECT_TRUE(Data->StatRecord.Arg2FromRegister);
  for (int i = 0; i < 8; ++i) Buffer[0x100 + i] = static_cast<uint8_t>(0x80 + i);
  ASSERT_TRUE(Cmd.fCheckAndLoadIfCmdIsValid(Rec(33, 3, 2, 0, 0, 0x100)));
  ASSERT_TRUE(Cmd.fGetArgument2(&a));
  EXPECT_EQ(a.value, 0x8786858483828180u);
  // rdsb narrows the low byte and shows the formed address.
  EXPECT_EQ(Exec(Rec(33, 8, 2, 0, 0, 0x100)), 3);
  // The byte 0x80 sign-extends to 0xFFFFFFFFFFFFFF80 and sets the sign flag in ring entry 0. With
  // top 0 below, it is zero-extended with no flags.
  EXPECT_EQ(Data->Commutator.ReadCom(0), 0xFFFFFFFFFFFFFF80u);
  EXPECT_EQ(Data->Commutator.ReadComFlags(0), q1::FlagSign);
  EXPECT_EQ(Cmd.LastResult.Operand2, 0x100u);
  EXPECT_EQ(Cmd.LastResult.Operand1, 0u);
  EXPECT_EQ(Exec(Rec(33, 0, 2, 0, 0, 0x100)), 3);
  EXPECT_EQ(Data->Commutator.ReadCom(0), 0x80u);
  EXPECT_EQ(Data->Commutator.ReadComFlags(0), 0);
  // wrl: data from the ring entry F1 back, address from V.
  Data->Commutator.Write_q(0x1122334455667788u, 0);
  // Writes four bytes little-endian from 0x1122334455667788: 0x88 at 0x200 up to 0x55 at 0x203,
  // and 0x204 stays 0.
  EXPECT_EQ(Exec(Rec(34, 2, 2, 0, 0, 0x200)), 3);
  EXPECT_EQ(Buffer[0x200], 0x88);
  EXPECT_EQ(Buffer[0x203], 0x55);
  EXPECT_EQ(Buffer[0x204], 0x00);
  EXPECT_EQ(Cmd.LastResult.Operand1, 0x55667788u);  // operand 1 fetched as l
  EXPECT_EQ(Cmd.LastResult.Operand2, 0x200u);
}

TEST_F(Decoder, RegisterMoves) {
  // setsl: sign-extended at the paragraph end only.
  EXPECT_EQ(Exec(Rec(4, 10, 2, 5, 0, 0x80000000)), 3);
  // The write waits for ReWriteReg, so the register still reads 0 until then.
  EXPECT_EQ(Data->Registers.Reg[5], 0u);
  Data->Registers.ReWriteReg();
  EXPECT_EQ(Data->Registers.Reg[5], 0xFFFFFFFF80000000u);
  EXPECT_EQ(Cmd.LastResult.Operand1, 5u);
  // getsb from a register, narrowed and sign-extended.
  EXPECT_EQ(Exec(Rec(3, 8, 1, 0, 5)), 3);
  EXPECT_EQ(Data->Commutator.ReadCom(0), 0u);
  Data->Registers.Reg[6] = 0x1FF;
  EXPECT_EQ(Exec(Rec(3, 8, 1, 0, 6)), 3);
  EXPECT_EQ(Data->Commutator.ReadCom(0), 0xFFFFFFFFFFFFFFFFu);
  EXPECT_EQ(Data->Commutator.ReadComFlags(0), q1::FlagSign);
  // exa giving 0: z in the ring, no flags in the record.
  EXPECT_EQ(Exec(Rec(2, 2, 1, 0, 7, 0)), 3);
  EXPECT_EQ(Data->Commutator.ReadComFlags(0), q1::FlagZero);
  EXPECT_EQ(Cmd.LastResult.Flags, 0);
}

TEST_F(Decoder, JumpsAndTheirConditions) {
  struct Case {
    uint32_t Cond;
    uint8_t Flags;
    bool Taken;
  };
  const uint8_t z = q1::FlagZero, o = q1::FlagOverflow, c = q1::FlagCarry, s = q1::FlagSign;
  const Case cases[] = {{0, 0, true},  {1, 0, false}, {1, z, true},   {2, z, false},      {4, c, true},
                        {5, z, true},  {6, 0, true},  {6, c, false},  {7, c, false},      {8, s, true},
                        {9, s, false}, {10, o, true}, {11, o, false}, {12, o | s, false}, {12, s, true},
                        {13, z, true}, {14, 0, true}, {14, z, false}, {15, o | s, true}};
  for (const Case& k : cases) {
    // Puts the case's flags into ring entry 0, where the condition reads them. The next two lines
    // clear the jump outputs.
    Data->Commutator.Write_q(0, k.Flags);
    NextAddress = 0;
    RunFlag = false;
    EXPECT_EQ(Exec(Rec(30, k.Cond, 2, 0, 0, 0x10)), 3);
    EXPECT_EQ(RunFlag, k.Taken) << k.Cond << " " << int(k.Flags);
    // A taken jump's target is V·8: 0x10 gives 0x80.
    EXPECT_EQ(NextAddress, k.Taken ? 0x80 : 0) << k.Cond;
  }
  // Limits of program memory, compared unsigned.
  RunFlag = false;
  Exec(Rec(30, 0, 2, 0, 0, 0xFFF));
  // 0xFFF·8 = 0x7FF8 is still inside program memory; 0x1000 is not.
  EXPECT_EQ(NextAddress, 0x7FF8);
  EXPECT_EQ(Data->JumpOutOfMemory, 0);
  RunFlag = false;
  Exec(Rec(30, 0, 2, 0, 0, 0x1000));
  EXPECT_EQ(Data->JumpOutOfMemory, 1);
  Data->JumpOutOfMemory = 0;
  RunFlag = false;
  // With sfx 0 the target comes from the ring. All ones counts as far out of memory, not as a
  // negative number.
  Data->Commutator.Write_q(0xFFFFFFFFFFFFFFFFu, 0);
  Exec(Rec(30, 0, 0, 0, 0));
  EXPECT_EQ(Data->JumpOutOfMemory, 1);
  // A second setting.
  EXPECT_EQ(Data->NextSetTwice, 0);
  // RunFlag is left set by the jump before, so this second jump is counted. It still lands at 3·8
  // = 24.
  Exec(Rec(30, 0, 2, 0, 0, 3));
  EXPECT_EQ(Data->NextSetTwice, 1);
  EXPECT_EQ(NextAddress, 24);
}

}  // namespace
