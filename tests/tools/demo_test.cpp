// The demo projects through the stand-in tool chain: the sources assemble and
// link into images whose debugging information the symbol database reads
// (every instruction line, label and variable where the sources put them),
// and both models run them to the expected result, stopping at breakpoints
// on source lines (the second generation through its trap handler).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libelf.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/Interface.h"
#include "debugger/ModelBridge.h"
#include "model/ParrentModel.h"
#include "symbols/DwarfTree.h"
#include "testing/TempDir.h"
#include "tests/debugger/support/InterfaceFixture.h"
#include "tests/tools/DemoBuild.h"
#include "tools/Tools.h"

namespace {

using namespace std::chrono_literals;

// Source lines that hold an instruction, and label lines, of a demo source.
struct SourceFacts {
  std::set<uint64_t> instructionLines;
  std::map<std::string, uint64_t> labelLines;  // label -> line of its first instruction
  std::map<std::string, uint64_t> dataLabelLines;
};

SourceFacts Scan(const std::string& path) {
  SourceFacts f;
  std::ifstream in(path);
  std::string line;
  uint64_t n = 0;
  bool data = false;
  std::vector<std::string> pending;
  while (std::getline(in, line)) {
    ++n;
    line = line.substr(0, line.find(';'));
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    line = line.substr(b);
    if (line.rfind(".data", 0) == 0) data = true;
    if (line.rfind(".text", 0) == 0) data = false;
    size_t colon = line.find(':');
    if (colon != std::string::npos && line[0] != '.') {
      std::string name = line.substr(0, colon);
      if (data)
        f.dataLabelLines[name] = n;
      else
        pending.push_back(name);
      line = line.substr(colon + 1);
      b = line.find_first_not_of(" \t");
      if (b == std::string::npos) continue;
      line = line.substr(b);
    }
    if (line[0] == '.' || data) continue;
    f.instructionLines.insert(n);
    for (const std::string& p : pending) f.labelLines[p] = n;
    pending.clear();
  }
  return f;
}

// The debugger's view of the image, read from the symbol database.
class SymbolInterpreter : public TBridgeInterpreter {
 public:
  explicit SymbolInterpreter(TDWarfTree* db) : db_(db) {}
  TBridge* bridge = nullptr;
  int32_t SelectedCell() override { return 0; }
  bool HasCompilationUnits() override { return !db_->compUnitsByName.empty(); }
  // The unit whose address range holds the target's next paragraph.
  bool DefineFileByAddress(std::string* fileName) override {
    if (!bridge) return false;
    uint64_t next = 0;
    bridge->GetCurrentProcessorState(&next);
    for (const auto& u : db_->compUnitsByName)
      if (u.second->lowAddr <= next && next <= u.second->highAddr) {
        *fileName = u.first;
        return true;
      }
    return false;
  }
  bool DefinePositionInFileByAddress(std::string* file, uint64_t* line, uint64_t address,
                                     bool* epilogue) override {
    const TLineRow* row = db_->lineTable.AtAddress(address);
    if (!row) return false;
    *file = db_->lineTable.Path(*row);
    *line = row->line;
    if (epilogue) *epilogue = row->isEpilogue != 0;
    return true;
  }
  void UndentifyParagraph(uint64_t address, std::string* text) override {
    std::ostringstream s;
    s << "0x" << std::uppercase << std::hex << address;
    *text = s.str();
  }
  bool DefineLexicalBlockByAddress(uint64_t*, uint64_t*, uint32_t) override { return false; }
  bool DefineEpilogePositionInFileByPosInFile(std::string, uint64_t, uint64_t*) override { return false; }
  uint64_t DefineAddrByLabel(const char* name, bool* isData) override {
    auto v = db_->variablesByName.find(name);
    if (v != db_->variablesByName.end()) {
      if (isData) *isData = true;
      return v->second->locValue;
    }
    auto s = db_->scopesByName.find(name);
    if (s != db_->scopesByName.end()) {
      if (isData) *isData = false;
      return s->second->lowAddr;
    }
    return 0xFFFFFFFFu;
  }
  // The debugger's breakpoint list, placed again by every continue.
  std::vector<uint64_t> breakpoints;
  void LoadALLBreakPoints() override {
    for (uint64_t a : breakpoints) bridge->SetPMItteruption(a, true);
  }
  void ClearBreaks() override {}

