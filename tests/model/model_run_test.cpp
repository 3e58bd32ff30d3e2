// Whole first-generation programs on the model's run thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/ModelHarness.h"

using namespace modeltest;

namespace {

std::vector<uint8_t> DataImage(size_t size = 0x200) {
  std::vector<uint8_t> d(size);
  for (size_t i = 0; i < size; ++i) d[i] = static_cast<uint8_t>(0x11 + i);
  return d;
}

class ModelRun : public ::testing::Test {
 protected:
  CoutCapture Out;  // declared first: the model's thread is joined before it goes
  LoadedModel L;
};

TEST_F(ModelRun, ParagraphWithoutJumpStopsTheRun) {
  Program p;
  p.paragraph(0, {{Cmp(GetImm(5))}});
  ASSERT_TRUE(L.Load(p, DataImage()));
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.ReadStatus() & 0x0C, 0x0C);
  EXPECT_EQ(L.Current(), 0);
  EXPECT_FALSE(L.M().NextPosValidance(false));
  EXPECT_EQ(L.M().StatusText, TParrentModel::NoNextParagraphText);
  // The stopped model answers a second run with another stop, not a hang.
  ASSERT_TRUE(L.Run());
  EXPECT_FALSE(L.M().fStartThread());
}

TEST_F(ModelRun, ProgramBreakpointStopsAndTheResumedRunGoesOn) {
  Program p;
  p.paragraph(0, {{Cmp(Jmp(2))}});
  p.paragraph(2, {{Cmp(Jmp(4))}});
  p.paragraph(4, {{Cmp(Jmp(6))}});
  p.paragraph(6, {{Cmp(GetImm(1))}});
  ASSERT_TRUE(L.Load(p, DataImage()));
  L.ProgramBreakpoint(2, true);
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.ReadStatus(), 0x0E);  // breakpoint, paused, paragraph done
  EXPECT_EQ(L.Current(), 0);
  EXPECT_EQ(L.Next(), 2);
  // Continue: paragraph 2 runs (no second stop at the same place).
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.ReadStatus() & 0x02, 0);
  EXPECT_EQ(L.Current(), 6);
  EXPECT_FALSE(L.M().NextPosValidance(false));
}

TEST_F(ModelRun, BreakpointOnAnEndlessLoopHitsEveryPass) {
  Program p;
  p.paragraph(0, {{Cmp(Jmp(1))}});
  p.paragraph(1, {{Cmp(Jmp(1))}});
  ASSERT_TRUE(L.Load(p, DataImage()));
  L.ProgramBreakpoint(1, true);
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.Current(), 0);
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.ReadStatus() & 0x02, 0x02);
  EXPECT_EQ(L.Current(), 1);
  L.ProgramBreakpoint(1, false);
  L.WriteControl(5);
  L.M().fStartThread();
  L.WriteControl(7);  // pause the endless loop
  ASSERT_TRUE(L.WaitStopped());
  EXPECT_EQ(L.Current(), 1);
  EXPECT_EQ(L.ReadControl(), 3);
}

// A flag on a word inside a paragraph (cell 1's third word, at offset 8)
// is tested before that word's fetch and the paragraph still runs to its
// end. Clearing other flags, or one flag twice, must not hide it.
TEST_F(ModelRun, BreakpointInsideAParagraphSurvivesClearsOfOtherFlags) {
  Program p;
  p.paragraph(0, {{Jmp(2), Empty(), Empty()},
                  {GetImm(1), GetImm(2), Cmp(GetImm(3))},
                  {Empty(), Empty()},
                  {Empty(), Empty()}});
  p.paragraph(2, {{Cmp(GetImm(4))}});
  ASSERT_TRUE(L.Load(p, DataImage()));
  const uint32_t cell1Offset8 = 4096 + 1;  // the port's cells lie 4096 paragraphs apart
  L.ProgramBreakpoint(5, true);
  L.ProgramBreakpoint(cell1Offset8, true);
  L.ProgramBreakpoint(5, false);
  L.ProgramBreakpoint(5, false);
  L.ProgramBreakpoint(7, false);
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.ReadStatus(), 0x0E);  // breakpoint, paused, paragraph done
  EXPECT_EQ(L.Current(), 0);
  EXPECT_EQ(L.Next(), 2);
  EXPECT_EQ(L.M().AllData.Commutator.ReadCom(1), 3u);  // cell 1's last word ran
  // Cleared, the run goes on to its end without another stop.
  L.ProgramBreakpoint(cell1Offset8, false);
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.ReadStatus() & 0x02, 0);
  EXPECT_EQ(L.Current(), 2);
}

