// Step over and step out on programs whose calls a range of addresses cannot
// tell apart: two calls of one routine in a row, a routine that calls itself,
// a routine that calls back into its caller's code, a program whose first
// paragraph is a call, and a step out that meets a breakpoint or a watch
// point of the user's. The programs are assembled and linked at test time
// for both generations by the stand-in tool chain and driven through the
// flat C interface; every stop is checked with the program's data as it has
// computed it by then.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/ParrentModel.h"
#include "support/LoopOfCalls.h"
#include "support/SessionFixture.h"
#include "tests/tools/DemoBuild.h"

namespace {

using namespace sessiontest;

// Request kinds of SessionBase::Request.
constexpr int Continue = 1, StepIn = 2, StepOver = 3, StepOut = 4;

// A program's two sources, written for both generations: %W is the data
// word directive, %R and %S read and store a data word, %N is the bytes of
// a word. %PUSH stores the word `ret` on the memory stack and %POP takes it
// back (the generations address memory through a computed word in their own
// ways).
struct Program {
  const char* main;
  const char* routines;
};

// main calls f from one paragraph and again from the next; f counts its
// calls, calls g and returns; g counts its calls.
const Program TwoCalls = {R"(
        .data
        .global fcalls, gcalls, tail, ret_f, ret_g
gcalls: %W 0
spare:  %W 0            ; gcalls alone in its 64-bit word (watched)
fcalls: %W 0
tail:   %W 0
ret_f:  %W 0
ret_g:  %W 0
        .text
        .global main
main:
        %R #tail
        %S @1, #tail
        jmp #call1 !
call1:
        getl #call2
        %S @1, #ret_f
        jmp #f !
call2:
        getl #after
        %S @1, #ret_f
        jmp #f !
after:
        getl #1
        %S @1, #tail
        nop !
)",
                          R"(
        .text
        .global f
f:
        %R #fcalls
        addl @1, #1
        %S @1, #fcalls
        getl #f_back
        %S @1, #ret_g
        jmp #g !
f_back:
        %R #ret_f
        jmp @1 !
        .global g
g:
        %R #gcalls
        addl @1, #1
        %S @1, #gcalls
        %R #ret_g
        jmp @1 !
)"};

// rec calls itself while depth is above 0: it saves its return word on a
// stack in memory, counts the call and calls itself; on the way back each
// invocation takes its word back and counts an unwinding. (leaves counts
// the runs of a leaf routine in a variant of rec below.)
const Program Recursion = {R"(
        .data
        .global depth, calls, unwound, leaves, sp, ret, stack
depth:   %W 3
calls:   %W 0
unwound: %W 0
leaves:  %W 0
sp:      %W 0
ret:     %W 0
stack:   %W 0, 0, 0, 0, 0, 0, 0, 0
        .text
        .global main
main:
        %R #calls
        %S @1, #calls
        jmp #go !
go:
        getl #done
        %S @1, #ret
        jmp #rec !
done:
        %R #unwound
        %S @1, #unwound
        nop !
)",
                           R"(
        .text
        .global rec
rec:
        %R #depth
        jne @1, #recurse
        je @2, #rec_end !
recurse:
%PUSH
        %R #depth
        subl @1, #1
        %S @1, #depth
        %R #calls
        addl @1, #1
        %S @1, #calls
        getl #rec_back
        %S @1, #ret
        jmp #rec !
rec_back:
%POP
        %R #unwound
        addl @1, #1
        %S @1, #unwound
        jmp #rec_end !
rec_end:
        %R #ret
        jmp @1 !
)"};

// main keeps the address of helper, a paragraph of its own code after its
// last line, and calls f; f calls helper through that address, helper
// returns to f and f to main.
const Program CallBack = {R"(
        .data
        .global hook, helped, ret_f, ret_h, tail
hook:   %W 0
helped: %W 0
ret_f:  %W 0
ret_h:  %W 0
tail:   %W 0
        .text
        .global main
main:
        getl #helper
        %S @1, #hook
        jmp #call !
call:
        getl #after
        %S @1, #ret_f
        jmp #f !
after:
        getl #1
        %S @1, #tail
        nop !
helper:
        %R #helped
        addl @1, #1
        %S @1, #helped
        %R #ret_h
        jmp @1 !
)",
                          R"(
        .text
        .global f
f:
        getl #f_back
        %S @1, #ret_h
        %R #hook
        jmp @1 !
f_back:
        %R #ret_f
        jmp @1 !
)"};

// main's first paragraph calls f, which counts and returns.
const Program FirstCall = {R"(
        .data
        .global counter, ret
counter: %W 0
ret:     %W 0
        .text
        .global main
main:
        getl #next
        %S @1, #ret
        jmp #f !
next:
        %R #counter
        %S @1, #counter
        nop !
)",
                           R"(
        .text
        .global f
f:
        %R #counter
        addl @1, #1
        %S @1, #counter
        %R #ret
        jmp @1 !
)"};

// main calls sum, whose loop jumps back to sum's own first paragraph until
// count is 0, adding count to total each pass.
const Program LoopingCall = {R"(
        .data
        .global count, total, ret
count:  %W 3
total:  %W 0
ret:    %W 0
        .text
        .global main
main:
        %R #total
        %S @1, #total
        jmp #call !
call:
        getl #after
        %S @1, #ret
        jmp #sum !
after:
        %R #total
        %S @1, #total
        nop !
)",
                             R"(
        .text
        .global sum
sum:
        %R #count
        %R #total
        addl @1, @2
        %S @1, #total
        subl @4, #1
        %S @1, #count
        jne @2, #sum
        je @3, #sum_end !
sum_end:
        %R #ret
        jmp @1 !
)"};

// main calls f; f, while depth is above 0, lowers it and calls g; g calls f
// again. The inner f returns into g, g into the outer f, which counts fdone
// and returns to main. Return words go on the stack in memory around every
// nested call.
const Program MutualRecursion = {R"(
        .data
        .global depth, gcalls, fdone, sp, ret, stack, tail
depth:   %W 1
gcalls:  %W 0
fdone:   %W 0
sp:      %W 0
ret:     %W 0
tail:    %W 0
stack:   %W 0, 0, 0, 0, 0, 0, 0, 0
        .text
        .global main
main:
        %R #tail
        %S @1, #tail
        jmp #call !
call:
        getl #after
        %S @1, #ret
        jmp #f !
after:
        getl #1
        %S @1, #tail
        nop !
)",
                                 R"(
        .text
        .global f
f:
        %R #depth
        jne @1, #f_call
        je @2, #f_end !
f_call:
%PUSH
        %R #depth
        subl @1, #1
        %S @1, #depth
        getl #f_back
        %S @1, #ret
        jmp #g !
f_back:
%POP
        %R #fdone
        addl @1, #1
        %S @1, #fdone
        jmp #f_end !
f_end:
        %R #ret
        jmp @1 !
        .global g
g:
%PUSH
        %R #gcalls
        addl @1, #1
        %S @1, #gcalls
        getl #g_back
        %S @1, #ret
        jmp #f !
g_back:
%POP
        jmp #g_end !
g_end:
        %R #ret
        jmp @1 !
)"};

// main calls f, whose last act (from a paragraph before its last) is a jump
// to g's first paragraph, main's return word left in place: g returns to
// main. Later main calls g itself.
const Program TailJump = {R"(
        .data
        .global fcalls, gcalls, tail, ret
fcalls: %W 0
gcalls: %W 0
tail:   %W 0
ret:    %W 0
        .text
        .global main
main:
        %R #tail
        %S @1, #tail
        jmp #call !
call:
        getl #after
        %S @1, #ret
        jmp #f !
after:
        getl #again
        %S @1, #ret
        jmp #g !
again:
        getl #1
        %S @1, #tail
        nop !
)",
                          R"(
        .text
        .global f
f:
        %R #fcalls
        addl @1, #1
        %S @1, #fcalls
        jmp #f_tail !
f_tail:
        jmp #g !
f_end:
        %R #ret
        jmp @1 !
        .global g
g:
        %R #gcalls
        addl @1, #1
        %S @1, #gcalls
        jmp #g_end !
g_end:
        %R #ret
        jmp @1 !
)"};

// Tail jumps in routines' last paragraphs, as compiled code makes a last
// call: main calls t, whose last paragraph jumps to u's first, u's last to
// g's, and g returns to main (through main's return word, left in place).
// Each adds to x. In the first generation an interrupt may be requested in
// t (irq 1), taken at the end of t's last paragraph, as it jumps.
const Program TailJumpChain = {R"(
        .data
        .global x, ret, tail, irq, icount
x:      %W 0
ret:    %W 0
tail:   %W 0
irq:    %W 0
icount: %W 0
        .text
        .global main
main:
        %R #tail
        %S @1, #tail
%ARM
        jmp #m_call !
m_call:
        getl #m_back
        %S @1, #ret
        jmp #t !
m_back:
        getl #1
        %S @1, #tail
        nop !
)",
                               R"(
        .text
        .global t
t:
        %R #x
        addl @1, #1
        %S @1, #x
%REQUEST
        jmp #t_last !
t_last:
        getl #0
        jmp #u !
        .global u
u:
        %R #x
        addl @1, #10
        %S @1, #x
        jmp #u_last !
u_last:
        getl #0
        jmp #g !
        .global g
g:
        %R #x
        addl @1, #1000
        %S @1, #x
        %R #ret
        jmp @1 !
%ISR
)"};

// Tail recursion: r counts n down and adds 100 to x on each pass; its last
// paragraph jumps back to r's first while n is above 0 and returns to main
// once it is 0.
const Program TailRecursion = {R"(
        .data
        .global x, n, ret, tail
x:      %W 0
n:      %W 3
ret:    %W 0
tail:   %W 0
        .text
        .global main
main:
        %R #tail
        %S @1, #tail
        jmp #m_call !
m_call:
        getl #m_back
        %S @1, #ret
        jmp #r !
m_back:
        getl #1
        %S @1, #tail
        nop !
)",
                               R"(
        .text
        .global r
r:
        %R #n
        subl @1, #1
        %S @1, #n
        %R #x
        addl @1, #100
        %S @1, #x
        jmp #r_last !
r_last:
        %R #n
        %R #ret
        jne @2, #r
        je @3, @2 !
)"};

