// Programs with a few routines that call each other at random, for the run
// control reference test: a seed and a processor generation give one
// program, as the two assembler sources of a demo's debug build (main.s and
// routines.s), with what the test must know of it.
//
// Calls keep their return labels on a stack in data memory: a call paragraph
// pushes the label of the paragraph to come back to (sp grows by one word)
// and jumps to the routine's first paragraph; every routine returns from its
// last paragraph, which pops the label and jumps there (unless it leaves by
// a tail jump there, below). So `sp` divided by
// the word size is the program's own call depth at every paragraph boundary,
// whatever way the program took: the depth of the invocation that the next
// paragraph belongs to.
//
// A routine's body is a random list of actions:
//   work       one paragraph that counts the routine's runs (cnt_<routine>);
//   call       a call of any routine but main, itself included (recursion)
//              and the callers up the chain (mutual recursion); a call that
//              could close a cycle is guarded by a paragraph that spends one
//              unit of `fuel` and skips the call when none is left, calls of
//              routines further down the list go unguarded (two of them in a
//              row are two calls in a row);
//   loop       two or three passes over a short list of work, calls and
//              callbacks (lp_<n> counts the passes; a nested invocation that
//              runs the same loop only shortens it);
//   callback   a call of another routine's helper: a paragraph in that
//              routine's code, before its last, that counts (hits_<routine>)
//              and jumps to the routine's last paragraph, which returns to
//              the caller (the helper of main makes main end in a return
//              paragraph, after the program's end);
//   exit       (not main) a jump to the routine's last paragraph once the
//              routine has run more often than a threshold: an early exit.
// A routine other than main ends by going on to its last paragraph, by a
// tail jump to the first paragraph of a routine further down the list (which
// returns for both, the return label left in place) from a paragraph before
// its last or from its last paragraph itself (chains of them, t to u to g,
// and recursion through calls of a routine that ends so; such a routine has
// no helper), or (first generation) by an interrupt taken as it returns or
// as its last paragraph jumps. main ends the program.
//
// First generation: a program may have an interrupt handler, the routine
// isr. A paragraph that arms it enables the maskable interrupt 5 with isr as
// its handler and requests it; the request is taken at the end of the next
// paragraph that runs, which the arming paragraph jumps to: a call
// paragraph, a plain paragraph, or a routine's last paragraph as it returns. The handler counts (cnt_isr) and
// returns to the interrupted program's next paragraph (IRETADDR) through the stack like any routine; its
// first two paragraphs run before it has pushed that label, so there the depth is sp's plus one (Unframed).
// Its last paragraph may instead jump to the first paragraph of the routine hep (a tail jump), which counts
// (cnt_hep) and returns for it, or to that of ht2, whose last paragraph jumps on to hep (a chain of two).
// Once it has pushed its label, the handler may enable interrupts and request one again (while the word
// nest, counted down, allows): taken nested at the end of the next paragraph, in its own code, or at the
// end of the handler's last paragraph as it jumps on; on the chain, ht2 may request it instead, taken at
// the end of ht2's last paragraph as it jumps to hep. Taken at the end of such a jump, the interrupt
// returns to the routine jumped to, where the nested handler's own jump lands too.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace callgen {

struct GeneratedProgram {
  uint32_t seed = 0;
  int generation = 1;
  // The sources, in the neutral dialect of support/CallShapes.h (its
  // Dialect gives the generation's).
  std::string main, routines;
  std::string description;  // a line for each routine: what it does
  int wordBytes = 8;        // size of a data word (sp counts bytes)
  std::string depthWord = "sp";
  std::string handler;             // the interrupt handler's routine; empty when none
  std::string handlerTail;         // what returns for the handler's tail jumps; empty when none
  std::set<std::string> unframed;  // paragraphs run before their invocation's push
  // Helpers and last paragraphs: reached by a jump made in main's own
  // invocation, they would return with nothing on the stack.
  std::set<std::string> returnPaths;
  // Paragraphs that request the interrupt, taken at the end of the next
  // paragraph that runs (which must not request it again).
  std::set<std::string> arming;
};

GeneratedProgram Generate(uint32_t seed, int generation);

// The data words that the program's paragraphs write by name, and those of
// them that main's first paragraph writes: words for watch points that the
// program meets, from its first paragraph on.
struct WrittenWords {
  std::set<std::string> all, first;
};
WrittenWords Written(const GeneratedProgram& program);

}  // namespace callgen
