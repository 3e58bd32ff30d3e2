// A program of two sources for both generations: main calls f; f calls g
// %N times in a loop, and g counts its calls in cnt and returns to the
// loop's head, a paragraph of f after its first. %W is the data word
// directive, %R and %S read and store a data word. The step tests and the
// step benchmark run it, with RoutinesSource or one of the sources after it,
// in which g calls further routines.
#pragma once

#include <string>

namespace loopofcalls {

inline constexpr const char* MainSource = R"(
        .data
        .global cnt, n, ret, ret_g, tail
cnt:    %W 0
n:      %W %N
ret:    %W 0
ret_g:  %W 0
tail:   %W 0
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
)";

// f, which calls g %N times in a loop: RoutinesSource follows it with a g
// that counts its calls, the sources below with a g that calls further
// routines, among them the one-paragraph leaf lf, which counts its calls in
// leaves and returns to ret_l.
inline constexpr const char* LoopingF = R"(
        .text
        .global f
f:
        getl #loop
        %S @1, #ret_g
        jmp #loop !
loop:
        %R #n
        jne @1, #f_call
        je @2, #f_end !
f_call:
        %R #n
        subl @1, #1
        %S @1, #n
        jmp #g !
f_end:
        %R #ret
        jmp @1 !
)";

inline const std::string RoutinesSource = std::string(LoopingF) + R"(        .global g
g:
        %R #cnt
        addl @1, #1
        %S @1, #cnt
        jmp #g_end !
g_end:
        %R #ret_g
        jmp @1 !
)";

inline constexpr const char* LeafLf = R"(
        .global lf
lf:
        %R #leaves
        addl @1, #1
        %S @1, #leaves
        %R #ret_l
        jmp @1 !
)";

// The data words of g's routines, then f, g (and what g calls), and lf.
inline std::string WithLoopingF(const char* data, const char* g) {
  return std::string("\n        .data\n") + data + LoopingF + "        .global g\n" + g + LeafLf;
}

// g, which counts its calls in cnt and calls lf, returning through ret_l.
const char* const GCallingLf = R"(g:
        %R #cnt
        addl @1, #1
        %S @1, #cnt
        getl #g_end
        %S @1, #ret_l
        jmp #lf !
g_end:
        %R #ret_g
        jmp @1 !
)";

// g calls lf.
inline std::string CallingRoutines() {
  return WithLoopingF(R"(        .global ret_l, leaves
ret_l:  %W 0
leaves: %W 0
)",
                      GCallingLf);
}

// Two levels deep: g calls h, h calls lf.
inline std::string DeepRoutines() {
  return WithLoopingF(R"(        .global ret_h, ret_l, leaves
ret_h:  %W 0
ret_l:  %W 0
leaves: %W 0
)",
                      R"(g:
        %R #cnt
        addl @1, #1
        %S @1, #cnt
        getl #g_end
        %S @1, #ret_h
        jmp #h !
g_end:
        %R #ret_g
        jmp @1 !
        .global h
h:
        getl #h_end
        %S @1, #ret_l
        jmp #lf !
h_end:
        %R #ret_h
        jmp @1 !
)");
}

// g loops over three calls of lf.
inline std::string LoopingRoutines() {
  return WithLoopingF(R"(        .global ret_l, leaves, k
ret_l:  %W 0
leaves: %W 0
k:      %W 0
)",
                      R"(g:
        %R #cnt
        addl @1, #1
        %S @1, #cnt
        getl #3
        %S @1, #k
        jmp #g_loop !
g_loop:
        %R #k
        jne @1, #g_call
        je @2, #g_end !
g_call:
        %R #k
        subl @1, #1
        %S @1, #k
        getl #g_loop
        %S @1, #ret_l
        jmp #lf !
g_end:
        %R #ret_g
        jmp @1 !
)");
}

// RoutinesSource with g placed below f: an until up to f's loop's last
// paragraph runs through g on every pass.
inline std::string RoutinesWithGFirst() {
  const std::string text = RoutinesSource;
  const size_t g = text.find("        .global g\n");
  return "\n        .text\n" + text.substr(g) + text.substr(0, g);
}

// f's outer loop of three passes calls lf, then runs an inner loop of %N
// passes (n), each a call of g, which calls lf too: lf is called again
// after any one of its invocations has returned. g and lf (of two
// paragraphs, so that a step can stand inside it) lie below f: an until up
// to the inner loop's call (i_call) runs through them, and stops as f's
// outer loop leaves for f_end.
inline std::string CalledAgainRoutines() {
  return R"(
        .data
        .global ret_l, leaves, outer, inner
ret_l:  %W 0
leaves: %W 0
outer:  %W 0
inner:  %W 0
        .text
        .global g
)" + std::string(GCallingLf) + R"(        .global lf
lf:
        %R #leaves
        addl @1, #1
        %S @1, #leaves
        jmp #lf_end !
lf_end:
        %R #ret_l
        jmp @1 !
        .global f
f:
        getl #3
        %S @1, #outer
        getl #i_loop
        %S @1, #ret_g
        jmp #o_loop !
o_loop:
        %R #outer
        jne @1, #o_call
        je @2, #f_end !
o_call:
        %R #outer
        subl @1, #1
        %S @1, #outer
        getl #o_back
        %S @1, #ret_l
        jmp #lf !
o_back:
        %R #n
        %S @1, #inner
        jmp #i_loop !
i_loop:
        %R #inner
        jne @1, #i_call
        je @2, #o_loop !
i_call:
        %R #inner
        subl @1, #1
        %S @1, #inner
        jmp #g !
f_end:
        %R #ret
        jmp @1 !
)";
}

// A program of one routine, for the second generation: main counts n (%N)
// down in a loop of one paragraph and goes on at done.
inline constexpr const char* CountDownMain = R"(
        .data
        .global n
n:      .word %N
        .text
        .global main
main:
        jmp #loop !
loop:
        rdl #n
        subl @1, #1
        wrl @1, #n
        jne @2, #loop
        je @3, #done !
done:
        rdl #n
        nop !
)";

// A routine that nothing calls: breakpoints there are off every path.
inline constexpr const char* SpareRoutine = R"(
        .text
        .global spare, spare_1, spare_2, spare_3
spare:
        jmp #spare_1 !
spare_1:
        jmp #spare_2 !
spare_2:
        jmp #spare_3 !
spare_3:
        jmp #spare !
)";

}  // namespace loopofcalls
