// A small two-unit program for the debugger interpreter's tests, written as
// DWARF into a second-generation image and read into a symbol database.
//
// Unit 1 "main.c" (0x100..0x1FF), files /work/proj//main.c and defs.h:
//   rows 0x100 line 10, 0x108 line 11, 0x110 line 12, 0x118 line 14 (epilogue)
//   main 0x100..0x11F (external): parameter x = reg3 - 8 (line 9), y = reg9 - 0x10
//   (line 9), inner block 0x110..0x117 with x = reg3 - 16 (line 12), label loop
//   at 0x108, a local without declaring file "nofile"
//   counter int @0x28 (external), ratio double @0x30, gain float @0x38 (external),
//   half short @0x46, odd short @0x4F, quad long long @0x58, arr unsigned char @0x60
// Unit 2 "util.c" (0x200..0x2FF), file /work/proj//util.c:
//   rows 0x200 line 5, 0x208 line 6; helper 0x200..0x20F; label loop at 0x208;
//   state int @0x40
#pragma once

#include <libelf.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "symbols/DwarfTree.h"
#include "symbols/ElfClass.h"
#include "testing/DwarfWriter.h"
#include "testing/ElfWriter.h"
#include "testing/TempDir.h"

namespace interptest {

using zqtest::Die;
using zqtest::DwarfBuilder;
using zqtest::Expr;
using zqtest::LineProgram;
using zqtest::LineRow;

inline LineRow Row(uint32_t address, uint64_t line, bool epilogue = false) {
  LineRow r;
  r.address = address;
  r.line = line;
  r.basicBlock = true;
  r.epilogueBegin = epilogue;
  return r;
}

inline Die BaseType(Die& cu, const char* name, int size, int encoding) {
  Die t = cu.child(DW_TAG_base_type);
  t.string(DW_AT_name, name).data1(DW_AT_byte_size, size).data1(DW_AT_encoding, encoding);
  return t;
}

inline void BuildProgram(DwarfBuilder& dw) {
  LineProgram lp;
  lp.files = {{"/work/proj//main.c", 0}, {"/work/proj//defs.h", 0}};
  lp.rows = {Row(0x100, 10), Row(0x108, 11), Row(0x110, 12), Row(0x118, 14, true), LineRow::end(0x120)};
  uint32_t lines = dw.addLineProgram(lp);
  Die cu = dw.unit();
  cu.string(DW_AT_producer, "zq-lcc 2.1")
      .string(DW_AT_name, "main.c")
      .addr(DW_AT_low_pc, 0x100)
      .addr(DW_AT_high_pc, 0x200)
      .data4(DW_AT_stmt_list, lines);
  Die intType = BaseType(cu, "int", 4, DW_ATE_signed);
  Die dbl = BaseType(cu, "double", 8, DW_ATE_float);
  Die flt = BaseType(cu, "float", 4, DW_ATE_float);
  Die shortType = BaseType(cu, "short", 2, DW_ATE_signed);
  Die quadType = BaseType(cu, "long long", 8, DW_ATE_signed);
  Die ucharType = BaseType(cu, "unsigned char", 1, DW_ATE_unsigned_char);

  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "counter")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 3)
      .flag(DW_AT_external)
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_location, Expr().addr(0x28));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "ratio")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 4)
      .ref4(DW_AT_type, dbl)
      .block1(DW_AT_location, Expr().addr(0x30));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "gain")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 5)
      .flag(DW_AT_external)
      .ref4(DW_AT_type, flt)
      .block1(DW_AT_location, Expr().addr(0x38));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "half")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 6)
      .flag(DW_AT_external)
      .ref4(DW_AT_type, shortType)
      .block1(DW_AT_location, Expr().addr(0x46));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "odd")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 6)
      .flag(DW_AT_external)
      .ref4(DW_AT_type, shortType)
      .block1(DW_AT_location, Expr().addr(0x4F));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "quad")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 7)
      .flag(DW_AT_external)
      .ref4(DW_AT_type, quadType)
      .block1(DW_AT_location, Expr().addr(0x58));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "arr")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 8)
      .flag(DW_AT_external)
      .ref4(DW_AT_type, ucharType)
      .block1(DW_AT_location, Expr().addr(0x60));

  Die mainFn = cu.child(DW_TAG_subprogram);
  mainFn.flag(DW_AT_external)
      .string(DW_AT_name, "main")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 9)
      .ref4(DW_AT_type, intType)
      .addr(DW_AT_low_pc, 0x100)
      .addr(DW_AT_high_pc, 0x120);
  mainFn.child(DW_TAG_formal_parameter)
      .string(DW_AT_name, "x")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 9)
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_location, Expr().bregx(3, 8));
  mainFn.child(DW_TAG_variable)
      .string(DW_AT_name, "y")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 9)
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_location, Expr().bregx(9, 0x10));
  mainFn.child(DW_TAG_variable)
      .string(DW_AT_name, "nofile")
      .data1(DW_AT_decl_line, 9)
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_location, Expr().bregx(3, 4));
  Die block = mainFn.child(DW_TAG_lexical_block);
  block.addr(DW_AT_low_pc, 0x110).addr(DW_AT_high_pc, 0x118);
  block.child(DW_TAG_variable)
      .string(DW_AT_name, "x")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 12)
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_location, Expr().bregx(3, 16));
  mainFn.child(DW_TAG_label)
      .string(DW_AT_name, "loop")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 11)
      .addr(DW_AT_low_pc, 0x108);

  LineProgram lp2;
  lp2.files = {{"/work/proj//util.c", 0}};
  lp2.rows = {Row(0x200, 5), Row(0x208, 6), LineRow::end(0x210)};
  uint32_t lines2 = dw.addLineProgram(lp2);
  Die cu2 = dw.unit();
  cu2.string(DW_AT_producer, "zq-lcc 2.1")
      .string(DW_AT_name, "util.c")
      .addr(DW_AT_low_pc, 0x200)
      .addr(DW_AT_high_pc, 0x300)
      .data4(DW_AT_stmt_list, lines2);
  Die intType2 = BaseType(cu2, "int", 4, DW_ATE_signed);
  cu2.child(DW_TAG_variable)
      .string(DW_AT_name, "state")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 2)
      .ref4(DW_AT_type, intType2)
      .block1(DW_AT_location, Expr().addr(0x40));
  Die helper = cu2.child(DW_TAG_subprogram);
  helper.string(DW_AT_name, "helper")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 4)
      .addr(DW_AT_low_pc, 0x200)
      .addr(DW_AT_high_pc, 0x210);
  helper.child(DW_TAG_label)
      .string(DW_AT_name, "loop")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 6)
      .addr(DW_AT_low_pc, 0x208);
}

