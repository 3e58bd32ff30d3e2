// Writes the seed corpora of the fuzz targets, built with the test image
// builder so that the seeds are real images and files of each kind:
//   zq_fuzz_seeds FOLDER     makes FOLDER/<target>/<seed> for every target
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/DwarfWriter.h"
#include "testing/ElfWriter.h"
#include "testing/EncodeQ1.h"
#include "testing/EncodeQ2.h"
#include "testing/TempDir.h"
#include "fuzz/FuzzImages.h"
#include "fuzz/FuzzTools.h"
#include "tools/ObjectFile.h"
#include "tools/Tools.h"

namespace {

// Set by any seed that cannot be written; the run goes on with the other seeds, and main then
// returns 1.
bool failed = false;

// The results of mkdir are not checked, so a folder that already exists is fine; a folder that
// cannot be made shows later as a write error for each seed put in it.
std::string Folder(const std::string& root, const std::string& target) {
  const std::string dir = root + "/" + target;
  ::mkdir(root.c_str(), 0777);
  ::mkdir(dir.c_str(), 0777);
  return dir;
}

// The text is written byte for byte, with no terminator or newline added.
void Text(const std::string& path, const std::string& text) {
  if (!zqtest::writeFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()))) {
    std::fprintf(stderr, "zq_fuzz_seeds: cannot write %s\n", path.c_str());
    failed = true;
  }
}

// The writer's own message is printed with the path, and failed is set.
void Image(const zqtest::ElfImage& image, const std::string& path) {
  std::string error;
  if (!zqtest::writeElf(image, path, &error)) {
    std::fprintf(stderr, "zq_fuzz_seeds: cannot write %s: %s\n", path.c_str(), error.c_str());
    failed = true;
  }
}

// Line rows the symbol reader keeps (a basic block begins at each).
zqtest::LineRow Row(uint32_t address, uint64_t file, uint64_t line) {
  zqtest::LineRow r;
  r.address = address;
  r.file = file;
  r.line = line;
  // Every row starts as a kept row; the callers clear this flag, or set others, to make the rows
  // the reader skips.
  r.basicBlock = true;
  return r;
}