 private:
  TDWarfTree* db_;
};

struct Generation {
  const char* name;
  const char* arch;
  int code;
  uint64_t dataBase;
  uint64_t resultOffset;  // of "result" in the data
};

class Demo : public ::testing::TestWithParam<Generation> {
 protected:
  void SetUp() override { std::cout.flags(std::ios::dec | std::ios::skipws); }
  void TearDown() override {
    delete db;
    if (elf) elf_end(elf);
    if (fd >= 0) close(fd);
    std::cout.flags(std::ios::dec | std::ios::skipws);
  }

  std::string Source(const char* file) const {
    return std::string(ZQ_DEMO_DIR) + "/" + GetParam().name + "/" + file;
  }
  // The name the debugging information gives a source: folder, "//", file name.
  std::string DebugName(const char* file) const {
    return std::string(ZQ_DEMO_DIR) + "/" + GetParam().name + "//" + file;
  }

  // Assembles and links the demo as its project's makefile does.
  void Build(bool debug) {
    std::string err;
    image = dir.file("demo.imagebin");
    ASSERT_TRUE(zqdemo::BuildDemo(std::string(ZQ_DEMO_DIR) + "/" + GetParam().name, GetParam().arch,
                                  GetParam().code == 2, debug, ZQ_TOOLS_LIB_SOURCE, "ZQc775K600704",
                                  dir.file(""), image, &err))
        << err;
    EXPECT_EQ(err, "");
  }

