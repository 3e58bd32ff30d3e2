/*
 * Builds small ELF images with hand-written DWARF, writes them into a temporary folder, opens them
 * through TElf and reads them into a TDWarfTree, then checks the database the tree fills: units,
 * variables, scopes, subprograms keyed by end address, line rows, epilogues and type descriptors.
 * The fixture sends std::cout into a string stream, so each test can compare the exact text the
 * reader prints, and it releases the open image after every test. BuildProgram writes one
 * three-unit program that the parameterised suite reads in three version, byte-order and
 * generation mixes. The other tests each build a focused image for one rule: broken input,
 * self-referring types, high address forms, location operations, and the guarded read that parses
 * in a child process and remembers images it has read to the end.
 */
#include "symbols/DwarfTree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>

#include "symbols/ElfClass.h"
#include "symbols/GuardedRead.h"
#include "testing/CompilerForms.h"
#include "testing/DwarfWriter.h"
#include "testing/ElfWriter.h"
#include "testing/TempDir.h"

namespace {

using zqtest::Die;
using zqtest::DwarfBuilder;
using zqtest::ElfImage;
using zqtest::Expr;
using zqtest::LineProgram;
using zqtest::LineRow;

// Fixture for every test here, including the parameterised suites derived from it. It holds at
// most one open image at a time in probe. Load and Open replace that image, and TearDown releases
// it.
class DwarfTreeTest : public ::testing::Test {
 protected:
  // Each test gets its own folder, so image files that share a name across tests never meet.
  zqtest::TempDir dir{"dwarftree"};
  // Collects everything the reader prints while the test runs; tests clear it with out.str("")
  // before a read whose output they compare.
  std::stringstream out;
  // The real std::cout buffer, put back in TearDown.
  std::streambuf* savedBuf = nullptr;
  std::string imagePath;
  // The opened image. Its handle and descriptor stay open until CloseImage or the next Open.
  TElf probe;
  // Outcome flag the tree writes through its pointer. Tests that compare outcomes set it back to
  // true before each read.
  bool ok = true;

  void SetUp() override {
    // From here on, out.str() is exactly the text printed to std::cout since SetUp.
    savedBuf = std::cout.rdbuf(out.rdbuf());
    // Copying the format of a fresh stream clears flags, width and fill, so formatting left behind
    // by one test cannot change the text another test expects.
    std::cout.copyfmt(std::ios(nullptr));
  }
  void TearDown() override {
    // The real buffer must go back before out is destroyed; otherwise std::cout would keep writing
    // into a dead stream buffer.
    std::cout.rdbuf(savedBuf);
    std::cout.copyfmt(std::ios(nullptr));
    // Releases whatever image the test left open, including one that Load opened.
    CloseImage();
  }

  // Opens an image file as the target bridge does, closing the one opened before.
  void Open(const std::string& path) {
    // Several tests call Open again on another file, so the previous handle and descriptor are
    // released first.
    CloseImage();
    // EXPECT rather than ASSERT: a failed open is recorded, and the test goes on with whatever
    // handle probe holds.
    EXPECT_TRUE(probe.fRunElfPath(path.c_str()));
    EXPECT_TRUE(probe.fPreLoadBin());
  }
  void CloseImage() {
    // Each part is released only when set, so CloseImage does nothing on a probe already reset to
    // a default TElf.
    if (probe.ElfHandle) elf_end(probe.ElfHandle);
    if (probe.ElfDescriptor != -1) close(probe.ElfDescriptor);
    // After the reset, a second CloseImage (for example from TearDown after a manual close) ends
    // no handle twice.
    probe = TElf();
  }
  // Writes the image, opens it as the target bridge does and reads its DWARF.
  std::unique_ptr<TDWarfTree> Load(const ElfImage& image, int generation) {
    // Every Load writes to the same file name, so each call overwrites the previous image.
    // imagePath keeps the name for tests that reopen the file.
    imagePath = dir.file("prog.imagebin");
    std::string error;
    EXPECT_TRUE(zqtest::writeElf(image, imagePath, &error)) << error;
    Open(imagePath);
    // The tree reads from the handle and program headers of the image just opened. ok receives the
    // outcome.
    return std::make_unique<TDWarfTree>(probe.ElfHandle, generation, probe.ElfProgramHeaders, &ok);
  }
  std::unique_ptr<TDWarfTree> Load(DwarfBuilder& dw, int generation) {
    // Generation 1 uses the q1Image layout and generation 2 the q2Image layout, both in the
    // builder's byte order. The builder's DWARF sections are then added to whichever image was
    // chosen.
    ElfImage image = generation == 1 ? zqtest::q1Image({}, {}, dw.order()) : zqtest::q2Image(dw.order());
    dw.addTo(image);
    return Load(image, generation);
  }
};

// Looks the key up and returns a pointer to its mapped value, or null when the key is absent. If a
// map holds the key more than once, the pointer is to one of those entries.
template <class Map, class Key>
const typename Map::mapped_type* First(const Map& map, const Key& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// Number of entries of the standard type table: the four target types and,
// per list of n words, one entry (n = 1) or n * (n - 1) entries.
constexpr size_t StandardTypeCount = 86;

// An image with no debug sections: the reader prints one notice but leaves ok true. Every table
// stays empty except the standard type table, whose entries are all marked standard, are named as
// their key, and have no pointer, array, memory, offset or member data.
TEST_F(DwarfTreeTest, ImageWithoutDwarfHoldsOnlyTheStandardTypes) {
  auto tree = Load(zqtest::q2Image(), 2);
  EXPECT_EQ(out.str(), "There is no dwarf entry in file\n");
  EXPECT_TRUE(ok);
  EXPECT_TRUE(tree->compUnitsByName.empty());
  EXPECT_TRUE(tree->variablesByName.empty());
  EXPECT_TRUE(tree->scopesByName.empty());
  EXPECT_TRUE(tree->lineTable.empty());
  EXPECT_TRUE(tree->lineTable.Epilogues().empty());
  EXPECT_TRUE(tree->subprogramsByEnd.empty());
  EXPECT_TRUE(tree->walkedStructs.empty());
  // Only the standard table is present, so its size alone equals StandardTypeCount.
  EXPECT_EQ(tree->typesByName.size(), StandardTypeCount);
  for (const auto& entry : tree->typesByName) {
    EXPECT_TRUE(entry.second.isStandard) << entry.first;
    EXPECT_EQ(entry.second.name, entry.first);
    EXPECT_FALSE(entry.second.isPointer || entry.second.isArray || entry.second.inMemory);
    EXPECT_EQ(entry.second.offset, 0);
    EXPECT_TRUE(entry.second.subTypes.empty() && entry.second.selfRefs.empty());
  }
}

// A null handle counts as a failure to open: ok turns false. The standard type table is filled
// anyway, so it does not depend on the image.
TEST_F(DwarfTreeTest, NullImageHandleIsAnOpenError) {
  TDWarfTree tree(nullptr, 2, nullptr, &ok);
  EXPECT_EQ(out.str(), "Error occurred while opening dwarf part of file\n");
  EXPECT_FALSE(ok);
  EXPECT_EQ(tree.typesByName.size(), StandardTypeCount);
}

TEST_F(DwarfTreeTest, StandardTypeTable) {
  // A null outcome pointer is accepted; this test only needs the standard table.
  TDWarfTree tree(nullptr, 2, nullptr, nullptr);
  struct Case {
    const char* name;
    bool present;
    int32_t size;
    bool isSigned, isFloat, isDouble;
  };
  // Multi-word type names join their words with ":@:". Not every word order is registered:
  // "signed:@:long:@:long:@:int" is present but "int:@:long:@:long:@:signed" is not, and
  // "unsigned:@:long" is absent while its three-word forms are present. "short" is recorded with
  // size 4.
  const Case cases[] = {
      {"ZQ_Quad", true, 8, false, false, false},
      {"ZQ_Long", true, 4, false, false, false},
      {"ZQ_Short", true, 2, false, false, false},
      {"ZQ_Byte", true, 1, false, false, false},
      {"double", true, 8, true, true, true},
      {"long:@:double", true, 8, true, true, true},
      {"double:@:long", true, 8, true, true, true},
      {"float", true, 4, true, true, false},
      {"short", true, 4, true, false, false},
      {"short:@:int", true, 4, true, false, false},
      {"int:@:short", true, 4, true, false, false},
      {"long:@:long", true, 4, true, false, false},
      {"long:@:long:@:int", true, 4, true, false, false},
      {"int:@:long:@:long", true, 4, true, false, false},
      {"signed:@:long:@:long:@:int", true, 4, true, false, false},
      {"int:@:long:@:long:@:signed", false, 0, false, false, false},
      {"unsigned:@:long:@:int", true, 4, false, false, false},
      {"int:@:unsigned:@:long", true, 4, false, false, false},
      {"long:@:int:@:unsigned", true, 4, false, false, false},
      {"unsigned:@:long", false, 0, false, false, false},
      {"long:@:unsigned", false, 0, false, false, false},
      {"unsigned", true, 4, false, false, false},
      {"int:@:unsigned", true, 4, false, false, false},
      {"char", true, 1, true, false, false},
      {"signed:@:char", true, 1, true, false, false},
      {"char:@:unsigned", true, 1, false, false, false},
      {"unsigned:@:char", true, 1, false, false, false},
      {"short:@:unsigned", true, 4, false, false, false},
      {"unsigned:@:short:@:int", true, 4, false, false, false},
      {"bool", false, 0, false, false, false},
  };
  // ASSERT on presence stops at the first entry that is wrong. For the absent names, the loop
  // skips the field checks.
  for (const Case& c : cases) {
    const DataLableType* d = First(tree.typesByName, std::string(c.name));
    ASSERT_EQ(d != nullptr, c.present) << c.name;
    if (!d) continue;
    EXPECT_EQ(d->size, c.size) << c.name;
    EXPECT_EQ(d->isSigned, c.isSigned) << c.name;
    EXPECT_EQ(d->isFloat, c.isFloat) << c.name;
    EXPECT_EQ(d->isDouble, c.isDouble) << c.name;
  }
}

// Registering the three words with size 2 gives all six orders as keys. The caller's array must
// still read a, b, c afterwards.
TEST_F(DwarfTreeTest, PermutationRegistersEveryPassAndRestoresTheWords) {
  TDWarfTree tree(nullptr, 2, nullptr, nullptr);
  // Clearing the standard types first means only the keys added here are counted.
  tree.typesByName.clear();
  std::string words[] = {"a", "b", "c"};
  tree.AddStandartTypes(words, 3, 2, false, false, false);
  std::vector<std::string> keys;
  for (const auto& e : tree.typesByName) keys.push_back(e.first);
  // The map returns its keys in sorted order, so the expected list is sorted as well.
  EXPECT_EQ(keys, (std::vector<std::string>{"a:@:b:@:c", "a:@:c:@:b", "b:@:a:@:c", "b:@:c:@:a", "c:@:a:@:b",
                                            "c:@:b:@:a"}));
  EXPECT_EQ(words[0] + words[1] + words[2], "abc");
  // Each order carries the size passed in, here 2.
  EXPECT_EQ(First(tree.typesByName, std::string("c:@:a:@:b"))->size, 2);
}

// A program of two units that uses every entry, attribute and form the
// database reads. Addresses are byte addresses.
struct Program {
  // The same address range that main's subprogram entry uses in BuildProgram.
  uint32_t mainLow = 0x1000, mainHigh = 0x1040;
};

// Writes three units into dw. Unit 1 ("main.c") has a line program, types, variables, main with a
// block and labels, and helper. Unit 2 ("start.s") has no line table. Unit 3 has no name and an
// empty line program. The tests in the DwarfProgram suite check their expectations against this
// layout.
void BuildProgram(DwarfBuilder& dw) {
  LineProgram lp;
  lp.includeDirs = {"/src"};
  lp.files = {{"main.c", 1}, {"util.h", 1}};
  LineRow r;
  // Every row copied from r is a basic-block row and so is kept; only noBlock and lateEpilogue
  // lack the flag.
  r.basicBlock = true;
  std::vector<LineRow> rows;
  r.address = 0x1000;
  r.line = 10;
  rows.push_back(r);
  r.address = 0x1008;
  r.line = 11;
  r.isStmt = false;
  rows.push_back(r);
  r.isStmt = true;
  LineRow noBlock;  // not a basic-block row: never kept
  noBlock.address = 0x1010;
  noBlock.line = 12;
  rows.push_back(noBlock);
  r.address = 0x1018;
  r.line = 13;
  r.file = 2;
  rows.push_back(r);
  r.file = 1;
  r.address = 0x1020;
  r.line = 14;
  r.epilogueBegin = true;
  rows.push_back(r);
  r.epilogueBegin = false;
  r.address = 0x1028;
  r.line = 15;
  rows.push_back(r);
  LineRow lateEpilogue = noBlock;  // epilogue on a dropped row marks the kept one before
  lateEpilogue.address = 0x1030;
  lateEpilogue.line = 16;
  lateEpilogue.epilogueBegin = true;
  rows.push_back(lateEpilogue);
  // The end row at 0x1040 closes the sequence and is not kept as a row.
  rows.push_back(LineRow::end(0x1040));
  lp.rows = rows;
  // The returned offset into the line section is what the unit's stmt_list points at.
  uint32_t lines = dw.addLineProgram(lp);

  Die cu = dw.unit();
  // high_pc in address form is the first address after the unit, so the unit's highAddr becomes
  // 0x1100 - 1 = 0x10FF. The file names are joined with the include directory "/src".
  cu.string(DW_AT_producer, "zq-lcc 2.1")
      .string(DW_AT_name, "main.c")
      .addr(DW_AT_low_pc, 0x1000)
      .addr(DW_AT_high_pc, 0x1100)
      .strp(DW_AT_comp_dir, "/src")
      .data4(DW_AT_stmt_list, lines);
  // Base types: a name before the size is lost in the entry list, the type
  // walk keeps it either way.
  Die intType = cu.child(DW_TAG_base_type);
  intType.string(DW_AT_name, "int").data1(DW_AT_byte_size, 4).data1(DW_AT_encoding, DW_ATE_signed);
  Die ucharType = cu.child(DW_TAG_base_type);
  ucharType.string(DW_AT_name, "unsigned char")
      .data1(DW_AT_encoding, DW_ATE_unsigned_char)
      .data1(DW_AT_byte_size, 1);
  Die dbl1 = cu.child(DW_TAG_base_type);
  dbl1.string(DW_AT_name, "double").data1(DW_AT_encoding, DW_ATE_float).data1(DW_AT_byte_size, 8);
  Die dbl2 = cu.child(DW_TAG_base_type);
  // Size before encoding and name: "ratio" still reads as an 8-byte float with isDouble set, the
  // same as "scale", whose base type is written in the other attribute order.
  dbl2.data1(DW_AT_byte_size, 8).data1(DW_AT_encoding, DW_ATE_float).string(DW_AT_name, "real");
  Die flt = cu.child(DW_TAG_base_type);
  flt.data1(DW_AT_byte_size, 4).data1(DW_AT_encoding, DW_ATE_float).string(DW_AT_name, "float");
  Die ufix = cu.child(DW_TAG_base_type);
  // An unsigned fixed-point encoding of size 2: "frac" expects isSigned false and size 2.
  ufix.data1(DW_AT_byte_size, 2).data1(DW_AT_encoding, DW_ATE_unsigned_fixed).string(DW_AT_name, "fx");

  // struct point { int x; int y; }: one member offset as an expression, one as a constant.
  Die point = cu.child(DW_TAG_structure_type);
  point.string(DW_AT_name, "point").data1(DW_AT_byte_size, 8);
  point.child(DW_TAG_member)
      .string(DW_AT_name, "x")
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_data_member_location, Expr().plusUconst(0));
  // Type before name and a constant offset: TypeDescriptors checks that member y still gets name
  // "y" and offset 4.
  point.child(DW_TAG_member)
      .ref4(DW_AT_type, intType)
      .string(DW_AT_name, "y")
      .data1(DW_AT_data_member_location, 4);
  // struct node { int v; struct node *next; struct point at; }
  Die node = cu.child(DW_TAG_structure_type);
  // The pointer is created before node gets its attributes, and its target is node itself; walking
  // node's member "next" reaches node again, which must end the walk.
  Die nodePtr = cu.child(DW_TAG_pointer_type);
  nodePtr.data1(DW_AT_byte_size, 4).ref4(DW_AT_type, node);
  node.string(DW_AT_name, "node").data1(DW_AT_byte_size, 16);
  node.child(DW_TAG_member)
      .string(DW_AT_name, "v")
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_data_member_location, Expr().plusUconst(0));
  node.child(DW_TAG_member)
      .string(DW_AT_name, "next")
      .ref4(DW_AT_type, nodePtr)
      .block1(DW_AT_data_member_location, Expr().plusUconst(4));
  // Member "at" refers to point, which "origin" has already expanded by the time "list" is walked,
  // so "at" keeps its member name and records "point" in selfRefs.
  node.child(DW_TAG_member)
      .string(DW_AT_name, "at")
      .ref4(DW_AT_type, point)
      .block1(DW_AT_data_member_location, Expr().plusUconst(8));
  // union word { int i; unsigned char b; } with an offset that a union ignores.
  Die word = cu.child(DW_TAG_union_type);
  word.string(DW_AT_name, "word").data1(DW_AT_byte_size, 4);
  word.child(DW_TAG_member).string(DW_AT_name, "i").ref4(DW_AT_type, intType);
  // The data_member_location 3 on member "b" is ignored because the parent is a union; the test
  // expects offset 0.
  word.child(DW_TAG_member)
      .string(DW_AT_name, "b")
      .ref4(DW_AT_type, ucharType)
      .data1(DW_AT_data_member_location, 3);
  // int table[4]; a typedef and a const are not followed.
  Die table = cu.child(DW_TAG_array_type);
  table.ref4(DW_AT_type, intType).data1(DW_AT_byte_size, 16);
  // Upper bound 3 means four elements of 4 bytes, matching byte_size 16.
  table.child(DW_TAG_subrange_type).data1(DW_AT_upper_bound, 3);
  Die typedefInt = cu.child(DW_TAG_typedef);
  typedefInt.string(DW_AT_name, "myint").ref4(DW_AT_type, intType);
  Die constInt = cu.child(DW_TAG_const_type);
  constInt.ref4(DW_AT_type, intType);