// First generation: main sets up a maskable interrupt whose handler isr
// counts its runs and returns to the interrupted program's next paragraph.
// A request raised in one paragraph is taken at the end of the next: at the
// end of the paragraph that calls f (raised in m1), at the end of h's last
// paragraph as h returns (raised in h), and at the end of a plain paragraph
// of main (raised in m4).
const Program Interrupts = {R"(
        .data
        .global icount, fcalls, hcalls, tail, ret
icount: .quad 0
fcalls: .quad 0
hcalls: .quad 0
tail:   .quad 0
ret:    .quad 0
        .text
        .global main
main:
%ARM
        jmp #m1 !
m1:
        setl r49, #16
        jmp #m2 !
m2:
        getl #m3
        wrq @1, #ret
        jmp #f !
m3:
        getl #m4
        wrq @1, #ret
        jmp #h !
m4:
        setl r49, #16
        jmp #m5 !
m5:
        getl #1
        wrq @1, #tail
        jmp #m6 !
m6:
        rdq #tail
        nop !
)",
                            R"(
        .text
        .global f
f:
        rdq #fcalls
        addl @1, #1
        wrq @1, #fcalls
        jmp #f_end !
f_end:
        rdq #ret
        jmp @1 !
        .global h
h:
        rdq #hcalls
        addl @1, #1
        wrq @1, #hcalls
        setl r49, #16
        jmp #h_end !
h_end:
        rdq #ret
        jmp @1 !
        .global isr
isr:
        rdq #icount
        addl @1, #1
        wrq @1, #icount
        jmp #isr_end !
isr_end:
        getq r52
        jmp @1 !
)"};

// First generation: an interrupt taken inside the handler of another. main
// requests the interrupt; m_call requests it again, pushes m_back on the
// stack in memory and jumps to the one-paragraph leaf lf, and the first
// request is taken at the end of m_call, so isr returns to lf's first
// paragraph. isr pushes the interrupt return register (r52) on the same
// stack and enables interrupts again: the second request is taken at the
// end of its first paragraph, nested, and sets r52 to isr_b. isr_b adds 10
// to x; isr_ret pops the address saved and jumps there, the inner one back
// to the outer isr_b, the outer one to lf, which adds 1 and returns to
// m_back.
const Program NestedInterrupt = {R"(
        .data
        .global x, sp, stack, tail
x:      .quad 0
sp:     .quad 0
tail:   .quad 0
stack:  .quad 0, 0, 0, 0, 0, 0, 0, 0
        .text
        .global main
main:
%ARM
        setl r49, #16
        jmp #m_call !
m_call:
        setl r49, #16
%SAVE m_back
        jmp #lf !
m_back:
        getl #1
        wrq @1, #tail
        nop !
)",
                                 R"(
        .text
        .global isr
isr:
%SAVE r52
        setl r48, #1
        jmp #isr_b !
isr_b:
        rdq #x
        addl @1, #10
        wrq @1, #x
        jmp #isr_ret !
isr_ret:
%BACK
        .global lf
lf:
        rdq #x
        addl @1, #1
        wrq @1, #x
%BACK
)"};

// First generation: a handler that ends with a tail jump. isr pushes the
// interrupt return register (r52) on the stack in memory and enables
// interrupts again; isr_b adds 100 to x and isr_t, its last paragraph, 10
// before it jumps to the first paragraph of hep, which adds 1, pops the
// handler's frame and returns through it. In TailJumpHandler main adds 1000
// in m_work, at whose end the first request is taken (r52 names m_next), and
// requests again there: the second request is taken nested at the end of
// isr's first paragraph (r52 then names isr_b), so hep returns first to the
// outer isr_b and then to m_next.
const char* const TailJumpHandlerRoutines = R"(
        .text
        .global isr
isr:
%SAVE r52
        setl r48, #1
        jmp #isr_b !
isr_b:
        rdq #x
        addl @1, #100
        wrq @1, #x
        jmp #isr_t !
isr_t:
        rdq #x
        addl @1, #10
        wrq @1, #x
        jmp #hep !
        .global hep
hep:
        rdq #x
        addl @1, #1
        wrq @1, #x
        jmp #hep_ret !
hep_ret:
%BACK
        .global lf
lf:
        rdq #x
        addl @1, #1000
        wrq @1, #x
%BACK
)";
const Program TailJumpHandler = {R"(
        .data
        .global x, sp, stack, tail
x:      .quad 0
sp:     .quad 0
tail:   .quad 0
stack:  .quad 0, 0, 0, 0, 0, 0, 0, 0
        .text
        .global main
main:
%ARM
        setl r49, #16
        jmp #m_work !
m_work:
        setl r49, #16
        rdq #x
        addl @1, #1000
        wrq @1, #x
        jmp #m_next !
m_next:
        getl #1
        wrq @1, #tail
        nop !
)",
                                 TailJumpHandlerRoutines};

// The same handler, its one interrupt taken at the end of m_call, which
// pushes m_back and calls the leaf lf (adding 1000 to x): r52 names lf's
// first paragraph, where hep returns for the handler.
const Program TailJumpHandlerAtACall = {R"(
        .data
        .global x, sp, stack, tail
x:      .quad 0
sp:     .quad 0
tail:   .quad 0
stack:  .quad 0, 0, 0, 0, 0, 0, 0, 0
        .text
        .global main
main:
%ARM
        setl r49, #16
        jmp #m_call !
m_call:
%SAVE m_back
        jmp #lf !
m_back:
        getl #1
        wrq @1, #tail
        nop !
)",
                                        TailJumpHandlerRoutines};

// First generation: a nested interrupt taken at the end of a handler's tail
// jump. main requests the interrupt, taken at the end of m_work (which adds
// 1000 to x): r52 names m_next. isr pushes r52 on the stack in memory and
// enables interrupts again; isr_b adds 10 to x and, while the word nest
// allows (once), requests the interrupt again in isr_ask; isr_t, the
// handler's last paragraph, adds 2100 and jumps to hep by name, and the
// second request is taken at the end of that jump, nested: r52 names hep's
// first paragraph. The nested handler runs the same code, its isr_t jumping
// to hep, where its interrupt was taken; hep adds 1, pops the handler's
// frame and returns through it: first to hep (x 5220, sp 16 before it),
// then to m_next (x 5221, sp 8 before it; 5222 and 0 at m_next).
const char* const NestedAtATailJumpMain = R"(
        .data
        .global x, sp, stack, tail, nest
x:      .quad 0
sp:     .quad 0
tail:   .quad 0
nest:   .quad 1
stack:  .quad 0, 0, 0, 0, 0, 0, 0, 0
        .text
        .global main
main:
%ARM
        setl r49, #16
        jmp #m_work !
m_work:
        rdq #x
        addl @1, #1000
        wrq @1, #x
        jmp #m_next !
m_next:
        getl #1
        wrq @1, #tail
        nop !
)";
const Program NestedAtATailJump = {NestedAtATailJumpMain, R"(
        .text
        .global isr
isr:
%SAVE r52
        setl r48, #1
        jmp #isr_b !
isr_b:
        rdq #x
        addl @1, #10
        wrq @1, #x
        rdq #nest
        jg @1, #isr_ask
        jle @2, #isr_t !
isr_ask:
        rdq #nest
        subl @1, #1
        wrq @1, #nest
        setl r49, #16
        jmp #isr_t !
isr_t:
        rdq #x
        addl @1, #2100
        wrq @1, #x
        jmp #hep !
        .global hep
hep:
        rdq #x
        addl @1, #1
        wrq @1, #x
        jmp #hep_ret !
hep_ret:
%BACK
)"};

// The same with a chain of two tail jumps: isr_t adds 2000 and jumps to ht2,
// which requests the interrupt again in ht2_ask (while nest allows); its
// last paragraph ht2_t adds 100 and jumps to hep by name, and the nested
// interrupt is taken at the end of that jump (r52 names hep). The data are
// those of NestedAtATailJump at every paragraph of main and hep.
const Program NestedAtATailJumpChain = {NestedAtATailJumpMain, R"(
        .text
        .global isr
isr:
%SAVE r52
        setl r48, #1
        jmp #isr_b !
isr_b:
        rdq #x
        addl @1, #10
        wrq @1, #x
        jmp #isr_t !
isr_t:
        rdq #x
        addl @1, #2000
        wrq @1, #x
        jmp #ht2 !
        .global ht2
ht2:
        rdq #nest
        jg @1, #ht2_ask
        jle @2, #ht2_t !
ht2_ask:
        rdq #nest
        subl @1, #1
        wrq @1, #nest
        setl r49, #16
        jmp #ht2_t !
ht2_t:
        rdq #x
        addl @1, #100
        wrq @1, #x
        jmp #hep !
        .global hep
hep:
        rdq #x
        addl @1, #1
        wrq @1, #x
        jmp #hep_ret !
hep_ret:
%BACK
)"};

// The chain with the nested interrupt taken at the end of its first jump,
// and the outer one at the end of m_call, which pushes m_back and calls the
// leaf lf (adding 1000 to x): isr_b requests the interrupt again, and isr_t
// adds 2000 and jumps to ht2, which adds 100 and jumps to hep. r52 names
// lf's first paragraph, then ht2's: the nested handler returns to ht2 (x
// 4121, sp 8), and the outer one through hep to lf (x 4222, sp 8).
const Program NestedAtTheFirstTailJumpOfAChain = {R"(
        .data
        .global x, sp, stack, tail, nest
x:      .quad 0
sp:     .quad 0
tail:   .quad 0
nest:   .quad 1
stack:  .quad 0, 0, 0, 0, 0, 0, 0, 0
        .text
        .global main
main:
%ARM
        setl r49, #16
        jmp #m_call !
m_call:
%SAVE m_back
        jmp #lf !
m_back:
        getl #1
        wrq @1, #tail
        nop !
)",
                                                  R"(
        .text
        .global isr
isr:
%SAVE r52
        setl r48, #1
        jmp #isr_b !
isr_b:
        rdq #x
        addl @1, #10
        wrq @1, #x
        rdq #nest
        jg @1, #isr_ask
        jle @2, #isr_t !
isr_ask:
        rdq #nest
        subl @1, #1
        wrq @1, #nest
        setl r49, #16
        jmp #isr_t !
isr_t:
        rdq #x
        addl @1, #2000
        wrq @1, #x
        jmp #ht2 !
        .global ht2
ht2:
        rdq #x
        addl @1, #100
        wrq @1, #x
        jmp #hep !
        .global hep
hep:
        rdq #x
        addl @1, #1
        wrq @1, #x
        jmp #hep_ret !
hep_ret:
%BACK
        .global lf
lf:
        rdq #x
        addl @1, #1000
        wrq @1, #x
%BACK
)"};