// Units that take every path of the symbol reader, in the forms of
// dw.version() (DWARF 4's own forms where testing/CompilerForms.h uses them,
// the others in every version): every tag, attribute, form of DWARF 2 to 4,
// location operation and type encoding it reads, names with digits wherever a
// name is read, line tables with rows it keeps and rows it skips, a source
// two units share, and units without a line table or with a broken one. A
// fault of ours in any of those paths then shows on the seeds themselves,
// which every run of the target reads first.
void AddEveryReadPath(zqtest::DwarfBuilder& dw) {
  using zqtest::Die;
  using zqtest::Expr;
  // The three lambdas below pick the form for the version: exprloc, flag_present and sec_offset
  // from DWARF 4, and block1, flag and data4 before it, so one tree of entries stays valid in
  // versions 2 to 4.
  const bool v4 = dw.version() >= 4;
  auto location = [&](const Die& d, uint16_t at, const Expr& e) {
    if (v4)
      d.exprloc(at, e);
    else
      d.block1(at, e);
  };
  auto external = [&](const Die& d) {
    if (v4)
      d.flagPresent(DW_AT_external);
    else
      d.flag(DW_AT_external);
  };
  auto offsetInto = [&](const Die& d, uint16_t at, uint32_t offset) {
    if (v4)
      d.secOffset(at, offset);
    else
      d.data4(at, offset);
  };

  // The first line program has two include directories and two files; the second file entry names
  // directory 2.
  zqtest::LineProgram lp;
  lp.includeDirs = {"/src1", "/inc2"};
  lp.files = {{"unit1.c", 1}, {"types2.h", 2, 7, 99}};
  // Each of these rows changes one flag of an ordinary row, so each kind of row that is kept or
  // skipped appears once.
  zqtest::LineRow prologueEnd = Row(0x208, 1, 21);
  prologueEnd.prologueEnd = true;
  zqtest::LineRow notBlock = Row(0x20C, 1, 22);
  notBlock.basicBlock = false;
  zqtest::LineRow epilogue = Row(0x230, 1, 25);
  epilogue.epilogueBegin = true;
  zqtest::LineRow epilogueOutside = Row(0x234, 1, 26);
  epilogueOutside.basicBlock = false;
  epilogueOutside.epilogueBegin = true;
  zqtest::LineRow notStmt = Row(0x240, 1, 30);
  notStmt.isStmt = false;
  // Two sequences: the first runs from 0x200 to its end at 0x238 and passes from file 1 into file
  // 2 and back; the second starts with the row that is not a statement at 0x240 and ends at 0x260.
  lp.rows = {Row(0x200, 1, 20), prologueEnd,      notBlock,
             Row(0x210, 2, 3),  Row(0x218, 2, 4), Row(0x220, 1, 23),
             epilogue,          epilogueOutside,  zqtest::LineRow::end(0x238),
             notStmt,           Row(0x248, 2, 9), zqtest::LineRow::end(0x260)};
  // The returned offset into the line section is what DW_AT_stmt_list names below.
  const uint32_t lines = dw.addLineProgram(lp);
  // The second program gives absolute file names with directory 0, is encoded with special
  // opcodes, and covers 0x300 to 0x318, the range of the second unit.
  zqtest::LineProgram special;
  special.files = {{"/abs3/second4.c", 0}, {"/inc2/types2.h", 0}};
  special.specialOpcodes = true;
  special.rows = {Row(0x300, 1, 40), Row(0x302, 1, 41), Row(0x308, 2, 5), Row(0x310, 1, 42),
                  zqtest::LineRow::end(0x318)};
  const uint32_t specialLines = dw.addLineProgram(special);

  // The unit covers 0x200 to 0x260: in DWARF 4, high_pc is the length 0x60, so 0x200 + 0x60 =
  // 0x260; before DWARF 4, it is the address itself.
  Die cu = dw.unit();
  cu.strp(DW_AT_producer, "zq-lcc 3.0")
      .data1(DW_AT_language, DW_LANG_C99)
      .strp(DW_AT_name, "unit1.c")
      .string(DW_AT_comp_dir, "/src1")
      .addr(DW_AT_low_pc, 0x200);
  if (v4)
    cu.data4(DW_AT_high_pc, 0x60);
  else
    cu.addr(DW_AT_high_pc, 0x260);
  offsetInto(cu, DW_AT_stmt_list, lines);

  // Base types of every encoding, the size before and after it.
  struct Base {
    const char* name;
    uint8_t size;
    uint8_t encoding;
    bool sizeFirst;
  };
  const Base bases[] = {
      {"int32", 4, DW_ATE_signed, true},         {"uint16", 2, DW_ATE_unsigned, false},
      {"uchar8", 1, DW_ATE_unsigned_char, true}, {"schar8", 1, DW_ATE_signed_char, true},
      {"float32", 4, DW_ATE_float, true},        {"double64", 8, DW_ATE_float, false},
      {"ldouble64", 8, DW_ATE_float, true},      {"fixed16", 2, DW_ATE_unsigned_fixed, true},
      {"bool1", 1, DW_ATE_boolean, false}};
  std::vector<Die> types;
  // Where sizeFirst is false, the byte size follows the encoding, so the reader cannot rely on the
  // order of attributes.
  for (const Base& b : bases) {
    Die t = cu.child(DW_TAG_base_type);
    if (b.sizeFirst) t.data1(DW_AT_byte_size, b.size);
    t.data1(DW_AT_encoding, b.encoding);
    if (!b.sizeFirst) t.data1(DW_AT_byte_size, b.size);
    t.string(DW_AT_name, b.name);
    types.push_back(t);
  }
  // A reference into types; the vector is never grown after this, so the reference stays valid.
  const Die& int32 = types[0];
  Die typedef16 = cu.child(DW_TAG_typedef);
  typedef16.string(DW_AT_name, "u16_t").ref4(DW_AT_type, types[1]);
  // volatileInt leads through constInt to int32, a chain of two qualifiers before the base type.
  Die constInt = cu.child(DW_TAG_const_type);
  constInt.ref4(DW_AT_type, int32);
  Die volatileInt = cu.child(DW_TAG_volatile_type);
  volatileInt.ref4(DW_AT_type, constInt);
  Die colour = cu.child(DW_TAG_enumeration_type);
  colour.string(DW_AT_name, "colour5").data1(DW_AT_byte_size, 4);
  colour.child(DW_TAG_enumerator).string(DW_AT_name, "red0").data1(DW_AT_const_value, 0);
  // One enumerator value is written in data1 and one in sdata, as -1, so both unsigned and signed
  // constant forms are read.
  colour.child(DW_TAG_enumerator).string(DW_AT_name, "blue1").sdata(DW_AT_const_value, -1);
  Die handler = cu.child(DW_TAG_subroutine_type);
  handler.string(DW_AT_name, "handler6").ref4(DW_AT_type, int32);
  handler.child(DW_TAG_formal_parameter).ref4(DW_AT_type, int32);

  Die array = cu.child(DW_TAG_array_type);
  // The element type is reached through ref1 here, ref2 for matrix and ref8 for pointPtr, besides
  // the ref4 used elsewhere.
  array.ref(DW_AT_type, DW_FORM_ref1, int32);
  // Upper bound 3 gives four elements; matrix gets one subrange by upper bound (1, so two rows)
  // and one by count (3), which makes the 2 by 3 its name spells.
  array.child(DW_TAG_subrange_type).data1(DW_AT_upper_bound, 3);
  Die matrix = cu.child(DW_TAG_array_type);
  matrix.string(DW_AT_name, "matrix2x3").ref(DW_AT_type, DW_FORM_ref2, types[4]);
  matrix.child(DW_TAG_subrange_type).data1(DW_AT_upper_bound, 1);
  matrix.child(DW_TAG_subrange_type).udata(DW_AT_count, 3);

  // A structure that points to itself, one inside another, a union, and
  // members placed by an expression and by a constant.
  Die point = cu.child(DW_TAG_structure_type);
  point.string(DW_AT_name, "point3").data1(DW_AT_byte_size, 16);
  // pointPtr is made before point's members, so next3 can refer back to point and the type graph
  // has a cycle the reader must stop on.
  Die pointPtr = cu.child(DW_TAG_pointer_type);
  pointPtr.data1(DW_AT_byte_size, 4).ref(DW_AT_type, DW_FORM_ref8, point);
  point.child(DW_TAG_member).string(DW_AT_name, "x1").ref4(DW_AT_type, int32);
  // The members of the 16-byte point lie at 0, 4, 8 and 12; the offsets are given as no attribute,
  // an expression in the version's form, a constant, and a plain block.
  location(point.child(DW_TAG_member).string(DW_AT_name, "y2").ref4(DW_AT_type, volatileInt),
           DW_AT_data_member_location, Expr().plusUconst(4));
  point.child(DW_TAG_member)
      .string(DW_AT_name, "next3")
      .ref4(DW_AT_type, pointPtr)
      .data1(DW_AT_data_member_location, 8);
  point.child(DW_TAG_member)
      .string(DW_AT_name, "cells4")
      .ref4(DW_AT_type, array)
      .block(DW_AT_data_member_location, Expr().plusUconst(12));
  Die value = cu.child(DW_TAG_union_type);
  value.strp(DW_AT_name, "value7").data1(DW_AT_byte_size, 8);
  value.child(DW_TAG_member)
      .string(DW_AT_name, "i7")
      .ref4(DW_AT_type, int32)
      .sdata(DW_AT_data_member_location, 0);
  // An empty location expression for a member.
  value.child(DW_TAG_member)
      .string(DW_AT_name, "d8")
      .ref4(DW_AT_type, types[5])
      .block1(DW_AT_data_member_location, Expr());
  // outer places point at 0, the union at 16 through a block2 and the enumeration at 24 through a
  // block4, all within its 32 bytes.
  Die outer = cu.child(DW_TAG_structure_type);
  outer.string(DW_AT_name, "outer9").data1(DW_AT_byte_size, 32);
  outer.child(DW_TAG_member)
      .string(DW_AT_name, "at0")
      .ref4(DW_AT_type, point)
      .data1(DW_AT_data_member_location, 0);
  outer.child(DW_TAG_member)
      .string(DW_AT_name, "v16")
      .ref4(DW_AT_type, value)
      .block2(DW_AT_data_member_location, Expr().plusUconst(16));
  outer.child(DW_TAG_member)
      .string(DW_AT_name, "c24")
      .ref4(DW_AT_type, colour)
      .block4(DW_AT_data_member_location, Expr().plusUconst(24));
  // A pointer to member names both the member type and the containing structure.
  Die memberPtr = cu.child(DW_TAG_ptr_to_member_type);
  memberPtr.ref4(DW_AT_type, int32).ref4(DW_AT_containing_type, outer);
  Die intPtr = cu.child(DW_TAG_pointer_type);
  intPtr.data1(DW_AT_byte_size, 4).ref4(DW_AT_type, int32);
  // selfPtr points to itself, so following its target never reaches a type that is not a pointer.
  Die selfPtr = cu.child(DW_TAG_pointer_type);
  selfPtr.data1(DW_AT_byte_size, 4).ref4(DW_AT_type, selfPtr);

  // Variables of every type, placed by every operation and form, some
  // sharing a type, one with a second type attribute, one in a location
  // list, and data that names no place.
  struct Global {
    const char* name;
    Die type;
    Expr where;
  };
  // Each global is placed a different way: by DW_OP_addr, by each width and signedness of
  // DW_OP_const with its operand bytes spelled out, by constu and consts, by addr followed by
  // plus_uconst, and by register through reg and regx.
  const Global globals[] = {
      {"count1", int32, Expr().addr(0x1000)},
      {"count2", int32, Expr().addr(0x1004)},
      {"half3", typedef16, Expr().raw({DW_OP_const2u, 0x10, 0x08})},
      {"byte4", types[2], Expr().raw({DW_OP_const1u, 0x0C})},
      {"sbyte5", types[3], Expr().raw({DW_OP_const1s, 0x7F})},
      {"ratio6", types[4], Expr().raw({DW_OP_const4u, 0x00, 0x00, 0x10, 0x10})},
      {"exact7", types[5], Expr().raw({DW_OP_const8u, 0x18, 0x10, 0, 0, 0, 0, 0, 0})},
      {"long8", types[6], Expr().constu(0x1020)},
      {"fixed9", types[7], Expr().consts(0x1028)},
      {"flag10", types[8], Expr().raw({DW_OP_const2s, 0x10, 0x2C})},
      {"state11", constInt, Expr().raw({DW_OP_const4s, 0x00, 0x00, 0x10, 0x30})},
      {"cells12", array, Expr().addr(0x1040)},
      {"grid13", matrix, Expr().addr(0x1050)},
      {"origin14", point, Expr().addr(0x1070)},
      {"head15", pointPtr, Expr().addr(0x1080)},
      {"value16", value, Expr().addr(0x1088)},
      {"whole17", outer, Expr().addr(0x10A0)},
      {"colour18", colour, Expr().addr(0x10C0)},
      {"on19", handler, Expr().addr(0x10C4)},
      {"member20", memberPtr, Expr().addr(0x10C8)},
      {"ptr21", intPtr, Expr().addr(0x10CC)},
      {"loop61", selfPtr, Expr().addr(0x10D8)},
      {"sum22", int32, Expr().addr(0x10D0).plusUconst(4)},
      {"reg23", int32, Expr().reg(7)},
      {"regx24", int32, Expr().regx(40)},
      {"wide59", types[6], Expr().raw({DW_OP_const8s, 0x10, 0x11, 0, 0, 0, 0, 0, 0})},
      {"cut60", int32, Expr().raw({DW_OP_bregx, 0x85})},
  };
  // Every global gets the same declaration file and line, the external flag and a location, each
  // in the version's forms.
  for (const Global& g : globals) {
    Die v = cu.child(DW_TAG_variable);
    v.string(DW_AT_name, g.name).data1(DW_AT_decl_file, 1).data2(DW_AT_decl_line, 2).ref4(DW_AT_type, g.type);
    external(v);
    location(v, DW_AT_location, g.where);
  }
  // Locations in block, block2 and block4, next to the block1 and exprloc forms that location
  // uses.
  cu.child(DW_TAG_variable)
      .strp(DW_AT_name, "block25")
      .ref4(DW_AT_type, int32)
      .block(DW_AT_location, Expr().addr(0x10E0));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "block26")
      .ref4(DW_AT_type, int32)
      .block2(DW_AT_location, Expr().addr(0x10E4));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "block27")
      .ref4(DW_AT_type, int32)
      .block4(DW_AT_location, Expr().addr(0x10E8));
  // Two DW_AT_type attributes on one variable.
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "retyped28")
      .ref4(DW_AT_type, int32)
      .ref4(DW_AT_type, point)
      .block1(DW_AT_location, Expr().addr(0x10F0));
  // A declaration with no location, an empty location, and a variable with a byte size but no type
  // follow.
  cu.child(DW_TAG_variable).string(DW_AT_name, "declared29").ref4(DW_AT_type, int32).flag(DW_AT_declaration);
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "empty30")
      .ref4(DW_AT_type, int32)
      .block1(DW_AT_location, Expr());
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "sized31")
      .data1(DW_AT_byte_size, 4)
      .block1(DW_AT_location, Expr().addr(0x10F8));
  // Three entries: the first is relative to the unit's base 0x200; a start of 0xFFFFFFFF marks a
  // base address selection entry, so the base becomes 0x220 and the last entry covers 0x220 to
  // 0x228.
  const uint32_t moving = dw.addLocationList(
      {{0x0, 0x10, Expr().breg(5, -8)}, {0xFFFFFFFFu, 0x220, Expr()}, {0x0, 0x8, Expr().reg(4)}});
  Die listed = cu.child(DW_TAG_variable);
  listed.string(DW_AT_name, "moving32").ref4(DW_AT_type, int32);
  offsetInto(listed, DW_AT_location, moving);

  // Routines with every kind of frame base and of high address, parameters
  // and locals relative to it and to registers, nested blocks and labels.
  Die mainFn = cu.child(DW_TAG_subprogram);
  external(mainFn);
  // main33 covers 0x200 to 0x230 (length 0x30 in DWARF 4), with register 3 as its frame base.
  mainFn.string(DW_AT_name, "main33")
      .data1(DW_AT_decl_file, 1)
      .udata(DW_AT_decl_line, 20)
      .ref4(DW_AT_type, int32)
      .addr(DW_AT_low_pc, 0x200);
  if (v4)
    mainFn.data1(DW_AT_high_pc, 0x30);
  else
    mainFn.addr(DW_AT_high_pc, 0x230);
  location(mainFn, DW_AT_frame_base, Expr().reg(3));
  // Parameters and locals are placed relative to the frame base, to base registers by breg and
  // bregx, and in a register.
  location(mainFn.child(DW_TAG_formal_parameter).string(DW_AT_name, "argc34").ref4(DW_AT_type, int32),
           DW_AT_location, Expr().fbreg(0));
  location(mainFn.child(DW_TAG_formal_parameter).string(DW_AT_name, "argv35").ref4(DW_AT_type, pointPtr),
           DW_AT_location, Expr().fbreg(-4));
  location(mainFn.child(DW_TAG_variable).string(DW_AT_name, "local36").ref4(DW_AT_type, types[5]),
           DW_AT_location, Expr().bregx(9, 16));
  location(mainFn.child(DW_TAG_variable).string(DW_AT_name, "temp37").ref4(DW_AT_type, point), DW_AT_location,
           Expr().breg(31, -12));
  location(mainFn.child(DW_TAG_variable).string(DW_AT_name, "held38").ref4(DW_AT_type, int32), DW_AT_location,
           Expr().reg(5));
  Die block = mainFn.child(DW_TAG_lexical_block);
  block.addr(DW_AT_low_pc, 0x210);
  // The block covers 0x210 to 0x220, and the nested block covers 0x214 to 0x218, its high_pc given
  // by udata in every version.
  if (v4)
    block.data2(DW_AT_high_pc, 0x10);
  else
    block.addr(DW_AT_high_pc, 0x220);
  location(block.child(DW_TAG_variable).string(DW_AT_name, "inner39").ref4(DW_AT_type, int32), DW_AT_location,
           Expr().fbreg(8));
  Die nested = block.child(DW_TAG_lexical_block);
  nested.string(DW_AT_name, "scope40").addr(DW_AT_low_pc, 0x214).udata(DW_AT_high_pc, 4);
  location(nested.child(DW_TAG_variable).string(DW_AT_name, "deep41").ref4(DW_AT_type, value), DW_AT_location,
           Expr().fbreg(12));
  nested.child(DW_TAG_label)
      .string(DW_AT_name, "again42")
      .data1(DW_AT_decl_file, 2)
      .addr(DW_AT_low_pc, 0x216);
  mainFn.child(DW_TAG_label)
      .string(DW_AT_name, "loop43")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 22)
      .addr(DW_AT_low_pc, 0x208);
  // A label with no address, and a typedef local to the routine.
  mainFn.child(DW_TAG_label).string(DW_AT_name, "nowhere44");
  mainFn.child(DW_TAG_typedef).string(DW_AT_name, "local45_t").ref4(DW_AT_type, int32);

  struct Routine {
    const char* name;
    uint32_t low, high;
    Expr frame;
    bool hasFrame;
  };
  // The four routines cover 0x240 to 0x260 in steps of 8, with frame bases by bregx, regx, none
  // and breg; noframe48 still gives its parameter relative to a frame base.
  const Routine routines[] = {{"helper46", 0x240, 0x248, Expr().bregx(5, 16), true},
                              {"leaf47", 0x248, 0x250, Expr().regx(6), true},
                              {"noframe48", 0x250, 0x258, Expr(), false},
                              {"breg49", 0x258, 0x260, Expr().breg(2, 4), true}};
  for (const Routine& r : routines) {
    Die fn = cu.child(DW_TAG_subprogram);
    fn.string(DW_AT_name, r.name).addr(DW_AT_low_pc, r.low);
    // A length in sdata: for helper46, 0x248 - 0x240 = 8.
    if (v4)
      fn.sdata(DW_AT_high_pc, r.high - r.low);
    else
      fn.addr(DW_AT_high_pc, r.high);
    if (r.hasFrame) location(fn, DW_AT_frame_base, r.frame);
    location(fn.child(DW_TAG_formal_parameter).string(DW_AT_name, "arg50").ref4(DW_AT_type, int32),
             DW_AT_location, Expr().fbreg(-8));
  }
  Die anonymous = cu.child(DW_TAG_subprogram);
  // A routine with no name, its high_pc in data8: length 4 in DWARF 4, address 0x25C otherwise,
  // overlapping breg49.
  anonymous.addr(DW_AT_low_pc, 0x258).data8(DW_AT_high_pc, v4 ? 4 : 0x25C);
  cu.child(DW_TAG_label).string(DW_AT_name, "start51").addr(DW_AT_low_pc, 0x200);

  // A second unit: its line table written with special opcodes, a type met
  // through a reference into the first unit, and no name of its own (the
  // first file of its table names it).
  Die second = dw.unit();
  // This unit's high_pc is an address in every version, and it has no name attribute.
  second.string(DW_AT_producer, "zq-as 2.0").addr(DW_AT_low_pc, 0x300).addr(DW_AT_high_pc, 0x318);
  offsetInto(second, DW_AT_stmt_list, specialLines);
  Die far = second.child(DW_TAG_variable);
  // refAddr reaches point and outer across units, in the first unit.
  far.string(DW_AT_name, "far52").refAddr(DW_AT_type, point).block1(DW_AT_location, Expr().addr(0x1100));
  Die entry = second.child(DW_TAG_subprogram);
  entry.string(DW_AT_name, "entry53").addr(DW_AT_low_pc, 0x300).addr(DW_AT_high_pc, 0x318);
  location(entry, DW_AT_frame_base, Expr().breg(30, 0));
  location(entry.child(DW_TAG_variable).string(DW_AT_name, "slot54").refAddr(DW_AT_type, outer),
           DW_AT_location, Expr().fbreg(4));

  // A unit without a line table, one whose line table lies outside its
  // section, and a partial unit.
  Die bare = dw.unit();
  bare.string(DW_AT_producer, "zq-lcc 3.0").string(DW_AT_name, "bare55.c");
  bare.child(DW_TAG_variable).string(DW_AT_name, "lone56").block1(DW_AT_location, Expr().addr(0x1110));
  Die lost = dw.unit();
  lost.string(DW_AT_producer, "zq-lcc 3.0").string(DW_AT_name, "lost62.c");
  offsetInto(lost, DW_AT_stmt_list, 0x7FFF);
  Die partial = dw.unit(DW_TAG_partial_unit);
  partial.string(DW_AT_name, "part57");
  // The partial unit names the same line table as the second unit, so two units share one table.
  offsetInto(partial, DW_AT_stmt_list, specialLines);
  partial.child(DW_TAG_variable).string(DW_AT_name, "shared58").block1(DW_AT_location, Expr().addr(0x1120));
}

