// Paragraphs run by their decoded plan against the instruction-by-instruction
// fetch. Two models load the same program; the second has a program
// breakpoint flag far away from the program, which keeps it on the general
// path without ever stopping it. Both take the same steps and the same
// changes between them (program words rewritten inside the paragraph that is
// running, the image's byte order, a reload), and must end every step in the
// same state.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model/Stat.h"
#include "support/ModelHarness.h"

using namespace modeltest;

namespace {

std::vector<uint8_t> DataImage() {
  std::vector<uint8_t> d(0x200);
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(0x31 + i);
  return d;
}

// A single-word instruction that executes quietly: addl of two ring entries.
Insn Add() { return Insn().cop(5).top(2).sfx(0).f1(2).f2(3); }

// Paragraph 0 jumps to paragraph 1, which runs two rounds of turns and
// jumps back to itself. Its variants change one word of paragraph 1.
Program Loop(const std::vector<Insn>& cell0, const std::vector<Insn>& cell2, const std::vector<Insn>& cell3) {
  Program p;
  p.paragraph(0, {{Cmp(Jmp(1))}});
  p.paragraph(1, {cell0, {WrQ(1, 0x100), WrQ(1, 0x108)}, cell2, cell3});
  return p;
}
Program Base() { return Loop({GetImm(0x11), GetImm(0x12)}, {Add(), Add()}, {Add(), Cmp(Jmp(1))}); }

// Rewrites a model's program memory with another program's words.
void Patch(LoadedModel& m, const Program& p) {
  for (uint32_t c = 0; c < 4; ++c) {
    const std::vector<uint8_t> bytes = p.cellBytes(c);
    std::copy(bytes.begin(), bytes.end(), m.M().Memory.ProgramMemory[c]);
  }
}

void ExpectSame(LoadedModel& plan, LoadedModel& general, const std::string& what) {
  EXPECT_EQ(plan.Current(), general.Current()) << what;
  EXPECT_EQ(plan.Next(), general.Next()) << what;
  EXPECT_EQ(plan.ReadStatus(), general.ReadStatus()) << what;
  EXPECT_EQ(plan.M().StatusText, general.M().StatusText) << what;
  EXPECT_EQ(plan.M().Memory.RunFlag, general.M().Memory.RunFlag) << what;
  for (uint32_t a = 0; a < 0x200; a += 8)
    EXPECT_EQ(plan.ReadWord(a), general.ReadWord(a)) << what << " at " << a;
  const q1::TRegisters& pr = plan.M().AllData.Registers;
  const q1::TRegisters& gr = general.M().AllData.Registers;
  for (int n = 0; n < q1::TRegisters::Count; ++n)
    EXPECT_EQ(pr.Reg[n], gr.Reg[n]) << what << " register " << n;
  const q1::TCommutator& pc = plan.M().AllData.Commutator;
  const q1::TCommutator& gc = general.M().AllData.Commutator;
  EXPECT_EQ(pc.Position, gc.Position) << what;
  for (int i = 0; i < q1::TCommutator::Size; ++i) {
    EXPECT_EQ(pc.Entries[i].Value, gc.Entries[i].Value) << what << " ring " << i;
    EXPECT_EQ(pc.Entries[i].Flags, gc.Entries[i].Flags) << what << " ring " << i;
  }
  for (int c = 0; c < 4; ++c) {
    const q1::TCell& pc1 = plan.M().Cells[c];
    const q1::TCell& gc1 = general.M().Cells[c];
    EXPECT_EQ(pc1.LoadPosition, gc1.LoadPosition) << what << " cell " << c;
    EXPECT_EQ(pc1.OccupiedSlots, gc1.OccupiedSlots) << what << " cell " << c;
    // The operands an instruction left in the slot it was issued on.
    for (int i = 0; i < q1::TCell::SlotCount; ++i) {
      EXPECT_EQ(pc1.Slots[i].Arg1.value, gc1.Slots[i].Arg1.value) << what << " cell " << c << " slot " << i;
      EXPECT_EQ(pc1.Slots[i].Arg2.value, gc1.Slots[i].Arg2.value) << what << " cell " << c << " slot " << i;
    }
  }
  EXPECT_EQ(plan.M().Decoder.CurrentRecord.cop, general.M().Decoder.CurrentRecord.cop) << what;
  EXPECT_EQ(plan.M().Memory.CurrentRecord.V, general.M().Memory.CurrentRecord.V) << what;
}

// The decoder's current record, field by field.
void ExpectSameDecoderRecord(LoadedModel& plan, LoadedModel& general, const std::string& what) {
  const q1::TComandRecord& pr = plan.M().Decoder.CurrentRecord;
  const q1::TComandRecord& gr = general.M().Decoder.CurrentRecord;
  EXPECT_EQ(std::vector<uint32_t>({pr.F2, pr.F1, pr.X, pr.B18, pr.cmp, pr.top, pr.sfx, pr.cop, pr.V}),
            std::vector<uint32_t>({gr.F2, gr.F1, gr.X, gr.B18, gr.cmp, gr.top, gr.sfx, gr.cop, gr.V}))
      << what;
}

// The two models, loaded with the base program.
struct Pair {
  explicit Pair(const Program& program = Base()) {
    Loaded = Plan.Load(program, DataImage()) && General.Load(program, DataImage());
    General.M().Memory.SetProgramBreakpoint(3, 0x7FF8, true);
  }
  // Steps both models, comparing them after every step.
  void Steps(int n, const std::string& what) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(Plan.Step()) << what;
      ASSERT_TRUE(General.Step()) << what;
      ExpectSame(Plan, General, what + ", step " + std::to_string(i));
    }
  }

  // One step of both models, compared as Steps does and with the records a
  // plan's last turn leaves: the statistics' view of the operands (each
  // model's own), the decoder's current record and its last result.
  void StepWithRecords(const std::string& what) {
    ASSERT_TRUE(Plan.Step()) << what;
    const s_CMD_Record planView = Plan.M().AllData.StatRecord;
    ASSERT_TRUE(General.Step()) << what;
    const s_CMD_Record& generalView = General.M().AllData.StatRecord;
    ExpectSame(Plan, General, what);
    EXPECT_EQ(std::vector<int>({planView.Arg1Ref, planView.Arg2Ref, planView.Arg2FromCommutator,
                                planView.Arg2FromRegister, planView.Arg2FromMemory}),
              std::vector<int>({generalView.Arg1Ref, generalView.Arg2Ref, generalView.Arg2FromCommutator,
                                generalView.Arg2FromRegister, generalView.Arg2FromMemory}))
        << what;
    ExpectSameDecoderRecord(Plan, General, what);
    const q1::TResultRecord& pv = Plan.M().Decoder.LastResult;
    const q1::TResultRecord& gv = General.M().Decoder.LastResult;
    EXPECT_EQ(std::vector<uint64_t>({pv.Operand1, pv.Operand2, pv.Result, pv.Flags}),
              std::vector<uint64_t>({gv.Operand1, gv.Operand2, gv.Result, gv.Flags}))
        << what;
  }

  LoadedModel Plan{"plan"};
  LoadedModel General{"general"};
  bool Loaded = false;
};

