// The interpreter on a program whose DWARF is written in the forms a compiler
// of each DWARF version uses: locals at offset 0 from their base register,
// ranges given as lengths, and type names after a subprogram, through print,
// set, break and the range lookups of stepping.
#include <gtest/gtest.h>

#include <libelf.h>
#include <unistd.h>

#include "support/InterfaceFixture.h"
#include "symbols/DwarfTree.h"
#include "symbols/ElfClass.h"
#include "testing/CompilerForms.h"
#include "testing/ElfWriter.h"
#include "testing/TempDir.h"

namespace {

class CompilerFormsInterface : public ::testing::TestWithParam<uint16_t> {
 protected:
  zqtest::TempDir dir{"forms"};
  TElf probe;
  bool ok = true;
  char path[16] = "prog.imagebin";
  FakeTarget target;
  TInterface interface { path };
  CoutCapture out;
  std::vector<std::string> words;

  void SetUp() override {
    zqtest::ElfImage image = zqtest::q2Image(zqtest::ByteOrder::Big);
    zqtest::DwarfBuilder dw(GetParam(), zqtest::ByteOrder::Big);
    zqtest::writeCompilerFormsProgram(dw);
    dw.addTo(image);
    const std::string file = dir.file("prog.imagebin");
    std::string error;
    ASSERT_TRUE(zqtest::writeElf(image, file, &error)) << error;
    ASSERT_TRUE(probe.fRunElfPath(file.c_str()));
    ASSERT_TRUE(probe.fPreLoadBin());
    interface.AdoptSymbols(new TDWarfTree(probe.ElfHandle, 2, probe.ElfProgramHeaders, &ok));
    interface.Target = &target;
    // Stopped in main at line 10, with the frame base and the bases of the
    // locals in registers 3 and 9 and helper's frame in register 5.
    target.current = target.next = 0x108;
    target.registers[3] = 0x200;
    target.registers[5] = 0x50C;
    target.registers[9] = 0x300;
    target.memory[0x200 / 8] = 0x11;  // first
    target.memory[0x1F8 / 8] = 0x33;  // inner (frame base register minus 8)
    target.memory[0x300 / 8] = 0x22;  // local
    target.memory[0x2F8 / 8] = 0x44;  // temp (register 9 minus 8)
    target.memory[0x500 / 8] = 0x55;  // arg (register 5 minus 16, plus 4)
    target.memory[0x28 / 8] = 7;      // counter
    target.memory[0x30 / 8] = 9;      // ticks
    ASSERT_EQ(out.Take(), "");
  }
  void TearDown() override {
    if (probe.ElfHandle != nullptr) elf_end(probe.ElfHandle);
    if (probe.ElfDescriptor != -1) close(probe.ElfDescriptor);
  }

  std::string ConsolePrint(std::vector<std::string> args) {
    words = std::move(args);
    interface.ArgCount = static_cast<int32_t>(words.size());
    for (size_t i = 0; i < words.size(); ++i) interface.Words[i + 1] = &words[i][0];
    interface.Print(false, nullptr, 0);
    return out.Take();
  }
  bool Break(const char* text) {
    std::string copy(text);
    return interface.Break(&copy[0]);
  }
  bool Set(const char* destination, const char* value) {
    std::string d(destination), v(value);
    return interface.PlSet(&d[0], &v[0]);
  }
};

INSTANTIATE_TEST_SUITE_P(Versions, CompilerFormsInterface, ::testing::Values(2, 3, 4),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                           return "Dwarf" + std::to_string(info.param);
                         });

TEST_P(CompilerFormsInterface, LocalsAtOffsetZeroPrintAndSetTheirOwnWords) {
  EXPECT_EQ(ConsolePrint({"first"}), " first = 0x00000011\n");
  EXPECT_EQ(ConsolePrint({"local"}), " local = 0x00000022\n");
  EXPECT_EQ(ConsolePrint({"temp"}), " temp = 0x00000044\n");
  EXPECT_EQ(ConsolePrint({"counter"}), " counter = 0x00000007\n");
  // A file-local variable needs the unit that holds the next address.
  EXPECT_EQ(ConsolePrint({"ticks"}), " ticks = 0x00000009\n");
  // Inside the block its local counts from main's frame base.
  target.current = target.next = 0x110;
  EXPECT_EQ(ConsolePrint({"inner"}), " inner = 0x00000033\n");
  // In helper the frame base is a register plus an offset.
  target.current = target.next = 0x148;
  EXPECT_EQ(ConsolePrint({"arg"}), " arg = 0x00000055\n");

  target.current = target.next = 0x108;
  target.log.clear();
  EXPECT_TRUE(Set("first", "5"));
  EXPECT_TRUE(Set("local", "6"));
  ASSERT_EQ(target.log.size(), 2u);
  EXPECT_EQ(target.log[0], "MEM 40 5");
  EXPECT_EQ(target.log[1], "MEM 60 6");
  EXPECT_EQ(target.memory[0x28 / 8], 7u);  // the word at the register's number is untouched
  EXPECT_EQ(target.memory[0], 0u);
  out.Take();
}

TEST_P(CompilerFormsInterface, TypeNamesAreNoBreakpointLabels) {
  EXPECT_TRUE(Break("main"));
  EXPECT_TRUE(Break("again"));
  EXPECT_TRUE(Break("helper"));
  EXPECT_FALSE(Break("uint8_t"));
  EXPECT_EQ(out.Take(),
            "Set breakpoint at main(0x100)\n"
            "Set breakpoint at again(0x118)\n"
            "Set breakpoint at helper(0x140)\n"
            "Can`t find \"uint8_t\" label\n");
  bool isData = true;
  EXPECT_EQ(interface.DefineAddrByLabel("uint8_t", &isData), ~uint64_t(0));
  std::string label;
  interface.DefineLabelByAddr(0x100, &label);
  EXPECT_EQ(label, "main");
}

TEST_P(CompilerFormsInterface, SubprogramRangesForStepping) {
  uint64_t low = 0, high = 0, end = 0;
  ASSERT_TRUE(interface.DefineLexicalBlockByAddress(&low, &high, 0x108));
  EXPECT_EQ(low, 0x100u);
  EXPECT_EQ(high, 0x13Fu);
  ASSERT_TRUE(interface.DefineLexicalBlockByAddress(&low, &high, 0x15C));
  EXPECT_EQ(low, 0x140u);
  EXPECT_EQ(high, 0x15Fu);
  EXPECT_FALSE(interface.DefineLexicalBlockByAddress(&low, &high, 0x160));
  ASSERT_TRUE(interface.DefineCompleteAddrByAddr(0x100, &end));
  EXPECT_EQ(end, 0x13Fu);
  std::string unit;
  EXPECT_TRUE(interface.DefineFileByAddress(&unit));
  EXPECT_EQ(unit, "main.c");
}

}  // namespace
