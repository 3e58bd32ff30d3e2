// The stand-in tools on bad input: every assembler error names the source
// line as "path:line: message" and fails the run without writing an object;
// the linker, compiler drivers and loader fail with a clear line. Hostile
// input (include cycles and fan-out, damaged objects whose sizes would wrap)
// ends in bounded time with exit status 1 and no output file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/TempDir.h"
#include "tools/Tools.h"

namespace {

// Holds the exit status and the captured standard output and standard error of one tool run.
struct Result {
  int status;
  std::string out, err;
};

// With out and err pointers given, runTool fills them with the tool's output instead of printing
// it.
Result RunTool(zqtools::ToolMain tool, std::vector<std::string> args) {
  Result r{0, {}, {}};
  r.status = zqtools::runTool(tool, std::move(args), &r.out, &r.err);
  return r;
}

// Write failures are not checked; they would show up later as a failed assertion.
void Write(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
}

// Reports true only when the file can be opened for reading.
bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// A count of zero or less gives an empty string.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A damaged-object case: the object's records between the header and "end".
std::string Object(const std::string& arch, const std::string& records) {
  return "zq-object 1\narch " + arch + "\nfile 1 /src/x.s\n" + records + "end\n";
}

class Tools : public ::testing::Test {
 protected:
  // Every run builds with -g into a.o. The default arch is the second-generation name used as q2
  // further down.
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
    // a.o is removed first, so the Exists check at the end reflects only this case's run.
    std::remove(dir.file("a.o").c_str());
    Result r = Assemble(c.source, c.arch);
    EXPECT_EQ(r.status, 1);
    const std::string prefix = dir.file("a.s") + ":" + std::to_string(c.line) + ": ";
    // An rfind at position 0 that returns 0 means the error output starts with "path:line: ".
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    // Only the message must appear somewhere in the error output; its exact wording is not
    // checked.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir.file("a.o")));
  }
}