TEST_F(ModelRun, StepsRunOneParagraphEach) {
  Program p;
  p.paragraph(0, {{Cmp(Jmp(1))}});
  p.paragraph(1, {{Cmp(Jmp(2))}});
  p.paragraph(2, {{Cmp(Jmp(3))}});
  p.paragraph(3, {{Cmp(GetImm(0))}});
  ASSERT_TRUE(L.Load(p, DataImage()));
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(L.Step());
    EXPECT_EQ(L.Current(), i);
    EXPECT_EQ(L.Next(), i + 1);
    EXPECT_TRUE(L.M().NextPosValidance(false));
  }
  ASSERT_TRUE(L.Step());
  EXPECT_EQ(L.Current(), 3);
  EXPECT_FALSE(L.M().NextPosValidance(false));
}

// Program memory changed while the model is paused (as a debugger writes it)
// is what the following paragraphs run, also where those words ran before.
TEST_F(ModelRun, ChangedProgramWordsRunAfterThePause) {
  Program p;
  p.paragraph(0, {{GetImm(5)}, {WrQ(1, 0x100)}, {Cmp(Jmp(0))}});
  ASSERT_TRUE(L.Load(p, DataImage()));
  // Puts the words of paragraph 0 of another program into the model's cells.
  auto patch = [this](const Program& q, uint32_t cell) {
    const std::vector<uint8_t> bytes = q.cellBytes(cell);
    std::copy(bytes.begin(), bytes.end(), L.M().Memory.ProgramMemory[cell]);
  };
  ASSERT_TRUE(L.Step());
  EXPECT_EQ(L.ReadWord(0x100), 5u);
  ASSERT_TRUE(L.Step());
  EXPECT_EQ(L.ReadWord(0x100), 5u);
  // Only the V word changes.
  patch(Program().paragraph(0, {{GetImm(7)}}), 0);
  ASSERT_TRUE(L.Step());
  EXPECT_EQ(L.ReadWord(0x100), 7u);
  // The instruction word changes too.
  patch(Program().paragraph(0, {{GetImmSl(0xFFFFFFFE)}}), 0);
  ASSERT_TRUE(L.Step());
  EXPECT_EQ(L.ReadWord(0x100), 0xFFFFFFFFFFFFFFFEu);
  EXPECT_EQ(L.Next(), 0);
  // The jump of another cell.
  patch(Program().paragraph(0, {{Empty()}, {Empty()}, {Cmp(Jmp(9))}}), 2);
  ASSERT_TRUE(L.Step());
  EXPECT_EQ(L.Current(), 0);
  EXPECT_EQ(L.Next(), 9);
}

TEST_F(ModelRun, DataBreakpointPausesAtTheParagraphEnd) {
  Program p;
  p.paragraph(0, {{Cmp(Jmp(1))}});
  p.paragraph(1, {{RdQ(0x100), Cmp(Jmp(4))}, {Empty()}, {Empty()}, {Empty()}});
  p.paragraph(4, {{Cmp(GetImm(0))}});
  ASSERT_TRUE(L.Load(p, DataImage()));
  L.DataBreakpoint(0x100, true);
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.ReadStatus() & 0x03, 0x01);
  EXPECT_EQ(L.Current(), 1);
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.Current(), 4);
}

TEST_F(ModelRun, HeldWritesLandAtTheParagraphEnd) {
  Program p;
  // cell 0: ring := 0x1234; cell 1: write it to 0x100 (held);
  // cell 2: read 0x100 (still the image's value); cell 3: write that to 0x108.
  p.paragraph(0, {{GetImm(0x1234)}, {WrQ(1, 0x100)}, {RdQ(0x100)}, {Cmp(WrQ(1, 0x108))}});
  const std::vector<uint8_t> data = DataImage();
  uint64_t old = 0;
  for (int k = 7; k >= 0; --k) old = (old << 8) | data[0x100 + k];
  ASSERT_TRUE(L.Load(p, data));
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.ReadWord(0x100), 0x1234u);
  EXPECT_EQ(L.ReadWord(0x108), old);
}

TEST_F(ModelRun, WriteOrderBitMakesWritesImmediate) {
  Program p;
  p.paragraph(0, {{SetImm(48, 0x40)}, {Cmp(Jmp(4))}});
  p.paragraph(4, {{GetImm(0x77)}, {WrQ(1, 0x100)}, {RdQ(0x100)}, {Cmp(WrQ(1, 0x108))}});
  ASSERT_TRUE(L.Load(p, DataImage()));
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.ReadWord(0x100), 0x77u);
  EXPECT_EQ(L.ReadWord(0x108), 0x77u);
}