void ImageSeeds(const std::string& dir) {
  {
    // A first-generation, DWARF 2, little-endian image with the program of AddProgram.
    zqtest::DwarfBuilder dw(2, zqtest::ByteOrder::Little);
    zqfuzz::AddProgram(dw);
    zqtest::ElfImage image = zqtest::q1Image({}, {}, zqtest::ByteOrder::Little);
    dw.addTo(image);
    Image(image, dir + "/q1-dwarf2.imagebin");
  }
  {
    // A second-generation, DWARF 3, big-endian image, with an extra load segment of 32 zero bytes
    // at 0x100.
    zqtest::DwarfBuilder dw(3, zqtest::ByteOrder::Big);
    zqfuzz::AddProgram(dw);
    zqtest::ElfImage image = zqtest::q2Image();
    image.segments.push_back(zqtest::loadSegment(0x100, std::vector<uint8_t>(32, 0)));
    dw.addTo(image);
    Image(image, dir + "/q2-dwarf3.imagebin");
  }
  // A first-generation image without any DWARF.
  Image(zqtest::q1Image({}, {1, 2, 3, 4}), dir + "/q1-plain.imagebin");
  // Every path of the symbol reader, in each DWARF version and both
  // generations and byte orders.
  struct EveryPath {
    const char* name;
    int generation;
    uint16_t version;
    zqtest::ByteOrder order;
  };
  // Each generation gets both byte orders, and DWARF 4 appears in both generations.
  const EveryPath everyPath[] = {{"q1-every-path-dwarf2", 1, 2, zqtest::ByteOrder::Little},
                                 {"q2-every-path-dwarf3", 2, 3, zqtest::ByteOrder::Big},
                                 {"q2-every-path-dwarf4", 2, 4, zqtest::ByteOrder::Little},
                                 {"q1-every-path-dwarf4", 1, 4, zqtest::ByteOrder::Big}};
  for (const EveryPath& r : everyPath) {
    zqtest::DwarfBuilder dw(r.version, r.order);
    AddEveryReadPath(dw);
    zqtest::ElfImage image = r.generation == 1 ? zqtest::q1Image({}, {}, r.order) : zqtest::q2Image(r.order);
    dw.addTo(image);
    Image(image, dir + "/" + r.name + ".imagebin");
  }
}

