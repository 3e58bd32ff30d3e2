// A small debuggable program of either processor generation, written by the
// image builder with its DWARF information, for whole debugging sessions.
//
// Source view (both generations):
//   main.c   line 10  P0: -> P1
//            line 11  P1: "calls" helper (-> H0)
//            line 12  P2: -> P3
//            line 13  P3: -> P4
//            line 14  P4: the end (epilogue row)
//            line 15  has no code
//   helper.c line 20  H0: -> H1
//            line 21  H1: returns (-> P2) (epilogue row)
// Globals of main.c: int counter = 42; struct point { int x; int y; } pt =
// { 7, -3 }; int table[4] = { 1, 2, 3, 4 }; int *ptr = &counter.
//
// First generation: paragraph numbers P0..P4 = 0..4, H0, H1 = 8, 9; the data
// at byte address 0x100. Second generation: paragraphs at byte addresses
// 0x000, 0x020, ... 0x080 and 0x100, 0x120, each a jump followed by the two
// spare instructions of the breakpoint contract, and a trap handler that
// keeps the software-breakpoint label contract (trap, exit, current and entry
// words, ten entries, the end handler); the program's end jumps to the end
// handler. The data at byte address 0x3000.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/DwarfWriter.h"
#include "testing/ElfWriter.h"
#include "testing/EncodeQ1.h"
#include "testing/EncodeQ2.h"

namespace sessiontest {

using zqtest::Die;
using zqtest::DwarfBuilder;
using zqtest::Expr;
using zqtest::LineProgram;
using zqtest::LineRow;

constexpr const char* MainPath = "/work/proj//main.c";
constexpr const char* HelperPath = "/work/proj//helper.c";

struct Layout {
  int generation;
  uint32_t p[5];      // P0..P4
  uint32_t h[2];      // H0, H1
  uint32_t data;      // byte address of counter
  uint32_t rowScale;  // line-row address = paragraph address * rowScale
};

inline Layout LayoutOf(int generation) {
  if (generation == 1) return {1, {0, 1, 2, 3, 4}, {8, 9}, 0x100, 32};
  return {2, {0x000, 0x020, 0x040, 0x060, 0x080}, {0x100, 0x120}, 0x3000, 1};
}

// Second-generation trap words and handler.
namespace q2h {
constexpr uint32_t Mutex = 0x2000, Exit = 0x2004, Current = 0x2008, NeedToRead = 0x200C, Highpc = 0x2010,
                   Lowpc = 0x2014, Entry0 = 0x2020;  // Entry_n = Entry0 + 4n
constexpr uint32_t Enter0 = 0x400;                   // Enter_n = Enter0 + 0x40n
constexpr uint32_t End = 0x680, Wait = 0x700, Leave = 0x740, RegRead = 0x780;
}  // namespace q2h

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

inline void Global(Die& cu, const char* name, const Die& type, uint32_t address, int line) {
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, name)
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, line)
      .flag(DW_AT_external)
      .ref4(DW_AT_type, type)
      .block1(DW_AT_location, Expr().addr(address));
}

inline void CodeLabel(Die& cu, const std::string& name, uint32_t low, uint32_t high) {
  cu.child(DW_TAG_subprogram)
      .flag(DW_AT_external)
      .string(DW_AT_name, name)
      .addr(DW_AT_low_pc, low)
      .addr(DW_AT_high_pc, high);
}