TEST_F(ModelRun, SeventeenthHeldWriteStopsWithRingFull) {
  Program p;
  std::vector<Insn> writes(17, Insn().cop(34).top(3).sfx(0).f1(0).f2(0));
  std::vector<Insn> empties(17, Empty());
  p.at(0, 0, writes).at(1, 0, empties).at(2, 0, empties).at(3, 0, empties);
  ASSERT_TRUE(L.Load(p, DataImage()));
  L.M().gdbReturnOutput(true);
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.M().StatusText, TModel::TextRingFull);
  EXPECT_NE(Out.Text().find("Cell memory is full\nProgram stopped\n"), std::string::npos);
  EXPECT_NE(Out.Text().find("Processing writing commands"), std::string::npos);
  // Every slot is free again after the paragraph end.
  EXPECT_EQ(L.M().Cells[0].Occupied(), 0);
}

TEST_F(ModelRun, RejectedInstructionIsNotDispatchedAtTheParagraphEnd) {
  Program p;
  // A held write, then an invalid word in another cell.
  p.paragraph(0, {{GetImm(0x55)}, {WrQ(1, 0x100)}, {Insn().cop(1)}});
  const std::vector<uint8_t> data = DataImage();
  ASSERT_TRUE(L.Load(p, data));
  const uint64_t before = L.ReadWord(0);
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.M().StatusText, TModel::TextNotCorrect);
  EXPECT_EQ(L.ReadWord(0x100), 0x55u);
  EXPECT_EQ(L.ReadWord(0), before);  // the write was not repeated for the rejected slot
  EXPECT_EQ(L.M().Cells[2].Occupied(), 0);
}

TEST_F(ModelRun, MaskableInterruptIsTakenAtTheParagraphEnd) {
  Program p;
  p.paragraph(0, {{SetImm(48, 1), Cmp(Jmp(4))}, {SetImm(50, 2)}, {SetImm(55, 8)}, {SetImm(49, 0x20)}});
  p.paragraph(4, {{Cmp(Jmp(5))}});
  p.paragraph(8, {{Cmp(GetImm(0x77))}});
  ASSERT_TRUE(L.Load(p, DataImage()));
  L.M().gdbReturnOutput(true);
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.Current(), 8);
  EXPECT_EQ(L.ReadRegister(56), 5u);  // INTNUMR
  EXPECT_EQ(L.ReadRegister(52), 5u);  // IRETADDR: the paragraph that was to follow
  EXPECT_EQ(L.ReadRegister(49), 0u);
  EXPECT_NE(Out.Text().find("Maskable interruption. #INTR=      20\n"), std::string::npos);
}

TEST_F(ModelRun, MaskedRequestIsNotTaken) {
  Program p;
  // MSKR bit 2 only; requests 5 and 6: the lowest (5) is masked, nothing is taken.
  p.paragraph(0, {{SetImm(48, 1), Cmp(Jmp(4))}, {SetImm(50, 4)}, {SetImm(55, 8)}, {SetImm(49, 0x60)}});
  p.paragraph(4, {{Cmp(Jmp(6))}});
  p.paragraph(6, {{Cmp(GetImm(1))}});
  p.paragraph(8, {{Cmp(GetImm(2))}});
  ASSERT_TRUE(L.Load(p, DataImage()));
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.Current(), 6);
  EXPECT_EQ(L.ReadRegister(56), 0u);
}

TEST_F(ModelRun, DivisionByZeroTakesNonMaskableInterruptThree) {
  Program p;
  // cell 0: ring := 0; cell 1: divf (ring 1 back) / (ring 1 back) = x / 0.
  const Insn div = Insn().cop(11).top(12).sfx(0).f1(1).f2(1);
  p.paragraph(0, {{SetImm(55, 8)}, {Cmp(Jmp(4))}});
  p.paragraph(4, {{GetImm(0)}, {div}, {Cmp(GetImm(9))}});
  p.paragraph(8, {{Cmp(GetImm(1))}});
  ASSERT_TRUE(L.Load(p, DataImage()));
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.M().StatusText, TModel::TextDivisionByZero);
  EXPECT_EQ(L.Current(), 8);
  EXPECT_EQ(L.ReadRegister(51), 0x20u);  // ER: cell 1
  EXPECT_EQ(L.ReadRegister(56), 3u);     // INTNUMR
  EXPECT_EQ(L.ReadRegister(52), 4u);     // IRETADDR: the interrupted paragraph
  EXPECT_EQ(L.ReadRegister(49) & 0xF, 0u);
}

