// Program image builder, DWARF part: writes DWARF 2, 3 and 4 debugging sections
// (32-bit offsets, address size 4) for test images, in either byte order.
//
// Entries are built as a tree through small handles (Die). Each attribute is
// written with the form the caller names, in the order the calls are made; the
// abbreviation table is generated from those lists (identical lists share one
// code). References to other entries are given by handle and resolved when the
// sections are built, so an entry may refer to itself or to entries made later.
// Location lists and line programs are encoded when added and return their
// section offset, to be put into DW_AT_location / DW_AT_stmt_list (data4).
//
// Typical use:
//   zqtest::DwarfBuilder dw(3, zqtest::ByteOrder::Big);
//   zqtest::LineProgram lp;
//   lp.includeDirs = {"/src"};
//   lp.files = {{"main.c", 1}};
//   lp.rows = {{0x100, 1, 10}, {0x108, 1, 11}, zqtest::LineRow::end(0x110)};
//   uint32_t lines = dw.addLineProgram(lp);
//   zqtest::Die cu = dw.unit();   // DW_TAG_compile_unit
//   cu.string(DW_AT_producer, "zqcc 1.0").string(DW_AT_name, "main.c")
//     .strp(DW_AT_comp_dir, "/src").data4(DW_AT_stmt_list, lines);
//   zqtest::Die intType = cu.child(DW_TAG_base_type).string(DW_AT_name, "int")
//     .data1(DW_AT_byte_size, 4).data1(DW_AT_encoding, DW_ATE_signed);
//   zqtest::Die fn = cu.child(DW_TAG_subprogram).string(DW_AT_name, "main")
//     .addr(DW_AT_low_pc, 0x100).addr(DW_AT_high_pc, 0x110);
//   fn.child(DW_TAG_variable).string(DW_AT_name, "x")
//     .block1(DW_AT_location, zqtest::Expr().breg(1, -8)).ref4(DW_AT_type, intType);
//   dw.addTo(image);   // appends .debug_* sections to a zqtest::ElfImage
//
// Constants (DW_TAG_*, DW_AT_*, DW_FORM_*, DW_ATE_*, DW_OP_*) come from
// <libdwarf/dwarf.h>, included here.
#pragma once

#include <libdwarf/dwarf.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/ElfWriter.h"

namespace zqtest {

class DwarfBuilder;

// A DWARF expression (location description), kept symbolically and encoded in
// the builder's byte order when it is attached.
class Expr {
 public:
  Expr& addr(uint32_t address);                  // DW_OP_addr, 4-byte address
  Expr& breg(unsigned reg, int64_t offset);      // DW_OP_breg0 + reg (reg 0..31), sleb offset
  Expr& bregx(uint64_t reg, int64_t offset);     // DW_OP_bregx, uleb reg, sleb offset
  Expr& fbreg(int64_t offset);                   // DW_OP_fbreg
  Expr& reg(unsigned reg);                       // DW_OP_reg0 + reg (reg 0..31)
  Expr& regx(uint64_t reg);                      // DW_OP_regx
  Expr& constu(uint64_t value);                  // DW_OP_constu
  Expr& consts(int64_t value);                   // DW_OP_consts
  Expr& plusUconst(uint64_t value);              // DW_OP_plus_uconst
  Expr& op(uint8_t opcode);                      // any operation without operands
  Expr& raw(const std::vector<uint8_t>& bytes);  // bytes copied as they are

  std::vector<uint8_t> encode(ByteOrder order) const;

 private:
  struct Op {
    uint8_t kind;  // how to encode: see DwarfWriter.cpp
    uint8_t opcode;
    uint64_t a;
    int64_t b;
    std::vector<uint8_t> bytes;
  };
  std::vector<Op> ops_;
};

// One location-list entry: the expression is valid for [begin, end), offsets from
// the unit's base address (its DW_AT_low_pc) as DWARF 2/3 define them. An entry
// with begin 0xFFFFFFFF is written as a base-address selection entry (`end` is
// the new base, the expression is not written). The list's terminating entry
// (0, 0) is added by the builder.
struct LocRange {
  uint32_t begin = 0;
  uint32_t end = 0;
  Expr expr;
};

// Handle to one debugging information entry. Cheap to copy; valid while its
// builder lives. Attribute calls append to the entry's list and return *this.
class Die {
 public:
  Die() = default;

