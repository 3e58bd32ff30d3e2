// Reports, trace views, register names, dumps and option words of the
// second-generation model.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "support/ModelQ2Fixture.h"

using namespace q2test;
using namespace Q2;

namespace {

class TraceTest : public ModelQ2Test {
 protected:
  void Options(std::vector<std::string> words) {
    // cl_parser gets a program name at argv[0] like a command line; the pointers point into words,
    // which lives until the call returns.
    words.insert(words.begin(), "model");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    EXPECT_EQ(model->cl_parser(static_cast<int32_t>(argv.size()), argv.data()), 0);
  }
  void LoadSimple() {
    enc::Program p;
    p.at(0, {SetRegV(1, 1).cmp(1)});
    // Known bytes at 0x100, 0x200 and 0x300 for the dump tests below.
    p.raw(0x100, {0x12, 0x34, 0x56, 0x78});
    p.raw(0x200, {'A', 'B', 'C', 'D'});
    p.raw(0x300, {0x3F, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00});
    Load(p);
  }
  void RunToStop() {
    Run();
    ASSERT_TRUE(WaitStopped());
  }
};

}  // namespace

TEST_F(TraceTest, OptionWordsSetViews) {
  LoadSimple();
  Options({"asm"});
  EXPECT_EQ(model->Display, 1);
  EXPECT_TRUE(model->Trace);
  Options({"asm-"});
  EXPECT_EQ(model->Display, 0);
  EXPECT_FALSE(model->Trace);
  Options({"r", "m", "machine-"});
  EXPECT_EQ(model->Display, 2);
  EXPECT_TRUE(model->Trace);
  Options({"m", "r", "render-"});
  EXPECT_EQ(model->Display, 4);
  Options({"dco", "sw"});
  EXPECT_TRUE(model->ShowValues);
  EXPECT_TRUE(model->Trace);
  // 020 is read as octal 16 and -3x as -3, the number ending at the first non-digit.
  Options({"from", "0x100", "to", "020", "ln", "-3x", "quad", "addr", "symbol"});
  EXPECT_EQ(model->DumpFrom, 0x100);
  EXPECT_EQ(model->DumpTo, 16);
  EXPECT_EQ(model->DumpLength, -3);
  EXPECT_EQ(model->DumpSize, 1);
  EXPECT_FALSE(model->DumpRaw);
  EXPECT_TRUE(model->AddressColumn);
  EXPECT_TRUE(Output().empty()) << Output();
  // A value word missing at the end: nothing is read past the last word.
  Options({"from"});
  Options({"length"});
  EXPECT_EQ(model->DumpFrom, 0x100);
  EXPECT_EQ(model->DumpLength, -3);
  // whe and ddo are taken silently while -h and SwitchBoarf are reported, and after these words
  // DumpSize is 0.
  Options({"whe", "-h", "SwitchBoarf", "ddo"});
  EXPECT_EQ(Output(), "Strange option: -h\nStrange option: SwitchBoarf\n");
  EXPECT_EQ(model->DumpSize, 0);
}

TEST_F(TraceTest, StandaloneFormNeverEndsTheProcess) {
  LoadSimple();
  model->DebuggerMode = false;
  Options({});
  // With DebuggerMode off an empty option list prints the usage text instead of ending the
  // process.
  EXPECT_NE(Output().find(" [options] image_file.bin\nOptions:\n-inst-raw\n"), std::string::npos);
  ClearOutput();
  Options({"--bogus", "asm"});
  EXPECT_EQ(Output(), "Strange option: --bogus\n");
  EXPECT_EQ(model->Display, 0);  // parsing stopped
  model->DebuggerMode = true;
}

TEST_F(TraceTest, RegisterNames) {
  LoadSimple();
  const struct {
    int n;
    const char* text;
  } cases[] = {{48, "PSW#48"}, {3, "GPR#3 "},  {12, "IR#12"},           {31, "#31"}, {38, "#38"}, {54, "#54"},
               {62, "#62"},    {63, "ICR#63"}, {19, "MCTRL_CH0_CPR#19"}};
  for (const auto& c : cases) {
    std::string s;
    model->fPrintReagNameByNumber(c.n, s);
    EXPECT_EQ(s, c.text);
  }
}

