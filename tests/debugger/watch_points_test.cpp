// Watch points on programs with data words of their own, in both
// generations, driven through the flat C interface: a watch covers the
// whole 64-bit data word it names, so that a write or a read of any variable
// in it stops the program, and none in a neighbouring word does; a stop where a
// breakpoint and a watch point meet names both. The programs are assembled
// and linked at test time by the stand-in tool chain as a debug build.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/SessionFixture.h"
#include "tests/tools/DemoBuild.h"

namespace {

using namespace sessiontest;

// Request kinds of SessionBase::Request.
constexpr int Continue = 1, StepIn = 2, StepOver = 3;

// Four data words of the generation's size (%W): in the second generation
// 32-bit words, two to a 64-bit data word (a and cnt in one, w and ret_f in
// the next), in the first generation 64-bit words, one each. Each paragraph
// after main's first writes one of them (%S), the upper half of a data word
// before its lower half.
const char* const Source = R"(
        .data
        .global a, cnt, w, ret_f
a:      %W 0
cnt:    %W 0
w:      %W 0
ret_f:  %W 0
        .text
        .global main
main:
        jmp #g_ret !
g_ret:
        getl #5
        %S @1, #ret_f
        jmp #g_w !
g_w:
        getl #6
        %S @1, #w
        jmp #g_cnt !
g_cnt:
        getl #7
        %S @1, #cnt
        jmp #g_a !
g_a:
        getl #8
        %S @1, #a
        jmp #g_end !
g_end:
        nop !
)";

// The same paragraphs reading the words (%R) instead of writing them.
const char* const ReadingSource = R"(
        .data
        .global a, cnt, w, ret_f
a:      %W 1
cnt:    %W 2
w:      %W 3
ret_f:  %W 4
        .text
        .global main
main:
        jmp #g_ret !
g_ret:
        %R #ret_f
        jmp #g_w !
g_w:
        %R #w
        jmp #g_cnt !
g_cnt:
        %R #cnt
        jmp #g_a !
g_a:
        %R #a
        jmp #g_end !
g_end:
        nop !
)";

// The paragraphs in the order they run.
const std::vector<std::string> Order = {"main", "g_ret", "g_w", "g_cnt", "g_a", "g_end"};

std::string NextOf(const std::string& label) {
  for (size_t i = 0; i + 1 < Order.size(); ++i)
    if (Order[i] == label) return Order[i + 1];
  return std::string();
}

class WatchPoints : public SessionBase, public ::testing::WithParamInterface<Generation> {
 protected:
  bool Q1() const { return GetParam().generation == 1; }

  void SetUp() override {
    SessionBase::SetUp();
    ASSERT_NO_FATAL_FAILURE(Build(Source, "src"));
  }

  // Builds the program of text into the folder name and makes it the one
  // that Begin debugs.
  void Build(const char* text, const std::string& name) {
    folder = dir.file(name);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    source = text;
    for (const auto& r :
         {std::make_pair("%W", Q1() ? ".quad" : ".word"), std::make_pair("%S", Q1() ? "wrq" : "wrl"),
          std::make_pair("%R", Q1() ? "rdq" : "rdl")})
      for (size_t at = source.find(r.first); at != std::string::npos; at = source.find(r.first, at))
        source.replace(at, 2, r.second);
    std::ofstream(folder + "/main.s") << source;
    std::ofstream(folder + "/routines.s") << "        .text\n";
    std::string err;
    path = dir.file(name + ".imagebin");
    ASSERT_TRUE(zqdemo::BuildDemo(folder, GetParam().arch, !Q1(), true, ZQ_TOOLS_LIB_SOURCE, GetParam().arch,
                                  dir.file(""), path, &err))
        << err;
  }

  // A fresh session on the program, with the console lines given.
  void Begin(const std::vector<std::string>& lines, std::string* replies = nullptr) {
    EXPECT_TRUE(WaitWorkerFree());
    DeInit();
    ASSERT_TRUE(Init(path.c_str()));
    out.Take();
    for (const std::string& line : lines) {
      const std::string reply = Console(line);
      if (replies != nullptr) *replies += reply;
    }
  }