// Hostile sources: every one ends soon with the exact message at the line
// that shows the fault, exit status 1 and no object.
TEST_F(Tools, AssemblerRefusesHostileSourcesAtTheLineOfTheFault) {
  struct Case {
    const char* what;
    const char* arch;
    std::string source;
    std::vector<std::pair<std::string, std::string>> files;  // beside a.s
    std::string where;                                       // file of the message
    int line;
    std::string message;
  };
  const std::string q1 = "ZQc7752600703", q2 = "ZQc775K600704";
  ::mkdir(dir.file("folder").c_str(), 0777);
  // Cycle messages name the full path of a.s.
  const std::string a = dir.file("a.s");
  const Case cases[] = {
      {"includes itself",
       q2.c_str(),
       "main:\n  .include \"a.s\"\n  nop !\n",
       {},
       "a.s",
       2,
       "include cycle: " + a + " includes itself"},
      {"includes itself three times",
       q2.c_str(),
       Repeat("  .include \"a.s\"\n", 3) + "  nop !\n",
       {},
       "a.s",
       1,
       "include cycle: " + a + " includes itself"},
      {"through another file",
       q2.c_str(),
       "  nop !\n  .include \"b.inc\"\n",
       {{"b.inc", "\n  .include \"a.s\"\n"}},
       "b.inc",
       2,
       "include cycle: " + a + " is already being read"},
      {"fan-out",
       q2.c_str(),
       Repeat("  .include \"e.inc\"\n", 4100),
       {{"e.inc", "; nothing\n"}},
       "a.s",
       4097,
       "more than 4096 inclusions in all"},
      {"a megabyte included 17 times",
       q2.c_str(),
       Repeat("  .include \"big.inc\"\n", 17),
       {{"big.inc", Repeat(std::string(99, ';') + "\n", 10476)}},
       "a.s",
       17,
       "the sources exceed 16 MiB with this include (each inclusion counts)"},
      {"a folder",
       q2.c_str(),
       "  .include \"folder\"\n",
       {},
       "a.s",
       1,
       "cannot include " + dir.file("folder") + ": not a plain file"},
      {"missing '!'",
       q2.c_str(),
       "main:\n  getl #1\n  getl #2\n",
       {},
       "a.s",
       3,
       "paragraph not ended: mark its last instruction with '!'"},
      {"first-generation data",
       q1.c_str(),
       "  .data\n  .space 131072\n  .byte 1\n",
       {},
       "a.s",
       3,
       "the data exceed the data memory of 131072 bytes"},
      {"second-generation data",
       q2.c_str(),
       "  .data\n" + Repeat("  .space 65536\n", 7) + "  .align 8\n  .quad 1\n",
       {},
       "a.s",
       10,
       "the data exceed the data memory of 458752 bytes"},
      {"second-generation program",
       q2.c_str(),
       Repeat("  nop !\n", 8193),
       {},
       "a.s",
       8193,
       "program memory is full: the program runs into the data at 0x10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Extra files are written beside a.s before assembling and stay for later cases.
    for (const auto& f : c.files) Write(dir.file(f.first), f.second);
    Result r = Assemble(c.source, c.arch);
    EXPECT_EQ(r.status, 1);
    const std::string start = dir.file(c.where) + ":" + std::to_string(c.line) + ": " + c.message;
    // The whole "file:line: message" text must begin the error output exactly.
    EXPECT_EQ(r.err.substr(0, start.size()), start);
    // a.o is not removed between cases here, so the check holds only because no case writes it.
    EXPECT_FALSE(Exists(dir.file("a.o")));
  }
}

// Damaged objects, each alone or as a set that does not fit: refused with
// the exact message, exit status 1, no image and no half-written file.
TEST_F(Tools, LinkerRefusesDamagedObjectsWithoutWritingAnImage) {
  struct Case {
    const char* what;
    std::vector<std::string> objects;  // x.o, y.o, ...
    std::string message;               // after "zq-ld: "
  };
  const std::string q1 = "ZQc7752600703", q2 = "ZQc775K600704";
  const std::string x = dir.file("x.o");
  // One such object fills the second-generation data memory exactly (458752 bytes); two together
  // need 917504.
  const std::string fullData = Object(q2, "size 0 458752\ndata " + Repeat("00", 458752) + "\n");
  // In the 2^60 and 2^63 cases the message names x.o, the first object, so each object's size is
  // refused on its own before any sum is formed. "size -8" is read as an unsigned 64-bit value,
  // 2^64 − 8. In "relocation wrapping" the offset 2^64 − 4 plus a length of 4 wraps to 0, yet the
  // record is still refused.
  const Case cases[] = {
      // Two such objects used to add up to a wrapped sum that passed the
      // size checks, and the layout then failed to allocate.
      {"first-generation programs of 2^60 paragraphs",
       {Object(q1, "size 1152921504606846976 0\n"), Object(q1, "size 1152921504606846976 0\ntext 0 00\n")},
       x + ": damaged object: its program takes 1152921504606846976 paragraphs; the program memory holds 16384"},
      {"second-generation programs of 2^63 bytes",
       {Object(q2, "size 9223372036854775808 0\n"), Object(q2, "size 9223372036854775808 0\ntext 0 00\n")},
       x + ": damaged object: its program takes 9223372036854775808 bytes; the program memory holds 65536"},
      {"negative size",
       {Object(q2, "size -8 0\n")},
       x + ": damaged object: its program takes 18446744073709551608"},
      {"data size",
       {Object(q2, "size 0 5\n")},
       x + ": damaged object: its size record gives 5 data bytes, its data record holds 0"},
      {"first-generation data",
       {Object(q1, "size 0 131073\ndata " + Repeat("00", 131073) + "\n")},
       x + ": damaged object: its data take 131073 bytes; the data memory holds 131072"},
      {"program bytes",
       {Object(q2, "size 8 0\ntext 0 " + Repeat("00", 16) + "\n")},
       x + ": damaged object: the program bytes of cell 0 do not fit into its size record"},
      {"second-generation cell 1",
       {Object(q2, "size 8 0\ntext 1 00\n")},
       x + ": damaged object: the program bytes of cell 1 do not fit into its size record"},
      {"symbol",
       {Object(q2, "size 0 0\nsym v data 100 0 1 1 0 0\n")},
       x + ": damaged object: symbol v lies outside its section"},
      {"symbol elements",
       {Object(q2, "size 0 8\ndata 0000000000000000\nsym v data 4 0 1 1 2 2\n")},
       x + ": damaged object: the elements of v reach past the data"},
      {"symbol file",
       {Object(q2, "size 8 0\nsym v text 0 0 7 1 0 0\n")},
       x + ": damaged object: symbol v names no file of the object"},
      {"relocation wrapping",
       {Object(q2, "size 8 0\ntext 0 0000000000000000\nreloc text 0 18446744073709551612 4 0 v 0\n")},
       x + ": damaged object: the relocation of v lies outside its section"},
      {"relocation file",
       {Object(q2, "size 0 4\ndata 00000000\nreloc data 0 0 4 0 v 0 9 1\n")},
       x + ": damaged object: the relocation of v names no file of the object"},
      {"relocation place",
       {Object(q2, "size 0 4\ndata 00000000\nreloc data 0 0 4 0 v 0 1\n")},
       x + ":6: bad relocation record"},
      {"row",
       {Object(q1, "size 1 0\nrow 32 1 1 0\n")},
       x + ": damaged object: a line row lies outside the program"},
      {"row file",
       {Object(q1, "size 1 0\nrow 0 0 1 0\n")},
       x + ": damaged object: a line row names no file of the object"},
      {"first-generation program of two objects",
       {Object(q1, "size 16384 0\n"), Object(q1, "size 16384 0\n")},
       "the program takes 32768 paragraphs; jumps reach only the first 4096"},
      {"second-generation data of two objects",
       {fullData, fullData},
       "the data take 917504 bytes from 0x10000; the data memory ends at 0x80000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"zq-ld"};
    for (size_t i = 0; i < c.objects.size(); ++i) {
      // The first object is named x.o, the second y.o, and so on.
      args.push_back(dir.file(std::string(1, static_cast<char>('x' + i)) + ".o"));
      Write(args.back(), c.objects[i]);
    }
    args.push_back("--output=" + dir.file("x.imagebin"));
    Result r = RunTool(zqtools::linkerMain, args);
    EXPECT_EQ(r.status, 1);
    const std::string start = "zq-ld: " + c.message;
    EXPECT_EQ(r.err.substr(0, start.size()), start);
    EXPECT_FALSE(Exists(dir.file("x.imagebin")));
    // Neither the image nor a leftover .tmp file may remain.
    EXPECT_FALSE(Exists(dir.file("x.imagebin.tmp")));
  }
}

TEST_F(Tools, ErrorsInAnIncludedFileNameThatFile) {
  Write(dir.file("defs.inc"), "  getl #1\n  frob !\n");
  Result r = Assemble("main:\n  .include \"defs.inc\"\n");
  EXPECT_EQ(r.status, 1);
  // The message names the included file and the line within it, not a.s.
  EXPECT_EQ(r.err.rfind(dir.file("defs.inc") + ":2: unknown instruction 'frob'", 0), 0u) << r.err;
}

TEST_F(Tools, AssemblerRefusesAMissingOrUnknownArchitectureAndWarnsOnUnknownOptions) {
  Write(dir.file("a.s"), "  nop !\n");
  // Without --arch the tool exits nonzero. An unknown option only draws a warning and exits 0.
  Result r = RunTool(zqtools::assemblerMain, {"zq-as", dir.file("a.s")});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("no --arch= given"), std::string::npos);
  r = RunTool(zqtools::assemblerMain,
              {"zq-as", dir.file("a.s"), "--arch=ZQc7752600703", "--fancy", "--output=" + dir.file("a.o")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: ignoring unknown option --fancy"), std::string::npos);
}

TEST_F(Tools, LinkerReportsUndefinedAndDuplicateLabelsAndWritesNoImage) {
  Write(dir.file("a.s"), "  .global main\nmain:\n  jmp #elsewhere !\n");
  Write(dir.file("b.s"), "  .global main\nmain:\n  nop !\n");
  for (const char* f : {"a", "b"})
    ASSERT_EQ(
        RunTool(zqtools::assemblerMain, {"zq-as", dir.file(std::string(f) + ".s"), "--arch=ZQc775K600704",
                                         "--output=" + dir.file(std::string(f) + ".o")})
            .status,
        0);
  // Both the duplicate main and the undefined label are reported in one run, and the unknown
  // option is warned about.
  Result r = RunTool(zqtools::linkerMain, {"zq-ld", dir.file("a.o"), dir.file("b.o"), "--whatever",
                                           "--output=" + dir.file("x.imagebin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("warning: ignoring unknown option --whatever"), std::string::npos);
  EXPECT_NE(r.err.find("main is defined in"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("undefined label elsewhere"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists(dir.file("x.imagebin")));

  // This object has no "end" line, so the linker reports it as cut short.
  Write(dir.file("c.o"), "zq-object 1\narch ZQc775K600704\nsize 0 0\n");
  r = RunTool(zqtools::linkerMain, {"zq-ld", dir.file("c.o"), "--output=" + dir.file("x.imagebin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cut short"), std::string::npos) << r.err;
}

// An undefined label is reported at the line of its use (a message the IDE
// console opens at that line), for code and data uses alike; an object
// without the place of its uses (from an older assembler) still names itself.
TEST_F(Tools, LinkerNamesTheSourceLineOfAnUndefinedLabel) {
  Write(dir.file("a.s"), "main:\n  getl #1\n  jmp #nowhere !\n  .data\nv: .word 1, elsewhere+4\n");
  ASSERT_EQ(RunTool(zqtools::assemblerMain,
                    {"zq-as", dir.file("a.s"), "--arch=ZQc7752600703", "-g", "--output=" + dir.file("a.o")})
                .status,
            0);
  // This reloc record has seven fields and no place of use, so the message can name only the
  // object.
  Write(dir.file("old.o"), Object("ZQc775K600704", "size 0 4\ndata 00000000\nreloc data 0 0 4 0 gone 0\n"));
  Result r = RunTool(zqtools::linkerMain, {"zq-ld", dir.file("a.o"), "--output=" + dir.file("x.imagebin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, dir.file("a.s") + ":3: undefined label nowhere (in " + dir.file("a.o") + ")\n" +
                       dir.file("a.s") + ":5: undefined label elsewhere (in " + dir.file("a.o") + ")\n");
  r = RunTool(zqtools::linkerMain, {"zq-ld", dir.file("old.o"), "--output=" + dir.file("x.imagebin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("zq-ld: " + dir.file("old.o") + ": undefined label gone\n"), std::string::npos)
      << r.err;
  EXPECT_FALSE(Exists(dir.file("x.imagebin")));
}

// An empty source is no error, but both tools say that nothing came of it.
TEST_F(Tools, EmptySourceAndImageAreWarnedAbout) {
  // A source holding only a comment assembles with status 0 and a warning. The linker then warns
  // that the image has no program.
  Write(dir.file("a.s"), "; nothing yet\n");
  Result r = RunTool(zqtools::assemblerMain,
                     {"zq-as", dir.file("a.s"), "--arch=ZQc775K600704", "--output=" + dir.file("a.o")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "zq-as: warning: " + dir.file("a.s") + " holds no instructions and no data\n");
  r = RunTool(zqtools::linkerMain, {"zq-ld", dir.file("a.o"), "--output=" + dir.file("x.imagebin")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "zq-ld: warning: " + dir.file("x.imagebin") +
                       " holds no program: the objects have no instructions\n");
}

TEST_F(Tools, HelpAndMissingArgumentsPrintTheUsage) {
  for (auto tool : {zqtools::assemblerMain, zqtools::linkerMain}) {
    // --help prints the usage to standard output and exits 0. A missing --output or missing inputs
    // print it to standard error and exit 2.
    Result r = RunTool(tool, {"zq", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: zq-", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
  Result r = RunTool(zqtools::linkerMain, {"zq-ld", dir.file("a.o")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("zq-ld: no --output= given\nusage: zq-ld --output=FILE", 0), 0u) << r.err;
  r = RunTool(zqtools::linkerMain, {"zq-ld", "--output=" + dir.file("x.imagebin")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("zq-ld: no input files\nusage: zq-ld", 0), 0u) << r.err;
}

TEST_F(Tools, LinkerFindsLibrariesOnTheLibraryPath) {
  Write(dir.file("lib.s"), "  .global helper\nhelper:\n  nop !\n");
  Write(dir.file("a.s"), "main:\n  jmp #helper !\n");
  ASSERT_EQ(RunTool(zqtools::assemblerMain, {"zq-as", dir.file("lib.s"), "--arch=ZQc775K600704",
                                             "--output=" + dir.file("helper.lib")})
                .status,
            0);
  ASSERT_EQ(RunTool(zqtools::assemblerMain,
                    {"zq-as", dir.file("a.s"), "--arch=ZQc775K600704", "--output=" + dir.file("a.o")})
                .status,
            0);
  // The library named after ':' is looked up in the library path. In the error below, the name
  // appears without the colon.
  Result r = RunTool(zqtools::linkerMain, {"zq-ld", dir.file("a.o"), "--library-path=" + dir.path(),
                                           "--library=:helper.lib", "--output=" + dir.file("x.imagebin")});
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunTool(zqtools::linkerMain,
              {"zq-ld", dir.file("a.o"), "--library=:nolib.a", "--output=" + dir.file("y")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot find library nolib.a"), std::string::npos);
}

TEST_F(Tools, CompilerDriversSayThereIsNoCompiler) {
  Result r = RunTool(zqtools::compilerMain, {"/opt/x/zq-lcc-k2", "-c", "main.c"});
  EXPECT_NE(r.status, 0);
  // The tool names itself by the last part of argv[0], without the folder.
  EXPECT_EQ(
      r.err,
      "zq-lcc-k2: this stand-in tool chain has no C compiler; write the program in assembly (.s) for zq-as\n");
}

TEST_F(Tools, LoaderRefusesWhatIsNoImage) {
  Write(dir.file("text.imagebin"), "not an image\n");
  // A text file is refused as not an ELF image, and a missing file as one that cannot be opened;
  // both exit 1.
  Result r = RunTool(zqtools::loaderMain, {"zq-ploader", dir.file("text.imagebin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is not an ELF program image"), std::string::npos);
  r = RunTool(zqtools::loaderMain, {"zq-ploader", dir.file("missing.imagebin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open"), std::string::npos);
}

}  // namespace