TEST_F(ModelRun, JumpOutOfProgramMemoryStops) {
  Program p;
  p.paragraph(0, {{Cmp(Jmp(0x1000))}});
  ASSERT_TRUE(L.Load(p, DataImage()));
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.M().StatusText, TModel::TextJumpOut);
  EXPECT_NE(Out.Text().find("Error: Jump out of program memory\n"), std::string::npos);
  EXPECT_FALSE(L.M().NextPosValidance(false));
}

TEST_F(ModelRun, NegativeJumpTargetIsOutOfProgramMemory) {
  Program p;
  // ring := -1 (sign-extended); jump to that paragraph number.
  p.paragraph(0, {{GetImmSl(0xFFFFFFFF)}, {Cmp(JmpRing(1))}});
  ASSERT_TRUE(L.Load(p, DataImage()));
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.M().StatusText, TModel::TextJumpOut);
  EXPECT_FALSE(L.M().NextPosValidance(false));
  // A later run does not fetch from a negative offset: it just stops again.
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.M().StatusText, TModel::TextJumpOut);
}

TEST_F(ModelRun, SecondJumpEndsTheParagraphAndStops) {
  Program p;
  // cell 1 jmp; cell 2 je on cell 0's zero result (taken): second setting.
  p.paragraph(0, {{GetImm(0)}, {Jmp(2)}, {Je(2, 3)}});
  ASSERT_TRUE(L.Load(p, DataImage()));
  L.M().gdbReturnOutput(true);
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.M().StatusText, TModel::TextNextSetTwice);
  EXPECT_FALSE(L.M().NextPosValidance(false));
  const std::string text = Out.Text();
  EXPECT_NE(text.find("Error :The pointer to the next paragraph has been set more than once.\n"),
            std::string::npos);
  EXPECT_NE(text.find("Current paragraph is 0x0\n"), std::string::npos);
}

TEST_F(ModelRun, SleepAndWaitBitsStopAfterTheParagraph) {
  struct Case {
    uint32_t Psw;
    const char* Text;
  };
  for (const Case& c : {Case{0x10, TModel::TextPswSleep}, Case{0x04, TModel::TextPswWait}}) {
    CoutCapture out;
    LoadedModel l;
    Program p;
    p.paragraph(0, {{SetImm(48, c.Psw)}, {Cmp(Jmp(4))}});
    p.paragraph(4, {{Cmp(GetImm(1))}});
    ASSERT_TRUE(l.Load(p, DataImage()));
    ASSERT_TRUE(l.Run());
    EXPECT_EQ(l.M().StatusText, c.Text);
    EXPECT_EQ(l.Current(), 0);
    EXPECT_FALSE(l.M().NextPosValidance(false));
  }
}

TEST_F(ModelRun, ResetBitRestartsAndTheModelStaysControllable) {
  Program p;
  p.paragraph(0, {{WrQ(0, 0x100)}, {SetImm(48, 0x20)}, {Cmp(Jmp(4))}});
  p.paragraph(4, {{Cmp(GetImm(1))}});
  const std::vector<uint8_t> data = DataImage();
  ASSERT_TRUE(L.Load(p, data));
  const uint64_t image = L.ReadWord(0x100);
  L.WriteWord(0x100, 0xABCD);
  ASSERT_TRUE(L.Step());
  EXPECT_EQ(L.M().StatusText, TModel::TextPswReset);
  EXPECT_EQ(L.ReadWord(0x100), image);  // the data memory was loaded again
  EXPECT_EQ(L.ReadControl(), 3);        // the step is still in force
  EXPECT_EQ(L.Next(), 0);
  // It keeps restarting while running; a stop request still pauses it.
  L.WriteControl(5);
  L.M().fStartThread();
  L.WriteControl(7);
  ASSERT_TRUE(L.WaitStopped());
  // The debugger's halt, given once from its own thread at any moment of a
  // pass, ends the restarting run as well: the restart keeps it.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const uint64_t from = L.M().ParagraphsRun.load();
    L.WriteControl(5);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (L.M().ParagraphsRun.load() < from + 3 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    L.M().RequestHalt();
    ASSERT_TRUE(L.WaitStopped(std::chrono::milliseconds(5000)));
  }
}