  // File-level variables.
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "counter")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 3)
      .flag(DW_AT_external)
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_location, Expr().addr(0x2000));
  // The first variable of type point, so its walk expands point with both members.
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "origin")
      .data1(DW_AT_decl_file, 2)
      .data1(DW_AT_decl_line, 4)
      .ref4(DW_AT_type, point)
      .block1(DW_AT_location, Expr().addr(0x2004));
  // The second variable of type point gets no members of its own, only selfRefs {"point"}.
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "corner")
      .ref4(DW_AT_type, point)
      .block1(DW_AT_location, Expr().addr(0x200C));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "list")
      .ref4(DW_AT_type, nodePtr)
      .block1(DW_AT_location, Expr().addr(0x2014));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "w")
      .ref4(DW_AT_type, word)
      .block1(DW_AT_location, Expr().addr(0x2018));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "table")
      .ref4(DW_AT_type, table)
      .block1(DW_AT_location, Expr().addr(0x2020));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "aliased")
      .ref4(DW_AT_type, typedefInt)
      .block1(DW_AT_location, Expr().addr(0x2030));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "fixed")
      .ref4(DW_AT_type, constInt)
      .block1(DW_AT_location, Expr().addr(0x2034));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "ratio")
      .ref4(DW_AT_type, dbl2)
      .block1(DW_AT_location, Expr().addr(0x2038));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "scale")
      .ref4(DW_AT_type, dbl1)
      .block1(DW_AT_location, Expr().addr(0x2040));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "gain")
      .ref4(DW_AT_type, flt)
      .block1(DW_AT_location, Expr().addr(0x2048));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "frac")
      .ref4(DW_AT_type, ufix)
      .block1(DW_AT_location, Expr().addr(0x204C));
  // One location-list entry covering main's range, whose expression gives address 0x2050.
  uint32_t loc = dw.addLocationList({{0x1000, 0x1040, Expr().addr(0x2050)}});
  // data4 is how DWARF 2 and 3 refer to a location list; the variable's locValue becomes the
  // list's first address, 0x2050.
  cu.child(DW_TAG_variable).string(DW_AT_name, "listed").data4(DW_AT_location, loc);
  // A location without operations (optimised away) and an unreadable one name no place.
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "gone")
      .data1(DW_AT_decl_file, 1)
      .block1(DW_AT_location, Expr());
  // The offset 0x7777 names no location list the builder wrote.
  cu.child(DW_TAG_variable).string(DW_AT_name, "broken").data4(DW_AT_location, 0x7777);
  // A declaration without location is no variable.
  cu.child(DW_TAG_variable).string(DW_AT_name, "extern_only").flag(DW_AT_external).data1(DW_AT_decl_file, 1);

  // int main(int argc) { { int tmp; } loop: ; }
  Die mainFn = cu.child(DW_TAG_subprogram);
  // Range 0x1000 to 0x1040 in address form gives lowAddr 0x1000 and highAddr 0x103F, and the
  // subprogramsByEnd key 0x103F.
  mainFn.flag(DW_AT_external)
      .string(DW_AT_name, "main")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 9)
      .ref4(DW_AT_type, intType)
      .addr(DW_AT_low_pc, 0x1000)
      .addr(DW_AT_high_pc, 0x1040);
  // bregx(3, 8): argc is register-relative, with locRegister 3 and locValue 8. It takes main's
  // range and is placed.
  mainFn.child(DW_TAG_formal_parameter)
      .string(DW_AT_name, "argc")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 9)
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_location, Expr().bregx(3, 8));
  Die block = mainFn.child(DW_TAG_lexical_block);
  // tmp inside this block takes the block's range, 0x1010 to 0x101F.
  block.addr(DW_AT_low_pc, 0x1010).addr(DW_AT_high_pc, 0x1020);
  block.child(DW_TAG_variable)
      .string(DW_AT_name, "tmp")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 11)
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_location, Expr().bregx(1, 4));
  // The label has a low_pc but no high_pc, so its highAddr stays 0xFFFFFFFF.
  mainFn.child(DW_TAG_label)
      .string(DW_AT_name, "loop")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 14)
      .addr(DW_AT_low_pc, 0x1020);
  // A bare name right after a label takes the label's address and unit.
  mainFn.child(DW_TAG_label).string(DW_AT_name, "bare");
  // Base types after a scope, with their name before or after their size:
  // neither is a code label.
  mainFn.child(DW_TAG_base_type).data1(DW_AT_byte_size, 4).string(DW_AT_name, "late_name");
  mainFn.child(DW_TAG_base_type).string(DW_AT_name, "early_name").data1(DW_AT_byte_size, 4);
  // A scope inside a structure is never read.
  Die hidden = cu.child(DW_TAG_structure_type);
  // Structure "hidden" is not counted among walkedStructs, and its subprogram "method" appears in
  // neither scopesByName nor subprogramsByEnd.
  hidden.string(DW_AT_name, "hidden");
  hidden.child(DW_TAG_subprogram)
      .string(DW_AT_name, "method")
      .addr(DW_AT_low_pc, 0x1100)
      .addr(DW_AT_high_pc, 0x1104);
  Die helper = cu.child(DW_TAG_subprogram);
  // helper ends at 0x1040 + 0x40 - 1, so its subprogramsByEnd key is 0x107F.
  helper.string(DW_AT_name, "helper")
      .data1(DW_AT_decl_file, 2)
      .data1(DW_AT_decl_line, 2)
      .addr(DW_AT_low_pc, 0x1040)
      .addr(DW_AT_high_pc, 0x1080);

  // Second unit: no line table, so no file list; still counted.
  Die cu2 = dw.unit();
  // No stmt_list, so no file list: files is empty and fileCount is 0, but the unit still takes
  // number 2.
  cu2.string(DW_AT_producer, "zq-as 1.0").string(DW_AT_name, "start.s");
  Die intType2 = cu2.child(DW_TAG_base_type);
  intType2.string(DW_AT_name, "int").data1(DW_AT_byte_size, 4).data1(DW_AT_encoding, DW_ATE_signed);
  cu2.child(DW_TAG_variable)
      .string(DW_AT_name, "stack")
      .data1(DW_AT_decl_file, 1)
      .ref4(DW_AT_type, intType2)
      .block1(DW_AT_location, Expr().addr(0x3000));
  // _start covers 0 to 0x20, giving the end key 0x1F in subprogramsByEnd.
  cu2.child(DW_TAG_subprogram)
      .string(DW_AT_name, "_start")
      .data1(DW_AT_decl_file, 1)
      .addr(DW_AT_low_pc, 0x0)
      .addr(DW_AT_high_pc, 0x20);

  // Third unit: an unnamed unit takes its first file name.
  LineProgram lp3;
  // A file with directory index 0 keeps its bare name, "third.c". The program holds only an end
  // row, so it adds no line rows.
  lp3.files = {{"third.c", 0}};
  lp3.rows = {LineRow::end(0x2000)};
  uint32_t lines3 = dw.addLineProgram(lp3);
  Die cu3 = dw.unit();
  // No DW_AT_name, so the unit is filed under its first file's name and numbered 3.
  cu3.string(DW_AT_producer, "zq-lcc 2.1").data4(DW_AT_stmt_list, lines3);
  cu3.child(DW_TAG_variable)
      .string(DW_AT_name, "third")
      .data1(DW_AT_decl_file, 1)
      .block1(DW_AT_location, Expr().addr(0x3004));
}