void ExpressionSeeds(const std::string& dir) {
  // The texts use the names StandInTarget defines in fuzz_expression.cpp: v, fv, dv, arr, m, p, s,
  // ps, the structure S, the label start and the registers r1 and sp.
  const char* texts[] = {"v + 3 * (arr[1] - 2)",
                         "m[1][2] << 2",
                         "s.x + ps->y",
                         "(char)v",
                         "sizeof(int) + sizeof(S)",
                         "*p + p[1]",
                         "-fv * 2.5",
                         "dv / 0.5e1",
                         "*r1 + *sp",
                         "(unsigned int)0xFFFFFFFF >> 3",
                         "&arr[2]",
                         "start",
                         "v == 4 && !(v < 0) || ~v",
                         "(S*)0x500",
                         "*(int*)0x104",
                         "1.5f + 017 % 5"};
  int n = 0;
  // The seeds are named e0 to e15, in the order of the texts.
  for (const char* t : texts) Text(dir + "/e" + std::to_string(n++), t);
}

void ProjectSeeds(const std::string& dir) {
  // A project in the current format with every key kFStored checks and IsDefault, one with only
  // its first lists, and one in an older layout with a project path and tool paths.
  Text(
      dir + "/current.proj",
      "ZQ-Project;\n\nLanguage#ZQ-Project-V2;\n\nIncludeDir#///inc,///../shared/inc;\n\nLibDir#///lib;\n\n"
      "Libs#///lib/rt.a;\n\nFiles#///main.c,///src/io.s,///link.ld;\n\nAsemblerOptions#-O2;\n\nLinkerOptions#;\n\n"
      "C89Options#-O1,-DX=1;\n\nProcessorType#ZQc7752600703;\n\nCompileType#DBG;\n\nAsmStr#a;\n\nCStr#c;\n\n"
      "LinkStr#l;\n\nCrt0Str#0;\n\nBinStr#/opt/t/;\n\nUploadStr#u;\n\nUploadType#PROM;\n\nDebTarget#JTAG;\n\n"
      "IsDefault#FALSE;\n\n");
  Text(
      dir + "/short.proj",
      "ZQ-Project;\n\nLanguage#ZQ-Project-V2;\n\nIncludeDir#;\n\nLibDir#;\n\nLibs#;\n\nFiles#///main.c;\n\n");
  Text(dir + "/older.proj",
       "ZQ-Project;\n\nLanguage#ZQ-Assembler;\n\nProjectPath#/old/place/;\n\nPathToAssembler#/t/zq-as;\n\n"
       "PathToLinker#/t/zq-ld;\n\nPathToC89#/t/lcc;\n\nIncludeDir#/old/place/inc;\n\nLibDir#;\n\n"
       "Libs#/old/lib/rt.a;\n\nFiles#/old/place/a.s,b.c;\n\nAsemblerOptions#-g;\n\nLinkerOptions#;\n\n"
       "C89Options#-O2;\n\n");
}

