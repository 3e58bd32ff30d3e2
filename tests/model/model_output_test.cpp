// Trace lines, console dumps, the data-memory file and the model option words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/ModelHarness.h"
#include "testing/TempDir.h"

using namespace modeltest;

namespace {

// Byte i holds i modulo 256, so each dumped byte shows its own offset. For example, Counting(9)
// comes back from the data-memory file as "0x00010203 0x04050607 0x08ffffff", where the bytes past
// the loaded data read ff.
std::vector<uint8_t> Counting(size_t size) {
  std::vector<uint8_t> d(size);
  for (size_t i = 0; i < size; ++i) d[i] = static_cast<uint8_t>(i);
  return d;
}

class ModelOutput : public ::testing::Test {
 protected:
  // Parses option words as the debugger's "model" command passes them.
  void Options(std::vector<std::string> words) {
    words.insert(words.begin(), "model");
    std::vector<char*> argv;
    // &w[0] gives a writable char* into each string. Because words is a by-value copy, the
    // pointers stay valid for the whole cl_parser call and the caller's vector is left unchanged.
    for (std::string& w : words) argv.push_back(&w[0]);
    // "model" was put first so that cl_parser sees the option words from index 1 on, as the
    // command passes them. A result of 0 is expected even when a word is rejected.
    EXPECT_EQ(L.M().cl_parser(static_cast<int32_t>(argv.size()), argv.data()), 0);
  }
  // One instruction, marked with Cmp, in paragraph 0 of cell 0. The run executes it and completes,
  // so a trace holds exactly one instruction line, "getq 00000005".
  bool LoadStop(const std::vector<uint8_t>& data) {
    Program p;
    p.paragraph(0, {{Cmp(GetImm(5))}});
    return L.Load(p, data);
  }

