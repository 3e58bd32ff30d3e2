// The program that the adapter route's tests run behind the simulated
// adapter, with the outcome of a request on it.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <ostream>
#include <string>

#include "SessionFixture.h"
#include "tests/tools/DemoBuild.h"

namespace adaptertwocalls {

// main calls f from one paragraph and again from the next; f counts its
// calls, calls g and returns; g counts its calls.
inline constexpr const char* MainSource = R"(
        .data
        .global fcalls, gcalls, tail, ret_f, ret_g
gcalls: .word 0
fcalls: .word 0
tail:   .word 0
ret_f:  .word 0
ret_g:  .word 0
        .text
        .global main
main:
        rdl #tail
        wrl @1, #tail
        jmp #call1 !
call1:
        getl #call2
        wrl @1, #ret_f
        jmp #f !
call2:
        getl #after
        wrl @1, #ret_f
        jmp #f !
after:
        getl #1
        wrl @1, #tail
        nop !
)";

inline constexpr const char* RoutinesSource = R"(
        .text
        .global f
f:
        rdl #fcalls
        addl @1, #1
        wrl @1, #fcalls
        getl #f_back
        wrl @1, #ret_g
        jmp #g !
f_back:
        rdl #ret_f
        jmp @1 !
        .global g
g:
        rdl #gcalls
        addl @1, #1
        wrl @1, #gcalls
        rdl #ret_g
        jmp @1 !
)";

// A request's stop, the data then and the report.
struct Outcome {
  sessiontest::Stop stop;
  std::string data, text;
};

inline std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << o.stop << " data " << o.data << " report " << o.text;
}

// A session fixture whose program, built at set-up by the stand-in tool
// chain for the second generation, is the one above, in folder.
class TwoCallsSession : public sessiontest::SessionBase {
 protected:
  void SetUp() override {
    SessionBase::SetUp();
    folder = dir.file("src");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::ofstream(folder + "/main.s") << MainSource;
    std::ofstream(folder + "/routines.s") << RoutinesSource;
    std::string err;
    const std::string arch = "ZQc775K600704";
    path = dir.file("prog.imagebin");
    ASSERT_TRUE(
        zqdemo::BuildDemo(folder, arch, true, true, ZQ_TOOLS_LIB_SOURCE, arch, dir.file(""), path, &err))
        << err;
  }

  std::string folder;
};

}  // namespace adaptertwocalls
