// Whole second-generation programs run by the model on its own thread, driven
// the way the debugger drives it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "model/Periphery.h"
#include "model/Stat.h"
#include "model/Uart.h"
#include "support/ModelQ2Fixture.h"

using namespace q2test;
using namespace Q2;

namespace {

// setq reg <- the 64-bit value stored (little-endian) at address.
enc::Insn SetRegMem(uint32_t reg, uint32_t address) {
  return enc::Insn().cop(4).top(3).f1(reg).form(1).v(address);
}

std::vector<uint8_t> LittleEndian(uint64_t v) {
  std::vector<uint8_t> b;
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

// Paragraph k at 0x10 * k sets GPR 1 to k + 1 and jumps to the next; the
// last one sets no next address.
enc::Program Chain(int paragraphs) {
  enc::Program p;
  for (int k = 0; k < paragraphs; ++k) {
    const uint32_t at = static_cast<uint32_t>(0x10 * k);
    if (k + 1 < paragraphs)
      p.at(at, {SetRegV(1, static_cast<uint32_t>(k + 1)), Jmp(at + 0x10)});
    else
      p.at(at, {SetRegV(1, static_cast<uint32_t>(k + 1)).cmp(1)});
  }
  return p;
}

bool HasBreakpoint(TModelQ2& m, uint64_t a) {
  std::lock_guard<std::mutex> lock(MemoryImageLock);
  sMemory e;
  return m.Memory.Image.Find(a, &e) && e.breakpoint;
}

}  // namespace

TEST_F(ModelQ2Test, StartsWithGroupZeroAtAddressZero) {
  Load(Chain(1));
  model->SelectedCell = 2;
  int32_t next = -1;
  EXPECT_EQ(model->GetCurrentProcessorState(&next), 0);
  EXPECT_EQ(next, 0);
  EXPECT_EQ(model->AllData.CurrentGroup, &model->AllData.Groups[0]);
  EXPECT_EQ(model->AllData.Groups[0].CellMask, 0xF);
  EXPECT_TRUE(model->NextPosValidance(false));
  EXPECT_TRUE(model->fStartThread());
  EXPECT_FALSE(model->fStartThread());  // the second start does nothing
}

TEST_F(ModelQ2Test, RunsToBreakpointThenResumesToTheEnd) {
  Load(Chain(4));
  model->SetPMInteruption(0x20, true);
  Run();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(Status() & 0x02, 0x02);
  int32_t next = 0;
  EXPECT_EQ(model->GetCurrentProcessorState(&next), 0x10);
  EXPECT_EQ(next, 0x20);
  EXPECT_EQ(model->PrintReg(1), 2u);  // the paragraph at 0x20 has not run

  // Resumed, the run does not stop again at the same place: it runs to the end.
  Run();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(Status() & 0x03, 0);
  EXPECT_EQ(model->PrintReg(1), 4u);
  EXPECT_FALSE(model->NextPosValidance(false));
  EXPECT_EQ(model->StatusText, TParrentModel::NoNextParagraphText);
}

TEST_F(ModelQ2Test, ProgramWithoutNextParagraphParks) {
  Load(Chain(1));
  Run();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(model->PrintReg(1), 1u);
  EXPECT_EQ(model->CmdReg.load(), 3);
  EXPECT_TRUE(model->StatusText.empty());
  EXPECT_FALSE(model->NextPosValidance(false));
  EXPECT_EQ(model->StatusText, TParrentModel::NoNextParagraphText);
  // Released again, the parked thread pauses again at once.
  Run();
  ASSERT_TRUE(WaitStopped());
  // Moving the execution point lets it go on.
  model->SetExecuteAdress(0);
  Run();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(model->PrintReg(1), 1u);
}

TEST_F(ModelQ2Test, StepRunsOnePassEach) {
  Load(Chain(4));
  for (uint64_t k = 1; k <= 3; ++k) {
    Step();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(model->PrintReg(1), k);
    int32_t next = 0;
    EXPECT_EQ(model->GetCurrentProcessorState(&next), static_cast<int32_t>(0x10 * (k - 1)));
    EXPECT_EQ(next, static_cast<int32_t>(0x10 * k));
  }
}

TEST_F(ModelQ2Test, PausesAnEndlessLoopAndResets) {
  enc::Program p;
  p.at(0, {GetQ(1), Jmp(0)});
  Load(p);
  Run();
  ASSERT_TRUE(Stop());
  EXPECT_TRUE(model->NextPosValidance(false));
  EXPECT_TRUE(model->ThreadStarted);
  model->Reset();
  EXPECT_FALSE(model->ThreadStarted);
  EXPECT_EQ(model->CmdReg.load(), 0);
  EXPECT_EQ(model->StatusReg.load(), 0);
}

TEST_F(ModelQ2Test, StartsASecondGroupThroughNewAddress) {
  enc::Program p;
  // Group 0 gives cell 1 to group 1 and starts it at 0x100, then stops.
  p.at(0, {SetRegMem(63, 0x400), SetRegMem(60, 0x408).cmp(1)});
  p.at(0x100, {SetRegV(2, 0x77).cmp(1)});
  p.raw(0x400, LittleEndian(0x0000000200000002ull));
  p.raw(0x408, LittleEndian(0x0000000200000100ull));
  Load(p);
  Run();
  ASSERT_TRUE(WaitStopped());
  EXPECT_TRUE(model->StatusText.empty()) << model->StatusText;
  EXPECT_EQ(model->AllData.Groups[0].CellMask, 0xD);
  EXPECT_EQ(model->AllData.Groups[1].CellMask, 0x2);
  model->SelectedCell = 1;
  int32_t next = 0;
  EXPECT_EQ(model->GetCurrentProcessorState(&next), 0x100);
  EXPECT_EQ(model->PrintReg(2), 0x77u);
  model->SelectedCell = 0;
  EXPECT_EQ(model->PrintReg(2), 0u);

  // Reset puts every cell back into group 0 at address 0.
  model->Reset();
  for (int c = 0; c < 4; ++c) EXPECT_EQ(model->AllData.GroupOfCell(c), 0);
  for (const TCellGroup& g : model->AllData.Groups) {
    EXPECT_EQ(g.ProgramCounter, 0u);
    EXPECT_EQ(g.NextAddress, 0u);
    EXPECT_EQ(g.ParagraphStart, 0u);
  }
  EXPECT_EQ(model->AllData.CurrentGroup, &model->AllData.Groups[0]);
  model->SelectedCell = 1;
  EXPECT_EQ(model->GetCurrentProcessorState(&next), 0);
}

// A group of two cells that are not side by side gives its words to them
// in turn (cell 1, cell 3, cell 1, ...), and its held writes land cell by
// cell: cell 1's write of 0x33 first, then cell 3's of 0x11, the opposite
// of the program order.
TEST_F(ModelQ2Test, AGroupsWordsGoToItsCellsInTurn) {
  enc::Program p;
  // Group 0 gives cells 1 and 3 to group 1, starts it at 0x100 and stops.
  p.at(0, {SetRegMem(63, 0x400), SetRegMem(60, 0x408).cmp(1)});
  p.at(0x100, {GetQ(0x11), WrQ(1, 0x800), GetQ(0x22), GetQ(0x33), WrQ(1, 0x800), SetRegV(2, 5).cmp(1)});
  p.raw(0x400, LittleEndian(0x0000000A0000000Aull));
  p.raw(0x408, LittleEndian(0x0000000200000100ull));
  Load(p);
  Run();
  ASSERT_TRUE(WaitStopped());
  EXPECT_TRUE(model->StatusText.empty()) << model->StatusText;
  ASSERT_EQ(model->AllData.Groups[1].CellMask, 0xA);
  EXPECT_EQ(model->PrintMem(0x100), 0x11u);
  model->SelectedCell = 3;
  EXPECT_EQ(model->PrintReg(2), 5u);
}

struct GroupingCase {
  uint32_t reg;
  uint64_t value;
  const char* text;
};

class GroupingErrorTest : public ModelQ2Test, public ::testing::WithParamInterface<GroupingCase> {};

TEST_P(GroupingErrorTest, StopsTheRunWithItsText) {
  enc::Program p;
  p.at(0, {SetRegMem(GetParam().reg, 0x400), Jmp(0x10)});
  p.at(0x10, {SetRegV(1, 9), Jmp(0x10)});
  p.raw(0x400, LittleEndian(GetParam().value));
  Load(p);
  Run();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(model->StatusText, GetParam().text);
  EXPECT_EQ(model->PrintReg(1), 0u);  // the pass ended; nothing ran after it
  EXPECT_EQ(model->AllData.CurrentGroup, &model->AllData.Groups[0]);
  EXPECT_EQ(model->AllData.GroupingError, 0);
  EXPECT_EQ(model->AllData.ReconfigurationError, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, GroupingErrorTest,
    ::testing::Values(
        GroupingCase{60, 0x100, "Wrong grouping of cells"},
        GroupingCase{63, 0x0000000000000003ull, "Wrong grouping of cells"},
        GroupingCase{63, 0x0000000200000003ull, "Error is occurred during the reconfiguration process"},
        // Cell 0 taken from group 0, which has a paragraph pending.
        GroupingCase{63, 0x0000000200000002ull, "Attempt to rewrite an address of the next paragraph"}));

TEST_F(ModelQ2Test, MaskableInterruptAtParagraphEnd) {
  Load(Chain(2));
  model->SetReg(kRegPSW, 1);
  model->SetReg(kRegMSKR, 2);
  model->SetReg(kRegINTR, 0x20);
  model->SetReg(kRegIHOOKADDR, 0x80);
  Step();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(model->PrintReg(kRegIRETADDR), 0x10u);
  EXPECT_EQ(model->PrintReg(kRegINTNUM), 5u);
  int32_t next = 0;
  model->GetCurrentProcessorState(&next);
  EXPECT_EQ(next, 0x80);  // not scaled
}

TEST_F(ModelQ2Test, MaskedLowestRequestBlocksHigherOnes) {
  Load(Chain(2));
  model->SetReg(kRegPSW, 1);
  model->SetReg(kRegMSKR, 4);
  model->SetReg(kRegINTR, 0x60);
  model->SetReg(kRegIHOOKADDR, 0x80);
  Step();
  ASSERT_TRUE(WaitStopped());
  int32_t next = 0;
  model->GetCurrentProcessorState(&next);
  EXPECT_EQ(next, 0x10);
  EXPECT_EQ(model->PrintReg(kRegINTNUM), 0u);
}

TEST_F(ModelQ2Test, NonMaskableRequestAbandonsTheParagraph) {
  Load(Chain(2));
  model->SetReg(kRegINTR, 0x2);
  model->SetReg(kRegIHOOKADDR, 0x10);
  Step();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(model->PrintReg(1), 0u);
  EXPECT_EQ(model->PrintReg(kRegIRETADDR), 0u);
  EXPECT_EQ(model->PrintReg(kRegINTNUM), 1u);
  EXPECT_EQ(model->PrintReg(kRegINTR) & 0xF, 0u);
  int32_t next = 0;
  model->GetCurrentProcessorState(&next);
  EXPECT_EQ(next, 0x80);
}

TEST_F(ModelQ2Test, DivisionByZeroEntersInterruptThreeAndKeepsOtherRequests) {
  enc::Program p;
  // Cell 2 divides 0 by 0; the words after it do not run.
  p.at(0, {Nop(), Nop(), enc::Insn().cop(11).top(12), SetRegV(1, 5), Jmp(0x40)});
  Load(p);
  model->SetReg(kRegINTR, 0x20);  // a pending maskable request, interrupts disabled
  model->SetReg(kRegIHOOKADDR, 0x10);
  Step();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(model->StatusText, "Error : devision by zero");
  EXPECT_EQ(model->PrintReg(kRegER), 0x40u);
  EXPECT_EQ(model->PrintReg(kRegINTNUM), 3u);
  EXPECT_EQ(model->PrintReg(kRegINTR), 0x20u);  // bit 3 ended with the paragraph, bit 5 kept
  EXPECT_EQ(model->PrintReg(1), 0u);
  int32_t next = 0;
  model->GetCurrentProcessorState(&next);
  EXPECT_EQ(next, 0x80);
}

TEST_F(ModelQ2Test, InvalidWordStopsTheGroup) {
  enc::Program p;
  p.at(0, {enc::Insn().cop(1), Jmp(0x10)});
  Load(p);
  Run();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(model->StatusText, "Internal error №2. CMD is not correct.");
  EXPECT_FALSE(model->NextPosValidance(false));
}

TEST_F(ModelQ2Test, FullRingStopReasonIsNotLostToHeldWrites) {
  std::vector<enc::Insn> words;
  for (int i = 0; i < 17; ++i) {
    words.push_back(WrQ(0, static_cast<uint32_t>(0x1000 + 8 * i)));
    for (int k = 0; k < 3; ++k) words.push_back(Nop());
  }
  words.push_back(Jmp(0));
  enc::Program p;
  p.at(0, words);
  Load(p);
  Run();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(model->StatusText, "Cell memory is full. Program stopped.");
  EXPECT_EQ(model->PrintMem(0x1000 / 8 + 15), 0u);  // the sixteen held writes were carried out
  EXPECT_FALSE(model->NextPosValidance(false));
}

TEST_F(ModelQ2Test, HeldWritesLandAtParagraphEndInProgramOrder) {
  enc::Program p;
  p.at(0, {GetQ(0x11), WrQ(1, 0x800), GetQ(0x22), WrQ(1, 0x800), Jmp(0x40)});
  p.at(0x40, {SetRegV(1, 1).cmp(1)});
  Load(p);
  Step();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(model->PrintMem(0x100), 0x22u);
}

// A paragraph that has run before takes every later change of its words:
// the program's own write, the debugger's write and a reload.
TEST_F(ModelQ2Test, ChangedProgramWordsTakeEffectTheNextTimeTheyRun) {
  enc::Program p;
  // 0: GPR1 := 7 (the V word at address 4), then on to 0x40.
  p.at(0, {SetRegV(1, 7), Jmp(0x40)});
  // 0x40: writes 9 as the V word at 4 (wrl, held to the paragraph end), then back to 0.
  p.at(0x40, {GetQ(9), enc::Insn().cop(34).top(2).f1(1).v(4), Jmp(0)});
  Load(p);
  auto pass = [&] {
    Step();
    ASSERT_TRUE(WaitStopped());
  };
  pass();
  EXPECT_EQ(model->PrintReg(1), 7u);
  pass();  // 0x40 rewrites the word that has run
  pass();
  EXPECT_EQ(model->PrintReg(1), 9u);
  pass();
  ASSERT_TRUE(model->SetMem32(4, 11));  // the debugger's write
  pass();
  EXPECT_EQ(model->PrintReg(1), 11u);
  model->Reset();
  pass();
  EXPECT_EQ(model->PrintReg(1), 7u);
}

TEST_F(ModelQ2Test, SetMemAndPrintMemByteOrder) {
  Load(Chain(1));
  model->SetMem(5, 0x0102030405060708ull);
  {
    std::lock_guard<std::mutex> lock(MemoryImageLock);
    for (uint64_t i = 0; i < 8; ++i) {
      sMemory e;
      ASSERT_TRUE(model->Memory.Image.Find(40 + i, &e));
      EXPECT_EQ(e.value, i + 1);
    }
  }
  EXPECT_EQ(model->PrintMem(5), 0x0807060504030201ull);
}

TEST_F(ModelQ2Test, BreakpointKeysAreTheAddresses) {
  Load(Chain(1));
  model->SetPMInteruption(0x3FFFF, true);
  model->SetDMInteruption(0x10000, true);
  EXPECT_TRUE(HasBreakpoint(*model, 0x3FFFF));
  EXPECT_TRUE(HasBreakpoint(*model, 0x80000));
  EXPECT_FALSE(HasBreakpoint(*model, 0));
  EXPECT_FALSE(HasBreakpoint(*model, 1));
  model->SetPMInteruption(0x3FFFF, false);
  EXPECT_FALSE(HasBreakpoint(*model, 0x3FFFF));
}

TEST_F(ModelQ2Test, DataBreakpointPausesAfterThePass) {
  enc::Program p;
  p.at(0, {GetQ(7), WrQ(1, 0x800), Jmp(0x40)});
  p.at(0x40, {SetRegV(1, 1), Jmp(0x60)});
  p.at(0x60, {SetRegV(1, 2).cmp(1)});
  Load(p);
  model->SetDMInteruption(0x100, true);
  Run();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(Status() & 0x3, 0x1);
  EXPECT_EQ(model->PrintReg(1), 0u);
}

TEST_F(ModelQ2Test, SetRegWritesTheSelectedGroupAtOnce) {
  Load(Chain(1));
  model->SetReg(kRegPSW, 0xFFFF);
  EXPECT_EQ(model->PrintReg(kRegPSW), 0xFFFFu);
  EXPECT_EQ(model->PrintReg(64), 0u);
}

TEST_F(ModelQ2Test, ProgramResetKeepsControlAndBreakpoints) {
  enc::Program p;
  p.at(0, {SetRegV(48, 0x20), Jmp(0x10)});
  p.at(0x10, {SetRegV(1, 1).cmp(1)});
  Load(p);
  model->SetPMInteruption(0x40, true);
  Step();
  ASSERT_TRUE(WaitStopped());  // with the control byte lost the run would never pause
  EXPECT_EQ(model->StatusText, "PSV Reset bit was set");
  EXPECT_TRUE(HasBreakpoint(*model, 0x40));
  EXPECT_EQ(model->PrintReg(48), 0u);
  int32_t next = -1;
  EXPECT_EQ(model->GetCurrentProcessorState(&next), 0);
  EXPECT_EQ(next, 0);
  EXPECT_TRUE(model->NextPosValidance(false));
}

// The debugger's halt and kill come from its own threads at any moment of a
// pass, so also while the program restarts itself. Given once each, they
// end the run: the restart keeps what they wrote.
TEST_F(ModelQ2Test, AHaltOrKillGivenOnceWhileTheProgramResetsItselfEndsTheRun) {
  enc::Program p;
  p.at(0, {SetRegV(48, 0x20), Jmp(0)});
  Load(p);
  auto runs = [&] {
    const uint64_t from = model->ParagraphsRun.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (model->ParagraphsRun.load() < from + 3 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    return model->ParagraphsRun.load() >= from + 3;
  };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    Run();
    ASSERT_TRUE(runs());
    model->RequestHalt();
    EXPECT_TRUE(WaitStopped(5000)) << "the halt was lost in the restart";
    // A lost halt is given again through the port until the model halts.
    ASSERT_TRUE(Stop());
    EXPECT_EQ(model->StatusText, "PSV Reset bit was set");
  }
  Run();
  ASSERT_TRUE(runs());
  std::atomic<bool> killed{false};
  std::thread killer([&] {
    model->fKillThread();
    killed = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!killed && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(killed.load()) << "the kill was lost in the restart";
  // A lost kill is given again until the run thread has ended.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!killed && std::chrono::steady_clock::now() < giveUp) {
    model->KillRequest = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  killer.join();
}

TEST_F(ModelQ2Test, SleepBitStopsTheGroup) {
  enc::Program p;
  p.at(0, {SetRegV(48, 0x10), Jmp(0x10)});
  p.at(0x10, {SetRegV(1, 1).cmp(1)});
  Load(p);
  Run();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(model->StatusText, "PSV Sleep bit was set");
  EXPECT_EQ(model->PrintReg(1), 0u);
}

TEST_F(ModelQ2Test, KillEndsAndDestroysCleanly) {
  enc::Program p;
  p.at(0, {GetQ(1), Jmp(0)});
  Load(p);
  Run();
  model->fKillThread();
  EXPECT_FALSE(model->ThreadStarted);
  model->fKillThread();  // nothing started: does nothing
  model->Reset();
  model->fKillThreadTCP();
  EXPECT_EQ(model->ElfPath, nullptr);
  model->fKillThreadTCP();
}

TEST_F(ModelQ2Test, UartRequestRaisesInterruptLinesAtOnce) {
  Load(Chain(2));
  ASSERT_NE(model->Periphery, nullptr);
  ASSERT_NE(model->Periphery->Uart, nullptr);
  {
    // Transmit queue empty (a status bit set from the start) with its
    // interrupt enabled: the UART asks for lines 7 to 10.
    std::lock_guard<std::mutex> lock(model->Periphery->Uart->Lock);
    model->Periphery->Uart->ControlWord = 1u << 14;
  }
  model->SetReg(kRegPSW, 1);
  model->SetReg(kRegMSKR, 1u << 3);
  model->SetReg(kRegIHOOKADDR, 0x80);
  Step();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(model->PrintReg(kRegINTR) & 0x780, 0x780u);
  EXPECT_EQ(model->PrintReg(kRegINTNUM), 7u);
  EXPECT_EQ(model->PrintReg(kRegIRETADDR), 0x10u);
  int32_t next = 0;
  model->GetCurrentProcessorState(&next);
  EXPECT_EQ(next, 0x80);
}

TEST_F(ModelQ2Test, FeedsTheStatistics) {
  Load(Chain(2));
  Stat_Collector.Init();
  Run();
  const bool stopped = WaitStopped();
  Stat_Enabled.store(false);
  ASSERT_TRUE(stopped);
  ASSERT_EQ(Stat_Collector.Paragraphs.count(0), 1u);
  ASSERT_EQ(Stat_Collector.Paragraphs.count(0x10), 1u);
  const std::vector<s_CMD_Record>& first = Stat_Collector.Paragraphs[0].Commands;
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].Name, "setq");
  EXPECT_EQ(first[0].Arg1Ref, 1);
  EXPECT_EQ(first[1].Name, "jmp");
}

// A program breakpoint hit in the pass that resets the program named a
// paragraph of the run that ended: the restarted program does not report it.
TEST_F(ModelQ2Test, ProgramResetForgetsABreakpointHitOfTheEndedRun) {
  enc::Program p;
  p.at(0, {SetRegV(48, 0x20), Jmp(0x10)});
  p.at(0x10, {SetRegV(1, 1).cmp(1)});
  Load(p);
  model->SetPMInteruption(0x10, true);
  Step();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(model->StatusText, "PSV Reset bit was set");
  EXPECT_EQ(Status() & 0x02, 0);
  EXPECT_TRUE(HasBreakpoint(*model, 0x10));
}

// The run takes the image lock once for a stretch of kept words that reach
// data memory and gives it back before whatever takes it itself: a word that
// is not kept (it runs over a page end), trace output, the statistics, a
// program breakpoint test, a data breakpoint test, and the debugger's own
// reads and writes from another thread. Each setting runs the paragraph three
// times (the later passes run kept words) to the same results, without
// hanging.
enum class LockSetting { Plain, Trace, Statistics, ProgramBreakpoint, DataBreakpoint, DebuggerAccess };

class ImageLockTest : public ModelQ2Test, public ::testing::WithParamInterface<LockSetting> {};

TEST_P(ImageLockTest, KeptMemoryWordsRunWithEveryLockTakerToTheSameResult) {
  enc::Program p;
  p.at(0xFE0, {GetQ(5),                              // 0xFE0
               WrQ(1, 0x800),                        // 0xFE8, held to the paragraph end
               enc::Insn().cop(33).top(3).v(0x800),  // 0xFF0 rdq (0x800)
               Nop(),                                // 0xFF8
               GetQ(7),                              // 0xFFC, its V word on the next page
               SetRegMem(1, 0x800),                  // 0x1004
               Jmp(0xFE0)});                         // 0x100C
  Load(p);
  model->SetExecuteAdress(0xFE0);
  const LockSetting setting = GetParam();
  if (setting == LockSetting::Trace) {
    model->Trace = true;
    model->Display = 7;
    model->ShowValues = true;
  }
  if (setting == LockSetting::Statistics) Stat_Collector.Init();
  if (setting == LockSetting::ProgramBreakpoint) model->SetPMInteruption(0xFF0, true);
  if (setting == LockSetting::DataBreakpoint) model->SetDMInteruption(0x100, true);
  std::atomic<bool> done{false};
  std::thread debugger;
  if (setting == LockSetting::DebuggerAccess) {
    debugger = std::thread([&] {
      for (uint64_t k = 0; !done.load(); ++k) {
        model->PrintMem(0x100);
        model->SetMem(0x180, k);
      }
    });
  }
  bool stopped = true;
  for (int pass = 0; pass < 3 && stopped; ++pass) {
    Step();
    stopped = WaitStopped();
  }
  done.store(true);
  if (debugger.joinable()) debugger.join();
  Stat_Enabled.store(false);
  if (!stopped) {
    // A run thread that waits on a lock it holds itself can be neither
    // stopped nor joined: end the test program rather than hang in teardown.
    std::fprintf(stderr, "ImageLockTest: the run did not stop within the deadline\n");
    std::_Exit(1);
  }
  int32_t next = 0;
  EXPECT_EQ(model->GetCurrentProcessorState(&next), 0xFE0);
  EXPECT_EQ(next, 0xFE0);
  // The value the held write stored in the first pass, read back by setq in
  // the later ones, as the register and as the debugger sees memory.
  EXPECT_EQ(model->PrintReg(1), 5u);
  EXPECT_EQ(model->PrintMem(0x100), 5u);
  if (setting == LockSetting::Trace) {
    EXPECT_NE(Output().find("rdq"), std::string::npos);
  }
}

std::string LockSettingName(const ::testing::TestParamInfo<LockSetting>& info) {
  static const char* const names[] = {"Plain",          "Trace",         "Statistics", "ProgramBreakpoint",
                                      "DataBreakpoint", "DebuggerAccess"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Settings, ImageLockTest,
                         ::testing::Values(LockSetting::Plain, LockSetting::Trace, LockSetting::Statistics,
                                           LockSetting::ProgramBreakpoint, LockSetting::DataBreakpoint,
                                           LockSetting::DebuggerAccess),
                         LockSettingName);

// Kept words run their direct paths in a quick loop while nothing is there
// to report: those that only compute into the ring without the per-word
// report and error tests, the others with a short form of them. A program
// breakpoint anywhere (here on a word that never runs) sends every
// word the general way, so each program below must leave the same output,
// stop reason, registers, ring, memory and position both ways, pass by
// pass. The programs put such words next to each thing that makes a report
// or an error: a bad regrouping request (its error is reported again after
// every later word of the pass), a misaligned read, held writes, a full
// ring (right after such words too), a refused word, a division by zero, the
// trace switched on between passes, and the statistics started afresh once
// the words are kept (so that kept words record their commands). The
// decoder's record and result and the statistics notes must match too.
struct PlainWordCase {
  const char* name;
  std::vector<enc::Insn> words;  // the paragraph at 0, run again and again
  int traceFrom;                 // first pass that runs with the trace on; -1 none
  int statisticsFrom = -1;       // pass before which the statistics start afresh; -1 none
};

void PrintTo(const PlainWordCase& c, std::ostream* out) { *out << c.name; }

class PlainWordTest : public ModelQ2Test, public ::testing::WithParamInterface<PlainWordCase> {
 protected:
  // Runs four passes from 0 and answers what each left behind.
  std::string RunPasses(bool breakpointElsewhere) {
    enc::Program p;
    p.at(0, GetParam().words);
    p.raw(0x400, LittleEndian(3));  // a regrouping request that names no group
    Load(p);
    if (breakpointElsewhere) model->SetPMInteruption(0x7000, true);
    std::string seen;
    for (int pass = 0; pass < 4; ++pass) {
      if (pass == GetParam().traceFrom) {
        model->Trace = true;
        model->Display = 7;
        model->ShowValues = true;
      }
      if (pass == GetParam().statisticsFrom) Stat_Collector.Init();
      model->SetExecuteAdress(0);
      Step();
      if (!WaitStopped()) return "the run did not stop";
      const TCellGroup& g = model->AllData.Groups[0];
      int32_t next = 0;
      const int32_t at = model->GetCurrentProcessorState(&next);
      seen += "pass " + std::to_string(pass) + ": " + model->StatusText + " status " +
              std::to_string(model->StatusReg.load() & ~StatusProgramBreakpoint) + " at " +
              std::to_string(at) + " next " + std::to_string(next) + " set " +
              std::to_string(model->NextPosValidance(false)) + "\nregs";
      for (uint64_t r = 0; r < 64; ++r) seen += " " + std::to_string(model->PrintReg(r));
      seen += "\nring " + std::to_string(g.Commutator.Position);
      for (const TCommutatorQ2::Entry& e : g.Commutator.Entries)
        seen += " " + std::to_string(e.Value) + "/" + std::to_string(e.Flags);
      seen += "\nmemory";
      for (uint64_t w = 0x100; w < 0x102; ++w) seen += " " + std::to_string(model->PrintMem(w));
      for (uint64_t w = 0x200; w < 0x211; ++w) seen += " " + std::to_string(model->PrintMem(w));
      // What the decoder and the statistics notes keep of the last word,
      // which the trace and the statistics read.
      const TResultRecord& last = model->Decoder.LastResult;
      const s_CMD_Record& notes = model->Decoder.StatRecord;
      seen += "\ndecoder " +
              std::to_string(TMemoryQ2::fInstructionDeConvertor(model->Decoder.CurrentRecord)) + "+" +
              std::to_string(model->Decoder.CurrentRecord.V) + " " + std::to_string(last.Operand1) + " " +
              std::to_string(last.Operand2) + " " + std::to_string(last.Result) + "/" +
              std::to_string(last.Flags) + " notes " + std::to_string(notes.Arg1Ref) + "/" +
              std::to_string(notes.Arg2Ref) + "/" + std::to_string(notes.Arg2FromCommutator) +
              std::to_string(notes.Arg2FromRegister) + std::to_string(notes.Arg2FromMemory);
      seen += "\n" + Output();
      ClearOutput();
    }
    Stat_Enabled.store(false);
    if (GetParam().statisticsFrom >= 0) {
      for (const auto& par : Stat_Collector.Paragraphs) {
        seen += "statistics of " + std::to_string(par.first) + ":";
        for (const s_CMD_Record& r : par.second.Commands)
          seen += " " + r.Name + "/" + std::to_string(r.Arg1Ref) + "/" + std::to_string(r.Arg2Ref) + "/" +
                  std::to_string(r.Arg2FromCommutator) + std::to_string(r.Arg2FromRegister) +
                  std::to_string(r.Arg2FromMemory);
        seen += "\n";
      }
    }
    return seen;
  }
};

TEST_P(PlainWordTest, RunsAsTheGeneralWayDoes) {
  const std::string quick = RunPasses(false);
  const std::string general = RunPasses(true);
  EXPECT_EQ(quick, general);
}

std::vector<enc::Insn> FullRingWords() {
  // Sixteen writes held in cell 0, then an empty word for that cell.
  std::vector<enc::Insn> words;
  for (int i = 0; i < 16; ++i) {
    words.push_back(WrQ(0, static_cast<uint32_t>(0x1000 + 8 * i)));
    for (int k = 0; k < 3; ++k) words.push_back(GetQ(static_cast<uint32_t>(i + k)));
  }
  words.push_back(Nop());
  words.push_back(Jmp(0));
  return words;
}

const enc::Insn AddL = enc::Insn().cop(5).top(2).f1(1).f2(2);

std::vector<enc::Insn> FullRingAfterAddWords() {
  // Sixteen writes held in cell 0, each followed by adds from the ring in
  // the other cells; the empty word after the last add finds cell 0 full.
  std::vector<enc::Insn> words;
  for (int i = 0; i < 16; ++i) {
    words.push_back(WrQ(1, static_cast<uint32_t>(0x1000 + 8 * i)));
    for (int k = 0; k < 3; ++k) words.push_back(AddL);
  }
  words.push_back(Nop());
  words.push_back(Jmp(0));
  return words;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, PlainWordTest,
    ::testing::Values(
        PlainWordCase{"RegroupingError",
                      {GetQ(1), GetQ(2), AddL, SetRegMem(63, 0x400), GetQ(3), AddL, Nop(), Jmp(0)},
                      -1},
        PlainWordCase{"MisalignedRead",
                      {GetQ(0x803), enc::Insn().cop(33).top(3).f2(1), GetQ(4), AddL, Nop(), Jmp(0)},
                      -1},
        PlainWordCase{"HeldWrites",
                      {GetQ(0x11), WrQ(1, 0x800), GetQ(0x22), AddL, WrQ(1, 0x808), GetQ(5), Nop(), Jmp(0)},
                      -1},
        PlainWordCase{"FullRing", FullRingWords(), -1},
        PlainWordCase{"FullRingAfterAdds", FullRingAfterAddWords(), -1},
        PlainWordCase{
            "RefusedWordAfterAdds", {GetQ(5), GetQ(6), AddL, enc::Insn().cop(1).top(2), Jmp(0)}, -1},
        PlainWordCase{
            "DivisionByZero", {GetQ(1), Nop(), enc::Insn().cop(11).top(12), GetQ(2), AddL, Jmp(0)}, -1},
        PlainWordCase{"TraceSwitchedOn", {GetQ(1), GetQ(2), AddL, Nop(), SetReg(1, 1), Jmp(0)}, 2},
        PlainWordCase{"StatisticsOfKeptWords",
                      {GetQ(1), GetQ(2), AddL, Nop(), WrQ(1, 0x800), enc::Insn().cop(33).top(3).v(0x800),
                       SetRegMem(1, 0x800), Jmp(0)},
                      -1,
                      2},
        // Reads from the program's own words, the last one ending the
        // paragraph after a register write (which sets the decoder's notes
        // of its own): nothing after the read sets them.
        PlainWordCase{"ReadEndsTheParagraph",
                      {GetQ(8), enc::Insn().cop(33).top(3).v(0), GetQ(0x10), enc::Insn().cop(33).top(2).f2(1),
                       SetReg(1, 2), GetQ(4), enc::Insn().cop(33).top(9).f2(1).cmp(1)},
                      -1},
        // A held write last, after a register write: its landing sets the
        // decoder's record and result, not the statistics notes.
        PlainWordCase{"HeldWriteEndsTheParagraph",
                      {GetQ(0x11), enc::Insn().cop(33).top(3).v(8), WrQ(2, 0x808), GetQ(0x22), SetReg(1, 1),
                       WrQ(2, 0x800).cmp(1)},
                      -1}),
    [](const ::testing::TestParamInfo<PlainWordCase>& info) { return std::string(info.param.name); });

// Register writes and jumps of form 0 leave their notes for later too: next to plain words, as requests for a
// group (whose errors the words after them report), as a jump in the middle of a paragraph (taken, so that
// the last word finds the next address set twice, or not taken).
INSTANTIATE_TEST_SUITE_P(
    SetsAndJumps, PlainWordTest,
    ::testing::Values(
        PlainWordCase{"SetsBetweenPlainWords",
                      {GetQ(1), SetRegV(1, 7), GetQ(2), AddL, SetReg(2, 1), Nop(), SetRegV(3, 5), Jmp(0)},
                      -1},
        PlainWordCase{"NewAddressRequestWithoutGroup",
                      {GetQ(1), SetRegV(60, 0x100), GetQ(3), AddL, SetRegV(1, 5), Jmp(0)},
                      -1},
        PlainWordCase{"RegroupingRequestFromTheRing",
                      {GetQ(3), SetReg(63, 1), GetQ(4), AddL, SetRegV(1, 5), Jmp(0)},
                      -1},
        PlainWordCase{"JumpInTheMiddleTaken",
                      {GetQ(1), enc::Insn().cop(30).top(0).v(0x40), GetQ(2), AddL, SetRegV(1, 5), Jmp(0)},
                      -1},
        PlainWordCase{
            "JumpInTheMiddleNotTaken",
            {GetQ(0), enc::Insn().cop(30).top(1).f1(1).v(0x40), GetQ(2), AddL, SetRegV(1, 5), Jmp(0)},
            -1},
        PlainWordCase{
            "SetsWithTheTraceSwitchedOn", {GetQ(1), SetRegV(1, 7), GetQ(2), SetReg(2, 1), Jmp(0)}, 2},
        PlainWordCase{"SetsWithTheStatistics",
                      {GetQ(1), SetRegV(1, 7), GetQ(2), AddL, enc::Insn().cop(30).top(1).f1(1).v(0x40),
                       SetReg(2, 1), Jmp(0)},
                      -1,
                      2}),
    [](const ::testing::TestParamInfo<PlainWordCase>& info) { return std::string(info.param.name); });

// The last word of a paragraph may leave its notes to the paragraph end,
// which sets only the statistics notes of them when the held writes land
// straight (their landing sets the decoder's record and result), and all
// of them otherwise: the last word a jump, a read or a plain word after
// writes held in several cells, writes that overlap or go to one address
// twice, to the edges of a page and over a kept word of the paragraph
// itself, with the trace or the statistics on from the third pass. A word
// with a memory operand before the last one sets statistics notes of its
// own, which the last word's must replace.
namespace {

enc::Insn RdQ(uint32_t address) { return enc::Insn().cop(33).top(3).v(address); }
enc::Insn WrL(uint32_t dataDistance, uint32_t address) {
  return enc::Insn().cop(34).top(2).f1(dataDistance).v(address);
}

std::vector<enc::Insn> MemoryLoopWords() {
  return {GetQ(1),       WrQ(1, 0x800), RdQ(0x800),          GetQ(2),
          WrQ(1, 0x808), RdQ(0x808),    SetRegMem(2, 0x800), Jmp(0)};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    NotesLeftToTheParagraphEnd, PlainWordTest,
    ::testing::Values(PlainWordCase{"JumpAfterHeldWrites", MemoryLoopWords(), -1},
                      PlainWordCase{"JumpAfterHeldWritesWithTheTrace", MemoryLoopWords(), 2},
                      PlainWordCase{"JumpAfterHeldWritesWithTheStatistics", MemoryLoopWords(), -1, 2},
                      PlainWordCase{"ReadAfterHeldWrites",
                                    {GetQ(0x11), WrQ(1, 0x1000), GetQ(0x808), AddL, WrQ(2, 0x1008),
                                     SetRegMem(3, 0x1000), enc::Insn().cop(33).top(3).f2(3).cmp(1)},
                                    -1},
                      PlainWordCase{"PlainWordAfterOverlappingWrites",
                                    {GetQ(0x11223344), WrQ(1, 0x800), GetQ(0x55), WrL(1, 0x804), GetQ(0x66),
                                     WrQ(1, 0x800), AddL, SetRegMem(2, 0x808), GetQ(7).cmp(1)},
                                    -1},
                      PlainWordCase{"WritesAtPageEdgesAndOverAKeptWord",
                                    {GetQ(0x31), WrQ(1, 0x1000), GetQ(0), WrQ(1, 0x20), GetQ(0x33),
                                     WrQ(1, 0xFF8), SetRegV(1, 5), Jmp(0)},
                                    -1},
                      PlainWordCase{"MisalignedHeldWrite",
                                    {GetQ(0x41), WrQ(1, 0x804), GetQ(0x42), WrQ(1, 0x1003), AddL, Jmp(0)},
                                    -1}),
    [](const ::testing::TestParamInfo<PlainWordCase>& info) { return std::string(info.param.name); });