// One reading setup for the parameterised suite: DWARF version, byte order of the image, and the
// generation passed to the tree.
struct Flavour {
  uint16_t version;
  zqtest::ByteOrder order;
  int generation;
};

class DwarfProgram : public DwarfTreeTest, public ::testing::WithParamInterface<Flavour> {};

// Three setups; the test names read, for example, Dwarf2LittleGeneration1.
INSTANTIATE_TEST_SUITE_P(Generations, DwarfProgram,
                         ::testing::Values(Flavour{2, zqtest::ByteOrder::Little, 1},
                                           Flavour{3, zqtest::ByteOrder::Big, 2},
                                           Flavour{2, zqtest::ByteOrder::Big, 2}),
                         [](const ::testing::TestParamInfo<Flavour>& info) {
                           return "Dwarf" + std::to_string(info.param.version) +
                                  (info.param.order == zqtest::ByteOrder::Big ? "Big" : "Little") +
                                  "Generation" + std::to_string(info.param.generation);
                         });

// The variable map holds pointers; this unwraps the found one, or gives null when the name is
// absent.
const TMeshOfDatalines* Var(const TDWarfTree& t, const char* name) {
  auto p = First(t.variablesByName, std::string(name));
  return p ? *p : nullptr;
}
const TMeshOfDatalines* Scope(const TDWarfTree& t, const char* name) {
  auto p = First(t.scopesByName, std::string(name));
  return p ? *p : nullptr;
}

// Three units, numbered in reading order. The unit without a line table still counts, so unitIndex
// ends at 3.
TEST_P(DwarfProgram, UnitsAndTheirFiles) {
  DwarfBuilder dw(GetParam().version, GetParam().order);
  BuildProgram(dw);
  auto tree = Load(dw, GetParam().generation);
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(ok);
  ASSERT_EQ(tree->compUnitsByName.size(), 3u);
  const TMeshOfDatalines* main = *First(tree->compUnitsByName, std::string("main.c"));
  EXPECT_TRUE(main->isUnit);
  EXPECT_EQ(main->unit, 1);
  EXPECT_EQ(main->fileNo, 1);
  EXPECT_EQ(main->files, (std::vector<std::string>{"/src/main.c", "/src/util.h"}));
  EXPECT_EQ(main->fileCount, 2);
  EXPECT_EQ(main->lowAddr, 0x1000u);
  // high_pc 0x1100 is exclusive, so the unit's last address is 0x10FF.
  EXPECT_EQ(main->highAddr, 0x10FFu);
  // A unit without a line table keeps its place in the numbering.
  const TMeshOfDatalines* start = *First(tree->compUnitsByName, std::string("start.s"));
  EXPECT_EQ(start->unit, 2);
  EXPECT_TRUE(start->files.empty());
  EXPECT_EQ(start->fileCount, 0);
  EXPECT_EQ(Var(*tree, "stack")->unit, 2);
  // An unnamed unit is known by its first file.
  const TMeshOfDatalines* third = *First(tree->compUnitsByName, std::string("third.c"));
  EXPECT_EQ(third->unit, 3);
  EXPECT_EQ(Var(*tree, "third")->unit, 3);
  EXPECT_EQ(tree->unitIndex, 3);
}

// variablesByName ends at 17: thirteen file-level variables of unit 1 with a location (including
// "listed"), argc, tmp, "stack" and "third". "gone", "broken" and "extern_only" are left out.
TEST_P(DwarfProgram, VariablesAndParameters) {
  DwarfBuilder dw(GetParam().version, GetParam().order);
  BuildProgram(dw);
  auto tree = Load(dw, GetParam().generation);

  const TMeshOfDatalines* counter = Var(*tree, "counter");
  ASSERT_NE(counter, nullptr);
  EXPECT_TRUE(counter->hasLocation);
  EXPECT_TRUE(counter->isExternal);
  EXPECT_FALSE(counter->isPlaced);  // a variable's declaring file does not place it
  EXPECT_EQ(counter->unit, 1);
  EXPECT_EQ(counter->fileNo, 1);
  EXPECT_EQ(counter->declLine, 3u);
  // All ones means no register: counter's address 0x2000 is static. CompilerForms names this value
  // TMeshOfDatalines::NoRegister.
  EXPECT_EQ(counter->locRegister, 0xFFFFFFFFu);
  EXPECT_EQ(counter->locValue, 0x2000u);
  // A file-level variable spans the whole address space, 0 to 0xFFFFFFFF.
  EXPECT_EQ(counter->lowAddr, 0u);  // file level
  EXPECT_EQ(counter->highAddr, 0xFFFFFFFFu);

  // A parameter: register-relative, placed, the subprogram's range.
  const TMeshOfDatalines* argc = Var(*tree, "argc");
  ASSERT_NE(argc, nullptr);
  EXPECT_TRUE(argc->isPlaced);
  EXPECT_EQ(argc->locRegister, 3u);
  EXPECT_EQ(argc->locValue, 8u);
  EXPECT_EQ(argc->lowAddr, 0x1000u);
  // main's exclusive end 0x1040 minus one.
  EXPECT_EQ(argc->highAddr, 0x103Fu);
  EXPECT_FALSE(argc->isExternal);
  // A variable of a lexical block has the block's range.
  const TMeshOfDatalines* tmp = Var(*tree, "tmp");
  ASSERT_NE(tmp, nullptr);
  EXPECT_EQ(tmp->locRegister, 1u);
  EXPECT_EQ(tmp->locValue, 4u);
  EXPECT_EQ(tmp->lowAddr, 0x1010u);
  EXPECT_EQ(tmp->highAddr, 0x101Fu);
  // A location list in ".debug_loc" gives its first operation.
  ASSERT_NE(Var(*tree, "listed"), nullptr);
  EXPECT_EQ(Var(*tree, "listed")->locValue, 0x2050u);
  // No operation, an unreadable location or none at all: not a variable,
  // and not a label either.
  for (const char* name : {"gone", "broken", "extern_only"}) {
    EXPECT_EQ(Var(*tree, name), nullptr) << name;
    EXPECT_EQ(Scope(*tree, name), nullptr) << name;
  }
  EXPECT_EQ(tree->variablesByName.size(), 17u);
}

// Five scopes: main, loop, bare, helper and _start. Three subprograms are keyed by their last
// address: 0x103F, 0x107F and 0x1F.
TEST_P(DwarfProgram, LabelsScopesAndSubprograms) {
  DwarfBuilder dw(GetParam().version, GetParam().order);
  BuildProgram(dw);
  auto tree = Load(dw, GetParam().generation);

  const TMeshOfDatalines* main = Scope(*tree, "main");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->isPlaced);
  EXPECT_TRUE(main->isExternal);
  EXPECT_EQ(main->unit, 1);
  EXPECT_EQ(main->fileNo, 1);
  EXPECT_EQ(main->declLine, 9u);
  EXPECT_EQ(main->lowAddr, 0x1000u);
  EXPECT_EQ(main->highAddr, 0x103Fu);
  // A subprogram scope has no type descriptor; the plain label below keeps a default one.
  EXPECT_EQ(main->type, nullptr);

  const TMeshOfDatalines* loop = Scope(*tree, "loop");
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->lowAddr, 0x1020u);
  // A label without high_pc has no end, hence all ones.
  EXPECT_EQ(loop->highAddr, 0xFFFFFFFFu);
  EXPECT_EQ(loop->declLine, 14u);
  EXPECT_NE(loop->type, nullptr);  // a plain label keeps its default descriptor
  // A bare name inherits from the record before it.
  const TMeshOfDatalines* bare = Scope(*tree, "bare");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->lowAddr, 0x1020u);
  EXPECT_EQ(bare->unit, 1);
  EXPECT_TRUE(bare->isPlaced);
  // Types are never code labels, whatever the order of their attributes.
  EXPECT_EQ(Scope(*tree, "late_name"), nullptr);
  EXPECT_EQ(Scope(*tree, "early_name"), nullptr);
  // Nothing inside a structure is read as a scope.
  EXPECT_EQ(Scope(*tree, "method"), nullptr);
  EXPECT_EQ(tree->scopesByName.size(), 5u);

  ASSERT_EQ(tree->subprogramsByEnd.size(), 3u);
  const TMeshOfDatalines* sub = *First(tree->subprogramsByEnd, uint64_t(0x103F));
  EXPECT_EQ(sub->name, "main");
  EXPECT_EQ(sub->lowAddr, 0x1000u);
  EXPECT_EQ(sub->type, nullptr);
  EXPECT_EQ((*First(tree->subprogramsByEnd, uint64_t(0x107F)))->name, "helper");
  EXPECT_EQ((*First(tree->subprogramsByEnd, uint64_t(0x1F)))->unit, 2);
}

