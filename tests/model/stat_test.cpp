/*
 * Tests of TStat, the statistics collector: each test calls Init, feeds paragraph starts through
 * Par and commands through CMD, then has Output write a text report into a per-test temporary
 * directory. The expected report is built line by line with Lines and EmptyCell, so every line of
 * the layout appears literally. The fixture makes a fresh directory in SetUp. TearDown clears the
 * global Stat_Enabled flag that Init sets, then removes the directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "model/Stat.h"

namespace fs = std::filesystem;

namespace {

// The separator of 68 slashes that closes every block of the report: each paragraph, the totals,
// each cell and each mnemonic.
const std::string kSep(68, '/');

class StatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array; a null
    // result stops the test through ASSERT_NE before dir_ is set.
    char pattern[] = "/tmp/zq_stat_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Init turns the global flag on, as the first test checks, so it is cleared here to keep one
    // test's collection state out of the next.
    Stat_Enabled = false;
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing inside TearDown.
    fs::remove_all(dir_, ec);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A failed Output is only a non-fatal expectation here; the file is still read, and a missing
  // file reads as an empty string.
  std::string Report(TStat& stat) {
    const std::string path = Path("report.txt");
    EXPECT_TRUE(stat.Output(path.c_str()));
    return Read(path);
  }

  fs::path dir_;
};

// Every line gets its own newline, the last included, so blocks built separately can simply be
// concatenated.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The block of a cell that ran no commands has no min/middle/max commutator lines, only the zero
// counts.
std::string EmptyCell(int c) {
  return Lines({"", "\tCell " + std::to_string(c), "Commands executed: 0[command(s)]",
                "Middle read operations number: 0[command(s)]",
                "Middle register read operations number: 0[command(s)]",
                "Middle write operations number: 0[command(s)]",
                "Middle register write operations number: 0[command(s)]", kSep});
}

// With nothing collected, the report still has the paragraph summary with zeros, the command
// totals and four cell blocks, then one trailing empty line.
TEST_F(StatTest, EmptyCollectionWritesZeroHeadSummaryAndFourCells) {
  TStat stat;
  stat.Init();
  EXPECT_TRUE(Stat_Enabled);
  std::string expected = Lines(
      {"\tStatistics", "", "\tParagraphs", "Paragraphs executed: 0[time(s)]",
       "Middle paragraphs length: 0[command(s)]", "Middle number of executions: 0[paragraph(s)]", "", "", "",
       "\tCommands", "Commands executed: 0[command(s)]", "Middle read operations number: 0[command(s)]",
       "Middle register read operations number: 0[command(s)]",
       "Middle write operations number: 0[command(s)]",
       "Middle register write operations number: 0[command(s)]", kSep});
  for (int c = 1; c <= 4; ++c) expected += EmptyCell(c);
  expected += "\n";
  EXPECT_EQ(Report(stat), expected);
}

// Paragraph 5 runs three times, paragraph 9 once; commands of the first run only
// are kept, and their counts are weighted by the executions in the totals.
TEST_F(StatTest, FullReportLayoutAndWeighting) {
  TStat stat;
  stat.Init();
  stat.CMD("ignored", 1, 1, true, false, false);  // before any Par: not recorded
  stat.Par(5);
  stat.CMD("rdl", 2, 3, true, false, false);
  stat.CMD("setl", 0, 7, false, true, false);
  stat.CMD("wrl", 1, 0, true, false, false);
  stat.Par(5);
  stat.CMD("addl", 1, 1, true, false, false);  // repeated run: not recorded
  stat.Par(5);
  stat.Par(9);
  stat.CMD("rdl", 0, 4, false, false, true);

  // Paragraph 5 ran three times and paragraph 9 once, so 2 paragraphs and 4 executions; the CMD
  // before the first Par added nothing.
  ASSERT_EQ(stat.Paragraphs.size(), 2u);
  EXPECT_EQ(stat.Paragraphs[5].Executions, 3u);
  ASSERT_EQ(stat.Paragraphs[5].Commands.size(), 3u);
  // Cells follow the position of the command in its paragraph: rdl, setl, wrl take cells 0, 1, 2,
  // and the rdl of paragraph 9 is in cell 0 again.
  EXPECT_EQ(stat.Paragraphs[5].Commands[2].Cell, 2);
  stat.Paragraphs[5].Name = "loop";
  stat.Paragraphs[5].File = "main.asm";
  stat.Paragraphs[5].Line = 12;

  // Worked numbers of the expected text: length 2.5 = (3 + 1) / 2, executions 2 = 4 / 2, commands
  // 10 = 3 × 3 + 1; reads 0.4 = 4 / 10 counts the rdl three times plus once. In paragraph 5 the
  // references 2, 3, 1, 0 of rdl and wrl give min 0, max 3 and middle 1.5 = 6 / 4. Cell 1 holds 3
  // + 1 = 4 commands.
  const std::string expected = Lines(
      {"\tStatistics", "", "\tParagraphs", "Paragraphs executed: 4[time(s)]",
       "Middle paragraphs length: 2.5[command(s)]", "Middle number of executions: 2[paragraph(s)]", "",
       // paragraph 5
       "", "Name: loop", "Address: 5", "File: main.asm:12", "Length: 3[command(s)]", "Executions: 3[time(s)]",
       "Min commutator reference: 0[command(s)]", "Middle commutator reference: 1.5[command(s)]",
       "Max commutator reference: 3[command(s)]", "Middle read operations number: 0.333333[command(s)]",
       "Middle register read operations number: 0.333333[command(s)]",
       "Middle write operations number: 0.333333[command(s)]",
       "Middle register write operations number: 0.333333[command(s)]", kSep,
       // paragraph 9
       "", "Name: ", "Address: 9", "File: :0", "Length: 1[command(s)]", "Executions: 1[time(s)]",
       "Middle read operations number: 1[command(s)]",
       "Middle register read operations number: 0[command(s)]",
       "Middle write operations number: 0[command(s)]",
       "Middle register write operations number: 0[command(s)]", kSep,
       // totals
       "", "", "\tCommands", "Commands executed: 10[command(s)]", "Min commutator reference: 0[command(s)]",
       "Middle commutator reference: 1.5[command(s)]", "Max commutator reference: 3[command(s)]",
       "Middle read operations number: 0.4[command(s)]",
       "Middle register read operations number: 0.3[command(s)]",
       "Middle write operations number: 0.3[command(s)]",
       "Middle register write operations number: 0.3[command(s)]", kSep,
       // cells
       "", "\tCell 1", "Commands executed: 4[command(s)]", "Min commutator reference: 2[command(s)]",
       "Middle commutator reference: 2.5[command(s)]", "Max commutator reference: 3[command(s)]",
       "Middle read operations number: 1[command(s)]",
       "Middle register read operations number: 0[command(s)]",
       "Middle write operations number: 0[command(s)]",
       "Middle register write operations number: 0[command(s)]", kSep, "", "\tCell 2",
       "Commands executed: 3[command(s)]", "Middle read operations number: 0[command(s)]",
       "Middle register read operations number: 1[command(s)]",
       "Middle write operations number: 0[command(s)]",
       "Middle register write operations number: 1[command(s)]", kSep, "", "\tCell 3",
       "Commands executed: 3[command(s)]", "Min commutator reference: 0[command(s)]",
       "Middle commutator reference: 0.5[command(s)]", "Max commutator reference: 1[command(s)]",
       "Middle read operations number: 0[command(s)]",
       "Middle register read operations number: 0[command(s)]",
       "Middle write operations number: 1[command(s)]",
       "Middle register write operations number: 0[command(s)]", kSep});
  // Mnemonic counts are not weighted by executions: rdl shows 2, one per recorded command, not 4.
  const std::string mnemonics =
      Lines({"", "", "rdl", "Executions number: 2[time(s)]", "Min commutator reference: 2[command(s)]",
             "Middle commutator reference: 2.5[command(s)]", "Max commutator reference: 3[command(s)]", kSep,
             // equal counts: the mnemonic that sorts later comes first
             "", "wrl", "Executions number: 1[time(s)]", "Min commutator reference: 0[command(s)]",
             "Middle commutator reference: 0.5[command(s)]", "Max commutator reference: 1[command(s)]", kSep,
             "", "setl", "Executions number: 1[time(s)]", kSep});
  const std::string first = Report(stat);
  // Cell 4 got no command, so its block is the empty one; the mnemonic list follows the cells.
  EXPECT_EQ(first, expected + EmptyCell(4) + mnemonics);
  // Writing the report ends the paragraph that was being recorded.
  EXPECT_FALSE(stat.HasCurrentPar());

  // A report recomputes from the collection: a second one is identical.
  EXPECT_EQ(Report(stat), first);
  // After a report no paragraph is being recorded.
  stat.CMD("late", 1, 1, true, false, false);
  // The command after the report went to no paragraph, so paragraph 9 still holds only its rdl.
  EXPECT_EQ(stat.Paragraphs[9].Commands.size(), 1u);
}

// Both paragraphs ran once; with equal counts, key 2 has to appear before key 1 in the report.
TEST_F(StatTest, EqualExecutionCountsListHigherKeyFirst) {
  TStat stat;
  stat.Init();
  stat.Par(1);
  stat.Par(2);
  const std::string report = Report(stat);
  const auto at1 = report.find("Address: 1\n");
  const auto at2 = report.find("Address: 2\n");
  ASSERT_NE(at1, std::string::npos);
  ASSERT_NE(at2, std::string::npos);
  EXPECT_LT(at2, at1);
}

TEST_F(StatTest, CommandsSpreadOverCellsRoundRobin) {
  TStat stat;
  stat.Init();
  stat.Par(0);
  // Six commands in one paragraph fill cells 0, 1, 2, 3, 0, 1, so the first two cells get 2 each
  // and the others 1.
  for (int i = 0; i < 6; ++i) stat.CMD("nop", 0, 0, false, false, false);
  // CellTotals and Total are read only after Output, which computes them.
  ASSERT_TRUE(stat.Output(Path("r.txt").c_str()));
  EXPECT_EQ(stat.CellTotals[0].Commands, 2u);
  EXPECT_EQ(stat.CellTotals[1].Commands, 2u);
  EXPECT_EQ(stat.CellTotals[2].Commands, 1u);
  EXPECT_EQ(stat.CellTotals[3].Commands, 1u);
  EXPECT_EQ(stat.Paragraphs[0].Commands[4].Cell, 0);
  EXPECT_EQ(stat.Paragraphs[0].Commands[5].Cell, 1);
  EXPECT_EQ(stat.Total.Commands, 6u);
}

TEST_F(StatTest, LargeAveragesUseExponentNotation) {
  TStat stat;
  stat.Init();
  stat.Par(3);
  stat.CMD("rdl", 0, 0, false, false, false);
  // Executions is set directly so the averages become large without two million Par calls.
  stat.Paragraphs[3].Executions = 2000000;
  const std::string report = Report(stat);
  // A double average goes through the stream's default format with six significant digits, giving
  // 2e+06, while the integer count prints in full.
  EXPECT_NE(report.find("Middle number of executions: 2e+06[paragraph(s)]\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Paragraphs executed: 2000000[time(s)]\n"), std::string::npos);
}

TEST_F(StatTest, InitEmptiesPreviousCollection) {
  TStat stat;
  stat.Init();
  stat.Par(7);
  stat.CMD("rdl", 1, 1, true, false, false);
  // A second Init drops the paragraphs and the paragraph being recorded.
  stat.Init();
  EXPECT_TRUE(stat.Paragraphs.empty());
  EXPECT_FALSE(stat.HasCurrentPar());
}

TEST_F(StatTest, UnwritableReportFails) {
  TStat stat;
  stat.Init();
  stat.Par(1);
  // Output does not create missing directories, and it fails for a null path.
  EXPECT_FALSE(stat.Output(Path("missing/report.txt").c_str()));
  EXPECT_FALSE(fs::exists(Path("missing")));
  EXPECT_FALSE(stat.Output(nullptr));
  // The file opens but every write fails: the report must not claim success.
  if (fs::exists("/dev/full")) {
    // On Linux /dev/full accepts the open but every write fails with no space left, which tests
    // that write errors are checked and not just the open.
    EXPECT_FALSE(stat.Output("/dev/full"));
  }
}

// Paragraph keys that share the low bits, revisited in turns, and a new
// collection after Init: each start is counted on its own paragraph, and a
// paragraph seen before Init records its commands again.
TEST_F(StatTest, RevisitedAndCollidingKeysAfterInit) {
  TStat stat;
  stat.Init();
  // 3, 67 and 131 share their low six bits; each pass starts 3 and 67 twice and 131 and 7 once, so
  // three passes give 6, 6, 3 and 3.
  const uint32_t keys[] = {3, 3 + 64, 3 + 128, 3 + 64, 3, 7};
  for (int pass = 0; pass < 3; ++pass)
    for (uint32_t key : keys) stat.Par(key);
  ASSERT_EQ(stat.Paragraphs.size(), 4u);
  EXPECT_EQ(stat.Paragraphs[3].Executions, 6u);
  EXPECT_EQ(stat.Paragraphs[3 + 64].Executions, 6u);
  EXPECT_EQ(stat.Paragraphs[3 + 128].Executions, 3u);
  EXPECT_EQ(stat.Paragraphs[7].Executions, 3u);
  // The last Par of the loop started a paragraph already seen, so nothing is being recorded.
  EXPECT_FALSE(stat.HasCurrentPar());

  // After Init, paragraph 3 counts as new again: its first start records commands and its second
  // start stops that.
  stat.Init();
  stat.Par(3);
  ASSERT_TRUE(stat.HasCurrentPar());
  stat.CMD("addl", 1, 1, true, false, false);
  stat.Par(3);
  EXPECT_FALSE(stat.HasCurrentPar());
  ASSERT_EQ(stat.Paragraphs.size(), 1u);
  EXPECT_EQ(stat.Paragraphs[3].Executions, 2u);
  EXPECT_EQ(stat.Paragraphs[3].Commands.size(), 1u);
}

}  // namespace