// labelsLast: P4 carries the code label "last".
inline void BuildDwarf(DwarfBuilder& dw, const Layout& l, bool labelsLast = false) {
  const uint32_t s = l.rowScale;
  const uint32_t unitEnd = l.generation == 1 ? 5 : 0xA0;
  const uint32_t helperEnd = l.generation == 1 ? 10 : 0x140;
  LineProgram lp;
  lp.files = {{MainPath, 0}};
  lp.rows = {Row(l.p[0] * s, 10), Row(l.p[1] * s, 11),       Row(l.p[2] * s, 12),
             Row(l.p[3] * s, 13), Row(l.p[4] * s, 14, true), LineRow::end(unitEnd * s)};
  const uint32_t lines = dw.addLineProgram(lp);
  Die cu = dw.unit();
  cu.string(DW_AT_producer, "zq-lcc 2.1")
      .string(DW_AT_name, "main.c")
      .addr(DW_AT_low_pc, l.p[0])
      .addr(DW_AT_high_pc, unitEnd)
      .data4(DW_AT_stmt_list, lines);
  Die intType = BaseType(cu, "int", 4, DW_ATE_signed);
  Die point = cu.child(DW_TAG_structure_type);
  point.string(DW_AT_name, "point").data1(DW_AT_byte_size, 8);
  point.child(DW_TAG_member)
      .string(DW_AT_name, "x")
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_data_member_location, Expr().plusUconst(0));
  point.child(DW_TAG_member)
      .string(DW_AT_name, "y")
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_data_member_location, Expr().plusUconst(4));
  Die table = cu.child(DW_TAG_array_type);
  table.ref4(DW_AT_type, intType).data1(DW_AT_byte_size, 16);
  table.child(DW_TAG_subrange_type).data1(DW_AT_upper_bound, 3);
  Die pointer = cu.child(DW_TAG_pointer_type);
  pointer.data1(DW_AT_byte_size, 4).ref4(DW_AT_type, intType);
  Global(cu, "counter", intType, l.data, 3);
  Global(cu, "pt", point, l.data + 8, 4);
  Global(cu, "table", table, l.data + 0x10, 5);
  Global(cu, "ptr", pointer, l.data + 0x20, 6);
  Die mainFn = cu.child(DW_TAG_subprogram);
  mainFn.flag(DW_AT_external)
      .string(DW_AT_name, "main")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 9)
      .ref4(DW_AT_type, intType)
      .addr(DW_AT_low_pc, l.p[0])
      .addr(DW_AT_high_pc, unitEnd);
  if (labelsLast) CodeLabel(cu, "last", l.p[4], unitEnd);
  if (l.generation == 2) {
    using namespace q2h;
    Global(cu, "Software_Breakpoint_Mutex", intType, Mutex, 1);
    Global(cu, "Software_Breakpoint_Exit_Address", intType, Exit, 1);
    Global(cu, "Software_Breakpoint_Current_Address", intType, Current, 1);
    Global(cu, "Software_Breakpoint_Reag_Need_To_Read", intType, NeedToRead, 1);
    Global(cu, "Software_Breakpoint_Reag_Highpc", intType, Highpc, 1);
    Global(cu, "Software_Breakpoint_Reag_Lowpc", intType, Lowpc, 1);
    for (uint32_t n = 0; n < 10; ++n) {
      Global(cu, ("Software_Breakpoint_Entry_" + std::to_string(n)).c_str(), intType, Entry0 + 4 * n, 1);
      CodeLabel(cu, "Software_Breakpoint_Enter_" + std::to_string(n), Enter0 + 0x40 * n,
                Enter0 + 0x40 * n + 0x40);
    }
    CodeLabel(cu, "Software_Breakpoint_End", End, End + 0x40);
    CodeLabel(cu, "Software_Breakpoint_Reag_Read", RegRead, RegRead + 0x40);
  }

  LineProgram lp2;
  lp2.files = {{HelperPath, 0}};
  lp2.rows = {Row(l.h[0] * s, 20), Row(l.h[1] * s, 21, true), LineRow::end(helperEnd * s)};
  const uint32_t lines2 = dw.addLineProgram(lp2);
  Die cu2 = dw.unit();
  cu2.string(DW_AT_producer, "zq-lcc 2.1")
      .string(DW_AT_name, "helper.c")
      .addr(DW_AT_low_pc, l.h[0])
      .addr(DW_AT_high_pc, helperEnd)
      .data4(DW_AT_stmt_list, lines2);
  Die intType2 = BaseType(cu2, "int", 4, DW_ATE_signed);
  Die helper = cu2.child(DW_TAG_subprogram);
  helper.flag(DW_AT_external)
      .string(DW_AT_name, "helper")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 19)
      .ref4(DW_AT_type, intType2)
      .addr(DW_AT_low_pc, l.h[0])
      .addr(DW_AT_high_pc, helperEnd);
}