void ConfigSeeds(const std::string& dir) {
  // The three configurations share these lines and differ in the version on their first line and
  // in what follows: v1.4.2 adds one more line before the project list, v1.4 ends with the list,
  // and v1.1 has no list at all.
  const std::string common =
      "zq-as\n/opt/zq/bin\nzq-lcc\n/opt/zq/lcc\nTRUE\nIncludes#/opt/zq/inc,/usr/zq/inc;\n\nJTAG\nFALSE\n"
      "Libs#/opt/zq/lib/libc.a;\n\nzq-ld\nzq-ploader\nTRUE\nZQc7752600703\nFALSE\n";
  Text(dir + "/v142.conf", "Geany zq-dbg plugin v1.4.2\n" + common + "TRUE\n@Projects@\n@END@");
  Text(dir + "/v14.conf", "Geany zq-dbg plugin v1.4\n" + common + "@Projects@\n@END@");
  Text(dir + "/v11.conf", "Geany zq-dbg plugin v1.1\n" + common);
}

// Small looping programs of both generations with initial data.
void ModelSeeds(const std::string& dir) {
  {
    using zqtest::q1::Insn;
    const Insn jmp1 = Insn().cop(30).top(0).sfx(2).v(1).cmp(1);
    const Insn get = Insn().cop(3).top(3).sfx(2).v(0x1234);
    const Insn wr = Insn().cop(34).top(3).sfx(2).f1(1).v(0x40).cmp(1);
    const Insn jmp0 = Insn().cop(30).top(0).sfx(2).v(0).cmp(1);
    zqtest::q1::Program program;
    program.paragraph(0, {{jmp1}});
    program.paragraph(1, {{get}, {wr}});
    program.paragraph(3, {{jmp0}});
    // The image gets the bytes of cells 0 to 3 and 0x80 bytes of 0x5A as data; paragraph 2 has no
    // instructions.
    Image(zqtest::q1Image(
              {program.cellBytes(0), program.cellBytes(1), program.cellBytes(2), program.cellBytes(3)},
              std::vector<uint8_t>(0x80, 0x5A)),
          dir + "/q1-loop.imagebin");
  }
  {
    using zqtest::q2::Insn;
    zqtest::q2::Program program;
    // Two places of code, at 0x0 and at 0x100; each segment the program yields becomes a load
    // segment, plus 64 data bytes of 0x11 at 0x2000.
    program.at(0x0, {Insn().cop(3).top(2).size(1).v(7), Insn().cop(30).v(0x100).cmp(1)});
    program.at(0x100, {Insn().cop(3).top(2).size(1).v(1), Insn().cop(30).v(0x0).cmp(1)});
    zqtest::ElfImage image = zqtest::q2Image();
    for (const zqtest::q2::Segment& s : program.segments())
      image.segments.push_back(zqtest::loadSegment(s.address, s.bytes));
    image.segments.push_back(zqtest::loadSegment(0x2000, std::vector<uint8_t>(64, 0x11), 0x100));
    Image(image, dir + "/q2-loop.imagebin");
  }
}

