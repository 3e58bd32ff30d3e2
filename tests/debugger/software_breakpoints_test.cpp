// Second-generation software breakpoints on a model double's memory: the
// sites found in a paragraph, the words patched into them (written out by
// hand), removal, the trap word and the start of debugging.
#include <gtest/gtest.h>

#include <string>

#include "debugger/ModelBridge.h"
#include "support/FakeModel.h"

namespace {

using namespace bridgetest;

// Instruction words used below.
constexpr uint32_t kSpare = 0x0E080000;       // cop 3, top 2, size 1
constexpr uint32_t kPlain = 0x0C080000;       // cop 3, top 2, size 0
constexpr uint32_t kLast = 0x0C480000;        // the same with cmp set
constexpr uint32_t kJump = 0x78000000;        // cop 30, unconditional, no data word
constexpr uint32_t kJumpToData = 0x7A000000;  // cop 30 with a data word
constexpr uint32_t kEntryStore = 0x8A080080;

class SoftwareBreakpointTest : public ::testing::Test {
 protected:
  SoftwareBreakpointTest() {
    bridge.Model = &model;
    bridge.Generation = 2;
    bridge.Interpreter = &interpreter;
    interpreter.Bridge = &bridge;
    interpreter.LabelTrapHandler();
    interpreter.Labels["Software_Breakpoint_End"] = 0x3000;
  }
  ~SoftwareBreakpointTest() override { bridge.Model = nullptr; }

  void Program(uint32_t at, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) model.Poke32(at + 4 * static_cast<uint32_t>(i), words[i]);
  }
  std::vector<uint32_t> Words(uint32_t at, size_t count) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < count; ++i) out.push_back(model.Peek32(at + 4 * static_cast<uint32_t>(i)));
    return out;
  }

  FakeModel model{2};
  FakeInterpreter interpreter;
  TBridge bridge;
  CoutCapture capture;
};

TEST_F(SoftwareBreakpointTest, JumpSiteWithoutDataWord) {
  const std::vector<uint32_t> original = {kPlain, kPlain, kJump, kSpare, 0, kSpare, 0, kLast};
  Program(0x100, original);
  EXPECT_TRUE(bridge.SetPMItteruption(0x100, true));
  EXPECT_EQ(Words(0x100, 8),
            (std::vector<uint32_t>{kPlain, kPlain,
                                   0x0C080000,  // the jump as cop 3, top 2, F1 0
                                   kJumpToData, 0x1000, kEntryStore, 0x2000, kLast}));  // saved, unchanged
  ASSERT_EQ(bridge.SoftwareBreakpoints.size(), 1u);
  const auto& record = bridge.SoftwareBreakpoints[0];
  EXPECT_EQ(record.Address, 0x100u);
  EXPECT_EQ(record.Base, 0x108u);
  EXPECT_EQ(std::vector<uint32_t>(record.SavedWords, record.SavedWords + 6),
            std::vector<uint32_t>(original.begin() + 2, original.end()));
  EXPECT_EQ(bridge.EntryIndex, 1u);
  // Placing it again patches nothing more.
  EXPECT_TRUE(bridge.SetPMItteruption(0x100, true));
  EXPECT_EQ(bridge.SoftwareBreakpoints.size(), 1u);
  EXPECT_TRUE(bridge.SetPMItteruption(0x100, false));
  EXPECT_EQ(Words(0x100, 8), original);
  EXPECT_TRUE(bridge.SoftwareBreakpoints.empty());
  EXPECT_EQ(capture.Text(), "");
}

TEST_F(SoftwareBreakpointTest, ConditionalJumpWithDataWordKeepsItsConditionShifted) {
  // cop 30, size 1, F1 5, data word 0x500.
  Program(0x200, {0x7A000140, 0x500, kSpare, 0, kSpare, 0, kLast});
  EXPECT_TRUE(bridge.BreakpointParcer(0x200));
  EXPECT_EQ(Words(0x200, 7), (std::vector<uint32_t>{0x0E080000,  // cop 3, top 2, F1 0, size kept
                                                    0x500,       // its data word unchanged
                                                    0x7A000180,  // the jump with F1 6, F2 0, size 1
                                                    0x1000, kEntryStore, 0x2000, kLast}));
}

