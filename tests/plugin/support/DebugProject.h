// A debuggable program for the plug-in's GUI tests: a source file and a
// program image of either processor generation built for it with DWARF
// information.
//
// First generation: paragraphs jump from one to the next; line rows map each
// paragraph to a line of main.c (DWARF addresses are paragraph * 32; the
// unit and subprogram ranges are in paragraphs, as the position reports):
//
//   main (0..6):  p0 L3 -> p1 L4 -> p2 L5 -> p8 (fa) ; p3 L6 -> p4 L7 -> p12 (fb) ;
//                 p5 L8 -> p6 L9 (epilogue, the program's end)
//   fa (8..10):   p8 L12 -> p9 L13 -> p10 L14 (epilogue) -> p3
//   fb (12..14):  p12 L17 -> p13 L18 -> p14 L19 (epilogue) -> p5
//
// Second generation: paragraphs at 0x00, 0x10, 0x20 loop for ever (lines 3,
// 4, 5 of main.c); the program has no software-breakpoint labels, so a run
// ends only on a stop request. The variant that sends goes from 0x20 through
// a paragraph at 0x40 (no line of its own), which turns the UART's
// transmitter on and writes the byte 42 to it, back to 0x00: every pass of
// the loop sends 42.
//
// Data of both: int counter = 42 at 0x28; struct point { int x; int y; } pt
// = {5, 6} at 0x30.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "testing/DwarfWriter.h"
#include "testing/ElfWriter.h"
#include "testing/EncodeQ1.h"
#include "testing/EncodeQ2.h"

namespace dvtest {

// main.c: line n holds the text shown; the last line has no line end, so a
// bookmark there sits on the editor's last line.
inline std::string SourceText() {
  return "int counter = 42;\n"          // 1
         "int main(void) {\n"           // 2
         "  counter = 1;\n"             // 3
         "  counter = 2;\n"             // 4
         "  fa();\n"                    // 5
         "  counter = 3;\n"             // 6
         "  fb();\n"                    // 7
         "  counter = 4;\n"             // 8
         "  return 0; }\n"              // 9
         "struct point pt = {5, 6};\n"  // 10
         "void fa(void) {\n"            // 11
         "  pt.x = 1;\n"                // 12
         "  pt.y = 2;\n"                // 13
         "}\n"                          // 14
         "\n"                           // 15
         "void fb(void) {\n"            // 16
         "  pt.x = 3;\n"                // 17
         "  pt.y = 4;\n"                // 18
         "}";                           // 19, no line end
}
constexpr int kLastLine = 19;

inline zqtest::LineRow Row(uint32_t address, uint64_t line, bool epilogue = false) {
  zqtest::LineRow r;
  r.address = address;
  r.line = line;
  r.basicBlock = true;
  r.epilogueBegin = epilogue;
  return r;
}

// The DWARF of main.c. unitScale: the factor from the unit's program
// addresses to the line rows' DWARF addresses (32 for the first generation,
// 1 for the second).
inline void AddDwarf(zqtest::ElfImage& image, zqtest::ByteOrder order, const std::string& folder,
                     const std::vector<std::pair<uint32_t, int>>& rows, uint32_t endRow,
                     const std::vector<uint32_t>& epilogueRows,
                     const std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>>& functions,
                     uint32_t unitHigh) {
  using namespace zqtest;
  DwarfBuilder dw(3, order);
  LineProgram lp;
  lp.files = {{folder + "//main.c", 0}};
  for (const auto& row : rows) {
    bool epilogue = false;
    for (uint32_t e : epilogueRows) epilogue = epilogue || e == row.first;
    lp.rows.push_back(Row(row.first, uint64_t(row.second), epilogue));
  }
  lp.rows.push_back(LineRow::end(endRow));
  const uint32_t lines = dw.addLineProgram(lp);
  Die cu = dw.unit();
  cu.string(DW_AT_producer, "zq-lcc 2.1")
      .string(DW_AT_name, "main.c")
      .addr(DW_AT_low_pc, 0)
      .addr(DW_AT_high_pc, unitHigh)
      .data4(DW_AT_stmt_list, lines);
  Die intType = cu.child(DW_TAG_base_type);
  intType.string(DW_AT_name, "int").data1(DW_AT_byte_size, 4).data1(DW_AT_encoding, DW_ATE_signed);
  Die point = cu.child(DW_TAG_structure_type);
  point.string(DW_AT_name, "point").data1(DW_AT_byte_size, 8);
  point.child(DW_TAG_member)
      .string(DW_AT_name, "x")
      .ref4(DW_AT_type, intType)
      .data1(DW_AT_data_member_location, 0);
  point.child(DW_TAG_member)
      .string(DW_AT_name, "y")
      .ref4(DW_AT_type, intType)
      .data1(DW_AT_data_member_location, 4);
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "counter")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 1)
      .flag(DW_AT_external)
      .ref4(DW_AT_type, intType)
      .block1(DW_AT_location, Expr().addr(0x28));
  cu.child(DW_TAG_variable)
      .string(DW_AT_name, "pt")
      .data1(DW_AT_decl_file, 1)
      .data1(DW_AT_decl_line, 10)
      .flag(DW_AT_external)
      .ref4(DW_AT_type, point)
      .block1(DW_AT_location, Expr().addr(0x30));
  for (const auto& f : functions) {
    cu.child(DW_TAG_subprogram)
        .flag(DW_AT_external)
        .string(DW_AT_name, f.first.c_str())
        .data1(DW_AT_decl_file, 1)
        .data1(DW_AT_decl_line, 2)
        .addr(DW_AT_low_pc, f.second.first)
        .addr(DW_AT_high_pc, f.second.second);
  }
  dw.addTo(image);
}

