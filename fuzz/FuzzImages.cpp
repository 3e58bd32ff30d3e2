/*
 * Builds the debugging information and the program image that the fuzz targets load. AddProgram
 * fills a DwarfBuilder with one compile unit covering addresses 0x100 up to 0x120. Its line table,
 * types, variables and subprogram all refer back to that range or to data addresses 0x2000 to
 * 0x2020. WriteLoopImageQ1 encodes a few instruction paragraphs and wraps them with that unit into
 * an ELF image, which it writes to the path. AddProgram must run on the builder before addTo
 * copies the builder into the image.
 */
#include "fuzz/FuzzImages.h"

#include <array>
#include <vector>

#include "testing/ElfWriter.h"
#include "testing/EncodeQ1.h"

namespace zqfuzz {

void AddProgram(zqtest::DwarfBuilder& dw) {
  zqtest::LineProgram lp;
  lp.includeDirs = {"/src"};
  lp.files = {{"main.c", 1}, {"util.h", 1}};
  lp.rows = {{0x100, 1, 10}, {0x108, 1, 11}, {0x110, 2, 3}, {0x118, 1, 12}, zqtest::LineRow::end(0x120)};
  // The returned offset is the value DW_AT_stmt_list must carry below for the unit to find this
  // table.
  const uint32_t lines = dw.addLineProgram(lp);
  zqtest::Die cu = dw.unit();
  cu.string(DW_AT_producer, "zqcc 1.0")
      .string(DW_AT_name, "main.c")
      .strp(DW_AT_comp_dir, "/src")
      .addr(DW_AT_low_pc, 0x100)
      .addr(DW_AT_high_pc, 0x120)
      .data4(DW_AT_stmt_list, lines);
  zqtest::Die intType = cu.child(DW_TAG_base_type)
                            .string(DW_AT_name, "int")
                            .data1(DW_AT_byte_size, 4)
                            .data1(DW_AT_encoding, DW_ATE_signed);
  zqtest::Die charType = cu.child(DW_TAG_base_type)
                             .string(DW_AT_name, "char")
                             .data1(DW_AT_byte_size, 1)
                             .data1(DW_AT_encoding, DW_ATE_signed_char);
  // Member x takes bytes 0 to 3 and tag takes byte 8, so the declared size of 12 leaves the
  // remaining bytes as padding.
  zqtest::Die point = cu.child(DW_TAG_structure_type).string(DW_AT_name, "point").data1(DW_AT_byte_size, 12);
  point.child(DW_TAG_member)
      .string(DW_AT_name, "x")
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_data_member_location, zqtest::Expr().plusUconst(0));
  point.child(DW_TAG_member)
      .string(DW_AT_name, "tag")
      .ref4(DW_AT_type, charType)
      .block1(DW_AT_data_member_location, zqtest::Expr().plusUconst(8));
  zqtest::Die array = cu.child(DW_TAG_array_type).ref4(DW_AT_type, intType);
  // DWARF upper bounds are inclusive, so bound 3 gives four ints, or 16 bytes. That makes table at
  // 0x2010 end just before origin at 0x2020.
  array.child(DW_TAG_subrange_type).data1(DW_AT_upper_bound, 3);
  zqtest::Die pointer = cu.child(DW_TAG_pointer_type).data1(DW_AT_byte_size, 4).ref4(DW_AT_type, point);
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "counter")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 3)
      .ref4(DW_AT_type, intType)
      .flag(DW_AT_external, 1)
      .block1(DW_AT_location, zqtest::Expr().addr(0x2000));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "table")
      .ref4(DW_AT_type, array)
      .block1(DW_AT_location, zqtest::Expr().addr(0x2010));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "origin")
      .ref4(DW_AT_type, pointer)
      .block1(DW_AT_location, zqtest::Expr().addr(0x2020));
  zqtest::Die fn = cu.child(DW_TAG_subprogram)
                       .string(DW_AT_name, "main")
                       .flag(DW_AT_external, 1)
                       .addr(DW_AT_low_pc, 0x100)
                       .addr(DW_AT_high_pc, 0x120)
                       .block1(DW_AT_frame_base, zqtest::Expr().reg(30));
  // The location is relative to the frame base: four bytes below the register-30 frame base set on
  // main.
  fn.child(DW_TAG_formal_parameter)
      .string(DW_AT_name, "argc")
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_location, zqtest::Expr().fbreg(-4));
  fn.child(DW_TAG_variable)
      .string(DW_AT_name, "i")
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_location, zqtest::Expr().reg(5));
  fn.child(DW_TAG_label).string(DW_AT_name, "again").addr(DW_AT_low_pc, 0x108);
}

bool WriteLoopImageQ1(const std::string& path) {
  using zqtest::q1::Insn;
  zqtest::q1::Program program;
  program.paragraph(0, {{Insn().cop(30).top(0).sfx(2).v(0x20).cmp(1)}});
  program.paragraph(0x20, {{Insn().cop(30).top(0).sfx(2).v(0x21).cmp(1)}});
  program.paragraph(
      0x21, {{Insn().cop(3).top(3).sfx(2).v(0x1234)}, {Insn().cop(34).top(3).sfx(2).f1(1).v(0x2000).cmp(1)}});
  program.paragraph(0x23, {{Insn().cop(30).top(0).sfx(2).v(0x20).cmp(1)}});
  zqtest::DwarfBuilder dw(2, zqtest::ByteOrder::Little);
  AddProgram(dw);
  // Four cells come from the four paragraphs, followed by 0x2100 zero bytes of data. That is
  // enough to cover counter, table and origin, which span 0x2000 to 0x2023.
  zqtest::ElfImage image = zqtest::q1Image(
      {program.cellBytes(0), program.cellBytes(1), program.cellBytes(2), program.cellBytes(3)},
      std::vector<uint8_t>(0x2100, 0), zqtest::ByteOrder::Little);
  dw.addTo(image);
  return zqtest::writeElf(image, path);
}

}  // namespace zqfuzz