TEST_F(SoftwareBreakpointTest, ParagraphStartSite) {
  Program(0x300, {kSpare, 0, kSpare, 0, kSpare, 0, kLast});
  EXPECT_TRUE(bridge.BreakpointParcer(0x300));
  EXPECT_EQ(Words(0x300, 7),
            (std::vector<uint32_t>{kSpare, 0x3000, kJumpToData, 0x1000, kEntryStore, 0x2000, kLast}));
  ASSERT_EQ(bridge.SoftwareBreakpoints.size(), 1u);
  EXPECT_EQ(bridge.SoftwareBreakpoints[0].Base, 0x300u);
}

TEST_F(SoftwareBreakpointTest, TwoSitesUseEntryPairsZeroAndOneAndAnotherBreakpointStartsAgain) {
  const std::vector<uint32_t> first = {kJump, kSpare, 0, kSpare, 0, kJump, kSpare, 0, kSpare, 0, kLast};
  Program(0x400, first);
  Program(0x500, {kJump, kSpare, 0, kSpare, 0, kLast});
  EXPECT_TRUE(bridge.SetPMItteruption(0x400, true));
  EXPECT_EQ(model.Peek32(0x408), 0x1000u);
  EXPECT_EQ(model.Peek32(0x410), 0x2000u);
  EXPECT_EQ(model.Peek32(0x41C), 0x1010u);  // entry label 1
  EXPECT_EQ(model.Peek32(0x424), 0x2004u);  // entry word 1
  EXPECT_TRUE(bridge.SetPMItteruption(0x500, true));
  EXPECT_EQ(model.Peek32(0x508), 0x1000u);
  EXPECT_EQ(bridge.SoftwareBreakpoints.size(), 3u);
  // Both sites of the first breakpoint go back at their own bases.
  EXPECT_TRUE(bridge.BreakpointRemover(0x400));
  EXPECT_EQ(Words(0x400, first.size()), first);
  EXPECT_EQ(bridge.SoftwareBreakpoints.size(), 1u);
  bridge.RestoreAllSoftwareBreakpoints();
  EXPECT_EQ(Words(0x500, 6), (std::vector<uint32_t>{kJump, kSpare, 0, kSpare, 0, kLast}));
}

TEST_F(SoftwareBreakpointTest, IllegalParagraphsAreRefusedWithoutPatching) {
  struct Case {
    uint32_t at;
    std::vector<uint32_t> words;
    uint32_t breakpoint;
  };
  // A jump followed by one spare only; a paragraph without jump or start
  // pattern; a breakpoint at 8k+4 that starts with the upper half (the jump
  // at 8k is not examined).
  for (const Case& c :
       {Case{0x600, {kJump, kSpare, 0, kLast}, 0x600}, Case{0x700, {kPlain, kPlain, kLast}, 0x700},
        Case{0x800, {kJump, kLast, kSpare, 0, kSpare, 0}, 0x804}}) {
    CoutCapture local;
    Program(c.at, c.words);
    EXPECT_FALSE(bridge.BreakpointParcer(c.breakpoint));
    EXPECT_EQ(Words(c.at, c.words.size()), c.words);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", c.breakpoint);
    EXPECT_EQ(local.Text(), std::string("Can`t set breakpoint into 0x") + hex +
                                " specified address\nParagraph has illegal structure\n");
  }
  EXPECT_TRUE(bridge.SoftwareBreakpoints.empty());
}

