// The program that the adapter route's tests run behind the simulated
// adapter, with the outcome of a request on it, and a fixture whose
// sessions run it on the model or behind the adapter.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ModelTarget.h"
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

inline void ExpectSame(const Outcome& got, const Outcome& expected) {
  EXPECT_EQ(got.stop, expected.stop) << got;
  EXPECT_EQ(got.data, expected.data) << got;
  EXPECT_EQ(got.text, expected.text);
}

// Request kinds of SessionBase::Request.
constexpr int Continue = 1, StepIn = 2, StepOver = 3, StepOut = 4;

// A session fixture on a program of two sources, main.s and routines.s,
// that the stand-in tool chain builds for the second generation (Build) in
// folder, with the trap handler at handler. Its sessions run the program on
// the model or, behind the simulated adapter, on a model target of its own
// (TModelTarget).
class ProgramSession : public sessiontest::SessionBase {
 protected:
  void Build(const std::string& mainSource, const std::string& routinesSource,
             const std::string& handler = ZQ_TOOLS_LIB_SOURCE) {
    sources[0] = mainSource;
    sources[1] = routinesSource;
    // Each program built in a test has a folder and an image of its own.
    const std::string n = std::to_string(++builds);
    folder = dir.file("src" + n);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::ofstream(folder + "/main.s") << mainSource;
    std::ofstream(folder + "/routines.s") << routinesSource;
    std::string err;
    const std::string arch = "ZQc775K600704";
    path = dir.file("prog" + n + ".imagebin");
    ASSERT_TRUE(zqdemo::BuildDemo(folder, arch, true, true, handler, arch, dir.file(""), path, &err)) << err;
  }

  // A session on the program, its target the model or the adapter's; a
  // session before it ends first.
  void Begin(bool adapter) {
    if (began) {
      EXPECT_TRUE(sessiontest::WaitWorkerFree());
      DeInit();
      scope.reset();
      target.reset();
    }
    began = true;
    ASSERT_TRUE(Init(path.c_str())) << out.Take();
    if (adapter) {
      target.reset(new TModelTarget);
      ASSERT_TRUE(target->Load(path, static_cast<uint32_t>(Label("Software_Breakpoint_Mutex"))));
      scope.reset(new TSimulatedPortScope(*target));
      uint32_t w0 = 0, w4 = 0;
      ASSERT_TRUE(ConnectByJtagPart1(&w0, &w4));
      ConnectByJtagPart2(w0, w4);
      ASSERT_NE(Interface->Bridge.Adapter, nullptr);
      target->LoadMemory();
    }
    out.Take();
  }

  static uint64_t Label(const char* name) {
    bool isData = false;
    return Interface->DefineAddrByLabel(name, &isData);
  }

  // The stop before the paragraph at a label, as the report names it.
  sessiontest::Stop At(const std::string& label) const {
    return sessiontest::StopBeforeLabel(folder, sources[0], sources[1], label);
  }

  // The breakpoint at the first line of a label's paragraph, as the IDE
  // sets it.
  bool BreakAt(const char* label) {
    const sessiontest::Stop at = At(label);
    std::string name = at.file.substr(at.file.rfind('/') + 1);
    return PlBreak(&name[0], static_cast<long>(at.line));
  }

  // The program's data: the words named in dataNames.
  std::string Data() {
    std::string data;
    for (const char* name : dataNames) {
      const char* value = Print(name, 1);
      data += (data.empty() ? "" : " ") + std::string(value != nullptr ? value : "(none)");
    }
    return data;
  }

  Outcome Do(int kind) {
    out.Take();
    Outcome o;
    o.stop = Request(kind);
    o.text = out.Take();
    o.data = Data();
    return o;
  }

  // A session begun on the route, then the requests from its start: the
  // last one's outcome (none when the session could not begin).
  Outcome BeginAndDo(bool adapter, const std::vector<int>& requests) {
    Outcome last;
    Begin(adapter);
    if (HasFatalFailure()) return last;
    for (int kind : requests) last = Do(kind);
    return last;
  }

  std::string folder;
  std::string sources[2];
  std::vector<const char*> dataNames;
  int builds = 0;
  bool began = false;
  std::unique_ptr<TModelTarget> target;
  std::unique_ptr<TSimulatedPortScope> scope;  // after the target: goes first
};

// The session fixture on the program above.
class TwoCallsSession : public ProgramSession {
 protected:
  void SetUp() override {
    ProgramSession::SetUp();
    dataNames = {"fcalls", "gcalls", "tail"};
    Build(MainSource, RoutinesSource);
  }
};

}  // namespace adaptertwocalls
