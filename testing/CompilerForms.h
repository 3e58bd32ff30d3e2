// Program image builder: a small C program's DWARF written the way a compiler
// of a given DWARF version writes it, so readers can be checked against the
// forms real images carry.
//
// Versions 2 and 3: high addresses as addresses (DW_FORM_addr), locations as
// blocks (DW_FORM_block1), the line table offset as data4 and DW_AT_external
// as a flag byte. Version 4: high addresses as lengths from the low address
// (DW_FORM_data4), locations as DW_FORM_exprloc, the line table offset as
// DW_FORM_sec_offset and DW_AT_external as DW_FORM_flag_present.
//
// The program (byte addresses, one unit "main.c" 0x100..0x1FF, files
// /work/app//main.c and /work/app//types.h):
//   rows 0x100 line 9, 0x108 line 10, 0x110 line 11, 0x118 line 12,
//        0x120 line 13 (epilogue), 0x140 line 20, 0x148 line 21; end 0x160
//   int counter @0x28 (external, line 3); int ticks @0x30 (file-local, line 4)
//   main 0x100..0x13F, external, frame base DW_OP_reg3:
//     parameter first  DW_OP_fbreg 0      (line 9)
//     parameter second DW_OP_fbreg 4      (line 9)
//     local     DW_OP_bregx 9, 0          (line 10)
//     temp      DW_OP_breg9 8             (line 10)
//     block 0x110..0x11F: inner DW_OP_fbreg 8 (line 11)
//     label again @0x118 (line 12)
//   then, after main: base type "unsigned char" (size, encoding, name) and
//   typedef "uint8_t" of it without a declaring file; uint8_t flags @0x38
//   helper 0x140..0x15F, frame base DW_OP_bregx 5, 16:
//     parameter arg DW_OP_fbreg -4 (line 19)
#pragma once

#include <cstdint>

#include "testing/DwarfWriter.h"

namespace zqtest {

// Writes the program above into dw in the forms of dw.version().
void writeCompilerFormsProgram(DwarfBuilder& dw);

}  // namespace zqtest