// Data bytes: counter, pt, table, ptr as 32-bit little-endian values.
inline std::vector<uint8_t> DataBytes(const Layout& l) {
  std::vector<uint8_t> bytes(0x28, 0);
  auto put = [&](size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put(0x00, 42);
  put(0x08, 7);
  put(0x0C, static_cast<uint32_t>(-3));
  for (uint32_t i = 0; i < 4; ++i) put(0x10 + 4 * i, i + 1);
  put(0x20, l.data);
  return bytes;
}

// ----------------------------------------------------------------- first generation

// loop: the last paragraph jumps back to the first instead of ending.
inline zqtest::ElfImage Q1Image(bool loop = false) {
  using zqtest::q1::Insn;
  const Layout l = LayoutOf(1);
  auto jmp = [](uint32_t p) { return Insn().cop(30).top(0).sfx(2).v(p).cmp(1); };
  const Insn end = Insn().cop(3).top(3).sfx(2).v(0).cmp(1);
  zqtest::q1::Program program;
  program.paragraph(l.p[0], {{jmp(l.p[1])}});
  program.paragraph(l.p[1], {{jmp(l.h[0])}});
  program.paragraph(l.p[2], {{jmp(l.p[3])}});
  program.paragraph(l.p[3], {{jmp(l.p[4])}});
  program.paragraph(l.p[4], {{loop ? jmp(l.p[0]) : end}});
  program.paragraph(l.h[0], {{jmp(l.h[1])}});
  program.paragraph(l.h[1], {{jmp(l.p[2])}});
  std::vector<uint8_t> data(0x200, 0);
  const std::vector<uint8_t> values = DataBytes(l);
  std::copy(values.begin(), values.end(), data.begin() + l.data);
  return zqtest::q1Image(
      {program.cellBytes(0), program.cellBytes(1), program.cellBytes(2), program.cellBytes(3)}, data);
}

// ---------------------------------------------------------------- second generation

namespace q2i {
using zqtest::q2::Insn;
inline Insn Jmp(uint32_t target) { return Insn().cop(30).v(target); }
inline Insn Spare() { return Insn().cop(3).top(2).v(0); }
inline Insn Nop() { return Insn().cmp(1); }
inline Insn RdL(uint32_t address) { return Insn().cop(33).top(2).v(address); }
inline Insn WrL(uint32_t distance, uint32_t address) { return Insn().cop(34).top(2).f1(distance).v(address); }
inline Insn GetLReg(uint32_t reg) { return Insn().cop(3).top(2).form(2).f2(reg); }
inline Insn GetL(uint32_t value) { return Insn().cop(3).top(2).v(value); }
inline Insn JCond(uint32_t condition, uint32_t distance, uint32_t target) {
  return Insn().cop(30).top(condition).f1(distance).v(target);
}
inline Insn Last(Insn insn) { return insn.cmp(1); }
// A paragraph that jumps to target, with the two spare instructions of the
// breakpoint contract after its jump.
inline std::vector<Insn> Paragraph(uint32_t target) { return {Jmp(target), Spare(), Spare(), Nop()}; }
}  // namespace q2i

// The handler records register currentRegister as the current address: 59
// (CURRENTADDR) names the handler's own entry, 58 (LASTADDR) the paragraph
// that jumped into it, as the tool chain's handler does.
inline void PlaceHandler(zqtest::q2::Program& program, uint32_t currentRegister = 59) {
  using namespace q2i;
  using namespace q2h;
  auto trap = [&](uint32_t at, Insn exitValue) {
    program.at(at, {exitValue, WrL(1, Exit), GetLReg(currentRegister), WrL(1, Current), GetL(0xDEADBEEF),
                    WrL(1, Mutex), Last(Jmp(Wait))});
  };
  for (uint32_t n = 0; n < 10; ++n) trap(Enter0 + 0x40 * n, RdL(Entry0 + 4 * n));
  trap(End, GetL(End));
  // Spin while the trap word is set, then continue at the exit address.
  program.at(Wait, {RdL(Mutex), JCond(2, 1, Wait), Last(JCond(1, 2, Leave))});
  program.at(Leave, {RdL(Exit), Last(Insn().cop(30).f2(1))});
  program.at(RegRead, {Last(Jmp(Wait))});
  program.raw(0x2000, std::vector<uint8_t>(0x60, 0));
}

// The second generation's UART registers.
constexpr uint32_t UartData = 0xC0000100, UartControl = 0xC0000108;

// sendsCounter: P4 first turns the UART's transmitter on and sends the low
// byte of counter.
inline zqtest::ElfImage Q2Image(bool loop = false, bool sendsCounter = false, uint32_t currentRegister = 59) {
  using namespace q2i;
  const Layout l = LayoutOf(2);
  zqtest::q2::Program program;
  program.at(l.p[0], Paragraph(l.p[1]));
  program.at(l.p[1], Paragraph(l.h[0]));
  program.at(l.p[2], Paragraph(l.p[3]));
  program.at(l.p[3], Paragraph(l.p[4]));
  std::vector<Insn> last = Paragraph(loop ? l.p[0] : q2h::End);
  if (sendsCounter) last.insert(last.begin(), {GetL(2), WrL(1, UartControl), RdL(l.data), WrL(1, UartData)});
  program.at(l.p[4], last);
  program.at(l.h[0], Paragraph(l.h[1]));
  program.at(l.h[1], Paragraph(l.p[2]));
  PlaceHandler(program, currentRegister);
  program.raw(l.data, DataBytes(l));
  zqtest::ElfImage image = zqtest::q2Image();
  for (const zqtest::q2::Segment& segment : program.segments())
    image.segments.push_back(zqtest::loadSegment(segment.address, segment.bytes));
  return image;
}

// A counted loop on the second generation's session layout, with its debug
// information (and so the trap handler and its labels): P0 jumps to the loop
// paragraph at CountedLoop, which counts the word at LoopCounter down and
// jumps back to itself until it reaches zero, then goes on at AfterLoop,
// which jumps to P2; P2, P3 and P4 lead to the program's end. Every jump is
// followed by the two spare instructions of the breakpoint contract.
constexpr uint32_t CountedLoop = 0x200, AfterLoop = 0x300, LoopCounter = 0x3040;

inline zqtest::ElfImage Q2CountedLoopImage(uint32_t passes) {
  using namespace q2i;
  const Layout l = LayoutOf(2);
  zqtest::q2::Program program;
  program.at(l.p[0], Paragraph(CountedLoop));
  const Insn subtractOne = Insn().cop(6).top(2).f1(1).v(1);
  program.at(CountedLoop, {RdL(LoopCounter), subtractOne, WrL(1, LoopCounter), JCond(2, 2, CountedLoop),
                           Spare(), Spare(), JCond(1, 5, AfterLoop), Spare(), Spare(), Nop()});
  program.at(AfterLoop, Paragraph(l.p[2]));
  program.at(l.p[2], Paragraph(l.p[3]));
  program.at(l.p[3], Paragraph(l.p[4]));
  program.at(l.p[4], Paragraph(q2h::End));
  PlaceHandler(program);
  program.raw(l.data, DataBytes(l));
  program.raw(LoopCounter, {static_cast<uint8_t>(passes), static_cast<uint8_t>(passes >> 8),
                            static_cast<uint8_t>(passes >> 16), static_cast<uint8_t>(passes >> 24)});
  zqtest::ElfImage image = zqtest::q2Image();
  for (const zqtest::q2::Segment& segment : program.segments())
    image.segments.push_back(zqtest::loadSegment(segment.address, segment.bytes));
  DwarfBuilder dw(3, zqtest::ByteOrder::Big);
  BuildDwarf(dw, l);
  dw.addTo(image);
  return image;
}

// A program that restarts itself, on the session layout with its debug
// information: P0 jumps to P1, which sets the reset bit (0x20) of the
// processor's status word, register 48, and jumps back to itself; the
// restart sends the program to P0 again, so it never ends.
inline zqtest::ElfImage ResetLoopImage(int generation) {
  const Layout l = LayoutOf(generation);
  zqtest::ElfImage image;
  if (generation == 1) {
    using zqtest::q1::Insn;
    auto jmp = [](uint32_t p) { return Insn().cop(30).top(0).sfx(2).v(p).cmp(1); };
    zqtest::q1::Program program;
    program.paragraph(l.p[0], {{jmp(l.p[1])}});
    program.paragraph(l.p[1], {{Insn().cop(4).top(3).sfx(2).f1(48).v(0x20)}, {jmp(l.p[1])}});
    image = zqtest::q1Image(
        {program.cellBytes(0), program.cellBytes(1), program.cellBytes(2), program.cellBytes(3)},
        std::vector<uint8_t>(0x200, 0));
  } else {
    using namespace q2i;
    zqtest::q2::Program program;
    program.at(l.p[0], Paragraph(l.p[1]));
    std::vector<Insn> reset = Paragraph(l.p[1]);
    reset.insert(reset.begin(), Insn().cop(4).top(2).f1(48).v(0x20));
    program.at(l.p[1], reset);
    PlaceHandler(program);
    image = zqtest::q2Image();
    for (const zqtest::q2::Segment& segment : program.segments())
      image.segments.push_back(zqtest::loadSegment(segment.address, segment.bytes));
  }
  DwarfBuilder dw(3, generation == 1 ? zqtest::ByteOrder::Little : zqtest::ByteOrder::Big);
  BuildDwarf(dw, l);
  dw.addTo(image);
  return image;
}

// The program image of a generation with its DWARF information.
inline zqtest::ElfImage Image(int generation, bool loop = false, bool sendsCounter = false) {
  zqtest::ElfImage image = generation == 1 ? Q1Image(loop) : Q2Image(loop, sendsCounter);
  const zqtest::ByteOrder order = generation == 1 ? zqtest::ByteOrder::Little : zqtest::ByteOrder::Big;
  DwarfBuilder dw(3, order);
  BuildDwarf(dw, LayoutOf(generation));
  dw.addTo(image);
  return image;
}

// The session program with a label on its last paragraph P4 ("last"), and
// for the second generation the tool chain's trap handler: it records the
// paragraph that jumped into it as the current address, so that a trap
// names the user's paragraph (and the end, the paragraph that ran last).
inline zqtest::ElfImage LabelledEndImage(int generation) {
  zqtest::ElfImage image = generation == 1 ? Q1Image() : Q2Image(false, false, 58);
  const zqtest::ByteOrder order = generation == 1 ? zqtest::ByteOrder::Little : zqtest::ByteOrder::Big;
  DwarfBuilder dw(3, order);
  BuildDwarf(dw, LayoutOf(generation), true);
  dw.addTo(image);
  return image;
}

}  // namespace sessiontest