void ConsoleSeeds(const std::string& dir) {
  // The seeds are named c0 to c4; the last uses short command names.
  const char* texts[] = {
      "break main\nrun\nprint counter + table[1]\nstep\ninfo breakpoints\nwhere",
      "display counter\nwatch origin->x\nnext\ncontinue\ndelete 1\nkill",
      "list main.c:10\nfile main.c\nsymbol counter\nhelp print\nset counter = 5\nprint/x counter",
      "model trace true\nstat\nuntil 0x118\njump 11\ndisable 1\nenable 1",
      "b 11\nr\ns\nn\nc\nq",
  };
  int n = 0;
  for (const char* t : texts) Text(dir + "/c" + std::to_string(n++), t);
}

// The sources as they are, for the assembler.
void AssemblerSeeds(const std::string& dir) {
  // Each seed is a pair of a file name and its source text.
  for (const auto& seed : zqfuzz::SourceSeeds()) Text(dir + "/" + seed.first, seed.second);
}

// Objects of zq-as for the linker: every seed source that assembles, for
// either generation, with and without debugging information, and two
// objects of an older assembler (relocations without their source line).
void LinkerSeeds(const std::string& dir, const std::string& work) {
  // The include file and the sources go into the work folder, not into the corpus, so the sources
  // that include it assemble and only objects become seeds.
  Text(work + "/" + zqfuzz::kIncludeName, zqfuzz::kIncludeText);
  for (const auto& seed : zqfuzz::SourceSeeds()) {
    const std::string source = work + "/" + seed.first;
    Text(source, seed.second);
    for (const char* arch : {zqtools::kArchQ1, zqtools::kArchQ2})
      for (const bool debug : {false, true}) {
        const std::string object = dir + "/" + seed.first + "-" + arch + (debug ? "-g" : "") + ".o";
        std::vector<std::string> args = {"zq-as", std::string("--arch=") + arch, "--output=" + object,
                                         source};
        if (debug) args.push_back("-g");
        std::string err;
        // The status is not checked, so a source that does not assemble for an architecture
        // neither stops the run nor sets failed.
        zqfuzz::RunTool(zqtools::assemblerMain, args, &err);
      }
  }
  Text(dir + "/older-q2.o",
       "zq-object 1\narch ZQc775K600704\nfile 1 /src/old.s\nsize 8 8\ntext 0 0300800c00000000\n"
       "data 0500000000000000\nsym v data 0 1 1 2 2 1\nsym main text 0 1 1 4 0 0\n"
       "reloc text 0 4 4 0 v 0\nreloc data 0 4 4 0 main 4\nrow 0 1 5 1\nend\n");
  Text(
      dir + "/older-q1.o",
      "zq-object 1\narch ZQc7752600703\nsize 1 8\ntext 0 0000000000000000\ntext 2 0000000000000000\n"
      "data 0100000000000000\nsym v data 0 0 1 2 3 1\nreloc text 2 4 4 1 v 0\nrow 0 1 1 0\nrow 2 1 2 1\nend\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument; a wrong call returns 2, apart from the 1 that a failed write gives.
  if (argc != 2) {
    std::fprintf(stderr, "usage: zq_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::string root = argv[1];
  // Each folder is named for the target it seeds.
  ImageSeeds(Folder(root, "fuzz_image_symbols"));
  ExpressionSeeds(Folder(root, "fuzz_expression"));
  ProjectSeeds(Folder(root, "fuzz_project_file"));
  ConfigSeeds(Folder(root, "fuzz_config_file"));
  ModelSeeds(Folder(root, "fuzz_model_images"));
  ConsoleSeeds(Folder(root, "fuzz_console"));
  AssemblerSeeds(Folder(root, "fuzz_assembler"));
  {
    // The work folder lives only for this block, which is all the linker seeds need it for.
    zqtest::TempDir work("seeds");
    LinkerSeeds(Folder(root, "fuzz_linker"), work.path());
  }
  // Every seed is attempted before the status reports whether any of them could not be written.
  return failed ? 1 : 0;
}