// The same handler and leaf, the interrupts taken in a helper in main's code
// after its last line, which f calls through a jump (no routine's first
// paragraph): the helper's call of lf is the one the outer interrupt holds
// up, and lf returns into the helper, at h_back (not the paragraph after the
// call), which returns to f. (Its routines are f's and NestedInterrupt's.)
const Program NestedInterruptInAHelper = {R"(
        .data
        .global x, sp, stack, tail, hook
x:      .quad 0
sp:     .quad 0
tail:   .quad 0
hook:   .quad 0
stack:  .quad 0, 0, 0, 0, 0, 0, 0, 0
        .text
        .global main
main:
%ARM
        getl #helper
        wrq @1, #hook
        jmp #call_f !
call_f:
%SAVE m_back
        jmp #f !
m_back:
        getl #1
        wrq @1, #tail
        nop !
helper:
        setl r49, #16
        jmp #h_call !
h_call:
        setl r49, #16
%SAVE h_back
        jmp #lf !
h_skip:
        jmp #h_back !
h_back:
%BACK
)",
                                          R"(
        .text
        .global f
f:
%SAVE f_back
        rdq #hook
        jmp @1 !
f_back:
%BACK
)"};

// main calls f; f leaves the address of its own paragraph f_back in back and
// jumps to helper, a paragraph of main's code (neither a routine's first
// paragraph nor its last: spare follows it), which counts and jumps back to
// f_back, no return.
const Program JumpOutAndBack = {R"(
        .data
        .global x, back, hook, tail, ret
x:      %W 0
back:   %W 0
hook:   %W 0
tail:   %W 0
ret:    %W 0
        .text
        .global main
main:
        getl #helper
        %S @1, #hook
        jmp #call !
call:
        getl #after
        %S @1, #ret
        jmp #f !
after:
        getl #1
        %S @1, #tail
        nop !
helper:
        %R #x
        addl @1, #1
        %S @1, #x
        %R #back
        jmp @1 !
spare:
        jmp #spare !
)",
                                R"(
        .text
        .global f
f:
        getl #f_back
        %S @1, #back
        %R #hook
        jmp @1 !
f_back:
        %R #x
        addl @1, #10
        %S @1, #x
        jmp #f_end !
f_end:
        %R #ret
        jmp @1 !
)"};

// Recursion whose innermost invocation leaves rec from a paragraph before its
// last (rec_base) by a jump to leaf's first paragraph; leaf counts and
// returns where that invocation was to return, to rec_back of the invocation
// above.
const Program RecursionLeftByAJump = {Recursion.main,
                                      R"(
        .text
        .global rec
rec:
        %R #depth
        jne @1, #recurse
        je @2, #rec_base !
recurse:
%PUSH
        %R #depth
        subl @1, #1
        %S @1, #depth
        %R #calls
        addl @1, #1
        %S @1, #calls
        getl #rec_back
        %S @1, #ret
        jmp #rec !
rec_back:
%POP
        %R #unwound
        addl @1, #1
        %S @1, #unwound
        jmp #rec_end !
rec_base:
        getl #0
        jmp #leaf !
rec_end:
        %R #ret
        jmp @1 !
        .global leaf
leaf:
        %R #leaves
        addl @1, #1
        %S @1, #leaves
        %R #ret
        jmp @1 !
)"};

// Two shapes of compiled code that run control takes for tail jumps. A join:
// f ends "if (n == 0) g(); else f();", both calls pushing f_k, the
// paragraph after the recursive call, as their return label; g adds 100 to
// x and f_k adds 10. main calls f with n 1, so f runs two deep and the inner
// f calls g.
const Program Join = {R"(
        .data
        .global x, n, sp, stack, tail
x:      %W 0
n:      %W 1
sp:     %W 0
tail:   %W 0
stack:  %W 0, 0, 0, 0, 0, 0, 0, 0
        .text
        .global main
main:
        %R #tail
        %S @1, #tail
        jmp #m_call !
m_call:
%SAVE m_back
        jmp #f !
m_back:
        getl #1
        %S @1, #tail
        nop !
)",
                      R"(
        .text
        .global f
f:
        %R #n
        jne @1, #f_r
        je @2, #f_g !
f_g:
%SAVE f_k
        jmp #g !
f_r:
        %R #n
        subl @1, #1
        %S @1, #n
%SAVE f_k
        jmp #f !
f_k:
        %R #x
        addl @1, #10
        %S @1, #x
        jmp #f_ret !
f_ret:
%BACK
        .global g
g:
        %R #x
        addl @1, #100
        %S @1, #x
%BACK
)"};

// A rotated loop: L's first paragraph is the loop head, which adds 1 to x
// and goes round while n is above 0; the loop's last act (L_b) is a call of
// g with L, the routine's first paragraph, as its return label. g adds 100.
const Program RotatedLoop = {R"(
        .data
        .global x, n, sp, stack, tail
x:      %W 0
n:      %W 2
sp:     %W 0
tail:   %W 0
stack:  %W 0, 0, 0, 0, 0, 0, 0, 0
        .text
        .global main
main:
        %R #tail
        %S @1, #tail
        jmp #m_call !
m_call:
%SAVE m_back
        jmp #L !
m_back:
        getl #1
        %S @1, #tail
        nop !
)",
                             R"(
        .text
        .global L
L:
        %R #x
        addl @1, #1
        %S @1, #x
        %R #n
        jne @1, #L_b
        je @2, #L_ret !
L_b:
        %R #n
        subl @1, #1
        %S @1, #n
%SAVE L
        jmp #g !
L_ret:
%BACK
        .global g
g:
        %R #x
        addl @1, #100
        %S @1, #x
%BACK
)"};

// main calls f with n 1; f lowers n and jumps (no call) to x_go in the
// code of routines.s, which lies outside any routine (the file names no
// routine of its own), leaving f_back on the stack in memory. That code adds
// 1 to x and calls f again (n now 0), with x_back as the return label; the
// inner f returns to x_back, which takes f_back from the stack and jumps
// there, and the outer f adds 10 to y and returns to main.
const char* const OutsideCodeMain = R"(
        .data
        .global x, y, n, sp, stack, tail
x:      %W 0
y:      %W 0
n:      %W 1
sp:     %W 0
tail:   %W 0
stack:  %W 0, 0, 0, 0, 0, 0, 0, 0
        .text
        .global main
main:
        %R #tail
        %S @1, #tail
        jmp #m_call !
m_call:
%SAVE m_back
        jmp #f !
m_back:
        getl #1
        %S @1, #tail
        nop !
        .global f
f:
        %R #n
        jne @1, #f_out
        je @2, #f_ret !
f_out:
        %R #n
        subl @1, #1
        %S @1, #n
%SAVE f_back
        %R #xaddr
        jmp @1 !
f_back:
        %R #y
        addl @1, #10
        %S @1, #y
        jmp #f_ret !
f_ret:
%BACK
)";

// The code outside any routine, its return to f_back its last paragraph:
// the step out's only return known is that paragraph, which no routine
// holds.
const Program OutsideCodeReturnsLast = {OutsideCodeMain, R"(
        .data
        .global xaddr
xaddr:  %W x_go
        .text
x_go:
        %R #x
        addl @1, #1
        %S @1, #x
        jmp #x_call !
x_call:
%SAVE x_back
        jmp #f !
x_back:
%BACK
)"};

// The same, its call of f its last paragraph: nothing follows that call's
// paragraph, so where the call returns to is not known, and it comes from
// no routine's code, as the step that began in f does.
const Program OutsideCodeCallsLast = {OutsideCodeMain, R"(
        .data
        .global xaddr
xaddr:  %W x_go
        .text
x_go:
        %R #x
        addl @1, #1
        %S @1, #x
        jmp #x_call !
x_back:
%BACK
x_call:
%SAVE x_back
        jmp #f !
)"};

// main's first paragraph calls f, which calls helper, a paragraph of main's
// code after its last line and main's last paragraph, through its address in
// hook; helper counts and returns to f, f to main.
const Program FirstCallBack = {R"(
        .data
        .global hook, helped, ret_f, ret_h, tail
hook:   %W 0
helped: %W 0
ret_f:  %W 0
ret_h:  %W 0
tail:   %W 0
        .text
        .global main
main:
        getl #helper
        %S @1, #hook
        getl #after
        %S @1, #ret_f
        jmp #f !
after:
        getl #1
        %S @1, #tail
        nop !
helper:
        %R #helped
        addl @1, #1
        %S @1, #helped
        %R #ret_h
        jmp @1 !
)",
                               CallBack.routines};

// First generation: f jumps to helper, a paragraph of main's code, leaving
// f_back in back. helper requests the interrupt, which is taken at the end
// of h_taken; its handler isr counts and returns, through resume, to
// h_resume, past the paragraph it was taken before (h_skipped, which would
// add 100 to x). h_resume jumps back to f_back, which adds 10.
const Program HandlerResumesElsewhere = {R"(
        .data
        .global x, icount, hook, resume, back, ret, tail
x:      .quad 0
icount: .quad 0
hook:   .quad 0
resume: .quad 0
back:   .quad 0
ret:    .quad 0
tail:   .quad 0
        .text
        .global main
main:
%ARM
        getl #helper
        wrq @1, #hook
        jmp #m1 !
m1:
        getl #h_resume
        wrq @1, #resume
        jmp #call !
call:
        getl #after
        wrq @1, #ret
        jmp #f !
after:
        getl #1
        wrq @1, #tail
        nop !
helper:
        setl r49, #16
        jmp #h_taken !
h_taken:
        jmp #h_skipped !
h_skipped:
        rdq #x
        addl @1, #100
        wrq @1, #x
        jmp #h_resume !
h_resume:
        rdq #back
        jmp @1 !
)",
                                         R"(
        .text
        .global f
f:
        getl #f_back
        wrq @1, #back
        rdq #hook
        jmp @1 !
f_back:
        rdq #x
        addl @1, #10
        wrq @1, #x
        jmp #f_end !
f_end:
        rdq #ret
        jmp @1 !
        .global isr
isr:
        rdq #icount
        addl @1, #1
        wrq @1, #icount
        jmp #isr_end !
isr_end:
        rdq #resume
        jmp @1 !
)"};

// What a request is expected to do: the paragraph it stops before and the
// data then.
struct Expected {
  int kind;
  const char* label;
  const char* data;
};

class StepOverOut : public SessionBase, public ::testing::WithParamInterface<Generation> {
 protected:
  bool Q1() const { return GetParam().generation == 1; }

