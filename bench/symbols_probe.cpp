// Measuring probe for the symbol database load, run by callgrind_symbols.sh.
//
//   symbols_probe write <image>   writes a second-generation image whose DWARF
//                                 holds 200 units, 100,000 line rows and
//                                 20,000 variables
//   symbols_probe load <image>    builds the symbol database from it
//   symbols_probe walk <image>    walks every entry and line row with libdwarf
//                                 alone, reading what the database reads
//
// load and walk do their work in ZqMeasuredLoad / ZqMeasuredWalk (callgrind
// counts only those) and print the process's peak resident memory in kB.
#include <fcntl.h>
#include <libdwarf/dwarf.h>
#include <libdwarf/libdwarf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "symbols/DwarfTree.h"
#include "symbols/ElfClass.h"
#include "testing/DwarfWriter.h"
#include "testing/ElfWriter.h"

namespace {

// Each unit gets its own 0x1000-byte address window, and these counts multiply into the totals in
// the usage text: 200 units, each with 500 rows, 50 globals and 10 functions of 5 locals.
constexpr int kUnits = 200;
constexpr int kRowsPerUnit = 500;    // 100,000 rows
constexpr int kGlobalsPerUnit = 50;  // 10,000 file-level variables
constexpr int kFunctionsPerUnit = 10;
constexpr int kLocalsPerFunction = 5;  // 10,000 parameters and locals

using zqtest::Die;
using zqtest::Expr;

// Builds one big-endian DWARF 3 image of kUnits units that share one shape, with names, addresses
// and types varying only with the loop numbers. Returns false, after printing the reason, when the
// file cannot be written.
bool WriteImage(const std::string& path) {
  // The DWARF byte order has to agree with the ELF image made further down, which is also
  // big-endian.
  zqtest::DwarfBuilder dw(3, zqtest::ByteOrder::Big);
  for (int u = 0; u < kUnits; ++u) {
    // Unit u starts at 0x10000 + u * 0x1000, so unit 3 starts at 0x13000. Its 500 rows of 8 bytes
    // end at base + 4000, inside the 0x1000 window given as its low and high pc.
    const uint32_t base = 0x10000u + static_cast<uint32_t>(u) * 0x1000u;
    const std::string unitName = "unit" + std::to_string(u) + ".c";
    zqtest::LineProgram lp;
    lp.includeDirs = {"/home/developer/projects/app/src", "/home/developer/projects/app/include"};
    lp.files = {{unitName, 1}, {"common.h", 2}, {"board" + std::to_string(u % 7) + ".h", 2}};
    for (int r = 0; r < kRowsPerUnit; ++r) {
      zqtest::LineRow row;
      row.address = base + static_cast<uint32_t>(r) * 8u;
      // Every tenth row (r = 9, 19, ...) names file 2, common.h, and the others name the unit's
      // own source. The line is 10 + r, so lines run from 10 to 509.
      row.file = r % 10 == 9 ? 2 : 1;
      row.line = 10 + static_cast<uint64_t>(r);
      row.basicBlock = true;
      // A third of the rows (r % 3 == 1) are not statements, and rows 49, 99, ... mark an epilogue
      // begin, ten per unit.
      row.isStmt = r % 3 != 1;
      row.epilogueBegin = r % 50 == 49;
      lp.rows.push_back(row);
    }
    // The end-of-sequence row closes the unit's sequence right after its last 8-byte row.
    lp.rows.push_back(zqtest::LineRow::end(base + kRowsPerUnit * 8u));
    // The offset returned here goes into the unit's stmt_list, so each unit points at its own line
    // program.
    const uint32_t lines = dw.addLineProgram(lp);

    Die cu = dw.unit();
    cu.strp(DW_AT_producer, "zq-lcc 3.0 -O1 -g")
        .data1(DW_AT_language, DW_LANG_C99)
        .strp(DW_AT_name, unitName)
        .strp(DW_AT_comp_dir, "/home/developer/projects/app")
        .addr(DW_AT_low_pc, base)
        .addr(DW_AT_high_pc, base + 0x1000u)
        .data4(DW_AT_stmt_list, lines);
    // Seven type entries per unit: three base types, a 12-byte structure of three members, a
    // pointer to it, a 64-element array (upper bound 63) and a typedef.
    Die intType = cu.child(DW_TAG_base_type);
    intType.data1(DW_AT_byte_size, 4).data1(DW_AT_encoding, DW_ATE_signed).strp(DW_AT_name, "int");
    Die ucharType = cu.child(DW_TAG_base_type);
    ucharType.data1(DW_AT_byte_size, 1)
        .data1(DW_AT_encoding, DW_ATE_unsigned_char)
        .strp(DW_AT_name, "unsigned char");
    Die floatType = cu.child(DW_TAG_base_type);
    floatType.data1(DW_AT_byte_size, 4).data1(DW_AT_encoding, DW_ATE_float).strp(DW_AT_name, "float");
    Die point = cu.child(DW_TAG_structure_type);
    point.strp(DW_AT_name, "point")
        .data1(DW_AT_byte_size, 12)
        .data1(DW_AT_decl_file, 2)
        .data1(DW_AT_decl_line, 4);
    point.child(DW_TAG_member)
        .strp(DW_AT_name, "x")
        .ref4(DW_AT_type, intType)
        .block1(DW_AT_data_member_location, Expr().plusUconst(0));
    point.child(DW_TAG_member)
        .strp(DW_AT_name, "y")
        .ref4(DW_AT_type, intType)
        .block1(DW_AT_data_member_location, Expr().plusUconst(4));
    point.child(DW_TAG_member)
        .strp(DW_AT_name, "weight")
        .ref4(DW_AT_type, floatType)
        .block1(DW_AT_data_member_location, Expr().plusUconst(8));
    Die pointPtr = cu.child(DW_TAG_pointer_type);
    pointPtr.data1(DW_AT_byte_size, 4).ref4(DW_AT_type, point);
    Die buffer = cu.child(DW_TAG_array_type);
    buffer.ref4(DW_AT_type, ucharType);
    buffer.child(DW_TAG_subrange_type).data1(DW_AT_upper_bound, 63);
    Die uint8 = cu.child(DW_TAG_typedef);
    uint8.strp(DW_AT_name, "uint8_t")
        .data1(DW_AT_decl_file, 2)
        .data1(DW_AT_decl_line, 2)
        .ref4(DW_AT_type, ucharType);
    // Variables pick types[index % 7], so consecutive globals and locals cycle through all seven
    // type entries.
    const Die types[] = {intType, ucharType, floatType, point, pointPtr, buffer, uint8};

    for (int g = 0; g < kGlobalsPerUnit; ++g) {
      Die v = cu.child(DW_TAG_variable);
      v.strp(DW_AT_name, "u" + std::to_string(u) + "_global" + std::to_string(g))
          .data1(DW_AT_decl_file, 1)
          .data1(DW_AT_decl_line, 5 + g)
          .ref4(DW_AT_type, types[g % 7]);
      // Only even-numbered globals are external, so the two kinds come in equal numbers.
      if (g % 2 == 0) v.flag(DW_AT_external);
      // Globals sit 16 bytes apart from 0x100000 + u * 1024; u = 1, g = 3 gives 0x100430. The 50
      // globals use 800 bytes, so the ranges of different units do not overlap.
      v.block1(DW_AT_location, Expr().addr(0x100000u + static_cast<uint32_t>(u * 1024 + g * 16)));
    }
    // span is 500 * 8 / 10 = 400 bytes, so the ten functions tile the unit's row range exactly; f
    // = 2 covers base + 800 to base + 1200.
    const uint32_t span = kRowsPerUnit * 8u / kFunctionsPerUnit;
    for (int f = 0; f < kFunctionsPerUnit; ++f) {
      const uint32_t low = base + static_cast<uint32_t>(f) * span;
      Die fn = cu.child(DW_TAG_subprogram);
      fn.flag(DW_AT_external)
          .strp(DW_AT_name, "u" + std::to_string(u) + "_fn" + std::to_string(f))
          .data1(DW_AT_decl_file, 1)
          .data2(DW_AT_decl_line, 100 + f * 20)
          .ref4(DW_AT_type, intType)
          .addr(DW_AT_low_pc, low)
          .addr(DW_AT_high_pc, low + span)
          .block1(DW_AT_frame_base, Expr().reg(3));
      for (int l = 0; l < kLocalsPerFunction; ++l) {
        // The first two locals are parameters and the rest are variables, at frame offsets 0, 4,
        // 8, 12 and 16.
        Die v = fn.child(l < 2 ? DW_TAG_formal_parameter : DW_TAG_variable);
        v.strp(DW_AT_name, "local" + std::to_string(l))
            .data1(DW_AT_decl_file, 1)
            .data2(DW_AT_decl_line, 100 + f * 20 + l)
            .ref4(DW_AT_type, types[(f + l) % 7])
            .block1(DW_AT_location, Expr().fbreg(4 * l));
      }
      // Each function also gets a lexical block over its second 8-byte row and a label at that
      // same address, so each of these entry kinds appears 2,000 times.
      Die block = fn.child(DW_TAG_lexical_block);
      block.addr(DW_AT_low_pc, low + 8).addr(DW_AT_high_pc, low + 16);
      fn.child(DW_TAG_label)
          .strp(DW_AT_name, "again")
          .data1(DW_AT_decl_file, 1)
          .data2(DW_AT_decl_line, 110 + f * 20)
          .addr(DW_AT_low_pc, low + 8);
    }
  }
  zqtest::ElfImage image = zqtest::q2Image(zqtest::ByteOrder::Big);
  dw.addTo(image);
  std::string error;
  if (!zqtest::writeElf(image, path, &error)) {
    std::cerr << "cannot write " << path << ": " << error << "\n";
    return false;
  }
  return true;
}

// Reads the VmHWM line of /proc/self/status, such as "VmHWM:   5120 kB"; std::stol skips the
// blanks after the six-character tag and stops at the unit, giving 5120. Returns -1 when no such
// line is read.
long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Tallies for the walk; the load mode reuses entries, rows and files for sizes taken from the
// database.
struct Counts {
  uint64_t entries = 0, attributes = 0, rows = 0, files = 0;
};

// Visits die and every entry below it, reading each attribute's value and counting entries and
// attributes. Siblings of die itself are not followed and die is not freed, because the caller
// owns it and steps through units itself.
void WalkEntry(Dwarf_Debug dbg, Dwarf_Die die, Counts& counts) {
  // Preorder with an explicit stack of (entry, owned) pairs.
  std::vector<Dwarf_Die> stack{die};
  // The sibling is pushed before the child, so the child pops first. A unit with children A and B
  // is visited as unit, A, A's children, then B: a depth-first preorder.
  while (!stack.empty()) {
    Dwarf_Die d = stack.back();
    stack.pop_back();
    Dwarf_Error error = nullptr;
    Dwarf_Half tag = 0;
    dwarf_tag(d, &tag, &error);
    ++counts.entries;
    Dwarf_Attribute* attrs = nullptr;
    Dwarf_Signed n = 0;
    if (dwarf_attrlist(d, &attrs, &n, &error) == DW_DLV_OK) {
      for (Dwarf_Signed i = 0; i < n; ++i) {
        Dwarf_Half at = 0, form = 0;
        dwarf_whatattr(attrs[i], &at, &error);
        dwarf_whatform(attrs[i], &form, &error);
        // Read every value in the class of its form.
        Dwarf_Unsigned u = 0;
        Dwarf_Addr a = 0;
        char* text = nullptr;
        Dwarf_Off off = 0;
        Dwarf_Block* block = nullptr;
        // Any form not listed, such as the data forms, is read through dwarf_formudata. An error
        // from any reader is freed below and the attribute is still counted.
        switch (form) {
          case DW_FORM_addr: dwarf_formaddr(attrs[i], &a, &error); break;
          case DW_FORM_string:
          case DW_FORM_strp: dwarf_formstring(attrs[i], &text, &error); break;
          case DW_FORM_ref1:
          case DW_FORM_ref2:
          case DW_FORM_ref4:
          case DW_FORM_ref8:
          case DW_FORM_ref_addr: dwarf_global_formref(attrs[i], &off, &error); break;
          case DW_FORM_block1:
          case DW_FORM_block2:
          case DW_FORM_block4:
          case DW_FORM_block:
            // The returned block is freed at once; only the read is wanted.
            if (dwarf_formblock(attrs[i], &block, &error) == DW_DLV_OK)
              dwarf_dealloc(dbg, block, DW_DLA_BLOCK);
            break;
          default: dwarf_formudata(attrs[i], &u, &error); break;
        }
        if (error) {
          dwarf_dealloc(dbg, error, DW_DLA_ERROR);
          error = nullptr;
        }
        ++counts.attributes;
        dwarf_dealloc(dbg, attrs[i], DW_DLA_ATTR);
      }
      // Each attribute is freed inside the loop, and then the list that held them.
      dwarf_dealloc(dbg, attrs, DW_DLA_LIST);
    }
    Dwarf_Die next = nullptr;
    if (d != die && dwarf_siblingof(dbg, d, &next, &error) == DW_DLV_OK) stack.push_back(next);
    Dwarf_Die child = nullptr;
    if (dwarf_child(d, &child, &error) == DW_DLV_OK) stack.push_back(child);
    // A die is freed only after both its sibling and its child have been fetched, since both of
    // those calls start from it.
    if (d != die) dwarf_dealloc(dbg, d, DW_DLA_DIE);
  }
}

// Counts the unit's file names and line rows and reads every field of each row. When the unit has
// no line table it returns after the file names, leaving rows uncounted.
void WalkRows(Dwarf_Debug dbg, Dwarf_Die unit, Counts& counts) {
  Dwarf_Error error = nullptr;
  char** names = nullptr;
  Dwarf_Signed nameCount = 0;
  if (dwarf_srcfiles(unit, &names, &nameCount, &error) == DW_DLV_OK) {
    for (Dwarf_Signed i = 0; i < nameCount; ++i) {
      ++counts.files;
      dwarf_dealloc(dbg, names[i], DW_DLA_STRING);
    }
    dwarf_dealloc(dbg, names, DW_DLA_LIST);
  }
  Dwarf_Line* lines = nullptr;
  Dwarf_Signed count = 0;
  if (dwarf_srclines(unit, &lines, &count, &error) != DW_DLV_OK) return;
  for (Dwarf_Signed i = 0; i < count; ++i) {
    Dwarf_Addr address = 0;
    Dwarf_Unsigned lineNo = 0, fileNo = 0, isa = 0, discriminator = 0;
    Dwarf_Bool statement = 0, block = 0, end = 0, prologue = 0, epilogue = 0;
    dwarf_lineaddr(lines[i], &address, &error);
    dwarf_lineno(lines[i], &lineNo, &error);
    dwarf_line_srcfileno(lines[i], &fileNo, &error);
    dwarf_linebeginstatement(lines[i], &statement, &error);
    dwarf_lineblock(lines[i], &block, &error);
    dwarf_lineendsequence(lines[i], &end, &error);
    dwarf_prologue_end_etc(lines[i], &prologue, &epilogue, &isa, &discriminator, &error);
    ++counts.rows;
  }
  // One call frees the whole row array that dwarf_srclines returned.
  dwarf_srclines_dealloc(dbg, lines, count);
}

// Owns the descriptor and libelf handle for the walk mode. elf stays null when open or elf_begin
// fails, and main checks for that.
struct Image {
  int fd = -1;
  Elf* elf = nullptr;
  explicit Image(const char* path) {
    // libelf requires elf_version to be called before elf_begin.
    elf_version(EV_CURRENT);
    fd = open(path, O_RDONLY);
    if (fd >= 0) elf = elf_begin(fd, ELF_C_READ, nullptr);
  }
  ~Image() {
    // The handle is ended before the descriptor it reads from is closed.
    if (elf) elf_end(elf);
    if (fd >= 0) close(fd);
  }
};

}  // namespace