TEST_F(TraceTest, TraceLineInAllThreeViews) {
  enc::Program p;
  p.at(0, {enc::decode(0x0D08003B), Nop().cmp(1)});
  Load(p);
  Options({"r", "m", "a"});
  // Each of the three view words sets its own bit, so together they give 7.
  EXPECT_EQ(model->Display, 7);
  RunToStop();
  const std::string out = Output();
  // The raw word is printed as fields, in hex and as assembler, the last naming register 59 as
  // CURRENTADDR.
  EXPECT_NE(
      out.find(
          "cop=03 form=02 size=0 top=02 cmp=0 F1=00 F2=3B : 0D08003B\t\t\t\t : getl     CURRENTADDR#59\n"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("Warning: Empty field in PM\n"), std::string::npos);
  EXPECT_NE(
      out.find("----------------------------------Complete----------------------------------Move to 0x0\n"),
      std::string::npos);
}

TEST_F(TraceTest, ValuesPartAndHeldWrite) {
  enc::Program p;
  p.at(0, {GetQ(0), WrQ(1, 0x800).cmp(1)});
  Load(p);
  // With only this option the trace shows the values line of getq 0 and marks the held write with
  // hold over.
  Options({"-inst-strange"});
  RunToStop();
  const std::string out = Output();
  EXPECT_NE(out.find("F z--- 0000000000000000 <= 0000000000000000 0000000000000000 : \n"), std::string::npos)
      << out;
  EXPECT_NE(out.find(" : "
                     "\x20"
                     "hold over\n"),
            std::string::npos)
      << out;
  EXPECT_NE(
      out.find("----------------------------------Processing writing commands-------------------------\n"),
      std::string::npos);
}

TEST_F(TraceTest, AssemblerOperands) {
  enc::Program p;
  p.at(0, {enc::Insn().cop(5).top(2).f1(1).form(1).f2(2), enc::Insn().cop(5).top(2).form(3).f2(8).v(0x1F),
           Nop().cmp(1)});
  Load(p);
  Options({"asm"});
  RunToStop();
  const std::string out = Output();
  // Form 1 prints F1 and F2 as @1 and (@2); form 3 with V prints IR#8 plus the offset 1F.
  EXPECT_NE(out.find("addl     @1 , (@2       )\n"), std::string::npos) << out;
  EXPECT_NE(out.find("addl     (IR#8+1F      )\n"), std::string::npos) << out;
}

TEST_F(TraceTest, MisalignedAccessIsReportedWithoutTrace) {
  enc::Program p;
  // getl from data address 0x102, not a multiple of the type size, so the run stops with an error
  // that is printed and kept in StatusText though no trace option is set.
  p.at(0, {enc::Insn().cop(3).top(2).form(1).v(0x102).cmp(1)});
  Load(p);
  RunToStop();
  EXPECT_EQ(model->StatusText, "Error: Data address should be multiple to the data type size");
  EXPECT_EQ(Output(), "Error: Data address should be multiple to the data type size\n");
}

TEST_F(TraceTest, ConsoleDumpsAtPause) {
  LoadSimple();
  Options({"sh", "addr", "from", "0x100", "to", "0x108"});
  RunToStop();
  // Four bytes per row with the address column; 0x104 to 0x107 were never written and show FFFF.
  EXPECT_EQ(Output(), "\n00100:  1234 5678\n00104:  FFFF FFFF\n\n");

  ClearOutput();
  Options({"symbol", "from", "0x200", "to", "0x204"});
  RunToStop();
  EXPECT_EQ(Output(), "A  B\n  C  D\n\n");
  ClearOutput();
  // Options persist between pauses, so the second pause repeats the same dump.
  RunToStop();  // the same range again
  EXPECT_EQ(Output(), "A  B\n  C  D\n\n");

  ClearOutput();
  Options({"addr-", "raw", "f", "from", "0x300", "to", "0x308", "ln", "0"});
  RunToStop();
  EXPECT_EQ(Output(), "\n +1.0000000000E+00\n +2.0000000000E+00\n\n");
  // ln 0 is stored as DumpLength 1.
  EXPECT_EQ(model->DumpSize, 20);
  EXPECT_EQ(model->DumpLength, 1);

  ClearOutput();
  Options({"b", "from", "0", "to", "0x20000"});
  RunToStop();
  // A range this wide prints only the blank line.
  EXPECT_EQ(Output(), "\n");
}

TEST_F(TraceTest, NumericDumpCoversWholeBlocks) {
  LoadSimple();
  Options({"b", "from", "0x100", "to", "0x109", "ln", "8"});
  uint64_t before;
  {
    std::lock_guard<std::mutex> lock(MemoryImageLock);
    before = model->Memory.Image.Count();
  }
  RunToStop();
  // 0x100 to 0x109 is ten bytes; with eight per row the dump rounds up to two whole rows, 16
  // bytes, everything past 0x103 reading FF.
  EXPECT_EQ(Output(), "\n 12 34 56 78 FF FF FF FF\n FF FF FF FF FF FF FF FF\n\n");
  std::lock_guard<std::mutex> lock(MemoryImageLock);
  EXPECT_EQ(model->Memory.Image.Count(), before);  // raw reads create no entries
}

TEST_F(TraceTest, FileDump) {
  LoadSimple();
  const std::string path = dir.file("dm.txt");
  Options({"dump", path});
  EXPECT_EQ(Output(), "\nDumping DM to " + path + "\n");
  EXPECT_STREQ(model->DumpFile, path.c_str());
  std::ifstream in(path);
  std::string line;
  int lines = 0;
  std::string first, row16;
  while (std::getline(in, line)) {
    if (lines == 0) first = line;
    if (lines == 16) row16 = line;
    ++lines;
  }
  // Every line holds four 32-bit words, so row 16 starts at byte 16*16 = 0x100 and shows the bytes
  // loaded there, and 32768 lines cover 512 KiB.
  EXPECT_EQ(lines, 32768);
  EXPECT_EQ(first, "0x40004c12 0x01000000 0xffffffff 0xffffffff ");
  EXPECT_EQ(row16, "0x12345678 0xffffffff 0xffffffff 0xffffffff ");

  ClearOutput();
  const std::string bad = dir.file("missing/dm.txt");
  Options({"dump", bad, "asm"});
  EXPECT_EQ(Output(), "Cannot create output file " + bad + ".\n");
  EXPECT_EQ(model->Display, 0);  // parsing stopped
}