  // The stop before the paragraph at label, as the report names it.
  Stop At(const std::string& label) const {
    std::istringstream lines(source);
    std::string line;
    for (unsigned long n = 1; std::getline(lines, line); ++n)
      if (line == label + ":") return {folder + "//main.s", n + 1, true};
    ADD_FAILURE() << "no label " << label;
    return {};
  }

  // A request: its report must begin with cause + the paragraph ran and
  // the stop be before the paragraph after it.
  void Expect(int kind, const std::string& cause, const std::string& ran) {
    out.Take();
    const Stop stop = Request(kind);
    const std::string text = out.Take();
    EXPECT_EQ(text.find(cause + ran + ":"), 0u) << text;
    EXPECT_EQ(stop, At(NextOf(ran))) << text;
  }

  // A continue that runs the program to its end.
  void ExpectEnd() {
    out.Take();
    Request(Continue);
    const std::string text = out.Take();
    EXPECT_NE(text.find("The address of the next paragraph hasn`t been set."), std::string::npos) << text;
  }

  std::string folder, source;
};

// Each continue stops after a paragraph that accesses the watched data
// word, whichever of its variables it writes or reads, and never after one
// that accesses only a neighbouring word.
TEST_P(WatchPoints, AWatchStopsAtEveryWriteAndReadOfItsDataWordAndNoOther) {
  const struct {
    const char* variable;
    const char* address[2];  // the byte address the reply names, per generation
    std::vector<std::string> stops[2];
  } cases[] = {
      {"ret_f", {"0x18", "0x1000c"}, {{"g_ret"}, {"g_ret", "g_w"}}},
      {"w", {"0x10", "0x10008"}, {{"g_w"}, {"g_ret", "g_w"}}},
      {"cnt", {"0x8", "0x10004"}, {{"g_cnt"}, {"g_cnt", "g_a"}}},
      {"a", {"0x0", "0x10000"}, {{"g_a"}, {"g_cnt", "g_a"}}},
  };
  const int g = Q1() ? 0 : 1;
  for (const bool reading : {false, true}) {
    SCOPED_TRACE(reading ? "reads" : "writes");
    if (reading) {
      ASSERT_NO_FATAL_FAILURE(Build(ReadingSource, "reading"));
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(c.variable);
      std::string reply;
      ASSERT_NO_FATAL_FAILURE(Begin({std::string("watch ") + c.variable}, &reply));
      EXPECT_EQ(reply, std::string("Set watch at *") + c.address[g] + "\n");
      for (const std::string& ran : c.stops[g]) Expect(Continue, "Stopped by watch point at ", ran);
      ExpectEnd();
    }
  }
}

// A breakpoint and a watch point that stop the program at one place are
// both named, on a continue and on a step over, which meets them as a
// continue does. The first generation's breakpoint stops before its
// paragraph, so it is set on the paragraph after g_w, which writes w; the
// second generation's stops after its paragraph, so it is set on g_w. A
// watch point that stops a step where the step's own breakpoint is (or no
// breakpoint at all) is named alone.
TEST_P(WatchPoints, AStopAtABreakpointAndAWatchPointNamesBoth) {
  for (const bool withBreakpoint : {true, false}) {
    SCOPED_TRACE(withBreakpoint ? "with the breakpoint" : "the watch point alone");
    std::vector<std::string> lines = {"watch w"};
    if (withBreakpoint) lines.insert(lines.begin(), Q1() ? "b g_cnt" : "b g_w");
    const std::string atW =
        withBreakpoint ? "Stopped by break and watch points at " : "Stopped by watch point at ";
    // In the second generation g_ret's write of ret_f, which shares its data
    // word with w, stops the program first.
    ASSERT_NO_FATAL_FAILURE(Begin(lines));
    if (!Q1()) Expect(Continue, "Stopped by watch point at ", "g_ret");
    Expect(Continue, atW, "g_w");
    ExpectEnd();

    ASSERT_NO_FATAL_FAILURE(Begin(lines));
    Request(StepIn);  // the program's first paragraph
    Expect(StepOver, Q1() ? "Stopped at " : "Stopped by watch point at ", "g_ret");
    Expect(StepOver, atW, "g_w");
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, WatchPoints, ::testing::ValuesIn(Generations),
                         [](const ::testing::TestParamInfo<Generation>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