// Writes an image (with the program's DWARF unless bare) and reads its
// symbol database as the interpreter's load does.
class ProgramImage {
 public:
  zqtest::TempDir dir{"interp"};
  TElf probe;
  bool ok = true;

  ~ProgramImage() {
    if (probe.ElfHandle != nullptr) elf_end(probe.ElfHandle);
    if (probe.ElfDescriptor != -1) close(probe.ElfDescriptor);
  }

  TDWarfTree* Load(bool withDwarf = true) { return withDwarf ? Load(BuildProgram) : Load(nullptr); }
  // The same with the DWARF part written by build (none when null).
  TDWarfTree* Load(void (*build)(DwarfBuilder&)) {
    zqtest::ElfImage image = zqtest::q2Image(zqtest::ByteOrder::Big);
    if (build != nullptr) {
      DwarfBuilder dw(3, zqtest::ByteOrder::Big);
      build(dw);
      dw.addTo(image);
    }
    const std::string path = dir.file("prog.imagebin");
    std::string error;
    if (!zqtest::writeElf(image, path, &error)) return nullptr;
    if (!probe.fRunElfPath(path.c_str()) || !probe.fPreLoadBin()) return nullptr;
    return new TDWarfTree(probe.ElfHandle, 2, probe.ElfProgramHeaders, &ok);
  }
};

}  // namespace interptest