// The load is the database's construction; its destruction is not counted.
extern "C" __attribute__((noinline)) TDWarfTree* ZqMeasuredLoad(Elf* elf, Elf32_Phdr* headers) {
  // Being noinline with C linkage keeps this a separate function under a fixed, unmangled name
  // that callgrind can pick out.
  bool ok = true;
  // Anything printed during construction goes to a null buffer and is dropped. Restoring the
  // buffer through rdbuf also clears the error state those writes set on std::cout.
  std::streambuf* saved = std::cout.rdbuf(nullptr);
  TDWarfTree* tree = new TDWarfTree(elf, 2, headers, &ok);
  std::cout.rdbuf(saved);
  return tree;
}

extern "C" __attribute__((noinline)) void ZqMeasuredWalk(Elf* elf, Counts* counts) {
  Dwarf_Debug dbg = nullptr;
  Dwarf_Error error = nullptr;
  // When libdwarf cannot take up the ELF handle, nothing is walked and the counts stay zero.
  if (dwarf_elf_init(elf, DW_DLC_READ, nullptr, nullptr, &dbg, &error) != DW_DLV_OK) return;
  for (;;) {
    Dwarf_Unsigned headerLength = 0, next = 0;
    Dwarf_Half version = 0, addressSize = 0;
    Dwarf_Off abbrev = 0;
    // Each successful call moves on to the next unit header; after the last one the loop ends.
    if (dwarf_next_cu_header(dbg, &headerLength, &version, &abbrev, &addressSize, &next, &error) != DW_DLV_OK)
      break;
    Dwarf_Die unit = nullptr;
    // Passing a null die asks for the first die of the current unit, its root.
    if (dwarf_siblingof(dbg, nullptr, &unit, &error) != DW_DLV_OK) break;
    WalkEntry(dbg, unit, *counts);
    WalkRows(dbg, unit, *counts);
    // The unit root is freed here, which is why WalkEntry neither frees it nor follows its
    // siblings.
    dwarf_dealloc(dbg, unit, DW_DLA_DIE);
  }
  dwarf_finish(dbg, &error);
}