TEST_P(DwarfProgram, LineRows) {
  DwarfBuilder dw(GetParam().version, GetParam().order);
  BuildProgram(dw);
  auto tree = Load(dw, GetParam().generation);
  // First-generation addresses are kept as instruction-word addresses.
  const uint32_t shift = GetParam().generation == 1 ? 5 : 0;
  struct Row {
    uint64_t line;
    uint32_t address;
    const char* file;
    int fileNo;
    bool stmt, epilogue;
  };
  const Row rows[] = {
      {10, 0x1000, "/src/main.c", 1, true, false}, {11, 0x1008, "/src/main.c", 1, false, false},
      {13, 0x1018, "/src/util.h", 2, true, false}, {14, 0x1020, "/src/main.c", 1, true, true},
      {15, 0x1028, "/src/main.c", 1, true, true},
  };
  const TLineTable& table = tree->lineTable;
  ASSERT_EQ(table.size(), 5u);  // no row of line 12 (no basic block), no end row
  for (const Row& r : rows) {
    ASSERT_EQ(table.WithLine(r.line).size(), 1u) << r.line;
    const TLineRow& row = *table.WithLine(r.line).begin();
    EXPECT_EQ(row.line, r.line);
    EXPECT_EQ(row.lowAddr, r.address >> shift) << r.line;
    EXPECT_EQ(table.Path(row), r.file) << r.line;
    EXPECT_EQ(table.FileNo(row), r.fileNo) << r.line;
    EXPECT_EQ(table.Unit(row), 1) << r.line;
    EXPECT_EQ(row.isStmt != 0, r.stmt) << r.line;
    EXPECT_EQ(row.isEpilogue != 0, r.epilogue) << r.line;
  }
  ASSERT_EQ(table.Epilogues().size(), 2u);
  auto range = table.EpiloguesOf("/src/main.c");
  ASSERT_EQ(range.size(), 2u);
  EXPECT_EQ(range.begin()->line, 14u);
  EXPECT_EQ(std::next(range.begin())->line, 15u);
}

// Checks the type descriptors that variables point at: base types in both attribute orders, the
// first and later uses of a structure, self-reference through a pointer, union offsets, arrays,
// and typedef and const left unfollowed.
TEST_P(DwarfProgram, TypeDescriptors) {
  DwarfBuilder dw(GetParam().version, GetParam().order);
  BuildProgram(dw);
  auto tree = Load(dw, GetParam().generation);

  const DataLableType& counter = *Var(*tree, "counter")->type;
  EXPECT_EQ(counter.name, "int");
  EXPECT_EQ(counter.size, 4);
  EXPECT_TRUE(counter.isSigned);
  // Floating types in both attribute orders.
  for (const char* name : {"ratio", "scale"}) {
    const DataLableType& d = *Var(*tree, name)->type;
    EXPECT_TRUE(d.isFloat && d.isDouble) << name;
    EXPECT_EQ(d.size, 8) << name;
  }
  EXPECT_TRUE(Var(*tree, "gain")->type->isFloat);
  EXPECT_FALSE(Var(*tree, "gain")->type->isDouble);
  EXPECT_FALSE(Var(*tree, "frac")->type->isSigned);
  EXPECT_EQ(Var(*tree, "frac")->type->size, 2);

  // The first variable of a structure expands it, later ones refer to it.
  const DataLableType& origin = *Var(*tree, "origin")->type;
  EXPECT_EQ(origin.name, "point");
  EXPECT_EQ(origin.size, 8);
  ASSERT_EQ(origin.subTypes.size(), 2u);
  EXPECT_EQ(origin.subTypes[0].name, "x");
  EXPECT_EQ(origin.subTypes[0].offset, 0);
  EXPECT_EQ(origin.subTypes[1].name, "y");  // name after the type attribute
  EXPECT_EQ(origin.subTypes[1].offset, 4);  // offset given as a constant
  EXPECT_EQ(origin.subTypes[1].size, 4);
  EXPECT_TRUE(origin.selfRefs.empty());
  const DataLableType& corner = *Var(*tree, "corner")->type;
  EXPECT_TRUE(corner.subTypes.empty());
  EXPECT_EQ(corner.selfRefs, std::vector<std::string>{"point"});
  const DataLableType* point = First(tree->typesByName, std::string("point"));
  ASSERT_NE(point, nullptr);
  // Written as a negated != because that is the comparison the tests use: the map's entry for
  // point equals the descriptor origin got.
  EXPECT_FALSE(*point != origin);
  EXPECT_FALSE(point->isStandard);

  // A structure pointing to itself names itself in the pointer's target.
  const DataLableType& list = *Var(*tree, "list")->type;
  EXPECT_TRUE(list.isPointer);
  EXPECT_EQ(list.size, 4);
  ASSERT_EQ(list.subTypes.size(), 1u);
  const DataLableType& node = list.subTypes[0];
  EXPECT_EQ(node.name, "node");
  EXPECT_EQ(node.size, 16);
  ASSERT_EQ(node.subTypes.size(), 3u);
  const DataLableType& next = node.subTypes[1];
  EXPECT_EQ(next.name, "next");
  EXPECT_EQ(next.offset, 4);
  EXPECT_TRUE(next.isPointer);
  ASSERT_EQ(next.subTypes.size(), 1u);
  // The pointer back to node names "node" in selfRefs and expands nothing more, which ends the
  // cycle.
  EXPECT_EQ(next.subTypes[0].selfRefs, std::vector<std::string>{"node"});
  EXPECT_TRUE(next.subTypes[0].subTypes.empty());
  // A member of an already expanded structure type keeps its member name.
  const DataLableType& at = node.subTypes[2];
  EXPECT_EQ(at.name, "at");
  EXPECT_EQ(at.offset, 8);
  EXPECT_EQ(at.size, 8);
  EXPECT_EQ(at.selfRefs, std::vector<std::string>{"point"});
  EXPECT_NE(First(tree->typesByName, std::string("node")), nullptr);

  // Union members all sit at offset 0.
  const DataLableType& w = *Var(*tree, "w")->type;
  ASSERT_EQ(w.subTypes.size(), 2u);
  EXPECT_EQ(w.subTypes[1].name, "b");
  EXPECT_EQ(w.subTypes[1].offset, 0);
  EXPECT_FALSE(w.subTypes[1].isSigned);
  EXPECT_EQ(w.subTypes[1].size, 1);

  const DataLableType& table = *Var(*tree, "table")->type;
  EXPECT_TRUE(table.isArray);
  EXPECT_EQ(table.size, 16);
  ASSERT_EQ(table.subTypes.size(), 1u);
  EXPECT_EQ(table.subTypes[0].name, "int");

  // Typedef and const are not followed: the default descriptor.
  for (const char* name : {"aliased", "fixed", "third"})
    EXPECT_FALSE(*Var(*tree, name)->type != DataLableType()) << name;

  // Structures and unions expanded: point, node and word. "hidden" has no variable and is not
  // walked.
  EXPECT_EQ(tree->walkedStructs.size(), 3u);  // point, node, word; not "hidden"
}

// This libdwarf flags rows made by special opcodes that carry epilogue_begin
// as end of sequence; those rows are still kept.
TEST_F(DwarfTreeTest, EpilogueRowsFromSpecialOpcodesAreKept) {
  // Special opcodes here mean the rows come out of libdwarf with the end-of-sequence flag
  // described above.
  DwarfBuilder dw(3, zqtest::ByteOrder::Big);
  LineProgram lp;
  lp.files = {{"f.c", 0}};
  lp.specialOpcodes = true;
  LineRow r;
  r.basicBlock = true;
  r.address = 0x100;
  r.line = 1;
  lp.rows.push_back(r);
  r.address = 0x104;
  r.line = 2;
  r.epilogueBegin = true;
  lp.rows.push_back(r);
  r.address = 0x108;
  r.line = 3;
  r.epilogueBegin = false;
  lp.rows.push_back(r);
  lp.rows.push_back(LineRow::end(0x10C));
  uint32_t lines = dw.addLineProgram(lp);
  dw.unit().string(DW_AT_producer, "p").string(DW_AT_name, "f.c").data4(DW_AT_stmt_list, lines);
  auto tree = Load(dw, 2);
  EXPECT_EQ(out.str(), "");
  ASSERT_EQ(tree->lineTable.size(), 3u);
  ASSERT_EQ(tree->lineTable.WithLine(2).size(), 1u);
  const TLineRow& row = *tree->lineTable.WithLine(2).begin();
  EXPECT_TRUE(row.isEpilogue);
  EXPECT_EQ(row.lowAddr, 0x104u);
  // With no include directory the path is the bare "f.c".
  ASSERT_EQ(tree->lineTable.EpiloguesOf("f.c").size(), 1u);
}

// Line rows of several units that share a header file: each row keeps its
// own unit and file number; rows repeated at one address or on one line are
// all kept; an epilogue flag on a dropped first row of a unit marks the last
// row of the unit before.
TEST_F(DwarfTreeTest, LineRowsOfUnitsSharingAFile) {
  DwarfBuilder dw(3, zqtest::ByteOrder::Big);
  LineRow r;
  r.basicBlock = true;
  for (int u = 0; u < 2; ++u) {
    const uint32_t base = 0x100u + 0x100u * static_cast<uint32_t>(u);
    LineProgram lp;
    lp.includeDirs = {"/inc"};
    // File 1 is the unit's own source with no directory, and file 2 is "shared.h" under "/inc" in
    // both units.
    lp.files = {{u == 0 ? "a.c" : "b.c", 0}, {"shared.h", 1}};
    if (u == 1) {
      LineRow dropped;
      dropped.address = base;
      dropped.line = 1;
      dropped.epilogueBegin = true;
      lp.rows.push_back(dropped);
    }
    r.file = 1;
    r.address = base;
    r.line = 10;
    lp.rows.push_back(r);
    r.file = 2;
    r.address = base + 4;
    r.line = 3;
    lp.rows.push_back(r);
    r.file = 1;
    r.address = base + 4;
    r.line = 11;
    lp.rows.push_back(r);  // same address
    r.file = 2;
    r.address = base + 8;
    r.line = 3;
    lp.rows.push_back(r);  // same line again
    lp.rows.push_back(LineRow::end(base + 12));
    const uint32_t lines = dw.addLineProgram(lp);
    dw.unit()
        .string(DW_AT_producer, "p")
        .string(DW_AT_name, u == 0 ? "a.c" : "b.c")
        .data4(DW_AT_stmt_list, lines);
  }
  auto tree = Load(dw, 2);
  EXPECT_EQ(out.str(), "");
  const TLineTable& table = tree->lineTable;
  // Four kept rows per unit; the dropped row and the end rows are not counted.
  ASSERT_EQ(table.size(), 8u);
  // Line 3 of the shared header: four rows, in table order, two per unit.
  struct Want {
    uint32_t address;
    int unit;
  };
  const Want line3[] = {{0x104, 1}, {0x108, 1}, {0x204, 2}, {0x208, 2}};
  ASSERT_EQ(table.WithLine(3).size(), 4u);
  size_t n = 0;
  for (const TLineRow& row : table.WithLine(3)) {
    EXPECT_EQ(row.lowAddr, line3[n].address);
    EXPECT_EQ(table.Unit(row), line3[n].unit);
    EXPECT_EQ(table.FileNo(row), 2);
    EXPECT_EQ(table.Path(row), "/inc/shared.h");
    ++n;
  }
  // At a shared address the lower line answers.
  const TLineRow* at = table.AtAddress(0x204);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->line, 3u);
  EXPECT_EQ(table.Unit(*at), 2);
  EXPECT_EQ(table.AtAddress(0x20C), nullptr);  // the end of the sequence starts no row
  // The dropped row of the second unit marks the first unit's last row.
  ASSERT_EQ(table.Epilogues().size(), 1u);
  // Unit 0's last row is at 0x100 + 8 = 0x108; the dropped row from unit 1 gives it the epilogue
  // flag.
  EXPECT_EQ(table.Epilogues().begin()->lowAddr, 0x108u);
  EXPECT_EQ(table.EpiloguesOf("/inc/shared.h").size(), 1u);
}