  // A new child entry, appended after the existing children.
  Die child(uint16_t tag) const;

  const Die& addr(uint16_t at, uint32_t value) const;             // DW_FORM_addr
  const Die& data1(uint16_t at, uint64_t value) const;            // DW_FORM_data1 (low 8 bits)
  const Die& data2(uint16_t at, uint64_t value) const;            // DW_FORM_data2
  const Die& data4(uint16_t at, uint64_t value) const;            // DW_FORM_data4
  const Die& data8(uint16_t at, uint64_t value) const;            // DW_FORM_data8
  const Die& sdata(uint16_t at, int64_t value) const;             // DW_FORM_sdata
  const Die& udata(uint16_t at, uint64_t value) const;            // DW_FORM_udata
  const Die& string(uint16_t at, const std::string& text) const;  // DW_FORM_string
  const Die& strp(uint16_t at, const std::string& text) const;    // DW_FORM_strp (.debug_str)
  const Die& flag(uint16_t at, bool value = true) const;          // DW_FORM_flag
  const Die& flagPresent(uint16_t at) const;                      // DW_FORM_flag_present (DWARF 4)
  const Die& secOffset(uint16_t at, uint32_t value) const;        // DW_FORM_sec_offset (DWARF 4)
  const Die& exprloc(uint16_t at, const Expr& expr) const;        // DW_FORM_exprloc (DWARF 4)
  const Die& block1(uint16_t at, const Expr& expr) const;         // DW_FORM_block1 with an expression
  const Die& block1(uint16_t at, const std::vector<uint8_t>& bytes) const;
  const Die& block(uint16_t at, const Expr& expr) const;   // DW_FORM_block (uleb length)
  const Die& block2(uint16_t at, const Expr& expr) const;  // DW_FORM_block2
  const Die& block4(uint16_t at, const Expr& expr) const;  // DW_FORM_block4
  // Reference to another entry of the same unit (offset from the unit start).
  const Die& ref4(uint16_t at, const Die& target) const;                // DW_FORM_ref4
  const Die& ref(uint16_t at, uint16_t form, const Die& target) const;  // ref1/ref2/ref4/ref8
  // Reference as an offset into .debug_info (any unit).
  const Die& refAddr(uint16_t at, const Die& target) const;  // DW_FORM_ref_addr
  // Any form code (also unknown ones) followed by the given bytes as the value.
  const Die& raw(uint16_t at, uint16_t form, const std::vector<uint8_t>& bytes) const;

  bool valid() const { return b_ != nullptr; }
  uint32_t index() const { return index_; }
  // Offset of the entry in .debug_info; only meaningful after the builder built
  // its sections (sections() / addTo()).
  uint32_t offset() const;

 private:
  friend class DwarfBuilder;
  Die(DwarfBuilder* b, uint32_t index) : b_(b), index_(index) {}
  DwarfBuilder* b_ = nullptr;
  uint32_t index_ = 0;
};

// One file of a line program's file table (numbered from 1 in the order given).
struct LineFile {
  std::string name;
  uint64_t dir = 0;  // include-folder index: 0 the unit's folder, 1.. includeDirs
  uint64_t mtime = 0;
  uint64_t length = 0;
};

// One row of the line table. Fields not set keep their defaults below.
struct LineRow {
  uint32_t address = 0;
  uint64_t file = 1;
  uint64_t line = 1;
  uint64_t column = 0;
  bool isStmt = true;
  bool basicBlock = false;
  bool prologueEnd = false;    // DW_LNS_set_prologue_end (version 3 opcode)
  bool epilogueBegin = false;  // DW_LNS_set_epilogue_begin (version 3 opcode)
  bool endSequence = false;    // DW_LNE_end_sequence at `address` (other flags ignored)

