// Resolution of the debugger interpreter against a symbol database read from
// a test image: numbers, address texts, registers, labels and variables in
// their context, source lines and files, types and valid addresses.
#include <gtest/gtest.h>

#include "support/LoadedInterface.h"

namespace {

// Fixture over the loaded image; it checks that loading printed nothing, so each test's output is
// its own.
class ResolveTest : public interptest::LoadedInterfaceTest {
 protected:
  void SetUp() override {
    LoadedInterfaceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(out.Take(), "");
  }

  // Runs StrToNumb; answers the value and the flags as "label/failed".
  std::string Number(const char* text, uint64_t* value) {
    // The flags start opposite to most expected answers, so a case shows that StrToNumb really
    // wrote them: "0x1F" must clear both.
    bool isLabel = true, isData = false, failed = true;
    *value = interface.StrToNumb(text, &isLabel, &isData, &failed);
    return std::string(isLabel ? "L" : "-") + (failed ? "F" : "-");
  }
};

// The first characters choose the base: "0x" or "0X" is hex, a leading 0 is octal, other digits
// are decimal, and anything else is a label. "018" fails because 8 is not an octal digit.
TEST_F(ResolveTest, NumbersByTheirFirstCharacters) {
  struct Case {
    const char* text;
    uint64_t value;
    const char* flags;
    const char* output;
  } cases[] = {
      {"0x1F", 31, "--", ""},
      {"0XfF", 255, "--", ""},
      {"017", 15, "--", ""},
      {"0", 0, "--", ""},
      {"12", 12, "--", ""},
      {"018", 0, "-F", "Invalid digit 8\n"},
      {"0x1G", 0, "-F", "Invalid digit G\n"},
      {"12a", 0, "-F", "Invalid digit a\n"},
      {"0xFFFFFFFFFFFFFFFF", ~uint64_t(0), "--", ""},
      {"0x10000000000000000", 0, "-F", "Number is too large: 0x10000000000000000\n"},
      {"main", 0x100, "L-", ""},
      {"nosuch", 0, "LF", ""},
      {"", 0, "LF", ""},
  };
  for (const Case& c : cases) {
    // Starts at 1, so the failing cases show that the value is written as 0.
    uint64_t value = 1;
    EXPECT_EQ(Number(c.text, &value), c.flags) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(out.Take(), c.output) << c.text;
  }
}

TEST_F(ResolveTest, AddressTextsAndRegisterNames) {
  bool isLabel = false, isData = false, failed = false;
  for (int generation : {1, 2}) {
    target.generation = generation;
    // Register names after "*" are matched in any case and answer 48 in both generations.
    EXPECT_EQ(interface.DefineAddress("*PSW", &isLabel, &isData, &failed, true), 48u);
    EXPECT_FALSE(failed);
    EXPECT_EQ(interface.DefineAddress("*psw", &isLabel, &isData, &failed, true), 48u);
  }
  EXPECT_EQ(interface.DefineAddress("*FORCE", &isLabel, &isData, &failed, false), 53u);
  EXPECT_FALSE(failed);
  EXPECT_EQ(interface.DefineAddress("*mctr_ch0_cpr", &isLabel, &isData, &failed, false), 19u);
  EXPECT_EQ(interface.DefineAddress("*0x40", &isLabel, &isData, &failed, false), 0x40u);
  EXPECT_FALSE(failed || isLabel);
  target.generation = 1;
  // FORCE is a register name only in the second generation: in the first it fails as a label
  // would.
  EXPECT_EQ(interface.DefineAddress("*FORCE", &isLabel, &isData, &failed, false), 0u);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(isLabel);
  EXPECT_EQ(out.Take(), "");

  EXPECT_EQ(interface.DefineAddress("abc", &isLabel, &isData, &failed, false), 0u);
  EXPECT_TRUE(failed && isLabel);
  // With the last argument true, a plain number is refused with a message rather than taken as an
  // address.
  EXPECT_EQ(interface.DefineAddress("12", &isLabel, &isData, &failed, true), 0u);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(isLabel);
  EXPECT_EQ(out.Take(), "Argument 12 is not an address\n");
}

TEST_F(ResolveTest, OperandsOfTheEvaluator) {
  bool failed = false, isData = false;
  // An empty operand fails without a message.
  EXPECT_EQ(interface.Print("", &failed, &isData), 0u);
  EXPECT_TRUE(failed);
  EXPECT_EQ(out.Take(), "");

  EXPECT_EQ(interface.Print("nosuch", &failed, &isData), 0u);
  EXPECT_TRUE(failed);
  EXPECT_EQ(out.Take(), "Can`t find \"nosuch\" label\n");

  // A bare number counts as a data address, a code label such as main does not.
  EXPECT_EQ(interface.Print("0x20", &failed, &isData), 0x20u);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(isData);

  EXPECT_EQ(interface.Print("main", &failed, &isData), 0x100u);
  EXPECT_FALSE(failed);
  EXPECT_FALSE(isData);

  EXPECT_EQ(interface.Print("counter", &failed, &isData), 0x28u);
  EXPECT_TRUE(isData);
  // A data label also supplies its type: counter is 4 bytes.
  EXPECT_TRUE(interface.typeFromLabel);
  EXPECT_EQ(interface.labelType.size, 4);

  EXPECT_EQ(interface.Print("018", &failed, &isData), 0u);
  EXPECT_TRUE(failed);
  EXPECT_EQ(out.Take(), "Invalid digit 8\nCan`t resolve \"018\"\n");
  // A number beyond 64 bits: StrToNumb's line says so, and is the one line.
  EXPECT_EQ(interface.Print("18446744073709551616", &failed, &isData), 0u);
  EXPECT_TRUE(failed);
  EXPECT_EQ(out.Take(), "Number is too large: 18446744073709551616\n");
  // A null data-address flag is allowed.
  EXPECT_EQ(interface.Print("0x20", &failed, nullptr), 0x20u);
}

// First generation: registers 0 to 7, 32 and 57 are valid, but 8, 40 and 58 are not, and data runs
// up to 0x1FFFF. Second generation: registers up to 63 are valid, and data up to 0xFFFFF and again
// from 0x80000000. A third generation accepts nothing.
TEST_F(ResolveTest, ValidRegistersAndAddressesByGeneration) {
  struct Case {
    int generation;
    uint64_t number;
    bool isRegister;
    bool valid;
  } cases[] = {
      {1, 7, true, true},
      {1, 8, true, false},
      {1, 32, true, true},
      {1, 40, true, false},
      {1, 57, true, true},
      {1, 58, true, false},
      {1, 0x1FFFF, false, true},
      {1, 0x20000, false, false},
      {1, 0x80000000, false, false},
      {2, 40, true, true},
      {2, 63, true, true},
      {2, 64, true, false},
      {2, 0xFFFFF, false, true},
      {2, 0x100000, false, false},
      {2, 0x80000000, false, true},
      {2, 0x7FFFFFFF, false, false},
      {3, 0, true, false},
      {3, 0, false, false},
  };
  for (const Case& c : cases) {
    target.generation = c.generation;
    EXPECT_EQ(interface.CheckAdressValidance(c.number, c.isRegister), c.valid)
        << c.generation << " " << c.number << " " << c.isRegister;
  }
}

TEST_F(ResolveTest, FileNamesAndParagraphTexts) {
  // The path is cut after its first "//" only: "a//b//c" keeps "b//c". A path without "//" comes
  // back whole.
  EXPECT_STREQ(TInterface::RemoveFilePath("/home/x//src/a.c"), "src/a.c");
  EXPECT_STREQ(TInterface::RemoveFilePath("/home/x/a.c"), "/home/x/a.c");
  EXPECT_STREQ(TInterface::RemoveFilePath(""), "");
  EXPECT_EQ(TInterface::RemoveFilePath(std::string("a//b//c")), "b//c");
  std::string text;
  interface.UndentifyParagraph(0x100, &text);
  EXPECT_EQ(text, "main:0x100");
  // An address where no label starts is given in hex alone.
  interface.UndentifyParagraph(0x1A3, &text);
  EXPECT_EQ(text, "0x1A3");
}

TEST_F(ResolveTest, SourcePositions) {
  std::string file = "old";
  uint64_t line = 99;
  bool epilogue = true;
  // Answers the full path of the row's file; the preset "old", 99 and true show that all three
  // outputs are written.
  ASSERT_TRUE(interface.DefinePositionInFileByAddress(&file, &line, 0x108, &epilogue));
  EXPECT_EQ(file, "/work/proj//main.c");
  EXPECT_EQ(line, 11u);
  EXPECT_FALSE(epilogue);
  ASSERT_TRUE(interface.DefinePositionInFileByAddress(&file, &line, 0x118, &epilogue));
  EXPECT_TRUE(epilogue);
  // No row starts at 0x104: the file and line are cleared and false is answered.
  EXPECT_FALSE(interface.DefinePositionInFileByAddress(&file, &line, 0x104, &epilogue));
  EXPECT_EQ(file, "");
  EXPECT_EQ(line, 0u);

  uint64_t address = 0;
  EXPECT_FALSE(interface.DefineAdressByPositionInFile("main.c", 11, &address));
  EXPECT_EQ(address, 0x108u);
  EXPECT_FALSE(interface.DefineAdressByPositionInFile("/other//util.c", 6, &address));
  EXPECT_EQ(address, 0x208u);
  EXPECT_TRUE(interface.DefineAdressByPositionInFile("util.c", 11, &address));

  // Epilogues are found by the full path only.
  EXPECT_TRUE(interface.DefineEpilogePositionInFileByPosInFile("/work/proj//main.c", 10, &address));
  EXPECT_EQ(address, 0x118u);
  EXPECT_FALSE(interface.DefineEpilogePositionInFileByPosInFile("/work/proj//main.c", 15, &address));
  EXPECT_FALSE(interface.DefineEpilogePositionInFileByPosInFile("main.c", 10, &address));

  bool failed = true;
  file.clear();
  // Takes the line in the current unit (unit 1 by default) and answers the unit's base name.
  EXPECT_EQ(interface.NumbOfStrToNumb(12, &failed, &file), 0x110u);
  EXPECT_FALSE(failed);
  EXPECT_EQ(file, "main.c");
  interface.NumbOfStrToNumb(99, &failed, &file);
  EXPECT_TRUE(failed);
  interface.CurrentUnit = 2;
  EXPECT_EQ(interface.NumbOfStrToNumb(6, &failed, &file), 0x208u);
  EXPECT_EQ(file, "util.c");
  interface.CurrentUnit = 7;  // no such unit: nothing found, no failure
  // With an unknown unit the answer is 0 and failed stays false.
  EXPECT_EQ(interface.NumbOfStrToNumb(6, &failed, &file), 0u);
  EXPECT_FALSE(failed);
}

// Rows that share an address or a line, over two files of one unit.
void BuildRepeatedRows(zqtest::DwarfBuilder& dw) {
  using interptest::Row;
  zqtest::LineProgram lp;
  lp.files = {{"/work/proj//main.c", 0}, {"/work/proj//defs.h", 0}};
  // Sets the row's file number, which Row leaves unset.
  auto in = [](zqtest::LineRow r, uint64_t file) {
    r.file = file;
    return r;
  };
  lp.rows = {in(Row(0x100, 20), 1),      in(Row(0x100, 7), 2),        in(Row(0x108, 20), 2),
             in(Row(0x110, 20), 1),      in(Row(0x118, 30, true), 1), in(Row(0x120, 25, true), 1),
             zqtest::LineRow::end(0x128)};
  const uint32_t lines = dw.addLineProgram(lp);
  dw.unit()
      .string(DW_AT_producer, "p")
      .string(DW_AT_name, "main.c")
      .addr(DW_AT_low_pc, 0x100)
      .addr(DW_AT_high_pc, 0x128)
      .data4(DW_AT_stmt_list, lines);
}

// Uses its own interface with no target: only the line tables are queried.
TEST(ResolveRepeatedRows, SourcePositionsOfSharedAddressesAndLines) {
  char path[16] = "prog.imagebin";
  interptest::ProgramImage image;
  TInterface interface { path };
  CoutCapture out;
  TDWarfTree* symbols = image.Load(BuildRepeatedRows);
  ASSERT_NE(symbols, nullptr);
  interface.AdoptSymbols(symbols);
  EXPECT_EQ(out.Take(), "");

  // An address with rows of two lines answers the lower line.
  std::string file;
  uint64_t line = 0;
  bool epilogue = true;
  ASSERT_TRUE(interface.DefinePositionInFileByAddress(&file, &line, 0x100, &epilogue));
  EXPECT_EQ(file, "/work/proj//defs.h");
  EXPECT_EQ(line, 7u);
  EXPECT_FALSE(epilogue);
  ASSERT_TRUE(interface.DefinePositionInFileByAddress(&file, &line, 0x120, &epilogue));
  EXPECT_EQ(line, 25u);
  EXPECT_TRUE(epilogue);
  // Past the last row, and beyond 32 bits: no row starts there.
  EXPECT_FALSE(interface.DefinePositionInFileByAddress(&file, &line, 0x128, &epilogue));
  // 0x100000100 is not cut to its low 32 bits, so it does not land on 0x100.
  EXPECT_FALSE(interface.DefinePositionInFileByAddress(&file, &line, 0x100000100ull, &epilogue));
  EXPECT_FALSE(interface.DefinePositionInFileByAddress(&file, &line, 0xFF, &epilogue));

  // A line with rows in both files: the first row of the file asked for.
  uint64_t address = 0;
  EXPECT_FALSE(interface.DefineAdressByPositionInFile("main.c", 20, &address));
  EXPECT_EQ(address, 0x100u);
  EXPECT_FALSE(interface.DefineAdressByPositionInFile("defs.h", 20, &address));
  EXPECT_EQ(address, 0x108u);
  EXPECT_TRUE(interface.DefineAdressByPositionInFile("other.c", 20, &address));

  // The epilogue of the lowest line from the one given on.
  EXPECT_TRUE(interface.DefineEpilogePositionInFileByPosInFile("/work/proj//main.c", 21, &address));
  EXPECT_EQ(address, 0x120u);
  EXPECT_TRUE(interface.DefineEpilogePositionInFileByPosInFile("/work/proj//main.c", 26, &address));
  EXPECT_EQ(address, 0x118u);
  EXPECT_FALSE(interface.DefineEpilogePositionInFileByPosInFile("/work/proj//main.c", 31, &address));
  // defs.h has no epilogue rows at all.
  EXPECT_FALSE(interface.DefineEpilogePositionInFileByPosInFile("/work/proj//defs.h", 0, &address));
}

TEST_F(ResolveTest, UnitsAndSubprogramsByAddress) {
  std::string unit = "untouched";
  target.next = 0x208;
  // The unit is chosen by the target's next address; outside every unit the string is left
  // untouched.
  EXPECT_TRUE(interface.DefineFileByAddress(&unit));
  EXPECT_EQ(unit, "util.c");
  target.next = 0x50;
  unit = "untouched";
  EXPECT_FALSE(interface.DefineFileByAddress(&unit));
  EXPECT_EQ(unit, "untouched");

  uint64_t low = 0, high = 0;
  EXPECT_TRUE(interface.DefineLexicalBlockByAddress(&low, &high, 0x10C));
  // The high end is the subprogram's last byte, 0x11F, not one past it.
  EXPECT_EQ(low, 0x100u);
  EXPECT_EQ(high, 0x11Fu);
  EXPECT_TRUE(interface.DefineLexicalBlockByAddress(&low, &high, 0x20F));
  EXPECT_EQ(low, 0x200u);
  EXPECT_FALSE(interface.DefineLexicalBlockByAddress(&low, &high, 0x150));

  uint64_t end = 0;
  EXPECT_TRUE(interface.DefineCompleteAddrByAddr(0x100, &end));
  EXPECT_EQ(end, 0x11Fu);
  // A subprogram's end is answered only for the address where it starts.
  EXPECT_FALSE(interface.DefineCompleteAddrByAddr(0x104, &end));
  std::string name;
  interface.DefineDataLabelByAddr(0x38, &name);
  EXPECT_EQ(name, "gain");
}

TEST_F(ResolveTest, LabelOfTheUnitHoldingTheNextAddressWins) {
  bool isData = true;
  target.next = 0x204;
  // loop is a label in both units: the unit that holds the next address chooses which one.
  EXPECT_EQ(interface.DefineAddrByLabel("loop", &isData), 0x208u);
  EXPECT_FALSE(isData);
  target.next = 0x104;
  EXPECT_EQ(interface.DefineAddrByLabel("loop", &isData), 0x108u);
  // Outside every unit the console's current file decides.
  target.next = 0x50;
  // Outside every unit, CurrentUnit decides: unit 1 by default, then unit 2.
  EXPECT_EQ(interface.DefineAddrByLabel("loop", &isData), 0x108u);
  interface.CurrentUnit = 2;
  EXPECT_EQ(interface.DefineAddrByLabel("loop", &isData), 0x208u);
  // A label that is not found answers all ones, not 0.
  EXPECT_EQ(interface.DefineAddrByLabel("nosuch", &isData), ~uint64_t(0));
}

TEST_F(ResolveTest, VariablesInTheirScope) {
  bool isData = false;
  // With register 3 at 0x1000, the parameter x answers 0xFF8 and the inner local 0xFF0, 8 and 16
  // below it.
  target.registers[3] = 0x1000;
  // Before the inner block: the parameter.
  target.current = target.next = 0x108;
  EXPECT_EQ(interface.DefineAddrByLabel("x", &isData), 0xFF8u);
  EXPECT_TRUE(isData);
  EXPECT_TRUE(interface.typeFromLabel);
  // Inside the inner block the inner local wins.
  target.current = target.next = 0x110;
  EXPECT_EQ(interface.DefineAddrByLabel("x", &isData), 0xFF0u);
  // Outside main neither is in scope.
  target.current = target.next = 0x208;
  EXPECT_EQ(interface.DefineAddrByLabel("x", &isData), ~uint64_t(0));
  EXPECT_FALSE(interface.typeFromLabel);

  // Address registers are folded: low 32 bits plus the top 16 bits.
  target.current = target.next = 0x108;
  target.registers[9] = 0x0001000000002000ull;
  // Register 9 folds to 0x2000 + 0x1 = 0x2001, and y answers 0x1FF1 from it.
  EXPECT_EQ(interface.DefineAddrByLabel("y", &isData), 0x1FF1u);
  // A local without a declaring file is never in its file.
  EXPECT_EQ(interface.DefineAddrByLabel("nofile", &isData), ~uint64_t(0));

  // A static variable of another unit counts only inside that unit.
  EXPECT_EQ(interface.DefineAddrByLabel("state", &isData), ~uint64_t(0));
  target.next = 0x204;
  EXPECT_EQ(interface.DefineAddrByLabel("state", &isData), 0x40u);
  EXPECT_TRUE(isData);
  EXPECT_EQ(out.Take(), "");
}

// A target that resolves a label while it answers its position, as the
// second generation's trap does.
class LabelAskingTarget : public FakeTarget {
 public:
  // The interface the target asks during its own position query; it must be set before use.
  TInterface* interface = nullptr;
  int calls = 0;
  uint64_t GetCurrentProcessorState(uint64_t* nextOut) override {
    ++calls;
    bool isData = false;
    // Picks the next address from a nested resolution of loop: 0x204, inside unit 2, if it
    // answered 0x208; otherwise 0x104, inside unit 1.
    next = interface->DefineAddrByLabel("loop", &isData) == 0x208 ? 0x204 : 0x104;
    *nextOut = next;
    return next;
  }
};

TEST_F(ResolveTest, PositionQueriesNestedInLabelResolutionEnd) {
  LabelAskingTarget asking;
  asking.interface = &interface;
  interface.Target = &asking;
  bool isData = false;
  // The nested query finds no position, so the inner resolution takes the
  // current file's label (unit 1) and the outer one sees unit 1.
  EXPECT_EQ(interface.DefineAddrByLabel("loop", &isData), 0x108u);
  // One call shows that the nested resolution does not ask the target again, so the nesting ends.
  EXPECT_EQ(asking.calls, 1);
  std::string unit;
  // The next address, 0x104, left by the nested query puts the file in unit 1.
  EXPECT_TRUE(interface.DefineFileByAddress(&unit));
  EXPECT_EQ(unit, "main.c");
}

TEST_F(ResolveTest, TypesByName) {
  EXPECT_TRUE(interface.CheckIfType("int*"));
  EXPECT_TRUE(interface.CheckIfType("int"));
  EXPECT_FALSE(interface.CheckIfType("nosuch"));
  bool failed = false;
  // int is 4 bytes. A pointer form passes CheckIfType, but DefineTypeByString fails on it.
  EXPECT_EQ(interface.DefineTypeByString("int", &failed).size, 4);
  EXPECT_FALSE(failed);
  interface.DefineTypeByString("int*", &failed);
  EXPECT_TRUE(failed);
}

// Without a database or target nothing is found and nothing breaks.
TEST(ResolveWithoutSymbols, EverythingAnswersNotFound) {
  CoutCapture out;
  char path[] = "none";
  TInterface interface(path);
  bool failed = false, isData = false;
  EXPECT_EQ(interface.Print("main", &failed, &isData), 0u);
  EXPECT_TRUE(failed);
  EXPECT_EQ(out.Take(), "Can`t find \"main\" label\n");
  std::string text;
  EXPECT_FALSE(interface.DefineFileByAddress(&text));
  EXPECT_FALSE(interface.DefinePositionInFileByAddress(&text, nullptr, 0, nullptr));
  uint64_t a = 0, b = 0;
  // Without symbols a line is not found, which this call answers as true.
  EXPECT_TRUE(interface.DefineAdressByPositionInFile("main.c", 1, &a));
  EXPECT_FALSE(interface.DefineLexicalBlockByAddress(&a, &b, 0));
  EXPECT_FALSE(interface.CheckIfType("int"));
  EXPECT_FALSE(interface.CheckAdressValidance(0, false));
  interface.UndentifyParagraph(0x10, &text);
  // A paragraph text falls back to the hex address.
  EXPECT_EQ(text, "0x10");
  EXPECT_EQ(interface.CurrentFileBaseName(), "");
}

TEST(ResolveWithoutDwarf, ImageWithoutDebugInformationFindsNothing) {
  CoutCapture out;
  interptest::ProgramImage image;
  // An image without debug information still loads, printing the one line checked below.
  TDWarfTree* symbols = image.Load(false);
  ASSERT_NE(symbols, nullptr);
  EXPECT_EQ(out.Take(), "There is no dwarf entry in file\n");
  char path[] = "prog";
  TInterface interface(path);
  interface.AdoptSymbols(symbols);
  FakeTarget target;
  interface.Target = &target;
  bool isData = false;
  EXPECT_EQ(interface.DefineAddrByLabel("main", &isData), ~uint64_t(0));
  bool failed = false;
  interface.NumbOfStrToNumb(10, &failed, nullptr);
  EXPECT_FALSE(failed);
  // With no DWARF, CheckIfType still answers true for "int", while no label or line is found.
  EXPECT_TRUE(interface.CheckIfType("int"));
}

// Units named with the folder they were built in ("dir//file", as the
// assembler writes them): labels and static variables of the unit that holds
// the next address are still found by the unit's base name.
void BuildFolderUnits(interptest::DwarfBuilder& dw) {
  using namespace interptest;
  // Each name holds the folder and the file, split by "//", as an assembler writes them.
  const char* names[2] = {"/work/proj//main.s", "/work/proj//util.s"};
  for (uint32_t u = 0; u < 2; ++u) {
    // Unit 0 covers 0x100 to 0x110 and unit 1 covers 0x200 to 0x210; loop lies at base + 8 in
    // each, and count at 0x40 or 0x48.
    const uint32_t base = 0x100 * (u + 1);
    LineProgram lp;
    lp.files = {{names[u], 0}};
    lp.rows = {Row(base, 3), Row(base + 8, 4), LineRow::end(base + 0x10)};
    const uint32_t lines = dw.addLineProgram(lp);
    Die cu = dw.unit();
    cu.string(DW_AT_producer, "zq-as")
        .string(DW_AT_name, names[u])
        .addr(DW_AT_low_pc, base)
        .addr(DW_AT_high_pc, base + 0x10)
        .data4(DW_AT_stmt_list, lines);
    cu.child(DW_TAG_label)
        .string(DW_AT_name, "loop")
        .data1(DW_AT_decl_file, 1)
        .data1(DW_AT_decl_line, 4)
        .addr(DW_AT_low_pc, base + 8);
    cu.child(DW_TAG_variable)
        .string(DW_AT_name, "count")
        .data1(DW_AT_decl_file, 1)
        .data1(DW_AT_decl_line, 2)
        .block1(DW_AT_location, Expr().addr(0x40 + 8 * u));
  }
}

TEST(ResolveFolderUnits, TheUnitOfTheNextAddressIsMatchedByBaseName) {
  interptest::ProgramImage image;
  TDWarfTree* symbols = image.Load(BuildFolderUnits);
  ASSERT_NE(symbols, nullptr);
  char path[16] = "prog.imagebin";
  TInterface interface { path };
  interface.AdoptSymbols(symbols);
  FakeTarget target;
  interface.Target = &target;
  CoutCapture out;
  struct Case {
    uint64_t next, loop, count;
  } cases[] = {{0x104, 0x108, 0x40}, {0x20C, 0x208, 0x48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next);
    target.current = target.next = c.next;
    bool isData = true;
    EXPECT_EQ(interface.DefineAddrByLabel("loop", &isData), c.loop);
    EXPECT_FALSE(isData);
    EXPECT_EQ(interface.DefineAddrByLabel("count", &isData), c.count);
    EXPECT_TRUE(isData);
  }
  // target is destroyed before interface, so the pointer is cleared first, and the interface never
  // holds a target that is gone.
  interface.Target = nullptr;
}

}  // namespace