// Variables of one type share its descriptor; an entry with a second type
// attribute walks it into a descriptor of its own, changing no other one.
TEST_F(DwarfTreeTest, SecondTypeAttributeChangesOnlyItsOwnDescriptor) {
  DwarfBuilder dw(3, zqtest::ByteOrder::Big);
  Die cu = dw.unit();
  cu.string(DW_AT_producer, "p").string(DW_AT_name, "t.c");
  Die intType = cu.child(DW_TAG_base_type);
  intType.data1(DW_AT_byte_size, 4).data1(DW_AT_encoding, DW_ATE_signed).string(DW_AT_name, "int");
  Die floatType = cu.child(DW_TAG_base_type);
  floatType.string(DW_AT_name, "float").data1(DW_AT_byte_size, 8).data1(DW_AT_encoding, DW_ATE_float);
  Die ptr = cu.child(DW_TAG_pointer_type);
  ptr.data1(DW_AT_byte_size, 4).ref4(DW_AT_type, intType);
  // The variables' locations step through 0x104, 0x108 and onward, one word apart.
  uint32_t addr = 0x100;
  for (const char* name : {"first", "twice", "last"}) {
    Die v = cu.child(DW_TAG_variable);
    v.string(DW_AT_name, name).ref4(DW_AT_type, ptr);
    // Only "twice" carries a second type attribute, here the float type.
    if (std::string(name) == "twice") v.ref4(DW_AT_type, floatType);
    v.block1(DW_AT_location, Expr().addr(addr += 4));
  }
  // A second type attribute on the entry whose walk is cached first.
  Die lead = cu.child(DW_TAG_variable);
  lead.string(DW_AT_name, "lead")
      .ref4(DW_AT_type, floatType)
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_location, Expr().addr(addr += 4));
  Die after = cu.child(DW_TAG_variable);
  after.string(DW_AT_name, "after")
      .ref4(DW_AT_type, floatType)
      .block1(DW_AT_location, Expr().addr(addr += 4));
  auto tree = Load(dw, 2);
  EXPECT_EQ(out.str(), "");

  // The expected descriptor for "first" and "last": a pointer whose one subtype is named "int",
  // nothing else set.
  DataLableType pointer;
  pointer.isPointer = true;
  pointer.subTypes.push_back(DataLableType());
  pointer.subTypes[0].name = "int";
  for (const char* name : {"first", "last"}) {
    ASSERT_NE(Var(*tree, name), nullptr) << name;
    EXPECT_FALSE(*Var(*tree, name)->type != pointer) << name;
  }
  // The float attribute is walked onto the pointer descriptor "twice" had already: isPointer and
  // the int subtype stay, and the name, float flags and size come from the float type.
  const DataLableType& twice = *Var(*tree, "twice")->type;
  EXPECT_TRUE(twice.isPointer);
  EXPECT_EQ(twice.name, "float");
  EXPECT_TRUE(twice.isFloat && twice.isDouble);
  EXPECT_EQ(twice.size, 8);
  ASSERT_EQ(twice.subTypes.size(), 1u);
  EXPECT_EQ(twice.subTypes[0].name, "int");

  // Float first and then int: the name becomes int while isFloat stays from the float.
  const DataLableType& leadType = *Var(*tree, "lead")->type;
  EXPECT_EQ(leadType.name, "int");
  EXPECT_TRUE(leadType.isFloat);
  // "after" still sees a complete float descriptor, so the walk for "lead" did not change the
  // shared one.
  const DataLableType& afterType = *Var(*tree, "after")->type;
  EXPECT_EQ(afterType.name, "float");
  EXPECT_TRUE(afterType.isFloat && afterType.isDouble);
  EXPECT_TRUE(afterType.isSigned);
  EXPECT_EQ(afterType.size, 8);
}

// The second unit claims 0x10000 bytes, more than the section holds. One message is printed, ok
// stays true, the first unit and its variable are kept, and the second unit's variable is lost.
TEST_F(DwarfTreeTest, TruncatedUnitKeepsWhatWasRead) {
  DwarfBuilder dw(2, zqtest::ByteOrder::Little);
  Die cu = dw.unit();
  cu.string(DW_AT_producer, "p").string(DW_AT_name, "good.c");
  cu.child(DW_TAG_variable).string(DW_AT_name, "kept").block1(DW_AT_location, Expr().addr(0x10));
  zqtest::UnitOptions cut;
  cut.unitLength = 0x10000;
  Die bad = dw.unit(DW_TAG_compile_unit, cut);
  bad.string(DW_AT_producer, "p").string(DW_AT_name, "bad.c");
  bad.child(DW_TAG_variable).string(DW_AT_name, "lost").block1(DW_AT_location, Expr().addr(0x20));
  auto tree = Load(dw, 2);
  EXPECT_EQ(out.str(), "Error occurred while reading compilation unit\n");
  EXPECT_TRUE(ok);
  EXPECT_NE(Var(*tree, "kept"), nullptr);
  EXPECT_EQ(Var(*tree, "lost"), nullptr);
  EXPECT_EQ(tree->compUnitsByName.count("good.c"), 1u);
}

// The abbreviation offset lies outside the abbreviation data, so reading stops at the first unit.
// No unit is filed, and the standard types stay.
TEST_F(DwarfTreeTest, BadAbbreviationOffsetEndsTheUnitLoop) {
  DwarfBuilder dw(3, zqtest::ByteOrder::Big);
  zqtest::UnitOptions opts;
  opts.abbrevOffset = 0x5000;
  dw.unit(DW_TAG_compile_unit, opts).string(DW_AT_producer, "p").string(DW_AT_name, "x.c");
  auto tree = Load(dw, 2);
  EXPECT_EQ(out.str(), "Error occurred while reading compilation unit\n");
  EXPECT_TRUE(tree->compUnitsByName.empty());
  EXPECT_EQ(tree->typesByName.size(), StandardTypeCount);
}

// Types that refer to themselves, each other, or a chain too deep. Loading must finish without
// printing anything, and each descriptor ends in a finite shape.
TEST_F(DwarfTreeTest, SelfReferringTypesEnd) {
  DwarfBuilder dw(2, zqtest::ByteOrder::Little);
  Die cu = dw.unit();
  cu.string(DW_AT_producer, "p").string(DW_AT_name, "loops.c");
  Die selfPtr = cu.child(DW_TAG_pointer_type);
  selfPtr.data1(DW_AT_byte_size, 4).ref4(DW_AT_type, selfPtr);
  Die selfArray = cu.child(DW_TAG_array_type);
  selfArray.data1(DW_AT_byte_size, 8).ref4(DW_AT_type, selfArray);
  Die p1 = cu.child(DW_TAG_pointer_type);
  Die p2 = cu.child(DW_TAG_array_type);
  p1.ref4(DW_AT_type, p2);
  p2.ref4(DW_AT_type, p1);
  Die selfBase = cu.child(DW_TAG_base_type);
  selfBase.string(DW_AT_name, "odd").data1(DW_AT_byte_size, 2).ref4(DW_AT_type, selfBase);
  Die selfMember = cu.child(DW_TAG_member);
  selfMember.string(DW_AT_name, "m").ref4(DW_AT_type, selfMember);
  // Each entry refers twice to the next: without a bound the walk would
  // visit 2^40 entries.
  std::vector<Die> fan;
  for (int i = 0; i < 40; ++i) fan.push_back(cu.child(DW_TAG_pointer_type));
  for (int i = 0; i + 1 < 40; ++i) fan[i].ref4(DW_AT_type, fan[i + 1]).ref4(DW_AT_type, fan[i + 1]);
  // A pointer chain deeper than any real type.
  std::vector<Die> chain;
  for (int i = 0; i < 2000; ++i) chain.push_back(cu.child(DW_TAG_pointer_type));
  for (int i = 0; i + 1 < 2000; ++i) chain[i].ref4(DW_AT_type, chain[i + 1]);
  uint32_t addr = 0x100;
  for (auto [name, type] : std::vector<std::pair<const char*, Die>>{{"sp", selfPtr},
                                                                    {"sa", selfArray},
                                                                    {"pp", p1},
                                                                    {"sb", selfBase},
                                                                    {"sm", selfMember},
                                                                    {"fan", fan[0]},
                                                                    {"deep", chain[0]}})
    cu.child(DW_TAG_variable)
        .string(DW_AT_name, name)
        .ref4(DW_AT_type, type)
        .block1(DW_AT_location, Expr().addr(addr += 4));
  auto tree = Load(dw, 2);
  EXPECT_EQ(out.str(), "");

  const DataLableType& sp = *Var(*tree, "sp")->type;
  EXPECT_TRUE(sp.isPointer);
  ASSERT_EQ(sp.subTypes.size(), 1u);
  // The pointer to itself gets one blank subtype where the cycle would begin.
  EXPECT_FALSE(sp.subTypes[0] != DataLableType());
  const DataLableType& sa = *Var(*tree, "sa")->type;
  EXPECT_TRUE(sa.isArray);
  ASSERT_EQ(sa.subTypes.size(), 1u);
  EXPECT_FALSE(sa.subTypes[0] != DataLableType());
  const DataLableType& pp = *Var(*tree, "pp")->type;
  ASSERT_EQ(pp.subTypes.size(), 1u);
  EXPECT_TRUE(pp.subTypes[0].isArray);
  ASSERT_EQ(pp.subTypes[0].subTypes.size(), 1u);
  // Pointer to array to pointer: the walk stops at the second pointer, which is left with
  // isPointer false.
  EXPECT_FALSE(pp.subTypes[0].subTypes[0].isPointer);
  EXPECT_EQ(Var(*tree, "sb")->type->name, "odd");
  EXPECT_EQ(Var(*tree, "sm")->type->name, "m");
  // Only finishing matters here; 40 levels of double references would take 2^40 visits without a
  // bound.
  EXPECT_NE(Var(*tree, "fan"), nullptr);
  size_t depth = 0;
  // Depth is counted by following the first subtype until a descriptor has none.
  for (const DataLableType* d = Var(*tree, "deep")->type.get(); !d->subTypes.empty(); d = &d->subTypes[0])
    ++depth;
  // The chain of 2000 pointers is cut somewhere between 100 and 2000 levels.
  EXPECT_GT(depth, 100u);
  EXPECT_LT(depth, 2000u);
}