  // The end-of-sequence row at `address`.
  static LineRow end(uint32_t address) {
    LineRow r;
    r.address = address;
    r.endSequence = true;
    return r;
  }
};

// One line-number program (one per compilation unit).
struct LineProgram {
  uint16_t version = 0;  // 0: the builder's version; 4 and later also write
                         // maximum_operations_per_instruction (1)
  std::vector<std::string> includeDirs;
  std::vector<LineFile> files;
  std::vector<LineRow> rows;  // written in this order; end the last sequence yourself
  uint8_t minInstLength = 1;
  bool defaultIsStmt = true;
  int8_t lineBase = -5;
  uint8_t lineRange = 14;
  uint8_t opcodeBase = 13;  // >= 10; 13 gives all twelve version-3 standard opcodes
  // Rows as special opcodes where address and line advance fit (else set_address,
  // advance_line, DW_LNS_copy). Note: libdwarf 20210528 reports end_sequence
  // on a row that a special opcode appends while epilogue_begin is set.
  bool specialOpcodes = false;
  std::optional<uint32_t> unitLength;  // unit_length as written (broken on purpose)
};

// Options of one compilation unit.
struct UnitOptions {
  uint16_t version = 0;  // 0: the builder's version
  uint8_t addressSize = 4;
  std::optional<uint32_t> unitLength;    // unit_length as written (e.g. larger than the data)
  std::optional<uint32_t> abbrevOffset;  // debug_abbrev_offset as written (default 0)
};

// Builds .debug_abbrev, .debug_info, .debug_str, .debug_line and .debug_loc.
class DwarfBuilder {
 public:
  explicit DwarfBuilder(uint16_t version = 2, ByteOrder order = ByteOrder::Little);
  DwarfBuilder(const DwarfBuilder&) = delete;
  DwarfBuilder& operator=(const DwarfBuilder&) = delete;

  uint16_t version() const { return version_; }
  ByteOrder order() const { return order_; }

  // A new unit (its root entry has `tag`), after the units made before.
  Die unit(uint16_t tag = DW_TAG_compile_unit, const UnitOptions& options = {});

  // Encodes a line program into .debug_line; returns its offset there.
  uint32_t addLineProgram(const LineProgram& program);
  // Encodes a location list into .debug_loc; returns its offset there.
  uint32_t addLocationList(const std::vector<LocRange>& ranges);
  // Puts a string into .debug_str (once per text); returns its offset there.
  uint32_t addString(const std::string& text);

  // The sections by name; sections without content are left out. Building again
  // after more entries were added is fine.
  std::map<std::string, std::vector<uint8_t>> sections();
  // Appends the sections to an image (the image's byte order should match).
  void addTo(ElfImage& image);

 private:
  friend class Die;
  struct Attr {
    uint16_t at;
    uint16_t form;
    uint64_t value;              // numbers, addresses, strp offsets, target index for refs
    std::vector<uint8_t> bytes;  // strings (without NUL), blocks, raw values
    bool raw = false;            // bytes written as they are, whatever the form
  };
  struct Node {
    uint16_t tag;
    uint32_t unit;  // index into units_
    std::vector<Attr> attrs;
    std::vector<uint32_t> children;
    uint32_t offset = 0;  // in .debug_info, set by sections()
  };
  struct Unit {
    uint32_t root;
    UnitOptions options;
    uint32_t offset = 0;  // in .debug_info, set by sections()
  };

  uint32_t newNode(uint16_t tag, uint32_t unit);
  void addAttr(uint32_t node, Attr attr);
  uint32_t attrSize(const Attr& attr, const Unit& unit) const;
  uint32_t layout(uint32_t node, uint32_t offset, const std::map<std::vector<uint64_t>, uint32_t>& codes);
  void writeNode(uint32_t node, std::vector<uint8_t>& out,
                 const std::map<std::vector<uint64_t>, uint32_t>& codes);
  std::vector<uint64_t> abbrevKey(uint32_t node) const;

  uint16_t version_;
  ByteOrder order_;
  std::vector<Node> nodes_;
  std::vector<Unit> units_;
  std::vector<uint8_t> line_, loc_, str_;
  std::map<std::string, uint32_t> strings_;
};

}  // namespace zqtest
