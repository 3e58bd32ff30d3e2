// The stand-in tools on bad input: every assembler error names the source
// line as "path:line: message" and fails the run without writing an object;
// the linker, compiler drivers and loader fail with a clear line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/TempDir.h"
#include "tools/Tools.h"

namespace {

struct Result {
  int status;
  std::string out, err;
};

Result RunTool(int (*tool)(int, char**, std::ostream&, std::ostream&), std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::ostringstream out, err;
  int status = tool(static_cast<int>(args.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

class Tools : public ::testing::Test {
 protected:
  Result Assemble(const std::string& source, const std::string& arch = "ZQc775K600704") {
    Write(dir.file("a.s"), source);
    return RunTool(zqtools::assemblerMain,
               {"zq-as", dir.file("a.s"), "--arch=" + arch, "-g", "--output=" + dir.file("a.o")});
  }
  zqtest::TempDir dir{"tools"};
};

TEST_F(Tools, AssemblerErrorsNameTheSourceLine) {
  struct Case {
    const char* arch;
    const char* source;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"ZQc775K600704", "main:\n  frob @1 !\n", 2, "unknown instruction 'frob'"},
      {"ZQc775K600704", "main:\n  getl #1\n", 2, "paragraph not ended"},
      {"ZQc775K600704", "main:\n  getl #1\nnext:\n  jmp #main !\n", 3, "inside a paragraph"},
      {"ZQc775K600704", "  addl @64, @1 !\n", 1, "@0 to @63"},
      {"ZQc775K600704", "  addl x1, @1 !\n", 1, "bad operand"},
      {"ZQc775K600704", "  getl #0x100000000 !\n", 1, "does not fit into 32 bits"},
      {"ZQc775K600704", "a:\n  nop !\na:\n  nop !\n", 3, "already defined at line 1"},
      {"ZQc775K600704", "  .data\n  .word 1\n  getl #1 !\n", 3, "data section"},
      {"ZQc775K600704", "  .data\nb: .byte 256\n", 2, "does not fit into .byte"},
      {"ZQc775K600704", "  .global nowhere\n  nop !\n", 1, "not defined here"},
      {"ZQc775K600704", "  .bogus 1\n", 1, "directive .bogus"},
      {"ZQc7752600703", "  addl @1, [@2] !\n", 1, "second-generation form"},
      {"ZQc7752600703", "  addd @1, @2 !\n", 1, "unknown instruction 'addd' for the first generation"},
      {"ZQc775K600704", "  setl @1, #2 !\n", 1, "must be a register"},
      {"ZQc775K600704", "  .include \"missing.inc\"\n", 1, "cannot find include file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::remove(dir.file("a.o").c_str());
    Result r = Assemble(c.source, c.arch);
    EXPECT_EQ(r.status, 1);
    const std::string prefix = dir.file("a.s") + ":" + std::to_string(c.line) + ": ";
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir.file("a.o")));
  }
}

TEST_F(Tools, ErrorsInAnIncludedFileNameThatFile) {
  Write(dir.file("defs.inc"), "  getl #1\n  frob !\n");
  Result r = Assemble("main:\n  .include \"defs.inc\"\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind(dir.file("defs.inc") + ":2: unknown instruction 'frob'", 0), 0u) << r.err;
}

TEST_F(Tools, AssemblerRefusesAMissingOrUnknownArchitectureAndWarnsOnUnknownOptions) {
  Write(dir.file("a.s"), "  nop !\n");
  Result r = RunTool(zqtools::assemblerMain, {"zq-as", dir.file("a.s")});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("no --arch= given"), std::string::npos);
  r = RunTool(zqtools::assemblerMain, {"zq-as", dir.file("a.s"), "--arch=ZQc7752600703", "--fancy",
                                   "--output=" + dir.file("a.o")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: ignoring unknown option --fancy"), std::string::npos);
}

TEST_F(Tools, LinkerReportsUndefinedAndDuplicateLabelsAndWritesNoImage) {
  Write(dir.file("a.s"), "  .global main\nmain:\n  jmp #elsewhere !\n");
  Write(dir.file("b.s"), "  .global main\nmain:\n  nop !\n");
  for (const char* f : {"a", "b"})
    ASSERT_EQ(RunTool(zqtools::assemblerMain, {"zq-as", dir.file(std::string(f) + ".s"), "--arch=ZQc775K600704",
                                           "--output=" + dir.file(std::string(f) + ".o")}).status, 0);
  Result r = RunTool(zqtools::linkerMain, {"zq-ld", dir.file("a.o"), dir.file("b.o"), "--whatever",
                                       "--output=" + dir.file("x.imagebin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("warning: ignoring unknown option --whatever"), std::string::npos);
  EXPECT_NE(r.err.find("main is defined in"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("undefined label elsewhere"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists(dir.file("x.imagebin")));

  Write(dir.file("c.o"), "zq-object 1\narch ZQc775K600704\nsize 0 0\n");
  r = RunTool(zqtools::linkerMain, {"zq-ld", dir.file("c.o"), "--output=" + dir.file("x.imagebin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cut short"), std::string::npos) << r.err;
}

TEST_F(Tools, LinkerFindsLibrariesOnTheLibraryPath) {
  Write(dir.file("lib.s"), "  .global helper\nhelper:\n  nop !\n");
  Write(dir.file("a.s"), "main:\n  jmp #helper !\n");
  ASSERT_EQ(RunTool(zqtools::assemblerMain, {"zq-as", dir.file("lib.s"), "--arch=ZQc775K600704",
                                         "--output=" + dir.file("helper.lib")}).status, 0);
  ASSERT_EQ(RunTool(zqtools::assemblerMain, {"zq-as", dir.file("a.s"), "--arch=ZQc775K600704",
                                         "--output=" + dir.file("a.o")}).status, 0);
  Result r = RunTool(zqtools::linkerMain, {"zq-ld", dir.file("a.o"), "--library-path=" + dir.path(),
                                       "--library=:helper.lib", "--output=" + dir.file("x.imagebin")});
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunTool(zqtools::linkerMain, {"zq-ld", dir.file("a.o"), "--library=:nolib.a", "--output=" + dir.file("y")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot find library nolib.a"), std::string::npos);
}

TEST_F(Tools, CompilerDriversSayThereIsNoCompiler) {
  Result r = RunTool(zqtools::compilerMain, {"/opt/x/zq-lcc-k2", "-c", "main.c"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err, "zq-lcc-k2: this stand-in tool chain has no C compiler; write the program in assembly (.s) for zq-as\n");
}

TEST_F(Tools, LoaderRefusesWhatIsNoImage) {
  Write(dir.file("text.imagebin"), "not an image\n");
  Result r = RunTool(zqtools::loaderMain, {"zq-ploader", dir.file("text.imagebin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is not an ELF program image"), std::string::npos);
  r = RunTool(zqtools::loaderMain, {"zq-ploader", dir.file("missing.imagebin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open"), std::string::npos);
}

}  // namespace
