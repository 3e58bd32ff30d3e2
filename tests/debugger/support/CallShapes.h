// Programs whose routines call each other in the ways that run control must
// tell apart, for both processor generations, as assembler sources that the
// stand-in tool chain builds at test time like a demo's debug build
// (main.s and routines.s, tests/tools/DemoBuild.h).
//
// A call stores the paragraph to come back to in a data word and jumps to
// the routine's first paragraph; the routine returns from its last
// paragraph by jumping to the stored paragraph. Every routine is a global
// code label; its last paragraph is the one before the next global label
// (or the end of its file), which the assembler marks as its epilogue.
//
//   TwoCalls   main calls f from one paragraph (first) and again from the
//              next (second); f counts f_count, calls g, which counts
//              g_count, and returns. The pair runs in a loop of `passes`
//              passes (again), then the program ends (done).
//   Recursion  main (start) calls rec, which, while depth is above 0, saves
//              rec_ret on a stack in memory, decrements depth, counts calls
//              and calls itself (rec_deeper); back from it (rec_after) it
//              pops rec_ret and counts an unwinding (unwound), and every
//              invocation returns from rec_back.
//   Callback   main stores the address of helper, a local label after
//              main's last line (after_f), in hook and calls f; f counts
//              f_count and calls the helper through hook; the helper counts
//              hits and returns to f (f_back), which returns to main.
//   FirstCall  main's first paragraph calls f, which counts counter and
//              returns to after.
//
// Sources are written once for both generations: the dialect replaces
// RD, WR (the data word's read and write), .W (its directive) and SZ (its
// size in bytes).
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/DemoBuild.h"

namespace callshapes {

struct Shape {
  const char* name;
  const char* main;
  const char* routines;
};

// ------------------------------------------------------------ the programs

constexpr const char* TwoCallsMain = R"(; main calls f twice in a row, in a loop of `passes` passes.
        .data
        .global passes, f_count, g_count, f_ret, g_ret
passes:  .W 2
f_count: .W 0
g_count: .W 0
f_ret:   .W 0
g_ret:   .W 0

        .text
        .global main
main:
        jmp #first !
first:
        getl #second
        WR @1, #f_ret
        jmp #f !
second:
        getl #again
        WR @1, #f_ret
        jmp #f !
again:
        RD #passes
        subl @1, #1
        WR @1, #passes
        jne @2, #first
        je @3, #done !
done:
        RD #g_count
        nop !
)";

constexpr const char* TwoCallsRoutines = R"(; f counts and calls g; g counts.
        .text
        .global f, g
f:
        RD #f_count
        addl @1, #1
        WR @1, #f_count
        getl #f_back
        WR @1, #g_ret
        jmp #g !
f_back:
        RD #f_ret
        jmp @1 !
g:
        RD #g_count
        addl @1, #1
        WR @1, #g_count
        RD #g_ret
        jmp @1 !
)";

constexpr const char* RecursionMain = R"(; main calls rec, which calls itself while depth is above 0.
        .data
        .global depth, calls, unwound, sp, rec_ret, stack
depth:   .W 3
calls:   .W 0
unwound: .W 0
sp:      .W 0
rec_ret: .W 0
stack:   .W 0, 0, 0, 0, 0, 0, 0, 0

        .text
        .global main
main:
        jmp #start !
start:
        getl #done
        WR @1, #rec_ret
        jmp #rec !
done:
        RD #unwound
        nop !
)";

constexpr const char* RecursionRoutines =
    R"(; rec: the return word goes on a stack in memory around the nested call.
        .text
        .global rec
rec:
        RD #depth
        subl @1, #0
        jne @1, #rec_deeper
        je @2, #rec_back !
rec_deeper:
        RD #sp
        addl @1, #stack
        RD #rec_ret
        WR @1, @2
        addl @4, #SZ
        WR @1, #sp
        RD #depth
        subl @1, #1
        WR @1, #depth
        RD #calls
        addl @1, #1
        WR @1, #calls
        getl #rec_after
        WR @1, #rec_ret
        jmp #rec !