// Exits with 2 on a usage error or unknown mode, with 1 when the image cannot be written or
// opened, and with 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: symbols_probe write|load|walk <image>\n";
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "write") return WriteImage(argv[2]) ? 0 : 1;
  Counts counts;
  if (mode == "load") {
    TElf probe;
    // The load mode gives TDWarfTree the handle and program headers that TElf opened and
    // preloaded.
    if (!probe.fRunElfPath(argv[2]) || !probe.fPreLoadBin()) {
      std::cerr << "cannot open " << argv[2] << "\n";
      return 1;
    }
    TDWarfTree* tree = ZqMeasuredLoad(probe.ElfHandle, probe.ElfProgramHeaders);
    // Here entries counts the names in the variable and scope maps, rows the line table and files
    // the units, so these figures are not comparable field by field with the walk's.
    counts.entries = tree->variablesByName.size() + tree->scopesByName.size();
    counts.rows = tree->lineTable.size();
    counts.files = tree->compUnitsByName.size();
    // The tree is deleted before the ELF handle it was built from is ended and its descriptor
    // closed.
    delete tree;
    elf_end(probe.ElfHandle);
    close(probe.ElfDescriptor);
    std::printf("load: %llu labels and variables, %llu line rows, %llu units\n",
                static_cast<unsigned long long>(counts.entries), static_cast<unsigned long long>(counts.rows),
                static_cast<unsigned long long>(counts.files));
  } else if (mode == "walk") {
    Image image(argv[2]);
    if (!image.elf) {
      std::cerr << "cannot open " << argv[2] << "\n";
      return 1;
    }
    ZqMeasuredWalk(image.elf, &counts);
    std::printf("walk: %llu entries, %llu attributes, %llu line rows, %llu file names\n",
                static_cast<unsigned long long>(counts.entries),
                static_cast<unsigned long long>(counts.attributes),
                static_cast<unsigned long long>(counts.rows), static_cast<unsigned long long>(counts.files));
  } else {
    std::cerr << "unknown mode " << mode << "\n";
    return 2;
  }
  // Peak memory is printed for either mode; -1 means the VmHWM line was not found.
  std::printf("peak resident kB: %ld\n", PeakResidentKb());
  return 0;
}