  void ReadSymbols() {
    elf_version(EV_CURRENT);
    fd = open(image.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    elf = elf_begin(fd, ELF_C_READ, nullptr);
    ASSERT_NE(elf, nullptr);
    bool ok = true;
    db = new TDWarfTree(elf, GetParam().code, elf32_getphdr(elf), &ok);
    ASSERT_TRUE(ok);
  }

  uint64_t Label(const std::string& name) {
    auto it = db->scopesByName.find(name);
    return it == db->scopesByName.end() ? ~uint64_t(0) : it->second->lowAddr;
  }
  uint64_t RowAddress(const std::string& file, uint64_t line) {
    for (const TLineRow& row : db->lineTable.WithLine(line))
      if (db->lineTable.Path(row) == file) return row.lowAddr;
    return ~uint64_t(0);
  }

  // Runs a request of the bridge on another thread, bounded.
  // Runs the request on a thread of its own, bounded: one that has not ended
  // long after the demo's run would have is told to stop. One that ignores
  // even that still uses the bridge on the test's stack, so the test program
  // ends there, failing, rather than freeing the bridge under it or waiting
  // for it until CTest's timeout.
  void Bounded(TBridge& bridge, void (TBridge::*request)()) {
    auto job = std::async(std::launch::async, [&] { (bridge.*request)(); });
    if (job.wait_for(120s) != std::future_status::ready) {
      bridge.StopRequested = true;
      bridge.Stop();
      if (job.wait_for(60s) != std::future_status::ready) {
        ADD_FAILURE() << "the run did not stop, even when told to";
        std::_Exit(1);
      }
      FAIL() << "the run did not stop";
    }
  }

  zqtest::TempDir dir{"demo"};
  std::string image;
  int fd = -1;
  Elf* elf = nullptr;
  TDWarfTree* db = nullptr;
};

TEST_P(Demo, SymbolDatabaseFindsEveryLineLabelAndVariable) {
  ASSERT_NO_FATAL_FAILURE(Build(true));
  ASSERT_NO_FATAL_FAILURE(ReadSymbols());
  EXPECT_EQ(db->compUnitsByName.count(DebugName("main.s")), 1u);
  EXPECT_EQ(db->compUnitsByName.count(DebugName("routines.s")), 1u);
  for (const char* file : {"main.s", "routines.s"}) {
    SCOPED_TRACE(file);
    const SourceFacts facts = Scan(Source(file));
    ASSERT_FALSE(facts.instructionLines.empty());
    std::set<uint64_t> rows;
    for (const TLineRow& row : db->lineTable.ByLine())
      if (db->lineTable.Path(row) == DebugName(file)) rows.insert(row.line);
    EXPECT_EQ(rows, facts.instructionLines);
    for (const auto& label : facts.labelLines) {
      SCOPED_TRACE(label.first);
      EXPECT_EQ(Label(label.first), RowAddress(DebugName(file), label.second));
    }
    for (const auto& label : facts.dataLabelLines) {
      auto v = db->variablesByName.find(label.first);
      ASSERT_NE(v, db->variablesByName.end()) << label.first;
      EXPECT_EQ(v->second->declLine, label.second);
    }
  }
  // Data labels at their addresses, with their types.
  auto table = db->variablesByName.find("table");
  ASSERT_NE(table, db->variablesByName.end());
  EXPECT_EQ(table->second->locValue, GetParam().dataBase);
  EXPECT_TRUE(table->second->isExternal);
  ASSERT_NE(table->second->type, nullptr);
  EXPECT_TRUE(table->second->type->isArray);
  auto result = db->variablesByName.find("result");
  ASSERT_NE(result, db->variablesByName.end());
  EXPECT_EQ(result->second->locValue, GetParam().dataBase + GetParam().resultOffset);
  // The routine in the second source is a subprogram ending where its object ends.
  bool found = false;
  for (const auto& s : db->subprogramsByEnd)
    if (s.second->name == "double") found = s.second->lowAddr == Label("double");
  EXPECT_TRUE(found);
}

TEST_P(Demo, ModelRunsTheDemoToItsResult) {
  ASSERT_NO_FATAL_FAILURE(Build(true));
  ASSERT_NO_FATAL_FAILURE(ReadSymbols());
  SymbolInterpreter interpreter(db);
  TBridge bridge;
  interpreter.bridge = &bridge;
  ASSERT_FALSE(bridge.Inicialize(image.c_str(), &interpreter, "0", true));
  bridge.Model->DebuggerMode = true;
  Bounded(bridge, &TBridge::Continue);
  const uint64_t address = GetParam().dataBase + GetParam().resultOffset;
  if (GetParam().code == 1)
    EXPECT_EQ(bridge.PrintMem(static_cast<uint32_t>(address / 8)), 48u);  // 2 * (3 + 5 + 7 + 9)
  else
    EXPECT_EQ(bridge.PrintMem32(static_cast<uint32_t>(address)), 48u);
  bridge.Exit();
  bridge.ReleaseModel();
}

TEST_P(Demo, BreakpointOnASourceLineStopsThere) {
  ASSERT_NO_FATAL_FAILURE(Build(true));
  ASSERT_NO_FATAL_FAILURE(ReadSymbols());
  SymbolInterpreter interpreter(db);
  TBridge bridge;
  interpreter.bridge = &bridge;
  ASSERT_FALSE(bridge.Inicialize(image.c_str(), &interpreter, "0", true));
  bridge.Model->DebuggerMode = true;
  const SourceFacts facts = Scan(Source("main.s"));
  const uint64_t call = RowAddress(DebugName("main.s"), facts.labelLines.at("call"));
  ASSERT_NE(call, ~uint64_t(0));
  // First generation: breakpoints on paragraph byte offsets; second: on byte addresses.
  interpreter.breakpoints.push_back(GetParam().code == 1 ? call * 8 : call);
  Bounded(bridge, &TBridge::Continue);
  uint64_t next = 0;
  const uint64_t current = bridge.GetCurrentProcessorState(&next);
  std::string file;
  uint64_t line = 0;
  if (GetParam().code == 1) {
    // Stopped before the paragraph, after the loop's last pass.
    EXPECT_EQ(current, Label("loop"));
    EXPECT_EQ(next, call);
    ASSERT_TRUE(interpreter.DefinePositionInFileByAddress(&file, &line, next, nullptr));
    EXPECT_EQ(file, DebugName("main.s"));
    EXPECT_EQ(line, facts.labelLines.at("call"));
  } else {
    // Trapped as the paragraph jumps away: it ran, the routine comes next.
    EXPECT_EQ(current, call);
    EXPECT_EQ(next, Label("double"));
    ASSERT_TRUE(interpreter.DefinePositionInFileByAddress(&file, &line, next, nullptr));
    EXPECT_EQ(file, DebugName("routines.s"));
  }
  // The loop has finished: the sum is in its variable.
  auto sum = db->variablesByName.find("sum");
  ASSERT_NE(sum, db->variablesByName.end());
  if (GetParam().code == 1)
    EXPECT_EQ(bridge.PrintMem(sum->second->locValue / 8), 24u);
  else
    EXPECT_EQ(bridge.PrintMem32(sum->second->locValue), 24u);
  bridge.Exit();
  bridge.ReleaseModel();
}

// The debugger finds every data label of the demo by its name, .global or
// not, as the watch table asks for it: each shows its initial value.
TEST_P(Demo, EveryDataLabelCanBeWatched) {
  ASSERT_NO_FATAL_FAILURE(Build(true));
  std::vector<char> path(image.begin(), image.end());
  path.push_back('\0');
  const char* const periphery = TInterface::PeripheryArgument;
  TInterface::PeripheryArgument = "0";
  {
    TInterface debugger(path.data());
    debugger.PluginMode = true;
    debugger.LoadFile();
    ASSERT_NE(debugger.Target, nullptr);
    const std::pair<std::string, std::string> watches[] = {
        {"count", "4"}, {"index", "0"}, {"sum", "0"}, {"return_to", "0"}};
    for (const auto& w : watches) {
      std::string expression = w.first;
      EXPECT_EQ(debugger.PlPrint(&expression, 1), w.second) << w.first;
    }
  }
  TInterface::PeripheryArgument = periphery;
}

// The console's breakpoint words on the demo as the tool chain builds it:
// "b 0x<address>" (help b's form) sets the breakpoint that "b *0x<address>"
// sets, in both generations; in the second, a breakpoint in the linked trap
// handler (Software_Breakpoint_...) is refused with one line, so that no
// continue fails on it afterwards.
TEST_P(Demo, BreakpointWordsOnTheDemo) {
  ASSERT_NO_FATAL_FAILURE(Build(true));
  ASSERT_NO_FATAL_FAILURE(ReadSymbols());
  const uint64_t loop = Label("loop");
  ASSERT_NE(loop, ~uint64_t(0));
  std::ostringstream hex;
  hex << "0x" << std::hex << loop;
  std::vector<char> path(image.begin(), image.end());
  path.push_back('\0');
  const char* const periphery = TInterface::PeripheryArgument;
  TInterface::PeripheryArgument = "0";
  {
    CoutCapture out;
    TInterface debugger(path.data());
    debugger.PluginMode = true;
    debugger.LoadFile();
    ASSERT_NE(debugger.Target, nullptr);
    out.Take();
    debugger.PlPutCMD("b " + hex.str());
    debugger.PlPutCMD("b *" + hex.str());
    EXPECT_EQ(out.Take(), "Set breakpoint at " + hex.str() + "(" + hex.str() + ")\nSet breakpoint at *" +
                              hex.str() + "(" + hex.str() + ")\n");
    if (GetParam().code == 2) {
      const uint64_t end = Label("Software_Breakpoint_End");
      ASSERT_NE(end, ~uint64_t(0));
      std::ostringstream endHex;
      endHex << std::hex << end;
      debugger.PlPutCMD("b Software_Breakpoint_End");
      EXPECT_EQ(out.Take(), "Can`t set breakpoint at Software_Breakpoint_End(0x" + endHex.str() +
                                "): it is in the debugger's own routines (Software_Breakpoint_...)\n");
      debugger.PlPutCMD("delete b all");
      out.Take();
      // Run to the end: no continue tries a breakpoint in the handler.
      debugger.PlPutCMD("c");
      const std::string run = out.Take();
      EXPECT_EQ(run.find("Can`t set breakpoint"), std::string::npos) << run;
      EXPECT_EQ(run.find("illegal structure"), std::string::npos) << run;
      EXPECT_TRUE(debugger.Bridge.ProgramHasEnded()) << run;
    }
  }
  TInterface::PeripheryArgument = periphery;
}

TEST_P(Demo, LoaderAcceptsTheImage) {
  ASSERT_NO_FATAL_FAILURE(Build(true));
  std::string err;
  std::vector<std::string> args = {"zq-ploader", "--prom", image};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  std::ostringstream out, errors;
  EXPECT_EQ(zqtools::loaderMain(3, argv.data(), out, errors), 0) << errors.str();
  EXPECT_NE(out.str().find("would upload it to the PROM"), std::string::npos) << out.str();
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, Demo,
                         ::testing::Values(Generation{"q1", "ZQc7752600703", 1, 0, 56},
                                           Generation{"q2", "ZQc775K600704", 2, 0x10000, 28}),
                         [](const ::testing::TestParamInfo<Generation>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