rec_after:
        RD #sp
        subl @1, #SZ
        WR @1, #sp
        addl @2, #stack
        RD @1
        WR @1, #rec_ret
        RD #unwound
        addl @1, #1
        WR @1, #unwound
        jmp #rec_back !
rec_back:
        RD #rec_ret
        jmp @1 !
)";

constexpr const char* CallbackMain = R"(; main calls f, which calls back helper inside main's code.
        .data
        .global hook, h_ret, f_ret, f_count, hits
hook:    .W 0
h_ret:   .W 0
f_ret:   .W 0
f_count: .W 0
hits:    .W 0

        .text
        .global main
main:
        getl #helper
        WR @1, #hook
        jmp #call_f !
call_f:
        getl #after_f
        WR @1, #f_ret
        jmp #f !
after_f:
        RD #hits
        nop !
helper:
        RD #hits
        addl @1, #1
        WR @1, #hits
        RD #h_ret
        jmp @1 !
)";

constexpr const char* CallbackRoutines = R"(; f calls the helper whose address main left in hook.
        .text
        .global f
f:
        RD #f_count
        addl @1, #1
        WR @1, #f_count
        getl #f_back
        WR @1, #h_ret
        RD #hook
        jmp @1 !
f_back:
        RD #f_ret
        jmp @1 !
)";

constexpr const char* FirstCallMain = R"(; main's first paragraph is a call.
        .data
        .global counter, f_ret
counter: .W 0
f_ret:   .W 0

        .text
        .global main
main:
        getl #after
        WR @1, #f_ret
        jmp #f !
after:
        RD #counter
        nop !
)";

constexpr const char* FirstCallRoutines = R"(; f counts.
        .text
        .global f
f:
        RD #counter
        addl @1, #1
        WR @1, #counter
        RD #f_ret
        jmp @1 !
)";

const Shape TwoCalls{"twocalls", TwoCallsMain, TwoCallsRoutines};
const Shape Recursion{"recursion", RecursionMain, RecursionRoutines};
const Shape Callback{"callback", CallbackMain, CallbackRoutines};
const Shape FirstCall{"firstcall", FirstCallMain, FirstCallRoutines};
const Shape All[] = {TwoCalls, Recursion, Callback, FirstCall};

// ------------------------------------------------------------ building

// The processor names the assembler takes.
constexpr const char* ArchQ1 = "ZQc7752600703";
constexpr const char* ArchQ2 = "ZQc775K600704";
inline const char* Arch(int generation) { return generation == 1 ? ArchQ1 : ArchQ2; }

// A source in the dialect of a generation: 64-bit data words in the first,
// 32-bit in the second.
inline std::string Dialect(const std::string& source, int generation) {
  const bool q1 = generation == 1;
  const std::pair<const char*, const char*> words[] = {{"RD ", q1 ? "rdq " : "rdl "},
                                                       {"WR ", q1 ? "wrq " : "wrl "},
                                                       {".W ", q1 ? ".quad " : ".word "},
                                                       {"#SZ", q1 ? "#8" : "#4"}};
  std::string text = source;
  for (const auto& w : words) {
    const std::string from = w.first;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
      text.replace(at, from.size(), w.second);
  }
  return text;
}

// Writes the shape's main.s and routines.s into folder (which exists) for a
// generation and builds them as a debug build (with the trap handler at
// trapHandler in the second generation) into output. False, with the
// tools' errors in err, when a file cannot be written or a tool fails.
inline bool BuildShape(const Shape& shape, int generation, const std::string& folder,
                       const std::string& trapHandler, const std::string& output, std::string* err) {
  for (const auto& file :
       {std::make_pair("main.s", shape.main), std::make_pair("routines.s", shape.routines)}) {
    std::ofstream out(folder + "/" + file.first);
    out << Dialect(file.second, generation);
    if (!out.flush()) {
      *err = "cannot write " + folder + "/" + file.first;
      return false;
    }
  }
  return zqdemo::BuildDemo(folder, Arch(generation), generation == 2, true, trapHandler, Arch(generation),
                           folder + "/", output, err);
}

}  // namespace callshapes