  std::string Source(const char* text) const {
    std::string s = text;
    const bool q1 = Q1();
    ReplaceAll(&s, "%PUSH",
               q1 ? R"(        rdq #ret
        rdq #sp
        addl @1, #stack
        wrq @3, @1
        addl @3, #8
        wrq @1, #sp)"
                  : R"(        rdl #ret
        rdl #sp
        wrl @2, @1+#stack
        addl @2, #4
        wrl @1, #sp)");
    ReplaceAll(&s, "%POP",
               q1 ? R"(        rdq #sp
        subl @1, #8
        wrq @1, #sp
        addl @2, #stack
        rdq @1
        wrq @1, #ret)"
                  : R"(        rdl #sp
        subl @1, #4
        wrl @1, #sp
        rdl @2+#stack
        wrl @1, #ret)");
    // A push of a label on the stack, and a pop that jumps to the label.
    // The first generation's handlers push their interrupt return register
    // the same way (%SAVE r52).
    for (size_t at = s.find("%SAVE "); at != std::string::npos; at = s.find("%SAVE ", at)) {
      const size_t end = s.find('\n', at);
      const std::string label = s.substr(at + 6, end - at - 6);
      const std::string get = q1 && label == "r52" ? "getq r52" : "getl #" + label;
      s.replace(at, end - at,
                q1 ? "        rdq #sp\n        addl @1, #stack\n        " + get +
                         "\n        wrq @1, @2\n        addl @4, #8\n        wrq @1, #sp"
                   : "        rdl #sp\n        " + get +
                         "\n        wrl @1, @2+#stack\n        addl @3, #4\n        wrl @1, #sp");
    }
    ReplaceAll(&s, "%BACK",
               q1 ? R"(        rdq #sp
        subl @1, #8
        wrq @1, #sp
        addl @2, #stack
        rdq @1
        jmp @1 !)"
                  : R"(        rdl #sp
        subl @1, #4
        wrl @1, #sp
        rdl @2+#stack
        jmp @1 !)");
    // The first generation's interrupt: armed in main, requested where the
    // test asks for it, and its handler.
    ReplaceAll(&s, "%ARM\n",
               q1 ? R"(        setl r55, #isr
        setl r50, #1
        setl r48, #1
)"
                  : "");
    ReplaceAll(&s, "%REQUEST\n", q1 && interruptInT ? "        setl r49, #16\n" : "");
    ReplaceAll(&s, "%ISR\n",
               q1 ? R"(        .global isr
isr:
        rdq #icount
        addl @1, #1
        wrq @1, #icount
        jmp #isr_end !
isr_end:
        getq r52
        jmp @1 !
)"
                  : "");
    ReplaceAll(&s, "%W", q1 ? ".quad" : ".word");
    ReplaceAll(&s, "%R", q1 ? "rdq" : "rdl");
    ReplaceAll(&s, "%S", q1 ? "wrq" : "wrl");
    return s;
  }

  // Writes the program's sources, builds its debug image and starts a
  // session on it; a session already started on another program ends first.
  void Load(const Program& program) {
    if (!path.empty()) {
      EXPECT_TRUE(WaitWorkerFree());
      DeInit();
    }
    const std::string n = std::to_string(++loads);
    folder = dir.file("src" + n);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    sources[0] = Source(program.main);
    sources[1] = Source(program.routines);
    std::ofstream(folder + "/main.s") << sources[0];
    std::ofstream(folder + "/routines.s") << sources[1];
    std::string err;
    path = dir.file("prog" + n + ".imagebin");
    ASSERT_TRUE(zqdemo::BuildDemo(folder, GetParam().arch, !Q1(), true, ZQ_TOOLS_LIB_SOURCE, GetParam().arch,
                                  dir.file(""), path, &err))
        << err;
    ASSERT_TRUE(Init(path.c_str()));
    out.Take();
  }
  void Restart() {
    EXPECT_TRUE(WaitWorkerFree());
    DeInit();
    ASSERT_TRUE(Init(path.c_str()));
    out.Take();
  }

  // The stop at the first line of a paragraph, as the report names it.
  Stop At(const std::string& label) const { return StopBeforeLabel(folder, sources[0], sources[1], label); }
  std::string Value(const char* name) {
    const char* text = Print(name, 1);
    return text != nullptr ? text : "(none)";
  }
  // The named data words, separated by blanks.
  std::string Data(const std::vector<const char*>& names) {
    std::string text;
    for (const char* name : names) text += (text.empty() ? "" : " ") + Value(name);
    return text;
  }
  // A request, its stop and the data afterwards.
  struct Outcome {
    Stop stop;
    std::string data, text;
  };
  Outcome Do(int kind, const std::vector<const char*>& names) {
    out.Take();
    Outcome o;
    o.stop = Request(kind);
    o.text = out.Take();
    o.data = Data(names);
    return o;
  }

  // Requests in turn, each with the stop and the data expected.
  void Follow(const std::vector<Expected>& steps, const std::vector<const char*>& names) {
    int n = 0;
    for (const Expected& e : steps) {
      SCOPED_TRACE("request " + std::to_string(++n));
      const Outcome o = Do(e.kind, names);
      EXPECT_EQ(o.stop, At(e.label)) << o.text;
      EXPECT_EQ(o.data, e.data) << o.text;
    }
  }

  std::string folder;
  std::string sources[2];
  int loads = 0;
  bool interruptInT = false;  // TailJumpChain requests its interrupt in t
};

// Two calls of f in a row: each step over ends in main after its call, with
// f and the g it calls done, also after a step out back into main.
TEST_P(StepOverOut, TwoCallsInARowAreSteppedOverOneAtATime) {
  ASSERT_NO_FATAL_FAILURE(Load(TwoCalls));
  const auto names = {"fcalls", "gcalls", "tail"};
  Follow({{StepIn, "call1", "0 0 0"}, {StepOver, "call2", "1 1 0"}, {StepOver, "after", "2 2 0"}}, names);
  Restart();
  // Out of f: the first generation stops before f's last paragraph and one
  // more step out returns to main; the second returns at once.
  std::vector<Expected> steps = {{StepIn, "call1", "0 0 0"}, {StepIn, "f", "0 0 0"}};
  if (Q1()) steps.push_back({StepOut, "f_back", "1 1 0"});
  steps.push_back({StepOut, "call2", "1 1 0"});
  steps.push_back({StepOver, "after", "2 2 0"});
  Follow(steps, names);
  // A step over of f's call of g stays in f.
  Restart();
  Follow({{StepIn, "call1", "0 0 0"}, {StepIn, "f", "0 0 0"}, {StepOver, "f_back", "1 1 0"}}, names);
}

// A step over of the recursive call ends in the same invocation once every
// nested one has returned; a step out of the second invocation leaves it
// (the first generation before its last paragraph, the second after it) with
// every deeper invocation returned.
TEST_P(StepOverOut, RecursiveCallsAreTakenAsOneInvocationEach) {
  ASSERT_NO_FATAL_FAILURE(Load(Recursion));
  const auto names = {"calls", "unwound", "depth"};
  Follow({{StepIn, "go", "0 0 3"},
          {StepIn, "rec", "0 0 3"},
          {StepIn, "recurse", "0 0 3"},
          {StepOver, "rec_back", "3 2 0"},
          {StepOver, "rec_end", "3 3 0"},
          {StepOver, "done", "3 3 0"}},
         names);
  Restart();
  Follow({{StepIn, "go", "0 0 3"},
          {StepIn, "rec", "0 0 3"},
          {StepIn, "recurse", "0 0 3"},
          {StepIn, "rec", "1 0 2"},
          Q1() ? Expected{StepOut, "rec_end", "3 2 0"} : Expected{StepOut, "rec_back", "3 2 0"}},
         names);
  // Step out of the outermost invocation, from its first line.
  Restart();
  Follow({{StepIn, "go", "0 0 3"},
          {StepIn, "rec", "0 0 3"},
          Q1() ? Expected{StepOut, "rec_end", "3 3 0"} : Expected{StepOut, "done", "3 3 0"}},
         names);
}

// A call whose routine calls a helper inside the caller's own code: the step
// over of the call ends in main after f has returned, and a step over of f's
// call of the helper ends in f after the helper has returned.
TEST_P(StepOverOut, ACallBackIntoTheCallersCodeIsPartOfTheCall) {
  ASSERT_NO_FATAL_FAILURE(Load(CallBack));
  const auto names = {"helped", "tail"};
  Follow({{StepIn, "call", "0 0"}, {StepOver, "after", "1 0"}}, names);
  Restart();
  Follow({{StepIn, "call", "0 0"}, {StepIn, "f", "0 0"}, {StepOver, "f_back", "1 0"}}, names);
}

// A routine that loops back to its own first paragraph is stepped over
// whole: the step over ends as it returns, however often it went round.
TEST_P(StepOverOut, AStepOverOfACallEndsAsALoopingRoutineReturns) {
  ASSERT_NO_FATAL_FAILURE(Load(LoopingCall));
  Follow({{StepIn, "call", "3 0"}, {StepOver, "after", "0 6"}}, {"count", "total"});
}

// A routine that goes round its loop through its own first paragraph a
// thousand times, and one that recurses twenty deep, are followed in a few
// entries: each repeated entry of one routine from one place is counted, not
// kept, whichever thread follows them.
TEST_P(StepOverOut, RepeatedEntriesOfARoutineTakeNoMemoryPerPass) {
  struct Restore {
    ~Restore() { TBridge::FollowOnRunThread = true; }
  } restore;
  std::string looping = LoopingCall.main;
  ReplaceAll(&looping, "count:  %W 3", "count:  %W 1000");
  std::string deep = Recursion.main;
  ReplaceAll(&deep, "depth:   %W 3", "depth:   %W 20");
  ReplaceAll(&deep, "stack:   %W 0, 0, 0, 0, 0, 0, 0, 0", "stack:   .space 256");
  for (bool onRunThread : {false, true}) {
    SCOPED_TRACE(onRunThread ? "followed on the run thread" : "followed by the worker");
    TBridge::FollowOnRunThread = onRunThread;
    ASSERT_NO_FATAL_FAILURE(Load({looping.c_str(), LoopingCall.routines}));
    Follow({{StepIn, "call", "1000 0"}, {StepOver, "after", "0 500500"}}, {"count", "total"});
    EXPECT_LE(Interface->Bridge.LastStepDepth, 3u);
    ASSERT_NO_FATAL_FAILURE(Load({deep.c_str(), Recursion.routines}));
    Follow({{StepIn, "go", "0 0 20"}, {StepOver, "done", "20 20 0"}}, {"calls", "unwound", "depth"});
    EXPECT_LE(Interface->Bridge.LastStepDepth, 3u);
  }
}