TEST_F(ModelRun, EndedThreadShowsAStopAndIsStartedAgain) {
  Program p;
  p.paragraph(0, {{Cmp(GetImm(1))}});
  ASSERT_TRUE(L.Load(p, DataImage()));
  ASSERT_TRUE(L.M().fStartThread());  // control byte 0: the thread ends when told so
  ASSERT_TRUE(L.WaitStopped());
  L.WriteControl(4);  // enable cleared: the thread ends
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool started = false;
  while (!started && std::chrono::steady_clock::now() < deadline) {
    started = L.M().fStartThread();
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(started);
  ASSERT_TRUE(L.WaitStopped());
  EXPECT_TRUE(L.M().ThreadStarted);
}

TEST_F(ModelRun, SetExecuteAdressMovesTheExecutionPoint) {
  Program p;
  p.paragraph(0, {{Cmp(GetImm(1))}});
  p.paragraph(8, {{Cmp(Jmp(9))}});
  p.paragraph(9, {{Cmp(GetImm(2))}});
  ASSERT_TRUE(L.Load(p, DataImage()));
  ASSERT_TRUE(L.Run());
  EXPECT_FALSE(L.M().NextPosValidance(false));
  L.M().SetExecuteAdress(0x40);
  EXPECT_EQ(L.Next(), 8);
  EXPECT_TRUE(L.M().NextPosValidance(false));
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(L.Current(), 9);
}

TEST_F(ModelRun, KillDuringAnEndlessLoopEndsTheThread) {
  Program p;
  p.paragraph(0, {{Cmp(Jmp(0))}});
  ASSERT_TRUE(L.Load(p, DataImage()));
  L.WriteControl(5);
  ASSERT_TRUE(L.M().fStartThread());
  EXPECT_FALSE(L.M().fStartThread());
  L.M().fKillThread();
  EXPECT_FALSE(L.M().ThreadStarted);
  L.M().fKillThread();  // nothing started: returns at once
  L.M().Reset();
  EXPECT_TRUE(L.M().NextPosValidance(false));
}

TEST(ModelLifecycle, DestroyedWhileRunningJoinsTheThread) {
  CoutCapture out;
  auto l = std::make_unique<LoadedModel>();
  Program p;
  p.paragraph(0, {{Cmp(Jmp(0))}});
  ASSERT_TRUE(l->Load(p, DataImage()));
  l->WriteControl(5);
  ASSERT_TRUE(l->M().fStartThread());
  l.reset();  // must not hang or leave a thread behind
}

TEST(ModelLifecycle, ReleaseTwiceAndDestroyWithoutLoad) {
  TModel idle;  // nothing loaded, no periphery
  idle.fKillThreadTCP();
  idle.fKillThreadTCP();
  EXPECT_EQ(idle.ElfPath, nullptr);
  EXPECT_EQ(idle.PrintMem(0), 0u);
  EXPECT_EQ(idle.RDStatReg(), 0u);
}

// Two models in one process run at the same time, each on its own thread,
// while the debug port reads their data memory: every read sees a whole
// quad that the program or the image put there, and each model keeps to its
// own state (the thread-sanitizer build also checks that no two threads
// write the same place unguarded).
TEST(ModelsInOneProcess, TwoRunAtOnceWhileTheDebugPortReadsTheirMemory) {
  CoutCapture out;
  Program p;
  // cell 0: ring := 0x1234, then the jump back ends the paragraph; cell 1:
  // write it to 0x100 (held); cell 2: read 0x100; cell 3: write that to 0x108.
  p.paragraph(0, {{GetImm(0x1234), Cmp(Jmp(0))}, {WrQ(1, 0x100)}, {RdQ(0x100)}, {WrQ(1, 0x108)}});
  const std::vector<uint8_t> data = DataImage();
  uint64_t image = 0;
  for (int k = 7; k >= 0; --k) image = (image << 8) | data[0x100 + k];
  LoadedModel first("models-first"), second("models-second");
  ASSERT_TRUE(first.Load(p, data));
  ASSERT_TRUE(second.Load(p, data));
  for (LoadedModel* l : {&first, &second}) {
    l->WriteControl(5);
    ASSERT_TRUE(l->M().fStartThread());
  }
  for (int i = 0; i < 200; ++i)
    for (LoadedModel* l : {&first, &second}) {
      const uint64_t word = l->ReadWord(0x100);
      EXPECT_TRUE(word == image || word == 0x1234u) << std::hex << word;
    }
  for (LoadedModel* l : {&first, &second}) {
    l->WriteControl(7);
    ASSERT_TRUE(l->WaitStopped());
    EXPECT_EQ(l->ReadWord(0x100), 0x1234u);
    const uint64_t copied = l->ReadWord(0x108);
    EXPECT_TRUE(copied == image || copied == 0x1234u) << std::hex << copied;
    l->M().fKillThread();
  }
}

}  // namespace