// Four bytes of a 32-bit value, least significant first or last.
inline void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value, bool bigEndian) {
  if (bytes.size() < at + 4) bytes.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) {
    const int shift = bigEndian ? 8 * (3 - i) : 8 * i;
    bytes[at + size_t(i)] = uint8_t((value >> shift) & 0xFF);
  }
}

inline zqtest::ElfImage FirstGenerationImage(const std::string& folder) {
  using zqtest::q1::Insn;
  auto jmp = [](uint32_t p) { return Insn().cop(30).top(0).sfx(2).v(p).cmp(1); };
  const Insn end = Insn().cop(3).top(3).sfx(2).v(0).cmp(1);
  zqtest::q1::Program program;
  const std::vector<std::pair<uint32_t, uint32_t>> flow = {
      {0, 1}, {1, 2}, {2, 8}, {3, 4}, {4, 12}, {5, 6}, {8, 9}, {9, 10}, {10, 3}, {12, 13}, {13, 14}, {14, 5}};
  for (const auto& step : flow) program.paragraph(step.first, {{jmp(step.second)}});
  program.paragraph(6, {{end}});

  std::vector<uint8_t> data(0x100, 0);
  Put32(data, 0x28, 42, false);
  Put32(data, 0x30, 5, false);
  Put32(data, 0x34, 6, false);
  zqtest::ElfImage image = zqtest::q1Image(
      {program.cellBytes(0), program.cellBytes(1), program.cellBytes(2), program.cellBytes(3)}, data);
  const std::vector<std::pair<uint32_t, int>> rows = {{0, 3},   {1, 4},   {2, 5},  {3, 6},  {4, 7},
                                                      {5, 8},   {6, 9},   {8, 12}, {9, 13}, {10, 14},
                                                      {12, 17}, {13, 18}, {14, 19}};
  std::vector<std::pair<uint32_t, int>> scaled;
  for (const auto& r : rows) scaled.push_back({r.first * 32, r.second});
  AddDwarf(image, zqtest::ByteOrder::Little, folder, scaled, 15 * 32, {6 * 32, 10 * 32, 14 * 32},
           {{"main", {0, 7}}, {"fa", {8, 11}}, {"fb", {12, 15}}}, 0x100);
  return image;
}

inline zqtest::ElfImage SecondGenerationImage(const std::string& folder, bool sendsByte = false) {
  using zqtest::q2::Insn;
  zqtest::q2::Program program;
  program.at(0x00, {Insn().cop(30).v(0x10).cmp(1)});
  program.at(0x10, {Insn().cop(30).v(0x20).cmp(1)});
  program.at(0x20, {Insn().cop(30).v(sendsByte ? 0x40 : 0x00).cmp(1)});
  if (sendsByte) {
    // A value, then the write of the value one word before to an address.
    auto value = [](uint32_t v) { return Insn().cop(3).top(2).v(v); };
    auto write = [](uint32_t address) { return Insn().cop(34).top(2).f1(1).v(address); };
    const uint32_t uartData = 0xC0000100, uartControl = 0xC0000108;
    program.at(0x40, {value(2), write(uartControl), value(42), write(uartData), Insn().cop(30).v(0x00).cmp(1)});
  }
  std::vector<uint8_t> data;
  Put32(data, 0, 42, true);
  Put32(data, 8, 5, true);
  Put32(data, 12, 6, true);
  program.raw(0x28, data);
  zqtest::ElfImage image = zqtest::q2Image();
  for (const zqtest::q2::Segment& s : program.segments())
    image.segments.push_back(zqtest::loadSegment(s.address, s.bytes));
  AddDwarf(image, zqtest::ByteOrder::Big, folder, {{0x00, 3}, {0x10, 4}, {0x20, 5}}, 0x30, {},
           {{"main", {0x00, 0x30}}}, 0x100);
  return image;
}

// Writes main.c and, when image is given, "demo.imagebin" into folder.
// Answers an empty text, or what went wrong.
inline std::string WriteSourceAndImage(const std::string& folder, const zqtest::ElfImage* image) {
  {
    std::ofstream out(folder + "/main.c", std::ios::binary);
    out << SourceText();
    if (!out) return "cannot write main.c";
  }
  std::string error;
  if (image && !zqtest::writeElf(*image, folder + "/demo.imagebin", &error)) return "image: " + error;
  return std::string();
}

}  // namespace dvtest