// The session's first step over, on a program whose first paragraph calls f,
// ends after the call, as a step over of the same call later does. The
// session's first step out is one out of main, which has made the call: the
// first generation stops before main's last paragraph, the second at the
// program's end.
TEST_P(StepOverOut, TheFirstStepOverOrOutOfASessionTakesACallInTheFirstParagraphAsMains) {
  ASSERT_NO_FATAL_FAILURE(Load(FirstCall));
  auto o = Do(StepOver, {"counter"});
  EXPECT_EQ(o.stop, At("next")) << o.text;
  EXPECT_EQ(o.data, "1") << o.text;
  EXPECT_EQ(o.text.find(" before f:"), std::string::npos) << o.text;
  Restart();
  Follow({{StepIn, "f", "0"}, {StepOver, "next", "1"}}, {"counter"});
  Restart();
  o = Do(StepOut, {"counter"});
  EXPECT_EQ(o.stop.valid, Q1()) << o.text;
  if (Q1()) {
    EXPECT_EQ(o.stop, At("next")) << o.text;
  }
  EXPECT_EQ(o.data, "1") << o.text;
}

// The session's first step stops at the trap the debugger sets at the
// program's start (second generation), or runs the first paragraph (first
// generation, whose breakpoints stop before their paragraph): it reports a
// breakpoint only where one stopped it, in the second generation one the
// user set in the first paragraph. A first-generation breakpoint there is
// where the user stands as the step begins: the step goes past it.
TEST_P(StepOverOut, TheFirstStepOfASessionReportsABreakpointOnlyWhereTheUserSetOne) {
  ASSERT_NO_FATAL_FAILURE(Load(TwoCalls));
  for (const char* set : {"", "b main"}) {
    for (int kind : {StepIn, StepOver}) {
      SCOPED_TRACE(std::string(set) + (kind == StepIn ? ", step in" : ", step over"));
      Restart();
      if (*set != '\0') Console(set);
      const auto o = Do(kind, {"tail"});
      EXPECT_EQ(o.stop, At("call1")) << o.text;
      const bool byBreakpoint = *set != '\0' && !Q1();
      EXPECT_EQ(o.text.find(byBreakpoint ? "Stopped by break point at main:" : "Stopped at main:"), 0u)
          << o.text;
    }
  }
}

// A breakpoint at the paragraph the program starts at changes nothing of the
// session's first step over or step out, nor of the first one after a kill:
// the call in that paragraph is stepped over whole, the step out leaves
// main as it would without the breakpoint, and no report names it (in the
// second generation the session's first step, which the start trap
// begins, goes past it likewise). The
// session's first continue still stops there (first generation: with
// nothing run).
TEST_P(StepOverOut, ABreakpointWhereTheProgramStartsLeavesTheFirstStepAsWithoutIt) {
  // A first paragraph that calls f, and a plain one.
  const struct {
    const Program* program;
    const char* data;
    const char* expected;  // after the step over
  } programs[] = {{&TwoCalls, "fcalls", "0"}, {&FirstCall, "counter", "1"}};
  for (const auto& p : programs) {
    // A second-generation step from a plain first paragraph ends after it,
    // at the breakpoint (see the test above).
    if (!Q1() && p.program == &TwoCalls) continue;
    ASSERT_NO_FATAL_FAILURE(Load(*p.program));
    for (int kind : {StepOver, StepOut}) {
      for (bool killed : {false, true}) {
        // The second generation's breakpoint stops after its paragraph: a
        // step out that runs main's first paragraph after a kill meets it.
        if (killed && !Q1() && kind == StepOut) continue;
        SCOPED_TRACE(std::string(p.data) + (kind == StepOver ? ", step over" : ", step out") +
                     (killed ? " after k" : ""));
        Outcome by[2];
        for (int withBreakpoint = 0; withBreakpoint < 2; ++withBreakpoint) {
          Restart();
          if (withBreakpoint) Console("b main");
          if (killed) {
            Request(StepIn);
            EXPECT_EQ(Console("k"), "Model killed\n");
          }
          by[withBreakpoint] = Do(kind, {p.data});
        }
        EXPECT_EQ(by[1].stop, by[0].stop) << by[1].text;
        EXPECT_EQ(by[1].data, by[0].data) << by[1].text;
        EXPECT_EQ(by[1].text, by[0].text);
        if (kind == StepOver) {
          EXPECT_EQ(by[1].data, p.expected) << by[1].text;
        }
      }
    }
  }
  Restart();
  Console("b main");
  const auto o = Do(Continue, {"counter"});
  EXPECT_EQ(o.text.find(Q1() ? "Stopped by break point before main:" : "Stopped by break point at main:"), 0u)
      << o.text;
  EXPECT_EQ(o.stop, At(Q1() ? "main" : "f")) << o.text;
  EXPECT_EQ(o.data, "0") << o.text;
}

// Mutual recursion: f calls g, which calls f again. A step over of the outer
// f's call of g ends in the outer f once the inner f and g have both
// returned; a step out of the outer f or of g leaves that invocation, never
// stopping where the inner f returns into g.
TEST_P(StepOverOut, MutualRecursionIsFollowedInvocationByInvocation) {
  ASSERT_NO_FATAL_FAILURE(Load(MutualRecursion));
  const auto names = {"depth", "gcalls", "fdone"};
  const std::vector<Expected> into = {
      {StepIn, "call", "1 0 0"}, {StepIn, "f", "1 0 0"}, {StepIn, "f_call", "1 0 0"}};
  auto with = [&](std::vector<Expected> more) {
    std::vector<Expected> steps = into;
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
  };
  Follow(with({{StepOver, "f_back", "0 1 0"}, {StepOver, "f_end", "0 1 1"}, {StepOver, "after", "0 1 1"}}),
         names);
  Restart();
  Follow(with({Q1() ? Expected{StepOut, "f_end", "0 1 1"} : Expected{StepOut, "after", "0 1 1"}}), names);
  Restart();
  Follow(with({{StepIn, "g", "0 0 0"},
               Q1() ? Expected{StepOut, "g_end", "0 1 0"} : Expected{StepOut, "f_back", "0 1 0"}}),
         names);
}

// A routine whose last act is a jump to another routine's first paragraph
// (from a paragraph before its own last one): the routine jumped to returns
// to the caller, and a step over of the call, or a step out of either
// routine, ends there at the latest, never running on to the program's end.
TEST_P(StepOverOut, ATailJumpReturnsToTheCaller) {
  ASSERT_NO_FATAL_FAILURE(Load(TailJump));
  const auto names = {"fcalls", "gcalls", "tail"};
  Follow({{StepIn, "call", "0 0 0"}, {StepOver, "after", "1 1 0"}, {StepOver, "again", "1 2 0"}}, names);
  Restart();
  Follow({{StepIn, "call", "0 0 0"}, {StepIn, "f", "0 0 0"}, {StepOut, "after", "1 1 0"}}, names);
  Restart();
  std::vector<Expected> steps = {
      {StepIn, "call", "0 0 0"}, {StepIn, "f", "0 0 0"}, {StepIn, "f_tail", "1 0 0"}, {StepIn, "g", "1 0 0"}};
  // Out of g: the first generation stops before g's last paragraph, and a
  // step from there returns to main.
  if (Q1()) steps.push_back({StepOut, "g_end", "1 1 0"});
  steps.push_back({Q1() ? StepOver : StepOut, "after", "1 1 0"});
  steps.push_back({StepOver, "again", "1 2 0"});
  Follow(steps, names);
}

// A tail jump in a routine's last paragraph is no return: the invocation
// goes on in the routine jumped to, and returns where that one returns. A
// step over of the call runs the whole chain; a step out of t, of u (entered
// by t's jump) or of a routine that jumps back to its own first paragraph
// ends back in main once the last routine has returned (the first generation
// first stops before the last paragraph of the routine the step began in,
// and one more step out returns to main). The first generation also with an
// interrupt taken at the end of t's jump: its handler runs whole on the way.
TEST_P(StepOverOut, ATailJumpInALastParagraphGoesOnInTheRoutineJumpedTo) {
  const struct {
    const Program* program;
    bool interrupt;
    std::vector<const char*> names;
    const char *start, *called;  // the data at main's call and once it has returned
    const char* routine;         // where the step out begins (its breakpoint)
    Expected q1, q2;             // the breakpoint's stop
    const char* beforeLast;      // the data before the routine's last paragraph
  } cases[] = {
      {&TailJumpChain,
       false,
       {"x", "tail"},
       "0 0",
       "1011 0",
       "t",
       {Continue, "t", "0 0"},
       {Continue, "t_last", "1 0"},
       "1 0"},
      {&TailJumpChain,
       false,
       {"x", "tail"},
       "0 0",
       "1011 0",
       "u",
       {Continue, "u", "1 0"},
       {Continue, "u_last", "11 0"},
       "11 0"},
      {&TailJumpChain,
       true,
       {"x", "tail", "icount"},
       "0 0 0",
       "1011 0 1",
       "t",
       {Continue, "t", "0 0 0"},
       {},
       "1 0 0"},
      {&TailJumpChain,
       true,
       {"x", "tail", "icount"},
       "0 0 0",
       "1011 0 1",
       "u",
       {Continue, "u", "1 0 1"},
       {},
       "11 0 1"},
      {&TailRecursion,
       false,
       {"x", "n", "tail"},
       "0 3 0",
       "300 0 0",
       "r",
       {Continue, "r", "0 3 0"},
       {Continue, "r_last", "100 2 0"},
       "100 2 0"},
  };
  for (const auto& c : cases) {
    if (c.interrupt && !Q1()) continue;
    SCOPED_TRACE(std::string(c.routine) + (c.interrupt ? ", with the interrupt" : ""));
    interruptInT = c.interrupt;
    ASSERT_NO_FATAL_FAILURE(Load(*c.program));
    Follow({{StepIn, "m_call", c.start}, {StepOver, "m_back", c.called}}, c.names);
    Restart();
    Console(std::string("b ") + c.routine);
    Follow({Q1() ? c.q1 : c.q2}, c.names);
    Console("d b all");
    const std::string last = std::string(c.routine) + "_last";
    std::vector<Expected> steps;
    if (Q1()) steps.push_back({StepOut, last.c_str(), c.beforeLast});
    steps.push_back({StepOut, "m_back", c.called});
    Follow(steps, c.names);
  }
  interruptInT = false;
}

// First generation: an interrupt taken at the end of the paragraph that calls
// a routine, or as a routine's last paragraph returns, is stepped over with
// the call: the handler and the routine both run whole and the step over
// ends in main after the call. One taken at the end of a plain paragraph is
// stepped over with that paragraph.
TEST_P(StepOverOut, AnInterruptTakenDuringAStepOverIsSteppedOverWithTheCall) {
  if (!Q1()) GTEST_SKIP() << "the second generation's programs take no interrupts here";
  ASSERT_NO_FATAL_FAILURE(Load(Interrupts));
  const auto names = {"icount", "fcalls", "hcalls", "tail"};
  Follow({{StepIn, "m1", "0 0 0 0"},
          {StepOver, "m2", "0 0 0 0"},
          {StepOver, "m3", "1 1 0 0"},
          {StepOver, "m4", "2 1 1 0"},
          {StepOver, "m5", "2 1 1 0"},
          {StepOver, "m6", "3 1 1 1"}},
         names);
}