// A site whose entry pair the trap routine lacks fails the placement, and
// the paragraph is left as it was: where the pair of a later site is
// missing, the sites before it, patched already, are put back.
TEST_F(SoftwareBreakpointTest, AbsentEntryLabelsLeaveTheParagraphUnpatchedAndThePlacementFails) {
  const struct {
    const char* what;
    const char* erased;
    std::vector<uint32_t> words;
  } cases[] = {
      {"the first site's pair", "Software_Breakpoint_Enter_0", {kJump, kSpare, 0, kSpare, 0, kLast}},
      {"the second site's pair",
       "Software_Breakpoint_Enter_1",
       {kJump, kSpare, 0, kSpare, 0, kJump, kSpare, 0, kSpare, 0, kLast}},
      {"the third site's entry word",
       "Software_Breakpoint_Entry_2",
       {kJump, kSpare, 0, kSpare, 0, kJump, kSpare, 0, kSpare, 0, kJump, kSpare, 0, kSpare, 0, kLast}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    interpreter.LabelTrapHandler();
    interpreter.Labels.erase(c.erased);
    Program(0x900, c.words);
    EXPECT_FALSE(bridge.BreakpointParcer(0x900));
    EXPECT_EQ(Words(0x900, c.words.size()), c.words);
    EXPECT_TRUE(bridge.SoftwareBreakpoints.empty());
  }
}

TEST_F(SoftwareBreakpointTest, TheTrapWordRestoresEverySiteAndIsReleasedWithZero) {
  const std::vector<uint32_t> words = {kJump, kSpare, 0, kSpare, 0, kLast};
  Program(0x900, words);
  ASSERT_TRUE(bridge.SetPMItteruption(0x900, true));
  bridge.CheckSoftwareBreakpoints();
  EXPECT_FALSE(bridge.Trapped);
  model.Poke32(0x4000, 0xDEADBEEF);
  bridge.CheckSoftwareBreakpoints();
  EXPECT_TRUE(bridge.Trapped);
  EXPECT_EQ(Words(0x900, words.size()), words);
  EXPECT_TRUE(bridge.SoftwareBreakpoints.empty());
  bridge.MoveFromSoftwareBreakpoint();
  EXPECT_FALSE(bridge.Trapped);
  EXPECT_EQ(model.Peek32(0x4000), 0u);
}

TEST_F(SoftwareBreakpointTest, TrappedPositionComesFromTheHandlerWords) {
  bridge.Trapped = true;
  model.Poke32(0x400C, 0x120);
  model.Poke32(0x4008, 0x140);
  uint64_t next = 0;
  EXPECT_EQ(bridge.GetCurrentProcessorState(&next), 0x120u);
  EXPECT_EQ(next, 0x140u);
  EXPECT_FALSE(bridge.StopRequested);
  // An exit address at the end handler is the program's end. Run control
  // (here its stop report) ends the run there; a position query made for
  // anything else (a print on the caller's thread) changes nothing.
  model.Poke32(0x4008, 0x3000);
  bridge.GetCurrentProcessorState(&next);
  EXPECT_FALSE(bridge.StopRequested);
  EXPECT_TRUE(model.NextSet);
  model.StatusReg = StatusStopped;  // halted in the trap, as run control leaves it
  bridge.PrintStandardMesageModelStoped();
  EXPECT_TRUE(bridge.StopRequested);
  EXPECT_FALSE(model.NextSet);
  // Moving the execution point while trapped rewrites the exit address.
  bridge.SetExecuteAdress(0x180);
  EXPECT_EQ(model.Peek32(0x4008), 0x180u);
}

TEST_F(SoftwareBreakpointTest, ZeroCurrAddrReplacesTheMarkerWordsOfTheFirstParagraph) {
  Program(0, {0x0D08003B, kSpare, 0x0D08003B, kLast, 0x0D08003B});
  bridge.ZeroCurrAddr();
  EXPECT_EQ(Words(0, 5), (std::vector<uint32_t>{0x0C080000, kSpare, 0x0C080000, kLast, 0x0D08003B}));
}

TEST_F(SoftwareBreakpointTest, FirstGenerationBeginsDebuggingWithoutTouchingMemory) {
  bridge.Generation = 1;
  bridge.BeginDebugging();
  EXPECT_TRUE(bridge.DebuggingBegun);
  EXPECT_TRUE(model.Scans.empty());
}

}  // namespace