  CoutCapture Out;
  LoadedModel L;
};

// With "asm" alone, the output is the one assembler line and then the completion banner, with
// "Move to 0x0" run on after it.
TEST_F(ModelOutput, TraceViewsOfOneInstruction) {
  ASSERT_TRUE(LoadStop(Counting(16)));
  Options({"asm"});
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(Out.Text(),
            "getq     00000005\n"
            "----------------------------------Complete----------------------------------Move to 0x0\n");
}

// Together, "r", "m" and "a" set Display to 7. "sw" adds the value columns in front, and only the
// first line of output is compared.
TEST_F(ModelOutput, AllViewsWithValues) {
  ASSERT_TRUE(LoadStop(Counting(16)));
  Options({"r", "m", "a", "sw"});
  EXPECT_EQ(L.M().Display, 7);
  ASSERT_TRUE(L.Run());
  const std::string first = Out.Text().substr(0, Out.Text().find('\n') + 1);
  EXPECT_EQ(first,
            "---- 0000000000000005 <= 0000000000000000 0000000000000005 : "
            "cop=03 sfx=2 top=03 cmp=1 F1=00 F2=00 : 0E380000 00000005 : getq     00000005\n");
}

// The held-over wrq is marked "hold over", and a "Processing writing commands" banner precedes
// completion. Register operands print with names such as PSW#48 and GPR#3.
TEST_F(ModelOutput, HeldWriteAndRegisterNamesInTheTrace) {
  Program p;
  p.paragraph(0,
              {{GetImm(0x1234)}, {WrQ(1, 0x100)}, {SetImm(48, 0)}, {Cmp(Insn().cop(3).top(2).sfx(1).f2(3))}});
  ASSERT_TRUE(L.Load(p, Counting(16)));
  Options({"asm"});
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(Out.Text(),
            "getq     00001234\n"
            "wrq      @1 , 00000100 hold over\n"
            "setq     PSW#48 , 00000000\n"
            "getl     GPR#3 \n"
            "----------------------------------Processing writing commands-------------------------\n"
            "----------------------------------Complete----------------------------------Move to 0x0\n");
}

TEST_F(ModelOutput, OperandForms) {
  struct Case {
    q1::TComandRecord R;
    const char* Text;
  };
  auto rec = [](uint32_t cop, uint32_t top, uint32_t sfx, uint32_t f1, uint32_t f2, uint32_t v) {
    q1::TComandRecord r;
    r.cop = cop;
    r.top = top;
    r.sfx = sfx;
    r.F1 = f1;
    r.F2 = f2;
    r.V = v;
    return r;
  };
  const Case cases[] = {
      {rec(5, 2, 0, 3, 1, 0), "addl     @3 , @1    "},
      {rec(5, 2, 1, 0, 20, 0), "addl     #20   "},
      {rec(5, 2, 3, 2, 33, 0x10), "addl     @2 , IR#33  00000010"},
      {rec(4, 3, 0, 20, 2, 0), "setq     @2    "},
      {rec(4, 3, 1, 57, 55, 0), "setq     MODR#57 , IHOOKADDR#55"},
      {rec(30, 0, 1, 0, 34, 0), "jmp      IR#34 "},
  };
  ASSERT_TRUE(LoadStop(Counting(16)));
  L.M().Display = 1;
  for (const Case& c : cases) {
    // fStartOutPut formats CurrentRecord directly, so hand-built records are checked without
    // running them. Across these cases, sfx and F1/F2 choose between "@n" operands, named or "#n"
    // registers and a trailing hex V word.
    L.M().Decoder.CurrentRecord = c.R;
    EXPECT_EQ(L.M().fStartOutPut(), c.Text);
  }
  L.M().Display = 2;
  // At Display 2 each field prints in hex, for example cop 34 as 22 and top 10 as 0A.
  L.M().Decoder.CurrentRecord = rec(34, 10, 3, 0x3F, 0x21, 0);
  EXPECT_EQ(L.M().fStartOutPut(), "cop=22 sfx=3 top=0A cmp=0 F1=3F F2=21");
  L.M().Display = 4;
  EXPECT_EQ(L.M().fStartOutPut(), "8BA00FE1         ");
}

TEST_F(ModelOutput, OptionWordsSetTheViews) {
  ASSERT_TRUE(LoadStop(Counting(16)));
  struct Case {
    std::vector<std::string> Words;
    int32_t Display;
    bool Trace;
    bool Values;
  };
  // Each listed word adds or clears a view, and a trailing "-" undoes one. "c-" ends with neither
  // trace nor values, while "dco" ends with trace off but values kept.
  const Case cases[] = {{{"asm"}, 1, true, false},
                        {{"asm", "asm-"}, 0, false, false},
                        {{"r", "m", "machine-"}, 2, true, false},
                        {{"m", "r", "render-"}, 4, true, false},
                        {{"sw"}, 0, true, true},
                        {{"sw", "c-"}, 0, false, false},
                        {{"a", "sw", "dco"}, 1, false, true}};
  for (const Case& c : cases) {
    // All three fields are cleared first, so each expectation depends only on that case's words.
    L.M().Display = 0;
    L.M().Trace = false;
    L.M().ShowValues = false;
    Options(c.Words);
    EXPECT_EQ(L.M().Display, c.Display) << c.Words[0];
    EXPECT_EQ(L.M().Trace, c.Trace) << c.Words[0];
    EXPECT_EQ(L.M().ShowValues, c.Values) << c.Words[0];
  }
  // Two "whe" words leave the flag 0, and one more "whe" then leaves it 1.
  Options({"whe", "whe"});
  EXPECT_EQ(L.M().AllData.WithoutHardwareErrors, 0);
  Options({"whe"});
  EXPECT_EQ(L.M().AllData.WithoutHardwareErrors, 1);
  // "-h" here only prints the strange-option message. The words after it still apply, as
  // DumpLength 7 shows.
  Options({"-h", "addr", "symbol", "ln", "7"});
  EXPECT_EQ(Out.Text(), "Strange option: -h\n");
  EXPECT_TRUE(L.M().AddressColumn);
  EXPECT_FALSE(L.M().DumpRaw);
  EXPECT_EQ(L.M().DumpSize, 1);
  EXPECT_EQ(L.M().DumpLength, 7);
  // Value words at the end of the line take nothing and change nothing.
  Options({"from"});
  Options({"ln"});
  Options({"to"});
  EXPECT_EQ(L.M().DumpFrom, 0);
  EXPECT_EQ(L.M().DumpTo, -1);
  EXPECT_EQ(L.M().DumpLength, 7);
  // Numbers take C prefixes, so 0x10 is hexadecimal and 020 is octal 16. A negative length is
  // stored as given.
  Options({"from", "0x10", "to", "020", "length", "-3"});
  EXPECT_EQ(L.M().DumpFrom, 0x10);
  EXPECT_EQ(L.M().DumpTo, 16);
  EXPECT_EQ(L.M().DumpLength, -3);
}

TEST_F(ModelOutput, ConsoleDumps) {
  std::vector<uint8_t> data = Counting(0x200);
  const float floats[4] = {1.0f, 2.0f, -0.5f, 0.0f};
  // The floats are copied in host byte order, which is the order the "f" view reads them back in.
  std::memcpy(data.data(), floats, sizeof floats);
  data[0x20] = 'A';
  data[0x21] = 'B';
  data[0x22] = 'C';
  data[0x23] = 'D';
  ASSERT_TRUE(LoadStop(data));
  struct Case {
    std::vector<std::string> Words;
    const char* Text;
  };
  // "to" is exclusive, and "ln" sets items per line. In the first case, "l" from 0x100 to 0x110
  // prints four words, each read little-endian, two to a line.
  const Case cases[] = {
      {{"raw", "from", "0x100", "to", "0x110", "l", "ln", "2"},
       "\n 03020100 07060504\n 0b0a0908 0f0e0d0c\n\n"},
      {{"addr", "b", "from", "0x100", "to", "0x104", "ln", "4"},
       "\n00100:  00 01 02 03\n00104:  04 05 06 07\n\n"},
      {{"addr-", "sh", "from", "0x100", "to", "0x108", "ln", "8"}, "\n 0100 0302 0504 0706\n"},
      {{"q", "from", "0x100", "to", "0x110", "ln", "1"}, "\n 0706050403020100\n 0f0e0d0c0b0a0908\n\n"},
      {{"f", "from", "0", "to", "16", "ln", "2"},
       "\n +1.0000000000E+00 +2.0000000000E+00\n -5.0000000000E-01 +0.0000000000E+00\n\n"},
      {{"symbol", "from", "0x20", "to", "0x24", "ln", "2"}, "A  B\n  C  D\n\n"},
      // Ranges outside the memory, or starting below it, print nothing.
      {{"raw", "q", "from", "0xFFFFFFF0", "to", "0x10"}, "\n"},
      {{"q", "from", "0", "to", "0x20000"}, "\n"},
      {{"ddo"}, ""},
  };
  for (const Case& c : cases) {
    // Each case has its own capture, so only that case's dump is compared.
    CoutCapture out;
    Options(c.Words);
    L.M().fDumpMemoryToConsole();
    EXPECT_EQ(out.Text(), c.Text) << c.Words[0];
  }
  // A dump reads without side effects: no data-breakpoint hit.
  L.DataBreakpoint(0x100, true);
  Options({"q", "from", "0x100", "to", "0x108"});
  L.M().fDumpMemoryToConsole();
  EXPECT_EQ(L.ReadStatus() & 1, 0);
  // The top of the memory: the last quad is read without going past the end.
  Options({"q", "from", "0x1FFF0", "to", "0x1FFFF", "ln", "2"});
  CoutCapture out;
  L.M().fDumpMemoryToConsole();
  EXPECT_EQ(out.Text(), "\n ffffffffffffffff\n");
}

TEST_F(ModelOutput, PausePrintsTheDump) {
  ASSERT_TRUE(LoadStop(Counting(16)));
  // The options are set before the run, so the dump is printed when the run stops. No trace view
  // is selected, so nothing else appears.
  Options({"l", "from", "0", "to", "8"});
  ASSERT_TRUE(L.Run());
  EXPECT_EQ(Out.Text(), "\n 03020100 07060504\n\n");
}

TEST_F(ModelOutput, DataMemoryFile) {
  ASSERT_TRUE(LoadStop(Counting(9)));
  const std::string file = L.Dir.file("dm.txt");
  // The file holds 32-bit words, most significant byte first, each written as 11 characters ("0x"
  // plus eight hex digits and a space).
  Options({"dump", file});
  EXPECT_EQ(Out.Text(), "\nDumping DM to " + file + "\n");
  EXPECT_EQ(std::string(L.M().DumpFile), file);
  const std::vector<uint8_t> bytes = zqtest::readFileBytes(file);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0x00010203 0x04050607 0x08ffffff ");
  // "dump" as the last word writes the current file again.
  ASSERT_TRUE(zqtest::writeFileBytes(file, {}));
  // After the file is emptied, a bare "dump" rewrites the stored path. Three words of 11
  // characters give 33 bytes.
  Options({"dump"});
  EXPECT_EQ(zqtest::readFileBytes(file).size(), 33u);
  // A file that cannot be created stops the parsing.
  CoutCapture out;
  const std::string bad = L.Dir.file("no/such/dir.txt");
  // Parsing stops at the failed file, so "asm" never sets Display.
  Options({"d", bad, "asm"});
  EXPECT_EQ(out.Text(), "Cannot create output file " + bad + ".\n");
  EXPECT_EQ(L.M().Display, 0);
}

TEST_F(ModelOutput, FileCoversWholeWordsUpToTheMemorySize) {
  ASSERT_TRUE(LoadStop(Counting(20)));
  const std::string file = L.Dir.file("dm.txt");
  Options({"d", file});
  const std::vector<uint8_t> bytes = zqtest::readFileBytes(file);
  // Twenty bytes make five words, with a line feed after the fourth.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "0x00010203 0x04050607 0x08090a0b 0x0c0d0e0f \n0x10111213 ");
}

TEST(ModelOptionsStandalone, UnknownWordStopsParsingWithoutEndingTheProcess) {
  CoutCapture out;
  TModel m;
  std::string w0 = "model", w1 = "-bogus", w2 = "asm";
  char* argv[] = {&w0[0], &w1[0], &w2[0]};
  // The unknown word stops parsing, so "asm" after it is never applied, yet 0 is returned.
  EXPECT_EQ(m.cl_parser(3, argv), 0);
  EXPECT_EQ(out.Text(), "Strange option: -bogus\n");
  EXPECT_EQ(m.Display, 0);
  // The first word without "-" names the image while no path is set.
  std::string img = "image.bin";
  char* argv2[] = {&w0[0], &img[0]};
  m.cl_parser(2, argv2);
  EXPECT_EQ(std::string(m.ElfPath), "image.bin");
  // No option word or "-h": the usage text, and the process goes on.
  CoutCapture usage;
  // With argc 1 only the usage text is printed.
  m.cl_parser(1, argv);
  EXPECT_EQ(usage.Text().rfind("model [options] image_file.bin\nOptions:\n-inst-raw\n", 0), 0u);
}

}  // namespace

namespace {

TEST_F(ModelOutput, FileStopsAtTheMemorySize) {
  ASSERT_TRUE(LoadStop(Counting(16)));
  // A data segment that claims more memory than there is.
  Elf32_Phdr headers[5];
  // The data segment claims 0x30001 bytes, past the data memory. The original header table is
  // restored right after parsing.
  for (int i = 0; i < 5; ++i) headers[i] = L.M().ElfProgramHeaders[i];
  headers[4].p_memsz = 0x30001;
  Elf32_Phdr* original = L.M().ElfProgramHeaders;
  L.M().ElfProgramHeaders = headers;
  const std::string file = L.Dir.file("big.txt");
  Options({"d", file});
  L.M().ElfProgramHeaders = original;
  // 0x8000 words of 11 characters, a line feed after every fourth.
  EXPECT_EQ(zqtest::readFileBytes(file).size(), 0x8000u * 11 + 0x2000);
}

}  // namespace
