/*
 * Writes the test program described in CompilerForms.h into a DwarfBuilder. The line program is
 * added first, because the unit's DW_AT_stmt_list must carry its offset; the unit's entry tree
 * follows. Forms chooses the version-specific form for each kind of attribute from dw.version(),
 * so the same calls yield either form set. The order of the child() calls fixes the order of the
 * entries, and so their offsets in .debug_info.
 */
#include "testing/CompilerForms.h"

namespace zqtest {

namespace {

LineRow row(uint32_t address, uint64_t line, bool epilogue = false) {
  LineRow r;
  r.address = address;
  r.line = line;
  r.basicBlock = true;
  r.epilogueBegin = epilogue;
  return r;
}

// The attribute forms of one DWARF version.
struct Forms {
  bool v4;
  // The high address is exclusive. For example, range(cu, 0x100, 0x200) writes data4 0x100 under
  // version 4 and address 0x200 under versions 2 and 3.
  void range(const Die& d, uint32_t low, uint32_t high) const {
    d.addr(DW_AT_low_pc, low);
    if (v4)
      d.data4(DW_AT_high_pc, high - low);
    else
      d.addr(DW_AT_high_pc, high);
  }
  void location(const Die& d, uint16_t at, const Expr& e) const {
    if (v4)
      d.exprloc(at, e);
    else
      d.block1(at, e);
  }
  void external(const Die& d) const {
    if (v4)
      d.flagPresent(DW_AT_external);
    else
      d.flag(DW_AT_external);
  }
  void lines(const Die& d, uint32_t offset) const {
    if (v4)
      d.secOffset(DW_AT_stmt_list, offset);
    else
      d.data4(DW_AT_stmt_list, offset);
  }
};

}  // namespace

void writeCompilerFormsProgram(DwarfBuilder& dw) {
  // Every version from 4 upward takes the version 4 forms.
  const Forms f{dw.version() >= 4};
  LineProgram lp;
  // These are line-table file numbers 1 and 2, in this order; the declaring file 1 used below is
  // main.c.
  lp.files = {{"/work/app//main.c", 0}, {"/work/app//types.h", 0}};
  lp.rows = {row(0x100, 9),        row(0x108, 10), row(0x110, 11), row(0x118, 12),
             row(0x120, 13, true), row(0x140, 20), row(0x148, 21), LineRow::end(0x160)};
  // The value is the program's byte offset in .debug_line, which f.lines writes into the unit.
  const uint32_t lines = dw.addLineProgram(lp);

  Die cu = dw.unit();
  cu.strp(DW_AT_producer, "zq-lcc 3.0")
      .data1(DW_AT_language, DW_LANG_C99)
      .strp(DW_AT_name, "main.c")
      .strp(DW_AT_comp_dir, "/work/app");
  f.range(cu, 0x100, 0x200);
  f.lines(cu, lines);

  // Later entries refer to this type with ref4. The builder computes all offsets before it writes
  // any bytes, so a referenced entry's position does not matter.
  Die intType = cu.child(DW_TAG_base_type);
  intType.data1(DW_AT_byte_size, 4).data1(DW_AT_encoding, DW_ATE_signed).string(DW_AT_name, "int");

  Die counter = cu.child(DW_TAG_variable);
  counter.string(DW_AT_name, "counter")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 3)
      .ref4(DW_AT_type, intType);
  // counter is marked external; ticks, below, is not.
  f.external(counter);
  f.location(counter, DW_AT_location, Expr().addr(0x28));
  Die ticks = cu.child(DW_TAG_variable);
  ticks.string(DW_AT_name, "ticks")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 4)
      .ref4(DW_AT_type, intType);
  f.location(ticks, DW_AT_location, Expr().addr(0x30));

  Die mainFn = cu.child(DW_TAG_subprogram);
  // DW_AT_external comes before the name here but after it in counter. Abbreviation keys keep
  // attribute order, so these two entry shapes get different codes.
  f.external(mainFn);
  mainFn.string(DW_AT_name, "main")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 9)
      .ref4(DW_AT_type, intType);
  f.range(mainFn, 0x100, 0x140);
  // The frame base is DW_OP_reg3, one byte with no operand.
  f.location(mainFn, DW_AT_frame_base, Expr().reg(3));
  struct Local {
    uint16_t tag;
    const char* name;
    uint8_t line;
    Expr where;
  };
  // local and temp both use register 9: local through the DW_OP_bregx long form and temp through
  // the one-byte DW_OP_breg9 opcode.
  const Local locals[] = {
      {DW_TAG_formal_parameter, "first", 9, Expr().fbreg(0)},
      {DW_TAG_formal_parameter, "second", 9, Expr().fbreg(4)},
      {DW_TAG_variable, "local", 10, Expr().bregx(9, 0)},
      {DW_TAG_variable, "temp", 10, Expr().breg(9, 8)},
  };
  for (const Local& l : locals) {
    Die d = mainFn.child(l.tag);
    d.string(DW_AT_name, l.name)
        .data1(DW_AT_decl_file, 1)
        .data1(DW_AT_decl_line, l.line)
        .ref4(DW_AT_type, intType);
    f.location(d, DW_AT_location, l.where);
  }
  // The block's range 0x110..0x11F lies inside main's range, and inner is declared in the block
  // rather than directly in main.
  Die block = mainFn.child(DW_TAG_lexical_block);
  f.range(block, 0x110, 0x120);
  Die inner = block.child(DW_TAG_variable);
  inner.string(DW_AT_name, "inner")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 11)
      .ref4(DW_AT_type, intType);
  f.location(inner, DW_AT_location, Expr().fbreg(8));
  // The label is written with DW_FORM_addr under every version, since only range, location,
  // external and lines vary through Forms.
  mainFn.child(DW_TAG_label)
      .string(DW_AT_name, "again")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 12)
      .addr(DW_AT_low_pc, 0x118);

  Die ucharType = cu.child(DW_TAG_base_type);
  ucharType.data1(DW_AT_byte_size, 1)
      .data1(DW_AT_encoding, DW_ATE_unsigned_char)
      .string(DW_AT_name, "unsigned char");
  // The typedef has a name and a type reference, but no DW_AT_decl_file or DW_AT_decl_line.
  Die uint8 = cu.child(DW_TAG_typedef);
  uint8.string(DW_AT_name, "uint8_t").ref4(DW_AT_type, ucharType);
  Die flags = cu.child(DW_TAG_variable);
  flags.string(DW_AT_name, "flags")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 5)
      .ref4(DW_AT_type, uint8);
  f.external(flags);
  f.location(flags, DW_AT_location, Expr().addr(0x38));

  // helper has neither DW_AT_external nor DW_AT_type.
  Die helper = cu.child(DW_TAG_subprogram);
  helper.string(DW_AT_name, "helper").data1(DW_AT_decl_file, 1).data1(DW_AT_decl_line, 19);
  f.range(helper, 0x140, 0x160);
  f.location(helper, DW_AT_frame_base, Expr().bregx(5, 16));
  Die arg = helper.child(DW_TAG_formal_parameter);
  arg.string(DW_AT_name, "arg")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 19)
      .ref4(DW_AT_type, intType);
  // An offset of -4 is encoded as the one-byte SLEB 0x7C.
  f.location(arg, DW_AT_location, Expr().fbreg(-4));
}

}  // namespace zqtest
