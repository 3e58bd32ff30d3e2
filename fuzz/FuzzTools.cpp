/*
 * Runs the in-process tool chain for the fuzz targets and judges the outcome of a link. RunTool
 * passes the arguments to zqtools::runTool and collects the error text into a cleared string.
 * SourceSeeds gathers demo sources from the source tree plus inline texts that exercise
 * directives, includes and errors. Seeds that include part.inc only assemble when kIncludeText
 * sits beside the input under kIncludeName. LinkFault checks the exit status and leftover files
 * first, and only for a successful link opens the image as ELF and builds its debugging tree.
 */
#include "fuzz/FuzzTools.h"

#include <libelf.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fuzz/FuzzSupport.h"
#include "symbols/DwarfTree.h"
#include "symbols/ElfClass.h"
#include "tools/Tools.h"

namespace zqfuzz {

int RunTool(ToolMain tool, std::vector<std::string> args, std::string* err) {
  // Cleared first so that a message left by an earlier call is never reported as output of this
  // run.
  err->clear();
  return zqtools::runTool(tool, std::move(args), nullptr, err);
}

const char* const kIncludeName = "part.inc";
const char* const kIncludeText =
    "; included beside the input\n"
    "        .data\n"
    "shared_part: .word 1, 2\n"
    "        .text\n"
    "part:   getl #shared_part\n"
    "        jmp #part !\n";

const char* const kLinkPartner =
    "        .data\n"
    "        .global shared, table\n"
    "shared: .word 5\n"
    "table:  .quad 1, 2, 3\n"
    "local:  .byte 7\n"
    "        .text\n"
    "        .global entry\n"
    "entry:  getl #shared\n"
    "        jmp #entry !\n"
    "inner:  getl #local\n"
    "        jmp #inner !\n";

namespace {

std::string ReadSource(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file yields an empty string, because nothing is inserted and only the string
  // stream's failbit is set.
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string TrapHandlerSource() { return std::string(ZQ_SOURCE_DIR) + "/tools/lib/soft_breakpoints.s"; }

std::vector<std::pair<std::string, std::string>> SourceSeeds() {
  std::vector<std::pair<std::string, std::string>> seeds;
  // Yields q1-main.s, q1-routines.s, q2-main.s and q2-routines.s, which with the seeds below make
  // nine in all.
  for (const char* generation : {"q1", "q2"})
    for (const char* file : {"main.s", "routines.s"})
      seeds.push_back({std::string(generation) + "-" + file,
                       ReadSource(std::string(ZQ_SOURCE_DIR) + "/demo/" + generation + "/" + file)});
  seeds.push_back({"soft_breakpoints.s", ReadSource(TrapHandlerSource())});
  seeds.push_back({"q2-forms.s",
                   "; every data directive and operand form\n"
                   "        .data\n"
                   "        .global bytes\n"
                   "bytes:  .byte 1, 255, -1\n"
                   "words:  .word 7, bytes+4, -2147483648\n"
                   "quads:  .quad 0x123456789abcdef0, words-8, 0b101, 017\n"
                   "        .align 16\n"
                   "floats: .float 1.5, -0.25e3, inf\n"
                   "dbl:    .double 2.5e-300\n"
                   "gap:    .space 12\n"
                   "        .include \"part.inc\"\n"
                   "        .text\n"
                   "        .globl start\n"
                   "start:\n"
                   "        getl #0x10\n"
                   "        addl @1, r3\n"
                   "        setl r4, @1\n"
                   "        addl @2, r4+#8\n"
                   "        rdl [@1+#4]\n"
                   "        wrl @1, [r4+#words]\n"
                   "        sall @1, [#dbl]\n"
                   "        addf @1, #1.5\n"
                   "        jne @3, #start+8 !\n"
                   "done:   nop !\n"});
  seeds.push_back({"q1-forms.s",
                   "        .data\n"
                   "v:      .quad 1, 2\n"
                   "        .text\n"
                   "        .global main\n"
                   "main:   getl #v\n"
                   "        rdq @1\n"
                   "        addl @1, r2+#4\n"
                   "        setq r5, @2\n"
                   "        wrq @3, #v+8\n"
                   "        addf @1, #-2.5\n"
                   "        jmp #main !\n"});
  // The assembler target's input is input.s: it includes itself here.
  seeds.push_back({"includes.s",
                   "        .include \"part.inc\"\n"
                   "        .include \"input.s\"\n"
                   "        .include \"./part.inc\"\n"
                   "        .include \".\"\n"});
  // Defines label a twice, uses an unknown directive and includes a file that is never written, so
  // this seed drives the failure paths.
  seeds.push_back(
      {"errors.s",
       "a:\n  frob @1 !\n  .bogus 1\na:\n  getl #1\n  .include \"missing.inc\"\n  .data\n  getl #2 !\n"});
  return seeds;
}

// Opens the file for reading, so a file that exists but cannot be read counts as absent.
bool Exists(const std::string& path) { return std::ifstream(path).good(); }

std::string LinkFault(int status, const std::string& err, const std::string& image, int generation) {
  if (status != 0 && status != 1) return "zq-ld exits with " + std::to_string(status);
  // Checked for both exit statuses, since a temporary file must not survive a failed link either.
  if (Exists(image + ".tmp")) return "zq-ld leaves its temporary file";
  if (status == 1) {
    if (Exists(image)) return "a failed link leaves an image";
    if (err.empty()) return "a failed link says nothing";
    return "";
  }
  TElf probe;
  std::string why;
  // Preloading runs only if the path opens, and either failure ends the checks with this first
  // message.
  if (!probe.fRunElfPath(image.c_str()) || !probe.fPreLoadBin()) {
    why = "the image does not open as an ELF program image";
  } else if (probe.fCheckProcModel() != generation) {
    why = "the image is built for generation " + std::to_string(probe.fCheckProcModel());
  } else {
    QuietOutput quiet;
    bool ok = true;
    // Building the tree reports failure through ok, and its output to std::cout is silenced.
    TDWarfTree tree(probe.ElfHandle, generation, probe.ElfProgramHeaders, &ok);
    if (!ok) why = "the symbol database does not read the image's debugging information";
  }
  // Runs after every successful link, including when opening stopped partway, and releases
  // whichever of the handle and the descriptor was acquired.
  if (probe.ElfHandle) elf_end(probe.ElfHandle);
  if (probe.ElfDescriptor != -1) ::close(probe.ElfDescriptor);
  return why;
}

}  // namespace zqfuzz