// "second" points back at "first" as its sibling, and "self" points at itself. The test passes
// only if the walk ends and both variables are filed.
TEST_F(DwarfTreeTest, BrokenSiblingLinksDoNotLoop) {
  DwarfBuilder dw(2, zqtest::ByteOrder::Little);
  Die cu = dw.unit();
  cu.string(DW_AT_producer, "p").string(DW_AT_name, "sib.c");
  Die first = cu.child(DW_TAG_variable);
  first.string(DW_AT_name, "first").block1(DW_AT_location, Expr().addr(4));
  Die second = cu.child(DW_TAG_variable);
  second.string(DW_AT_name, "second").block1(DW_AT_location, Expr().addr(8)).ref4(DW_AT_sibling, first);
  Die self = cu.child(DW_TAG_subprogram);
  self.string(DW_AT_name, "self").ref4(DW_AT_sibling, self);
  self.child(DW_TAG_variable).string(DW_AT_name, "inner").block1(DW_AT_location, Expr().addr(12));
  auto tree = Load(dw, 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(Var(*tree, "first"), nullptr);
  EXPECT_NE(Var(*tree, "second"), nullptr);
}

// 20000 sibling variables and 1500 nested blocks. Count 20001, the innermost range 0x40 to 0x4F,
// and v19999 at 4 * 19999 = 79996.
TEST_F(DwarfTreeTest, WideAndDeepTreesAreWalked) {
  DwarfBuilder dw(2, zqtest::ByteOrder::Little);
  Die cu = dw.unit();
  cu.string(DW_AT_producer, "p").string(DW_AT_name, "big.c");
  for (int i = 0; i < 20000; ++i)
    cu.child(DW_TAG_variable)
        .string(DW_AT_name, "v" + std::to_string(i))
        .block1(DW_AT_location, Expr().addr(4 * i));
  Die scope = cu;
  for (int i = 0; i < 1500; ++i) scope = scope.child(DW_TAG_lexical_block);
  scope.addr(DW_AT_low_pc, 0x40).addr(DW_AT_high_pc, 0x50);
  scope.child(DW_TAG_variable).string(DW_AT_name, "innermost").block1(DW_AT_location, Expr().bregx(2, 4));
  auto tree = Load(dw, 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(tree->variablesByName.size(), 20001u);
  ASSERT_NE(Var(*tree, "innermost"), nullptr);
  EXPECT_EQ(Var(*tree, "innermost")->lowAddr, 0x40u);
  EXPECT_EQ(Var(*tree, "innermost")->highAddr, 0x4Fu);
  EXPECT_EQ(Var(*tree, "v19999")->locValue, 4u * 19999);
}

// The line program claims 0x100000 bytes, so the file list cannot be read: one message is printed
// and no rows are kept. The rest of the unit is still read.
TEST_F(DwarfTreeTest, UnreadableValuesLeaveFieldsAndBrokenLineTablesDropRows) {
  DwarfBuilder dw(3, zqtest::ByteOrder::Big);
  LineProgram lp;
  lp.files = {{"x.c", 0}};
  LineRow r;
  r.basicBlock = true;
  r.address = 0x10;
  lp.rows = {r, LineRow::end(0x20)};
  lp.unitLength = 0x100000;
  uint32_t lines = dw.addLineProgram(lp);
  Die cu = dw.unit();
  cu.string(DW_AT_producer, "p").string(DW_AT_name, "x.c").data4(DW_AT_stmt_list, lines);
  // A high address as a length from the low address (a later DWARF form) and
  // a name as a number.
  cu.child(DW_TAG_subprogram).string(DW_AT_name, "f").addr(DW_AT_low_pc, 0x10).data4(DW_AT_high_pc, 0x10);
  // The numeric name cannot be read as a string; the later string attribute names the variable
  // "v".
  cu.child(DW_TAG_variable)
      .data1(DW_AT_name, 7)
      .string(DW_AT_name, "v")
      .block1(DW_AT_location, Expr().addr(0x44));
  auto tree = Load(dw, 2);
  EXPECT_EQ(out.str(), "Can`t read included files information\n");
  EXPECT_TRUE(tree->lineTable.empty());
  const TMeshOfDatalines* f = Scope(*tree, "f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->highAddr, 0x1Fu);
  EXPECT_NE(Var(*tree, "v"), nullptr);
  // The unit is still there, with whatever its file list gave.
  EXPECT_EQ(tree->compUnitsByName.count("x.c"), 1u);
  EXPECT_EQ((*First(tree->compUnitsByName, std::string("x.c")))->unit, 1);
}

// A file cut inside its section header table cannot be opened for DWARF; one
// cut inside ".debug_info" gives what could be read.
TEST_F(DwarfTreeTest, CutImages) {
  struct Case {
    bool inInfo;
    const char* message;
    bool ok;
  };
  // Cutting at byte 100 leaves the section headers unreadable, and ok turns false. Cutting 6 bytes
  // into ".debug_info" keeps the unit length and the 2-byte version of a 32-bit DWARF 2 header,
  // and ok stays true.
  const Case cases[] = {
      {false, "Error occurred while opening dwarf part of file\n", false},
      {true, "Error occurred while reading compilation unit\n", true},
  };
  for (const Case& c : cases) {
    DwarfBuilder dw(2, zqtest::ByteOrder::Little);
    Die cu = dw.unit();
    cu.string(DW_AT_producer, "p").string(DW_AT_name, "cut.c");
    cu.child(DW_TAG_variable).string(DW_AT_name, "v").block1(DW_AT_location, Expr().addr(0x10));
    ElfImage image = zqtest::q2Image(dw.order());
    dw.addTo(image);
    zqtest::ElfLayout layout;
    std::string path = dir.file("full.imagebin");
    // The first write only records the section offsets, so that the cut can land inside
    // ".debug_info".
    ASSERT_TRUE(zqtest::writeElf(image, path, nullptr, &layout));
    const zqtest::Section* info = image.section(".debug_info");
    ASSERT_NE(info, nullptr);
    // The section's index is its position in the sections vector, which is the same index used in
    // layout.sectionOffsets.
    size_t infoIndex = static_cast<size_t>(info - image.sections.data());
    ASSERT_GT(layout.sectionOffsets.size(), infoIndex);
    image.truncateAt = c.inInfo ? layout.sectionOffsets[infoIndex] + 6 : 100;
    path = dir.file(c.inInfo ? "cut-info.imagebin" : "cut-headers.imagebin");
    ASSERT_TRUE(zqtest::writeElf(image, path, nullptr));
    // A local probe for the cut file, kept apart from the fixture's probe so TearDown never
    // touches it.
    TElf cutProbe;
    ASSERT_TRUE(cutProbe.fRunElfPath(path.c_str()));
    ASSERT_TRUE(cutProbe.fPreLoadBin());
    // Each case compares only its own message and outcome.
    out.str("");
    ok = true;
    {
      // The tree lives in an inner block, so it is destroyed before the handle it read from is
      // ended below.
      TDWarfTree tree(cutProbe.ElfHandle, 2, cutProbe.ElfProgramHeaders, &ok);
      EXPECT_EQ(out.str(), c.message);
      EXPECT_EQ(ok, c.ok);
      EXPECT_TRUE(tree.variablesByName.empty());
      EXPECT_EQ(tree.typesByName.size(), StandardTypeCount);
    }
    // This handle is not in the fixture's probe, so it is released here.
    elf_end(cutProbe.ElfHandle);
    close(cutProbe.ElfDescriptor);
  }
}

// The same program written in the forms a compiler of each DWARF version uses
// reads into the same database.
class CompilerForms : public DwarfTreeTest, public ::testing::WithParamInterface<uint16_t> {};

// DWARF versions 2, 3 and 4 in big-endian; test names read Dwarf2, Dwarf3, Dwarf4.
INSTANTIATE_TEST_SUITE_P(Versions, CompilerForms, ::testing::Values(2, 3, 4),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                           return "Dwarf" + std::to_string(info.param);
                         });

TEST_P(CompilerForms, EveryVersionReadsTheSameProgram) {
  DwarfBuilder dw(GetParam(), zqtest::ByteOrder::Big);
  zqtest::writeCompilerFormsProgram(dw);
  auto tree = Load(dw, 2);
  EXPECT_EQ(out.str(), "");
  ASSERT_EQ(tree->compUnitsByName.size(), 1u);
  const TMeshOfDatalines* unit = *First(tree->compUnitsByName, std::string("main.c"));
  EXPECT_EQ(unit->lowAddr, 0x100u);
  EXPECT_EQ(unit->highAddr, 0x1FFu);
  // Directory and file name are joined with "/" as given, so the doubled slash is kept.
  EXPECT_EQ(unit->files, (std::vector<std::string>{"/work/app//main.c", "/work/app//types.h"}));
  EXPECT_EQ(tree->lineTable.size(), 7u);
  EXPECT_EQ(tree->lineTable.EpiloguesOf("/work/app//main.c").size(), 1u);

  // Subprograms and scopes end where they end, whatever the form of high_pc.
  ASSERT_EQ(tree->subprogramsByEnd.size(), 2u);
  EXPECT_EQ((*First(tree->subprogramsByEnd, uint64_t(0x13F)))->name, "main");
  EXPECT_EQ((*First(tree->subprogramsByEnd, uint64_t(0x15F)))->name, "helper");
  const TMeshOfDatalines* mainLabel = Scope(*tree, "main");
  ASSERT_NE(mainLabel, nullptr);
  EXPECT_EQ(mainLabel->lowAddr, 0x100u);
  EXPECT_EQ(mainLabel->highAddr, 0x13Fu);
  EXPECT_TRUE(mainLabel->isExternal);
  // Only entries that carry code are labels: not the base type and the
  // typedef that follow main.
  std::vector<std::string> labels;
  for (const auto& entry : tree->scopesByName) labels.push_back(entry.first);
  // scopesByName gives its names in sorted order.
  EXPECT_EQ(labels, (std::vector<std::string>{"again", "helper", "main"}));

  struct Case {
    const char* name;
    uint32_t reg;
    uint32_t value;
    uint32_t low, high;
    bool external;
  };
  // The register value of a variable at a static address.
  const uint32_t S = TMeshOfDatalines::NoRegister;
  // Frame-base cases add the frame base's offset to the variable's: for "arg", bregx 5, 16 then
  // fbreg -4 gives register 5 and value 16 - 4 = 12.
  const Case cases[] = {
      {"counter", S, 0x28, 0, 0xFFFFFFFFu, true},
      {"ticks", S, 0x30, 0, 0xFFFFFFFFu, false},
      {"flags", S, 0x38, 0, 0xFFFFFFFFu, true},
      {"first", 3, 0, 0x100, 0x13F, false},  // frame base register, offset 0
      {"second", 3, 4, 0x100, 0x13F, false},
      {"local", 9, 0, 0x100, 0x13F, false},  // DW_OP_bregx 9, 0
      {"temp", 9, 8, 0x100, 0x13F, false},   // DW_OP_breg9 8
      {"inner", 3, 8, 0x110, 0x11F, false},  // the block inherits main's frame base
      {"arg", 5, 12, 0x140, 0x15F, false},   // frame base bregx 5, 16, then fbreg -4
  };
  for (const Case& c : cases) {
    const TMeshOfDatalines* v = Var(*tree, c.name);
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_EQ(v->locRegister, c.reg) << c.name;
    EXPECT_EQ(v->locValue, c.value) << c.name;
    EXPECT_EQ(v->lowAddr, c.low) << c.name;
    EXPECT_EQ(v->highAddr, c.high) << c.name;
    EXPECT_EQ(v->isExternal, c.external) << c.name;
    // All variables are int except "flags", whose descriptor has an empty name.
    EXPECT_EQ(v->type->name, std::string(std::string(c.name) == "flags" ? "" : "int")) << c.name;
  }
  EXPECT_EQ(tree->variablesByName.size(), 9u);
}

// The location operation, not its operands, decides static against
// register-relative; operations that name no data word file no variable.
TEST_F(DwarfTreeTest, LocationOperationsDecideWhereAVariableLives) {
  // Expressions as blocks (DWARF 3, big-endian) and as exprloc (DWARF 4,
  // little-endian) give the same places.
  for (uint16_t version : {3, 4}) {
    SCOPED_TRACE(version);
    DwarfBuilder dw(version, version == 4 ? zqtest::ByteOrder::Little : zqtest::ByteOrder::Big);
    Die cu = dw.unit();
    cu.string(DW_AT_producer, "p").string(DW_AT_name, "loc.c");
    // Version 4 writes expressions as exprloc and version 3 as block1; the two forms must give the
    // same places.
    auto where = [version](const Die& d, uint16_t at, const Expr& e) {
      if (version == 4)
        d.exprloc(at, e);
      else
        d.block1(at, e);
    };
    auto var = [&](Die parent, const char* name, const Expr& e) {
      Die d = parent.child(DW_TAG_variable);
      d.string(DW_AT_name, name);
      where(d, DW_AT_location, e);
    };
    // File-level variables with no subprogram around them: static forms, register forms, computed
    // values and cut operands.
    var(cu, "at_zero", Expr().addr(0));
    var(cu, "at_addr", Expr().addr(0x81234567));
    var(cu, "as_const", Expr().constu(0x40));
    var(cu, "as_sconst", Expr().consts(-16));
    var(cu, "as_const4", Expr().op(DW_OP_const4u).raw({0, 0, 0x12, 0x34}));
    var(cu, "addr_plus", Expr().addr(0x100).plusUconst(8));  // first operation only
    var(cu, "file_frame", Expr().fbreg(0));                  // no subprogram, no frame base
    var(cu, "in_reg", Expr().reg(4));
    var(cu, "in_regx", Expr().regx(40));
    var(cu, "computed", Expr().op(DW_OP_lit5).op(DW_OP_stack_value));
    // bregx needs a register and an offset; 0x85 is an unfinished number with the offset missing,
    // so the variable is not filed.
    var(cu, "cut_short", Expr().op(DW_OP_bregx).raw({0x85}));  // operand cut off
    var(cu, "bad_second", Expr().addr(0x200).raw({0xff}));     // unknown operation after it
    // Two entries; the variable takes the first, breg 2 + 0, so "listed" is register 2, offset 0.
    uint32_t list = dw.addLocationList({{0x10, 0x20, Expr().breg(2, 0)}, {0x20, 0x30, Expr().addr(8)}});
    Die listed = cu.child(DW_TAG_variable);
    listed.string(DW_AT_name, "listed");
    // Version 4 refers to the list with sec_offset, older versions with data4.
    if (version == 4)
      listed.secOffset(DW_AT_location, list);
    else
      listed.data4(DW_AT_location, list);

    Die f = cu.child(DW_TAG_subprogram);
    f.string(DW_AT_name, "f").addr(DW_AT_low_pc, 0x10).addr(DW_AT_high_pc, 0x40);
    where(f, DW_AT_frame_base, Expr().breg(6, 32));
    var(f, "breg_zero", Expr().breg(7, 0));
    var(f, "breg_pos", Expr().breg(7, 12));
    var(f, "breg_neg", Expr().breg(31, -8));
    var(f, "breg_far", Expr().breg(1, -100000));
    var(f, "bregx_zero", Expr().bregx(70, 0));
    var(f, "bregx_pos", Expr().bregx(70, 24));
    var(f, "bregx_big", Expr().bregx(300, 70000));
    var(f, "fb_zero", Expr().fbreg(0));
    var(f, "fb_neg", Expr().fbreg(-8));
    Die block = f.child(DW_TAG_lexical_block);
    block.addr(DW_AT_low_pc, 0x20).addr(DW_AT_high_pc, 0x30);
    // Inside a block, the frame base comes from the enclosing f: 32 + 4 = 36.
    var(block, "fb_block", Expr().fbreg(4));
    // A subprogram without a frame base does not inherit the one before it.
    Die g = cu.child(DW_TAG_subprogram);
    g.string(DW_AT_name, "g").addr(DW_AT_low_pc, 0x40).addr(DW_AT_high_pc, 0x50);
    var(g, "fb_none", Expr().fbreg(0));
    // A frame base held in a register: offsets count from its contents.
    Die h = cu.child(DW_TAG_subprogram);
    h.string(DW_AT_name, "h").addr(DW_AT_low_pc, 0x50).addr(DW_AT_high_pc, 0x60);
    where(h, DW_AT_frame_base, Expr().regx(33));
    var(h, "fb_regx", Expr().fbreg(16));
    // out keeps text from the previous version's loop, so it is cleared first.
    out.str("");
    auto tree = Load(dw, 2);
    EXPECT_EQ(out.str(), "");

    const uint32_t S = TMeshOfDatalines::NoRegister;
    struct Case {
      const char* name;
      bool filed;
      uint32_t reg;
      uint32_t value;
    };
    // consts -16 and breg -8 come out as 32-bit two's complement. The const4u bytes 0, 0, 0x12,
    // 0x34 are read in the unit's byte order: 0x1234 big-endian, 0x34120000 little-endian.
    const Case cases[] = {
        {"at_zero", true, S, 0},
        {"at_addr", true, S, 0x81234567u},
        {"as_const", true, S, 0x40},
        {"as_sconst", true, S, 0xFFFFFFF0u},
        {"as_const4", true, S, version == 4 ? 0x34120000u : 0x1234u},
        {"addr_plus", true, S, 0x100},
        {"listed", true, 2, 0},
        {"breg_zero", true, 7, 0},
        {"breg_pos", true, 7, 12},
        {"breg_neg", true, 31, 0xFFFFFFF8u},
        {"breg_far", true, 1, static_cast<uint32_t>(-100000)},
        {"bregx_zero", true, 70, 0},
        {"bregx_pos", true, 70, 24},
        {"bregx_big", true, 300, 70000},
        {"fb_zero", true, 6, 32},
        {"fb_neg", true, 6, 24},
        {"fb_block", true, 6, 36},
        {"fb_regx", true, 33, 16},
        {"file_frame", false, 0, 0},
        {"fb_none", false, 0, 0},
        {"in_reg", false, 0, 0},
        {"in_regx", false, 0, 0},
        {"computed", false, 0, 0},
        {"cut_short", false, 0, 0},
        {"bad_second", false, 0, 0},
    };
    for (const Case& c : cases) {
      const TMeshOfDatalines* v = Var(*tree, c.name);
      if (!c.filed) {
        EXPECT_EQ(v, nullptr) << c.name;
        EXPECT_EQ(Scope(*tree, c.name), nullptr) << c.name;
        continue;
      }
      ASSERT_NE(v, nullptr) << c.name;
      EXPECT_TRUE(v->hasLocation) << c.name;
      EXPECT_EQ(v->locRegister, c.reg) << c.name;
      EXPECT_EQ(v->locValue, c.value) << c.name;
    }
    EXPECT_EQ(Var(*tree, "fb_block")->lowAddr, 0x20u);
    EXPECT_EQ(Var(*tree, "fb_block")->highAddr, 0x2Fu);
    // The handle is released by hand before the next iteration. Resetting probe keeps CloseImage,
    // in the next Load or in TearDown, from ending it a second time.
    elf_end(probe.ElfHandle);
    close(probe.ElfDescriptor);
    probe = TElf();
  }
}

// A high address in a constant form is a length from the low address; in the
// address form it is the first address after the entry.
TEST_F(DwarfTreeTest, HighAddressForms) {
  // Subprograms with high_pc in each constant form and the address form, plus a nested block, all
  // under a unit whose data2 high_pc 0x800 gives 0x1000 + 0x800 - 1 = 0x17FF.
  DwarfBuilder dw(4, zqtest::ByteOrder::Little);
  Die cu = dw.unit();
  cu.string(DW_AT_producer, "p")
      .string(DW_AT_name, "hi.c")
      .addr(DW_AT_low_pc, 0x1000)
      .data2(DW_AT_high_pc, 0x800);
  struct Case {
    const char* name;
    uint32_t low, high;
  };
  auto sub = [&](const char* name) {
    Die d = cu.child(DW_TAG_subprogram);
    d.string(DW_AT_name, name);
    return d;
  };
  sub("by_addr").addr(DW_AT_low_pc, 0x1000).addr(DW_AT_high_pc, 0x1010);
  sub("by_data1").addr(DW_AT_low_pc, 0x1010).data1(DW_AT_high_pc, 0x10);
  sub("by_data2").addr(DW_AT_low_pc, 0x1020).data2(DW_AT_high_pc, 0x20);
  sub("by_data4").addr(DW_AT_low_pc, 0x1040).data4(DW_AT_high_pc, 0x40);
  sub("by_data8").addr(DW_AT_low_pc, 0x1080).data8(DW_AT_high_pc, 0x80);
  sub("by_udata").addr(DW_AT_low_pc, 0x1100).udata(DW_AT_high_pc, 0x100);
  // high_pc written before low_pc is still a length from it: 0x1200 + 8 - 1 = 0x1207.
  sub("length_first").data4(DW_AT_high_pc, 0x8).addr(DW_AT_low_pc, 0x1200);
  // Without a low_pc, both ends stay all ones.
  sub("no_low").data4(DW_AT_high_pc, 0x8);
  Die block = sub("outer");
  block.addr(DW_AT_low_pc, 0x1300).data4(DW_AT_high_pc, 0x100);
  Die inner = block.child(DW_TAG_lexical_block);
  // The block's data1 length 0x20 from 0x1310 gives v the range 0x1310 to 0x132F.
  inner.addr(DW_AT_low_pc, 0x1310).data1(DW_AT_high_pc, 0x20);
  inner.child(DW_TAG_variable).string(DW_AT_name, "v").exprloc(DW_AT_location, Expr().breg(1, 0));
  auto tree = Load(dw, 2);
  EXPECT_EQ(out.str(), "");

  const Case cases[] = {
      {"by_addr", 0x1000, 0x100F},      {"by_data1", 0x1010, 0x101F},         {"by_data2", 0x1020, 0x103F},
      {"by_data4", 0x1040, 0x107F},     {"by_data8", 0x1080, 0x10FF},         {"by_udata", 0x1100, 0x11FF},
      {"length_first", 0x1200, 0x1207}, {"no_low", 0xFFFFFFFFu, 0xFFFFFFFFu}, {"outer", 0x1300, 0x13FF},
  };
  for (const Case& c : cases) {
    bool found = false;
    // Names are searched by value because subprogramsByEnd is keyed by end address; each key must
    // equal the entry's highAddr.
    for (const auto& entry : tree->subprogramsByEnd) {
      if (entry.second->name != c.name) continue;
      found = true;
      EXPECT_EQ(entry.second->lowAddr, c.low) << c.name;
      EXPECT_EQ(entry.second->highAddr, c.high) << c.name;
      EXPECT_EQ(entry.first, c.high) << c.name;
    }
    EXPECT_TRUE(found) << c.name;
  }
  const TMeshOfDatalines* unit = *First(tree->compUnitsByName, std::string("hi.c"));
  EXPECT_EQ(unit->highAddr, 0x17FFu);
  ASSERT_NE(Var(*tree, "v"), nullptr);
  EXPECT_EQ(Var(*tree, "v")->lowAddr, 0x1310u);
  EXPECT_EQ(Var(*tree, "v")->highAddr, 0x132Fu);
}

// Named entries after a scope take its address only when they can stand for
// code; types and declarations never become code labels.
TEST_F(DwarfTreeTest, OnlyEntriesThatCarryCodeBecomeLabels) {
  // Named entries after subprogram f: base type, typedef, enumeration, declaration and subroutine
  // type. None becomes a scope or a variable. Only f and the bare label inside it are scopes.
  DwarfBuilder dw(2, zqtest::ByteOrder::Little);
  Die cu = dw.unit();
  cu.string(DW_AT_producer, "p").string(DW_AT_name, "types.c");
  cu.child(DW_TAG_base_type).data1(DW_AT_byte_size, 4).string(DW_AT_name, "int");
  Die f = cu.child(DW_TAG_subprogram);
  f.string(DW_AT_name, "f").data1(DW_AT_decl_file, 1).addr(DW_AT_low_pc, 0x10).addr(DW_AT_high_pc, 0x20);
  Die base = cu.child(DW_TAG_base_type);
  base.data1(DW_AT_byte_size, 1).data1(DW_AT_encoding, DW_ATE_unsigned).string(DW_AT_name, "uchar");
  cu.child(DW_TAG_typedef).string(DW_AT_name, "uint8_t").ref4(DW_AT_type, base);
  cu.child(DW_TAG_enumeration_type).string(DW_AT_name, "colour");
  cu.child(DW_TAG_variable).string(DW_AT_name, "declared");
  cu.child(DW_TAG_subroutine_type).string(DW_AT_name, "handler_t");
  f.child(DW_TAG_typedef).string(DW_AT_name, "local_t").ref4(DW_AT_type, base);
  f.child(DW_TAG_label).string(DW_AT_name, "bare_label");
  auto tree = Load(dw, 2);
  EXPECT_EQ(out.str(), "");
  for (const char* name : {"int", "uchar", "uint8_t", "colour", "declared", "handler_t", "local_t"}) {
    EXPECT_EQ(Scope(*tree, name), nullptr) << name;
    EXPECT_EQ(Var(*tree, name), nullptr) << name;
  }
  const TMeshOfDatalines* label = Scope(*tree, "bare_label");
  ASSERT_NE(label, nullptr);
  // The bare label takes f's low address 0x10 and f's unit.
  EXPECT_EQ(label->lowAddr, 0x10u);
  EXPECT_EQ(label->unit, 1);
  EXPECT_EQ(tree->scopesByName.size(), 2u);
}

}  // namespace

namespace {

// Entries after the end of a unit's child list, inside the unit's length
// (broken input): read as entries next to the unit entry.
TEST_F(DwarfTreeTest, EntriesAfterTheUnitsChildrenAreRead) {
  // The unit's single child is copied again after its child list, and the unit length is made
  // longer to cover it. The copy is then read as a second entry named "inside".
  DwarfBuilder dw(3, zqtest::ByteOrder::Big);
  Die cu = dw.unit();
  cu.string(DW_AT_producer, "p").string(DW_AT_name, "tail.c");
  Die v = cu.child(DW_TAG_variable);
  v.string(DW_AT_name, "inside").block1(DW_AT_location, Expr().addr(0x10));
  auto sections = dw.sections();
  std::vector<uint8_t>& info = sections[".debug_info"];
  // The variable's bytes once more after the terminator, and a longer unit.
  std::vector<uint8_t> entry(info.begin() + v.offset(), info.end() - 1);
  info.insert(info.end(), entry.begin(), entry.end());
  // The unit length does not count its own 4-byte field.
  const uint32_t length = static_cast<uint32_t>(info.size() - 4);
  // The length is written big-endian, the byte order this builder was given.
  info[0] = static_cast<uint8_t>(length >> 24);
  info[1] = static_cast<uint8_t>(length >> 16);
  info[2] = static_cast<uint8_t>(length >> 8);
  info[3] = static_cast<uint8_t>(length);
  ElfImage image = zqtest::q2Image(zqtest::ByteOrder::Big);
  // The changed bytes are put into the image directly rather than through addTo, which would take
  // them from the builder.
  for (auto& [name, bytes] : sections) {
    zqtest::Section section;
    section.name = name;
    section.bytes = bytes;
    image.sections.push_back(section);
  }
  auto tree = Load(image, 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(tree->variablesByName.count("inside"), 2u);
  EXPECT_EQ(tree->compUnitsByName.count("tail.c"), 1u);
}

// One unit with one int variable of the name given, at 0x2000.
void OneVariable(DwarfBuilder& dw, const char* name) {
  Die cu = dw.unit();
  cu.string(DW_AT_producer, "zq-lcc 2.1").string(DW_AT_name, "main.c").addr(DW_AT_low_pc, 0x1000);
  Die intType = cu.child(DW_TAG_base_type);
  intType.string(DW_AT_name, "int").data1(DW_AT_byte_size, 4).data1(DW_AT_encoding, DW_ATE_signed);
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, name)
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_location, Expr().addr(0x2000));
}

// The guarded read, which reads in a child process first, gives what the
// constructor gives, messages and all: for an image with DWARF and one without.
TEST_F(DwarfTreeTest, TheGuardedReadGivesWhatTheConstructorGives) {
  // For both images, the guarded read must match a direct read in outcome, printed text, unit and
  // type counts, and each variable's location.
  DwarfBuilder dw(3, zqtest::ByteOrder::Big);
  OneVariable(dw, "counter");
  for (const bool withDwarf : {true, false}) {
    SCOPED_TRACE(withDwarf ? "with DWARF" : "without DWARF");
    ok = true;
    out.str("");
    // Load writes the chosen image to imagePath; the guarded read then reopens that same file.
    const auto direct = withDwarf ? Load(dw, 2) : Load(zqtest::q2Image(), 2);
    const bool directOk = ok;
    const std::string directSaid = out.str();
    out.str("");
    // Opening again also releases the handle Load left open.
    Open(imagePath);
    ok = true;
    std::unique_ptr<TDWarfTree> tree(ReadDwarfTreeGuarded(probe.ElfHandle, 2, probe.ElfProgramHeaders, &ok));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(ok, directOk);
    EXPECT_EQ(out.str(), directSaid);
    EXPECT_EQ(tree->compUnitsByName.size(), direct->compUnitsByName.size());
    ASSERT_EQ(tree->variablesByName.size(), direct->variablesByName.size());
    for (const auto& v : direct->variablesByName) {
      auto it = tree->variablesByName.find(v.first);
      ASSERT_NE(it, tree->variablesByName.end()) << v.first;
      EXPECT_EQ(it->second->locValue, v.second->locValue) << v.first;
    }
    EXPECT_EQ(tree->typesByName.size(), direct->typesByName.size());
  }
}

// An image read apart to its end is read apart no more while its bytes and
// the generation stay the same; another generation, a changed byte or an
// image the library dies on (every time) make a child again. Whichever way,
// the read gives what the constructor gives.
TEST_F(DwarfTreeTest, TheGuardedReadMakesAChildOnlyForBytesItHasNotReadToTheEnd) {
  // ReadsApart is false when this build reads in its own process; then there are no children to
  // count.
  if (!ReadsApart) GTEST_SKIP() << "this build reads debugging information in its own process";
  // An image file whose one variable has the name given.
  auto write = [&](const char* variable) {
    DwarfBuilder dw(3, zqtest::ByteOrder::Big);
    OneVariable(dw, variable);
    ElfImage image = zqtest::q2Image(dw.order());
    dw.addTo(image);
    const std::string path = dir.file(std::string(variable) + ".imagebin");
    std::string error;
    EXPECT_TRUE(zqtest::writeElf(image, path, &error)) << error;
    return path;
  };
  // The children one guarded read of the file made; the tree it gave must
  // hold the variable named, when one is.
  auto children = [&](const std::string& path, int generation, const char* variable = nullptr) {
    Open(path);
    const uint64_t before = GuardedReadsMadeApart();
    ok = true;
    std::unique_ptr<TDWarfTree> tree(
        ReadDwarfTreeGuarded(probe.ElfHandle, generation, probe.ElfProgramHeaders, &ok));
    if (variable != nullptr) {
      EXPECT_TRUE(tree != nullptr && tree->variablesByName.count(variable) == 1) << variable;
    }
    return GuardedReadsMadeApart() - before;
  };
  // Names no read of this process has met (other tests, earlier repeats).
  static int run = 0;
  // Names like "counter1a" and "counter1b" differ by one byte, so the second image is a changed
  // copy of the first.
  const std::string name = "counter" + std::to_string(++run) + "a";
  const std::string other = name.substr(0, name.size() - 1) + "b";
  const std::string counter = write(name.c_str());
  // The first read makes one child; the second read of the same bytes makes none.
  EXPECT_EQ(children(counter, 2, name.c_str()), 1u);
  EXPECT_EQ(children(counter, 2, name.c_str()), 0u);
  // Generation 1 makes a child once; the repeat finds it remembered, so the sum is 1.
  EXPECT_EQ(children(counter, 1) + children(counter, 1), 1u) << "another generation";
  EXPECT_EQ(children(write(other.c_str()), 2, other.c_str()), 1u) << "one byte changed";
  // The first image is still remembered after one other image.
  EXPECT_EQ(children(counter, 2, name.c_str()), 0u) << "the first image again";
  // Only the latest images are kept.
  for (size_t i = 0; i < SoundReadsKept; ++i) {
    const std::string more = name + "x" + std::to_string(i);
    EXPECT_EQ(children(write(more.c_str()), 2, more.c_str()), 1u) << more;
  }
  EXPECT_EQ(children(counter, 2, name.c_str()), 1u) << "the first image after others";
  ForgetSoundReads();
  EXPECT_EQ(children(counter, 2, name.c_str()), 1u) << "the first image once all are forgotten";
  // A failed read is not remembered: both tries on this image make a child and give null.
  const std::string damaged = std::string(ZQ_FOUND_IMAGES) + "/image-rnglists-double-free-1.imagebin";
  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time);
    Open(damaged);
    const uint64_t before = GuardedReadsMadeApart();
    std::unique_ptr<TDWarfTree> tree(
        ReadDwarfTreeGuarded(probe.ElfHandle, probe.fCheckProcModel(), probe.ElfProgramHeaders, &ok));
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(GuardedReadsMadeApart() - before, 1u);
  }
}