// First generation: the handler returns where the interrupt that entered it
// was taken, to a routine's first paragraph too, whatever the interrupt
// return register holds by then. From the handler's last paragraph a step
// out (or step over) is the return; out of its first paragraph the step out
// stops before that last paragraph, in the same invocation, a nested
// interrupt's handler run whole on the way.
TEST_P(StepOverOut, AHandlerReturnsWhereItsInterruptWasTaken) {
  if (!Q1()) GTEST_SKIP() << "the second generation's programs take no interrupts here";
  const struct {
    const char* what;
    const Program* program;
    std::vector<const char*> names;
    const char* set;
    int continues;
    std::vector<Expected> steps;
  } cases[] = {
      {"the handler's return, its interrupt held up a call",
       &Interrupts,
       {"icount", "fcalls", "hcalls", "tail"},
       "b isr",
       1,
       {{StepIn, "isr_end", "1 0 0 0"}, {StepOut, "f", "1 0 0 0"}, {StepOver, "f_end", "1 1 0 0"}}},
      {"the outer handler's return after a nested interrupt",
       &NestedInterrupt,
       {"x", "sp", "tail"},
       "b isr_ret",
       2,
       {{StepOut, "lf", "20 8 0"}, {StepOut, "m_back", "21 0 0"}}},
      {"a step over of the outer handler's return after a nested interrupt",
       &NestedInterrupt,
       {"x", "sp", "tail"},
       "b isr_ret",
       2,
       {{StepOver, "lf", "20 8 0"}, {StepOver, "m_back", "21 0 0"}}},
      {"out of the outer handler after a nested interrupt",
       &NestedInterrupt,
       {"x", "sp", "tail"},
       "b isr_b",
       2,
       {{StepOut, "isr_ret", "20 16 0"}, {StepOut, "lf", "20 8 0"}}},
      {"out of the outer handler before a nested interrupt",
       &NestedInterrupt,
       {"x", "sp", "tail"},
       "b isr",
       1,
       {{StepOut, "isr_ret", "20 16 0"}, {StepOut, "lf", "20 8 0"}, {StepOut, "m_back", "21 0 0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Load(*c.program));
    // The handler's labels are local to routines.s.
    Console("f routines.s");
    ASSERT_EQ(Console(c.set).find("Set breakpoint"), 0u);
    for (int n = 0; n < c.continues; ++n) Request(Continue);
    Console("d b all");
    Follow(c.steps, c.names);
  }
}

// First generation: a handler that leaves by a tail jump returns where the
// routine jumped to returns for it, after a nested interrupt taken in the
// handler's own code too (the return register then names the handler's
// code, and the jump to hep, named in the code, is no return), and where
// its interrupt held up a call (hep returns to the called routine's first
// paragraph), the two together too. A step out that begins in hep itself,
// which has not seen the handler jump there, ends before hep's last
// paragraph, as out of any routine; out of that paragraph, whose computed
// jump goes to lf's first paragraph where the interrupt was taken, it ends
// there, as out of the handler's own last paragraph.
TEST_P(StepOverOut, AHandlerThatEndsWithATailJumpReturnsWhereTheRoutineJumpedToReturns) {
  if (!Q1()) GTEST_SKIP() << "the second generation's programs take no interrupts here";
  // m_call requests the interrupt again: taken nested in isr, as in
  // TailJumpHandler, while the outer one returns to lf.
  std::string nestedAtACall = TailJumpHandlerAtACall.main;
  ReplaceAll(&nestedAtACall, "m_call:\n", "m_call:\n        setl r49, #16\n");
  const Program TailJumpHandlerNestedAtACall = {nestedAtACall.c_str(), TailJumpHandlerRoutines};
  const struct {
    const char* what;
    const Program* program;
    const char* set;
    int continues;
    std::vector<Expected> steps;
  } cases[] = {
      {"out of the outer handler's last paragraph after the nested one",
       &TailJumpHandler,
       "b isr_t",
       2,
       {{StepOut, "m_next", "1222 0 0"}}},
      {"out of the nested handler's last paragraph, then of the outer handler",
       &TailJumpHandler,
       "b isr_t",
       1,
       {{StepOut, "isr_b", "1111 8 0"}, {StepOut, "isr_t", "1211 8 0"}, {StepOut, "m_next", "1222 0 0"}}},
      {"out of the outer handler after the nested one, before its last paragraph",
       &TailJumpHandler,
       "b isr_b",
       2,
       {{StepOut, "isr_t", "1211 8 0"}, {StepOut, "m_next", "1222 0 0"}}},
      {"out of the outer handler before the nested one",
       &TailJumpHandler,
       "b isr",
       1,
       {{StepOut, "isr_t", "1211 8 0"}, {StepOut, "m_next", "1222 0 0"}}},
      {"step over the outer handler's tail jump and on in hep",
       &TailJumpHandler,
       "b isr_t",
       2,
       {{StepOver, "hep", "1221 8 0"}, {StepOver, "hep_ret", "1222 8 0"}, {StepOver, "m_next", "1222 0 0"}}},
      {"step over the nested handler's tail jump and on in hep",
       &TailJumpHandler,
       "b isr_t",
       1,
       {{StepOver, "hep", "1110 16 0"}, {StepOver, "hep_ret", "1111 16 0"}, {StepOver, "isr_b", "1111 8 0"}}},
      {"out of the handler's last paragraph, its interrupt held up a call",
       &TailJumpHandlerAtACall,
       "b isr_t",
       1,
       {{StepOut, "lf", "111 8 0"}, {StepOut, "m_back", "1111 0 0"}}},
      {"out of the handler's first paragraph, its interrupt held up a call",
       &TailJumpHandlerAtACall,
       "b isr",
       1,
       {{StepOut, "isr_t", "100 16 0"}, {StepOut, "lf", "111 8 0"}}},
      {"step over the handler's tail jump and on in hep, its interrupt held up a call",
       &TailJumpHandlerAtACall,
       "b isr_t",
       1,
       {{StepOver, "hep", "110 16 0"}, {StepOver, "hep_ret", "111 16 0"}, {StepOver, "lf", "111 8 0"}}},
      {"out of the outer handler's last paragraph after the nested one, its interrupt held up a call",
       &TailJumpHandlerNestedAtACall,
       "b isr_t",
       2,
       {{StepOut, "lf", "222 8 0"}, {StepOut, "m_back", "1222 0 0"}}},
      {"out of hep, its interrupt held up a call",
       &TailJumpHandlerAtACall,
       "b hep",
       1,
       {{StepOut, "hep_ret", "111 16 0"}, {StepOut, "lf", "111 8 0"}, {StepOut, "m_back", "1111 0 0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Load(*c.program));
    // The handler's labels are local to routines.s.
    Console("f routines.s");
    ASSERT_EQ(Console(c.set).find("Set breakpoint"), 0u);
    for (int n = 0; n < c.continues; ++n) Request(Continue);
    Console("d b all");
    Follow(c.steps, {"x", "sp", "tail"});
  }
  // The interrupted call, stepped over whole from main.
  ASSERT_NO_FATAL_FAILURE(Load(TailJumpHandlerAtACall));
  Follow({{StepIn, "m_call", "0 0 0"}, {StepOver, "m_back", "1111 0 0"}}, {"x", "sp", "tail"});
}

// First generation: a nested interrupt taken at the end of the handler's
// tail jump to hep (directly, or through ht2) sets r52 to hep's first
// paragraph, and the nested handler's own jump to hep, named in its code,
// lands there too: a tail jump all the same, not the handler's return (which
// computes its target). A step over of the paragraph the outer interrupt is
// taken after runs both handlers and both runs of hep; a step out of either
// handler's last paragraph ends where hep returns for that handler, and one
// out of hep then before hep's last paragraph. The data expected are the
// free run's, which breakpoints at hep and m_next show first for the two
// shapes. The same holds with the interrupt nested twice, with the nested
// one taken at the end of the chain's first jump (r52 then names ht2 when
// hep returns for the outer handler), and where the outer one is taken in
// a routine main calls.
TEST_P(StepOverOut, ANestedInterruptTakenAtTheEndOfAHandlersTailJumpLeavesTheJumpATailJump) {
  if (!Q1()) GTEST_SKIP() << "the second generation's programs take no interrupts here";
  const auto names = {"x", "sp", "tail"};
  const struct {
    const char* what;
    const Program* program;
  } shapes[] = {{"isr_t jumps to hep", &NestedAtATailJump},
                {"isr_t jumps to ht2, ht2 to hep", &NestedAtATailJumpChain}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    ASSERT_NO_FATAL_FAILURE(Load(*shape.program));
    Console("f main.s");
    ASSERT_EQ(Console("b m_next").find("Set breakpoint"), 0u);
    Console("f routines.s");
    ASSERT_EQ(Console("b hep").find("Set breakpoint"), 0u);
    Follow({{Continue, "hep", "5220 16 0"}, {Continue, "hep", "5221 8 0"}, {Continue, "m_next", "5222 0 0"}},
           names);
  }
  const struct {
    const char* what;
    const char* set;  // a breakpoint in routines.s, none when empty
    int continues;
    std::vector<Expected> steps;
  } cases[] = {
      {"step over the paragraph the outer interrupt is taken after",
       "",
       0,
       {{StepIn, "m_work", "0 0 0"}, {StepOver, "m_next", "5222 0 0"}}},
      {"out of the nested handler's last paragraph, then of hep",
       "b isr_t",
       2,
       {{StepOut, "hep", "5221 8 0"}, {StepOut, "hep_ret", "5222 8 0"}, {StepOut, "m_next", "5222 0 0"}}},
      {"out of the outer handler's last paragraph", "b isr_t", 1, {{StepOut, "m_next", "5222 0 0"}}},
  };
  for (const auto& shape : shapes)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(shape.what) + ": " + c.what);
      ASSERT_NO_FATAL_FAILURE(Load(*shape.program));
      // The handler's labels are local to routines.s.
      Console("f routines.s");
      if (*c.set != '\0') {
        ASSERT_EQ(Console(c.set).find("Set breakpoint"), 0u);
      }
      for (int n = 0; n < c.continues; ++n) Request(Continue);
      Console("d b all");
      Follow(c.steps, names);
    }
  // The nested interrupt taken at the end of the chain's first jump, the
  // outer one as m_call calls lf: out of the outer handler's last paragraph,
  // where r52 names ht2 once the nested handler has run, the step ends as
  // hep returns for the handler to lf's first paragraph, and out of lf back
  // in main; a step over of m_call runs it all.
  // Nested twice, each time at the end of the handler's jump to hep: the
  // innermost handler is entered where the middle one's jump was to land,
  // and its own jump there is a tail jump too. The outer interrupt is taken
  // in w, which main calls from m_call, at the end of w_b (adding 1000 to
  // x): hep returns for the outer handler to w_ret.
  const std::string twiceRoutines = std::string(NestedAtATailJump.routines) + R"(
        .global w
w:
        setl r49, #16
        jmp #w_b !
w_b:
        rdq #x
        addl @1, #1000
        wrq @1, #x
        jmp #w_ret !
w_ret:
        rdq #sp
        subl @1, #8
        wrq @1, #sp
        addl @2, #stack
        rdq @1
        jmp @1 !
)";
  const Program NestedTwiceInACall = {R"(
        .data
        .global x, sp, stack, tail, nest
x:      .quad 0
sp:     .quad 0
tail:   .quad 0
nest:   .quad 2
stack:  .quad 0, 0, 0, 0, 0, 0, 0, 0
        .text
        .global main
main:
        setl r55, #isr
        setl r50, #1
        setl r48, #1
        jmp #m_call !
m_call:
        rdq #sp
        addl @1, #stack
        getl #m_back
        wrq @1, @2
        addl @4, #8
        wrq @1, #sp
        jmp #w !
m_back:
        getl #1
        wrq @1, #tail
        nop !
)",
                                      twiceRoutines.c_str()};
  ASSERT_NO_FATAL_FAILURE(Load(NestedTwiceInACall));
  Follow({{StepIn, "m_call", "0 0 0"}, {StepOver, "m_back", "7333 0 0"}}, names);
  ASSERT_NO_FATAL_FAILURE(Load(NestedTwiceInACall));
  Console("b w");
  Request(Continue);
  Console("d b all");
  Follow({{StepOut, "w_ret", "7333 8 0"}}, names);
  // Nested twice at the end of ht2's jump to hep: the middle handler's
  // chain, begun at its last paragraph, ends as its hep returns to the outer
  // one's, the innermost handler run whole on the way.
  std::string twiceChainMain = NestedAtATailJumpMain;
  ReplaceAll(&twiceChainMain, "nest:   .quad 1", "nest:   .quad 2");
  const Program NestedTwiceAtATailJumpChain = {twiceChainMain.c_str(), NestedAtATailJumpChain.routines};
  ASSERT_NO_FATAL_FAILURE(Load(NestedTwiceAtATailJumpChain));
  Follow({{StepIn, "m_work", "0 0 0"}, {StepOver, "m_next", "7333 0 0"}}, names);
  ASSERT_NO_FATAL_FAILURE(Load(NestedTwiceAtATailJumpChain));
  Console("f routines.s");
  ASSERT_EQ(Console("b isr_t").find("Set breakpoint"), 0u);
  Request(Continue);
  Request(Continue);
  Console("d b all");
  Follow({{StepOut, "hep", "7332 8 0"}}, names);
  ASSERT_NO_FATAL_FAILURE(Load(NestedAtTheFirstTailJumpOfAChain));
  Console("f routines.s");
  ASSERT_EQ(Console("b isr_t").find("Set breakpoint"), 0u);
  Request(Continue);
  Console("d b all");
  Follow({{StepOut, "lf", "4222 8 0"}, {StepOut, "m_back", "5222 0 0"}}, names);
  ASSERT_NO_FATAL_FAILURE(Load(NestedAtTheFirstTailJumpOfAChain));
  Follow({{StepIn, "m_call", "0 0 0"}, {StepOver, "m_back", "5222 0 0"}}, names);
}

// First generation: a step over in f of its jump into the helper, where the
// nested interrupts are taken, ends back in f once the helper has returned:
// the outer handler's return to lf, which it was entered for, is its return
// (the register names the inner one's place by then), and lf's return into
// the helper, the code that called it, ends only lf, even where it lands
// elsewhere than after the call.
TEST_P(StepOverOut, AHandlerEnteredDuringAStepReturnsWhereItWasEnteredFor) {
  if (!Q1()) GTEST_SKIP() << "the second generation's programs take no interrupts here";
  const std::string routines = std::string(NestedInterruptInAHelper.routines) + NestedInterrupt.routines;
  ASSERT_NO_FATAL_FAILURE(Load({NestedInterruptInAHelper.main, routines.c_str()}));
  Console("b f");
  const auto names = {"x", "sp", "tail"};
  Follow({{Continue, "f", "0 8 0"}}, names);
  Console("d b all");
  Follow({{StepOver, "f_back", "21 8 0"}, {StepOver, "m_back", "21 0 0"}}, names);
}

// First generation: a handler entered as the interrupt is taken in code that
// no open invocation runs (a helper of main's that f jumps to) and that
// returns elsewhere in that code than where the interrupt was taken ends
// only itself: the step out of f runs on to f's last paragraph, and the next
// one back into main.
TEST_P(StepOverOut, AHandlerThatReturnsPastWhereItsInterruptWasTakenEndsOnlyItself) {
  if (!Q1()) GTEST_SKIP() << "the second generation's programs take no interrupts here";
  ASSERT_NO_FATAL_FAILURE(Load(HandlerResumesElsewhere));
  Console("b f");
  const auto names = {"x", "icount", "tail"};
  Follow({{Continue, "f", "0 0 0"}}, names);
  Console("d b all");
  Follow({{StepOut, "f_end", "10 1 0"}, {StepOut, "after", "10 1 0"}}, names);
}

// A step over in f of its jump into code outside any routine, which calls f
// again from its last paragraph (where that call returns to is not known):
// the call is one more invocation of f, run whole, and the step ends as the
// program is back in the invocation it began in.
TEST_P(StepOverOut, ACallOfTheRoutineFromCodeOutsideAnyRoutineIsRunWhole) {
  ASSERT_NO_FATAL_FAILURE(Load(OutsideCodeCallsLast));
  Follow({{StepIn, "m_call", "0 0 1 0"},
          {StepIn, "f", "0 0 1 0"},
          {StepIn, "f_out", "0 0 1 0"},
          {StepOver, "f_back", "1 0 0 0"},
          {StepOver, "f_ret", "1 10 0 0"}},
         {"x", "y", "n", "tail"});
}

// A step out of code outside any routine ends at the return that the line
// table tells for it, its last paragraph, where that paragraph returns
// into the middle of a routine (the first generation stops before it).
TEST_P(StepOverOut, AStepOutOfCodeOutsideAnyRoutineEndsAtItsReturn) {
  ASSERT_NO_FATAL_FAILURE(Load(OutsideCodeReturnsLast));
  // The code's labels are local to routines.s.
  Console("f routines.s");
  ASSERT_EQ(Console("b x_go").find("Set breakpoint"), 0u);
  const auto names = {"x", "y", "tail"};
  Follow({Q1() ? Expected{Continue, "x_go", "0 0 0"} : Expected{Continue, "x_call", "1 0 0"}}, names);
  Console("d b all");
  Follow({Q1() ? Expected{StepOut, "x_back", "1 0 0"} : Expected{StepOut, "f_back", "1 0 0"}}, names);
}

// The session's first step out, whose first paragraph calls f: f's call of
// a helper in main's code, through main's last paragraph, is no return of
// main, whose step out ends where main does, as a continue does.
TEST_P(StepOverOut, TheFirstStepOutOfASessionFollowsTheCallInTheFirstParagraph) {
  ASSERT_NO_FATAL_FAILURE(Load(FirstCallBack));
  const auto names = {"helped", "tail"};
  const Outcome run = Do(Continue, names);
  EXPECT_EQ(run.data, "1 1") << run.text;
  Restart();
  const Outcome out = Do(StepOut, names);
  EXPECT_EQ(out.stop, run.stop) << out.text;
  EXPECT_EQ(out.data, "1 1") << out.text;
}

// A step over of a jump out of the routine, into code of another routine
// that jumps back (no call, no return), ends as the program is back in the
// routine, at the paragraph it jumped back to.
TEST_P(StepOverOut, AStepOverOfAJumpOutEndsWhereTheProgramJumpsBack) {
  ASSERT_NO_FATAL_FAILURE(Load(JumpOutAndBack));
  Follow({{StepIn, "call", "0 0"},
          {StepIn, "f", "0 0"},
          {StepOver, "f_back", "1 0"},
          {StepOver, "f_end", "11 0"}},
         {"x", "tail"});
}

// Recursion whose innermost invocation leaves by a jump to leaf, which
// returns into the invocation above: a step over of the outermost recursive
// call ends back in that invocation once every nested one has returned, and
// a step out of it leaves it once, not at the program's end.
TEST_P(StepOverOut, AnInnermostInvocationLeftByAJumpReturnsIntoTheOneAbove) {
  ASSERT_NO_FATAL_FAILURE(Load(RecursionLeftByAJump));
  const auto names = {"calls", "unwound", "depth", "leaves"};
  Follow({{StepIn, "go", "0 0 3 0"},
          {StepIn, "rec", "0 0 3 0"},
          {StepIn, "recurse", "0 0 3 0"},
          {StepOver, "rec_back", "3 2 0 1"},
          {StepOver, "rec_end", "3 3 0 1"}},
         names);
  Restart();
  Follow({{StepIn, "go", "0 0 3 0"},
          {StepIn, "rec", "0 0 3 0"},
          Q1() ? Expected{StepOut, "rec_end", "3 3 0 1"} : Expected{StepOut, "done", "3 3 0 1"}},
         names);
}

// Two shapes of compiled code that run control takes for tail jumps, as the
// README lists them: by where the program goes, neither can be told from a
// tail jump (a jump from a paragraph before the last lands in the same
// places). In the join, g's return to f_k, which the inner f's call of g and
// the outer f's call of the inner f both return to, is taken for the inner
// f's return as well: a step over of the outer f's recursive call stops at
// the inner f_k (x 100, the outer f_k has x 110), and a step out of the outer
// f stops as the inner f returns (x 110, not 120). In the rotated loop, g's
// return to L, the first paragraph of the routine that called it, is taken
// for a tail jump to L: a step over of L_b, and a step out of g, run until
// L returns into main (by the program's stack they end at L, x 101).
TEST_P(StepOverOut, AJoinAndARotatedLoopAreTakenForTailJumps) {
  const auto names = {"x", "n", "tail"};
  ASSERT_NO_FATAL_FAILURE(Load(Join));
  Follow({{StepIn, "m_call", "0 1 0"},
          {StepIn, "f", "0 1 0"},
          {StepIn, "f_r", "0 1 0"},
          {StepOver, "f_k", "100 0 0"}},
         names);
  Restart();
  Follow({{StepIn, "m_call", "0 1 0"},
          {StepIn, "f", "0 1 0"},
          Q1() ? Expected{StepOut, "f_ret", "110 0 0"} : Expected{StepOut, "f_k", "110 0 0"}},
         names);
  ASSERT_NO_FATAL_FAILURE(Load(RotatedLoop));
  Follow({{StepIn, "m_call", "0 2 0"},
          {StepIn, "L", "0 2 0"},
          {StepIn, "L_b", "1 2 0"},
          {StepOver, "m_back", "203 0 0"}},
         names);
  // The second generation stops after g's paragraph, back in L.
  if (!Q1()) return;
  Restart();
  Console("b g");
  Follow({{Continue, "g", "1 1 0"}}, names);
  Console("d b all");
  Follow({{StepOut, "m_back", "203 0 0"}}, names);
}

// A step out meets the user's breakpoints and watch points as a continue
// does, and leaves them set.
TEST_P(StepOverOut, AStepOutStopsAtTheUsersBreakpointsAndWatchPoints) {
  ASSERT_NO_FATAL_FAILURE(Load(TwoCalls));
  const auto names = {"fcalls", "gcalls"};
  for (const char* set : {"b g", "wa gcalls"}) {
    SCOPED_TRACE(set);
    Outcome by[2];
    std::string list[2];
    for (int out = 0; out < 2; ++out) {
      Restart();
      Console(set);
      Follow({{StepIn, "call1", "0 0"}, {StepIn, "f", "0 0"}}, names);
      by[out] = Do(out ? StepOut : Continue, names);
      list[out] = Console(set[0] == 'b' ? "info b" : "info wa");
    }
    EXPECT_EQ(by[1].stop, by[0].stop) << by[1].text;
    EXPECT_EQ(by[1].data, by[0].data);
    EXPECT_EQ(by[1].text, by[0].text);
    EXPECT_EQ(list[1], list[0]);
    // Both stop in g's call: before g in the first generation (a
    // breakpoint), after it otherwise.
    const bool beforeG = Q1() && set[0] == 'b';
    EXPECT_EQ(by[0].stop, At(beforeG ? "g" : "f_back")) << by[0].text;
    EXPECT_EQ(by[0].data, beforeG ? "1 0" : "1 1");
  }
}

// Step over and step out meet the user's breakpoints on their way, in the
// routine called, in a nested invocation and at the last paragraph of one,
// also as the session's first request, where a continue would meet them:
// the first generation stops before the breakpoint's paragraph, the second
// after it, trapped there (the report names the breakpoint's paragraph and
// the one that runs next).
TEST_P(StepOverOut, StepsMeetTheUsersBreakpointsOnTheirWay) {
  const struct {
    const char* what;
    const Program* program;
    std::vector<const char*> names;
    std::vector<int> before;
    const char* set;
    int request;
    Expected q1, q2;
    const char* report;  // the second generation's report begins so
  } cases[] = {
      {"a step over of a call, a breakpoint in the routine called",
       &TwoCalls,
       {"fcalls", "gcalls", "tail"},
       {StepIn},
       "b f",
       StepOver,
       {0, "f", "0 0 0"},
       {0, "g", "1 0 0"},
       "Stopped by break point at f:"},
      {"a step over of a recursive call, a breakpoint in a nested invocation",
       &Recursion,
       {"calls", "unwound", "depth"},
       {StepIn, StepIn, StepIn},
       "b rec_back",
       StepOver,
       {0, "rec_back", "3 0 0"},
       {0, "rec_end", "3 1 0"},
       "Stopped by break point at rec_back:"},
      {"a step out, a breakpoint at the last paragraph of a nested invocation",
       &Recursion,
       {"calls", "unwound", "depth"},
       {StepIn, StepIn, StepIn},
       "b rec_end",
       StepOut,
       {0, "rec_end", "3 0 0"},
       {0, "rec_back", "3 0 0"},
       "Stopped by break point at rec_end:"},
      {"the session's first step out, a breakpoint in main",
       &TwoCalls,
       {"fcalls", "gcalls", "tail"},
       {},
       "b call1",
       StepOut,
       {0, "call1", "0 0 0"},
       {0, "f", "0 0 0"},
       "Stopped by break point at call1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Load(*c.program));
    for (int kind : c.before) Request(kind);
    Console(c.set);
    const Expected& e = Q1() ? c.q1 : c.q2;
    const Outcome o = Do(c.request, c.names);
    EXPECT_EQ(o.stop, At(e.label)) << o.text;
    EXPECT_EQ(o.data, e.data) << o.text;
    if (!Q1()) {
      EXPECT_EQ(o.text.find(c.report), 0u) << o.text;
    }
  }
}

// A step that a watch point stops in a paragraph with a breakpoint of the
// user's, where the step's own would have been placed, stops at both (the
// report names both) and leaves the user's in force: it stops the program
// at that paragraph's next run, the watch point deleted (second generation:
// the step ends clearing its own breakpoint).
TEST_P(StepOverOut, AStepLeavesTheUsersBreakpointAtItsParagraphInForce) {
  if (Q1()) GTEST_SKIP() << "the first generation places no breakpoint of the step's own";
  ASSERT_NO_FATAL_FAILURE(Load(TwoCalls));
  Follow({{StepIn, "call1", "0 0 0"}, {StepIn, "f", "0 0 0"}}, {"fcalls", "gcalls", "tail"});
  Console("b f");
  Console("wa fcalls");
  auto o = Do(StepOver, {"fcalls", "gcalls"});
  EXPECT_EQ(o.text.find("Stopped by break and watch points at f:"), 0u) << o.text;
  EXPECT_EQ(o.stop, At("g")) << o.text;
  EXPECT_EQ(o.data, "1 0");
  Console("d b 2");
  o = Do(Continue, {"fcalls", "gcalls"});
  EXPECT_EQ(o.text.find("Stopped by break point at f:"), 0u) << o.text;
  EXPECT_EQ(o.stop, At("g")) << o.text;
  EXPECT_EQ(o.data, "2 1");
}

// A watch point that fires in a paragraph holding a breakpoint of the user's
// stops the program as it does without the breakpoint (the second
// generation: before the paragraph's patched jump into the trap handler has
// been taken): the same stops and data, for every request after it, and the
// program's own next paragraph, never the handler's; the reports are the
// same but for naming the breakpoint beside the watch point.
TEST_P(StepOverOut, AWatchPointInABreakpointsParagraphStopsAsWithoutTheBreakpoint) {
  if (Q1())
    GTEST_SKIP() << "a first-generation breakpoint stops before its paragraph, apart from the watch point";
  ASSERT_NO_FATAL_FAILURE(Load(TwoCalls));
  const auto names = {"fcalls", "gcalls", "tail"};
  // main's first paragraph writes tail, in fcalls' 64-bit word: the first
  // continue stops there.
  const int requests[] = {Continue, Continue, StepIn, StepOver, Continue, StepIn};
  std::vector<Outcome> by[2];
  for (int withBreakpoint = 0; withBreakpoint < 2; ++withBreakpoint) {
    Restart();
    if (withBreakpoint) Console("b f");
    Console("wa fcalls");
    for (int kind : requests) by[withBreakpoint].push_back(Do(kind, names));
  }
  for (size_t i = 0; i < by[0].size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i + 1));
    const Outcome &plain = by[0][i], &broken = by[1][i];
    EXPECT_EQ(broken.text.find("Software_Breakpoint"), std::string::npos) << broken.text;
    EXPECT_EQ(broken.text.find("illegal structure"), std::string::npos) << broken.text;
    EXPECT_EQ(broken.stop, plain.stop) << broken.text;
    EXPECT_EQ(broken.data, plain.data) << broken.text;
    std::string both = plain.text;
    ReplaceAll(&both, "Stopped by watch point at f:", "Stopped by break and watch points at f:");
    EXPECT_EQ(broken.text, both);
  }
  // The reference itself: the watch point stops each call of f before g.
  EXPECT_EQ(by[0][0].text.find("Stopped by watch point at main:"), 0u) << by[0][0].text;
  EXPECT_EQ(by[0][0].stop, At("call1"));
  EXPECT_EQ(by[0][1].text.find("Stopped by watch point at f:"), 0u) << by[0][1].text;
  EXPECT_EQ(by[0][1].stop, At("g"));
  EXPECT_EQ(by[0][4].stop, At("g"));
  EXPECT_EQ(by[0][4].data, "2 1 0");
}

// A step over of a call, and a step out of the routine, whose routine makes
// 1,000 calls stop where they stop when the debugger follows every call
// itself, but the model's run thread follows the calls and halts the model
// only a few times, however many calls there are: where the step ends, and
// once for the call made from a place that the step has not met before.
TEST_P(StepOverOut, ALoopOfCallsIsFollowedWithoutHaltingTheModelAtEachCall) {
  std::string main = loopofcalls::MainSource;
  ReplaceAll(&main, "%N", "1000");
  ASSERT_NO_FATAL_FAILURE(Load({main.c_str(), loopofcalls::RoutinesSource.c_str()}));
  struct Restore {
    ~Restore() { TBridge::FollowOnRunThread = true; }
  } restore;
  const std::vector<Expected> over = {{StepIn, "call", "0 1000"}, {StepOver, "after", "1000 0"}};
  const std::vector<Expected> out = {
      {StepIn, "call", "0 1000"}, {StepIn, "f", "0 1000"}, {StepOut, Q1() ? "f_end" : "after", "1000 0"}};
  for (const auto* steps : {&over, &out}) {
    for (bool onRunThread : {false, true}) {
      SCOPED_TRACE(std::string(steps == &over ? "step over" : "step out") +
                   (onRunThread ? ", followed on the run thread" : ", followed by the worker"));
      TBridge::FollowOnRunThread = onRunThread;
      Restart();
      Follow({steps->begin(), steps->end() - 1}, {"cnt", "n"});
      const uint64_t before = Interface->Bridge.Model->ReturnRangeHalts.load();
      Follow({steps->back()}, {"cnt", "n"});
      const uint64_t halts = Interface->Bridge.Model->ReturnRangeHalts.load() - before;
      // Followed by the worker, the model halts as each call enters g and
      // as g returns.
      if (onRunThread)
        EXPECT_LE(halts, 3u);
      else
        EXPECT_GE(halts, 2000u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, StepOverOut, ::testing::ValuesIn(Generations),
                         [](const ::testing::TestParamInfo<Generation>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