class ParagraphPlan : public ::testing::Test {
 protected:
  CoutCapture Out;  // declared first: the models' threads are joined before it goes
};

TEST_F(ParagraphPlan, ChangesBetweenPassesRunAsTheGeneralPathRunsThem) {
  struct Case {
    const char* what;
    std::function<void(LoadedModel&)> change;
    uint64_t stored = 0;  // what cell 1's second store leaves afterwards; 0: not looked at
  };
  const std::vector<Case> cases = {
      {"V word of a later turn",
       [](LoadedModel& m) {
         Patch(m, Loop({GetImm(0x11), GetImm(0x77)}, {Add(), Add()}, {Add(), Cmp(Jmp(1))}));
       },
       0x77},
      {"double word becomes a single one (later turns move)",
       [](LoadedModel& m) {
         Patch(m, Loop({Add(), GetImm(0x12)}, {Add(), Add()}, {Add(), Cmp(Jmp(1))}));
       }},
      {"end bit on an earlier turn",
       [](LoadedModel& m) {
         Patch(m, Loop({GetImm(0x11), GetImm(0x12)}, {Cmp(Jmp(1)), Add()}, {Add(), Cmp(Jmp(1))}));
       }},
      {"end bit moved to a later round",
       [](LoadedModel& m) {
         Patch(m, Loop({GetImm(0x11), GetImm(0x12), Cmp(Add())}, {Add(), Add()}, {Add(), Jmp(1)}));
       }},
      {"byte order of the image",
       [](LoadedModel& m) {
         unsigned char& order = m.M().ElfHeader->e_ident[EI_DATA];
         order = order == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
       }},
      {"reload after a change",
       [](LoadedModel& m) {
         Patch(m, Loop({GetImm(0x44), GetImm(0x55)}, {Add(), Add()}, {Add(), Cmp(Jmp(1))}));
         m.M().Reset();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair m;
    ASSERT_TRUE(m.Loaded);
    m.Steps(3, std::string(c.what) + ", before");
    // Cell 1 stores what cell 0 got, in each round.
    EXPECT_EQ(m.Plan.ReadWord(0x100), 0x11u);
    EXPECT_EQ(m.Plan.ReadWord(0x108), 0x12u);
    c.change(m.Plan);
    c.change(m.General);
    m.Steps(3, std::string(c.what) + ", after");
    if (c.stored != 0) {
      EXPECT_EQ(m.Plan.ReadWord(0x108), c.stored);
    }
  }
}

// A program breakpoint set between passes on a turn inside the paragraph
// stops the run after that paragraph, on the pass that reaches it.
TEST_F(ParagraphPlan, BreakpointSetBetweenPassesStopsInsideTheParagraph) {
  Pair m;
  ASSERT_TRUE(m.Loaded);
  m.Steps(4, "passes");
  // Cell 1's second turn of paragraph 1 (its first turn is a double word).
  m.Plan.M().Memory.SetProgramBreakpoint(1, 8 + 8, true);
  const uint64_t passes = m.Plan.M().ParagraphsRun.load();
  ASSERT_TRUE(m.Plan.Run());
  EXPECT_EQ(m.Plan.ReadStatus(), 0x0E);  // breakpoint, paused, paragraph done
  EXPECT_EQ(m.Plan.Current(), 1);
  EXPECT_EQ(m.Plan.M().ParagraphsRun.load(), passes + 1);
  // Cleared again, the run goes on through the plan, pass by pass.
  m.Plan.M().Memory.SetProgramBreakpoint(1, 8 + 8, false);
  ASSERT_TRUE(m.General.Step());
  m.Steps(2, "passes after the breakpoint");
}

// Paragraphs of executors only between paragraphs whose held writes move
// the cells' load positions, in one run: each instruction is issued on the
// slot after its cell's load position as it is then.
TEST_F(ParagraphPlan, HeldWritesBetweenPlansMoveTheIssueSlots) {
  Program p;
  p.paragraph(0, {{Cmp(Jmp(1))}});
  for (uint32_t n = 1; n <= 5; n += 2) {
    p.paragraph(n, {{GetImm(0x20 + n)}, {Add()}, {GetImm(0x30 + n)}, {Cmp(Jmp(n + 1))}});
    p.paragraph(n + 1,
                {{GetImm(0x40 + n)}, {WrQ(1, 0x100 + 8 * n)}, {Jmp(n + 2)}, {Cmp(WrQ(3, 0x180 + 8 * n))}});
  }
  p.paragraph(7, {{GetImm(0x50)}, {Add()}, {Cmp(GetImm(0x51))}});
  Pair m(p);
  ASSERT_TRUE(m.Loaded);
  ASSERT_TRUE(m.Plan.Run());
  ASSERT_TRUE(m.General.Run());
  ExpectSame(m.Plan, m.General, "run");
  EXPECT_EQ(m.Plan.Current(), 7);
  EXPECT_EQ(m.Plan.ReadWord(0x100 + 8 * 5), 0x45u);
}

// A paragraph whose turns all have executors runs them without the records
// each one keeps (the decoder's current record, the shown result, the
// statistics' view of the operands): those of the turn the paragraph ends
// on must be there afterwards all the same, as the general path leaves them.
TEST_F(ParagraphPlan, EndingTurnLeavesTheRecordsTheGeneralPathLeaves) {
  struct Case {
    const char* what;
    std::vector<std::vector<Insn>> cells;  // paragraph 1, which jumps to itself
  };
  const std::vector<Case> cases = {
      {"ends on the jump", {{GetImm(0x11)}, {Add()}, {GetImm(0x12)}, {Cmp(Jmp(1))}}},
      {"ends on an operation in the second round",
       {{Jmp(1), Cmp(Add())}, {GetImm(0x21)}, {Add()}, {GetImm(0x22)}}},
      {"ends on a load, which keeps its records itself", {{Jmp(1)}, {Add()}, {GetImm(5)}, {Cmp(RdQ(0x100))}}},
      {"ends in the third round",
       {{GetImm(1), GetImm(2), Cmp(Jmp(1))}, {Add(), Add()}, {GetImm(3), Add()}, {Add(), Add()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p;
    p.paragraph(0, {{Cmp(Jmp(1))}});
    p.paragraph(1, c.cells);
    Pair m(p);
    ASSERT_TRUE(m.Loaded);
    for (int step = 0; step < 3; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      m.StepWithRecords(c.what);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Stores are held by the plan's own executor: of every type, with every
// source of the address, overlapping one another (the paragraph end carries
// them out by ascending slot), one misaligned, followed by other turns of
// the same cell (which are issued on the slot after the held one), with
// enough passes for the rings to wrap, and with the write-order bit that
// makes them execute at once; and loads that take the general way inside a
// plan. Every step must leave what the general path leaves, the decoder's
// records and the shown result included.
TEST_F(ParagraphPlan, HeldStoresLeaveWhatTheGeneralPathLeaves) {
  const auto store = [](uint32_t top, uint32_t sfx, uint32_t data, uint32_t f2, uint32_t v) {
    Insn i = Insn().cop(34).top(top).sfx(sfx).f1(data).f2(f2);
    return (sfx & 2) != 0 ? i.v(v) : i;
  };
  // Turns in order: cell 0, 1, 2, 3, 0, ...; ring distances count turns.
  const std::vector<std::vector<Insn>> mixed = {
      {GetImm(0x150), store(0, 2, 3, 0, 0x153), store(2, 2, 4, 0, 0x156)},
      {GetImm(0xA1B2C3D4), store(2, 1, 4, 5, 0), WrQ(1, 0x150)},
      {GetImmSl(0x80000001), store(10, 3, 4, 5, 8), Add()},
      {store(3, 0, 1, 3, 0), Add(), Cmp(Jmp(1))},
  };
  const std::vector<std::vector<Insn>> storesOnly = {
      {GetImm(0x5A5A), store(8, 2, 1, 0, 0x171), WrQ(2, 0x178)},
      {WrQ(1, 0x180), store(0, 2, 2, 0, 0x188), Jmp(1)},
      {WrQ(2, 0x180), WrQ(3, 0x190), store(3, 0, 4, 7, 0)},
      {store(2, 2, 3, 0, 0x184), WrQ(4, 0x198), Cmp(store(10, 1, 5, 5, 0))},
  };
  // Loads that take the general way (unaligned, the second wrapping past
  // the top of the memory) before the turn the plan ends on.
  const std::vector<std::vector<Insn>> generalLoads = {
      {GetImm(0x1FFFC)}, {Insn().cop(33).top(3).sfx(0).f2(1)}, {RdQ(0x1FFF9)}, {Cmp(Jmp(1))}};
  // Stores before the turn the plan ends on, which nothing else follows.
  const std::vector<std::vector<Insn>> storesThenJump = {
      {GetImm(0x77)}, {WrQ(1, 0x1A8)}, {store(2, 2, 2, 0, 0x1B0)}, {Cmp(Jmp(1))}};
  struct Case {
    const char* what;
    const std::vector<std::vector<Insn>>& cells;  // paragraph 1, which jumps to itself
    bool writeOrder;
    uint32_t written;  // an address one of the stores writes; 0 for none
  };
  const Case cases[] = {
      {"held", mixed, false, 0x150},
      {"held, three a cell", storesOnly, false, 0x180},
      {"write order", mixed, true, 0x150},
      {"write order, three a cell", storesOnly, true, 0x180},
      {"stores, then the end", storesThenJump, false, 0x1A8},
      {"write order, stores, then the end", storesThenJump, true, 0x1A8},
      {"loads the general way", generalLoads, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p;
    p.paragraph(0, {{SetImm(5, 0x160)}, {c.writeOrder ? SetImm(48, 0x40) : Empty()}, {Cmp(Jmp(1))}});
    p.paragraph(1, c.cells);
    Pair m(p);
    ASSERT_TRUE(m.Loaded);
    for (int step = 0; step < 8; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      m.StepWithRecords(c.what);
      if (::testing::Test::HasFatalFailure()) return;
      for (int cell = 0; cell < 4; ++cell)
        EXPECT_EQ(m.Plan.M().Cells[cell].ExecutePosition, m.General.M().Cells[cell].ExecutePosition) << cell;
    }
    // The stores did land.
    if (c.written != 0) {
      uint64_t before = 0;
      std::memcpy(&before, DataImage().data() + c.written, sizeof before);
      EXPECT_NE(m.Plan.ReadWord(c.written), before);
    }
  }
}

// A paragraph that loops by itself, in one run (no wait between the
// passes): a turn that takes the general way (a load outside the plain
// memory, a store under the write order) before the turn the plan ends on
// must leave the decoder's record to that turn on every pass.
TEST_F(ParagraphPlan, GeneralWayInsideALoopLeavesTheRecordsOfTheLastTurn) {
  struct Case {
    const char* what;
    Insn inside;  // cell 1's turn, between the count's decrement and the jump back
    bool writeOrder;
  };
  const Case cases[] = {
      {"load outside the plain memory", RdQ(0x1FFF9), false},
      {"store under the write order", WrQ(3, 0x1C0), true},
      {"held store", WrQ(3, 0x1C0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p;
    // Paragraph 0 puts the count into the ring; paragraph 1 counts it down
    // and jumps back to itself until it reaches zero.
    p.paragraph(0, {{GetImm(6)}, {c.writeOrder ? SetImm(48, 0x40) : Empty()}, {Empty()}, {Cmp(Jmp(1))}});
    p.paragraph(1, {{Insn().cop(6).top(2).sfx(2).f1(4).v(1)},
                    {c.inside},
                    {Insn().cop(30).top(2).sfx(2).f1(2).v(1)},
                    {Cmp(Add())}});
    Pair m(p);
    ASSERT_TRUE(m.Loaded);
    ASSERT_TRUE(m.Plan.Run());
    ASSERT_TRUE(m.General.Run());
    ExpectSame(m.Plan, m.General, c.what);
    ExpectSameDecoderRecord(m.Plan, m.General, c.what);
    EXPECT_EQ(m.Plan.M().ParagraphsRun.load(), m.General.M().ParagraphsRun.load());
  }
}

// A paragraph that loops by itself, in one run, and ends on a store: when
// that is its only store, the paragraph end carries out just that store and
// the decoder's record stays the ending turn's; another store held in a
// later cell is carried out after it and leaves its own record, which the
// next pass must not take for the ending turn's (it shows once the stores
// execute at once, from the pass after the one that sets the write order).
TEST_F(ParagraphPlan, LoopEndingOnAStoreLeavesTheRecordsOfTheLastTurn) {
  struct Case {
    const char* what;
    Insn other;       // cell 3's turn of the first round
    bool writeOrder;  // the loop sets the write-order bit on its first pass
  };
  const Case cases[] = {
      {"only store", Add(), false},
      {"only store, then the write order", Add(), true},
      {"store in a later cell too", WrQ(1, 0x1C0), false},
      {"store in a later cell too, then the write order", WrQ(1, 0x1C0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p;
    // Paragraph 0 puts the count into the ring, six turns before paragraph
    // 4, which counts it down (six turns a pass) and jumps back to itself.
    p.paragraph(0, {{GetImm(6), Empty()}, {Empty(), Cmp(Jmp(4))}, {Empty()}, {Empty()}});
    p.paragraph(4, {{Insn().cop(6).top(2).sfx(2).f1(6).v(1), Add()},
                    {c.writeOrder ? SetImm(48, 0x40) : Empty(), Cmp(WrQ(2, 0x1C8))},
                    {Insn().cop(30).top(2).sfx(2).f1(2).v(4)},
                    {c.other}});
    Pair m(p);
    ASSERT_TRUE(m.Loaded);
    ASSERT_TRUE(m.Plan.Run());
    ASSERT_TRUE(m.General.Run());
    ExpectSame(m.Plan, m.General, c.what);
    ExpectSameDecoderRecord(m.Plan, m.General, c.what);
    EXPECT_EQ(m.Plan.M().ParagraphsRun.load(), m.General.M().ParagraphsRun.load());
    // The loop did run its passes.
    EXPECT_GE(m.Plan.M().ParagraphsRun.load(), 6u);
  }
}

}  // namespace

// A plan that ends on the same turn as the pass before need not write that
// turn's records again; rewritten between passes, the turn the paragraph
// ends on (still the last, of the same cell and round) leaves the records
// of the new instruction.
TEST_F(ParagraphPlan, RewrittenEndingTurnLeavesItsNewRecords) {
  const auto loop = [](const Insn& last) {
    Program p;
    p.paragraph(0, {{Cmp(Jmp(1))}});
    p.paragraph(1, {{GetImm(0x11)}, {Add()}, {GetImm(1)}, {Cmp(last)}});
    return p;
  };
  Pair m(loop(Jmp(1)));
  ASSERT_TRUE(m.Loaded);
  m.Steps(3, "before");
  // The jump takes its paragraph from the ring instead: the one before it.
  Patch(m.Plan, loop(JmpRing(1)));
  Patch(m.General, loop(JmpRing(1)));
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_TRUE(m.Plan.Step());
    const s_CMD_Record planView = m.Plan.M().AllData.StatRecord;
    ASSERT_TRUE(m.General.Step());
    ExpectSame(m.Plan, m.General, "after");
    EXPECT_EQ(planView.Arg1Ref, m.General.M().AllData.StatRecord.Arg1Ref);
    EXPECT_EQ(planView.Arg2Ref, m.General.M().AllData.StatRecord.Arg2Ref);
    EXPECT_EQ(planView.Arg2FromCommutator, m.General.M().AllData.StatRecord.Arg2FromCommutator);
    EXPECT_EQ(planView.Arg2FromRegister, m.General.M().AllData.StatRecord.Arg2FromRegister);
    const q1::TComandRecord& pr = m.Plan.M().Decoder.CurrentRecord;
    const q1::TComandRecord& gr = m.General.M().Decoder.CurrentRecord;
    EXPECT_EQ(std::vector<uint32_t>({pr.F2, pr.F1, pr.cmp, pr.top, pr.sfx, pr.cop, pr.V}),
              std::vector<uint32_t>({gr.F2, gr.F1, gr.cmp, gr.top, gr.sfx, gr.cop, gr.V}));
    const q1::TComandRecord& pm = m.Plan.M().Memory.CurrentRecord;
    const q1::TComandRecord& gm = m.General.M().Memory.CurrentRecord;
    EXPECT_EQ(std::vector<uint32_t>({pm.F2, pm.F1, pm.cmp, pm.top, pm.sfx, pm.cop, pm.V}),
              std::vector<uint32_t>({gm.F2, gm.F1, gm.cmp, gm.top, gm.sfx, gm.cop, gm.V}));
    EXPECT_EQ(m.Plan.Current(), 1);
  }
}