// The guarded read keeps the SoundReadsKept images used last: all of them
// are read without a child, and a new one pushes out the one least recently
// used, not the one read apart first.
TEST_F(DwarfTreeTest, TheGuardedReadKeepsTheImagesUsedLast) {
  if (!ReadsApart) GTEST_SKIP() << "this build reads debugging information in its own process";
  // The steps below count on eight kept images.
  ASSERT_EQ(SoundReadsKept, 8u);
  std::vector<std::string> paths;
  for (size_t i = 0; i <= SoundReadsKept; ++i) {
    DwarfBuilder dw(3, zqtest::ByteOrder::Big);
    OneVariable(dw, ("kept" + std::to_string(i)).c_str());
    ElfImage image = zqtest::q2Image(dw.order());
    dw.addTo(image);
    paths.push_back(dir.file("kept" + std::to_string(i) + ".imagebin"));
    std::string error;
    ASSERT_TRUE(zqtest::writeElf(image, paths.back(), &error)) << error;
  }
  // The children one guarded read of image i made.
  auto children = [&](size_t i) {
    Open(paths[i]);
    const uint64_t before = GuardedReadsMadeApart();
    ok = true;
    std::unique_ptr<TDWarfTree> tree(ReadDwarfTreeGuarded(probe.ElfHandle, 2, probe.ElfProgramHeaders, &ok));
    EXPECT_TRUE(tree != nullptr && tree->variablesByName.count("kept" + std::to_string(i)) == 1) << i;
    return GuardedReadsMadeApart() - before;
  };
  // Starts from an empty memory, so earlier tests cannot turn a read into a hit.
  ForgetSoundReads();
  for (size_t i = 0; i < SoundReadsKept; ++i) EXPECT_EQ(children(i), 1u) << "new image " << i;
  // Reading image 0 again makes it the most recently used.
  EXPECT_EQ(children(0), 0u) << "all eight are kept, the first one too";
  // Image 8 pushes out image 1, now the least recently used.
  EXPECT_EQ(children(SoundReadsKept), 1u) << "a ninth image";
  EXPECT_EQ(children(0), 0u) << "the first image stays, though it was read apart first";
  // Each of images 2 to 8 is still remembered and is read without a child.
  for (size_t i = 2; i <= SoundReadsKept; ++i) EXPECT_EQ(children(i), 0u) << "image " << i << " stays too";
  EXPECT_EQ(children(1), 1u) << "the second image, used least recently, was pushed out";
}

// Images on which the DWARF library frees memory twice, which ends the
// process that reads them: found by fuzzing, kept byte for byte. The guarded
// read answers null and writes nothing, and this process goes on.
TEST_F(DwarfTreeTest, TheGuardedReadAnswersNullForImagesTheLibraryDiesOn) {
  // For each image: a null tree, nothing printed, and this process still running.
  if (!ReadsApart) GTEST_SKIP() << "this build reads debugging information in its own process";
  for (const char* name :
       {"image-rnglists-double-free-1.imagebin", "image-rnglists-double-free-2.imagebin"}) {
    SCOPED_TRACE(name);
    Open(std::string(ZQ_FOUND_IMAGES) + "/" + name);
    out.str("");
    std::unique_ptr<TDWarfTree> tree(
        ReadDwarfTreeGuarded(probe.ElfHandle, probe.fCheckProcModel(), probe.ElfProgramHeaders, &ok));
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(out.str(), "");
  }
}

}  // namespace
