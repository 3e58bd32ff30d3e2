// The generated makefile, run by GNU make with stand-in tools that log the
// arguments they receive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "support/ProjectTestSupport.h"

using zqtest::Exists;
using zqtest::MakeDirs;
using zqtest::Quote;
using zqtest::ReadText;
using zqtest::WriteText;

namespace {

// A logged call: the program name, then its arguments in order.
typedef std::vector<std::string> Args;

// A stand-in tool: logs its name and every argument on a line of its own,
// then creates the file named by --output= or -o.
const char* const kToolScript =
    "#!/bin/sh\n"
    "{\n"
    "  printf '%s\\n' \"${0##*/}\"\n"
    "  for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
    "  printf '%s\\n' '--'\n"
    "} >> \"$ZQ_TOOL_LOG\"\n"
    "out=\n"
    "prev=\n"
    "for a in \"$@\"; do\n"
    "  case \"$a\" in --output=*) out=\"${a#--output=}\" ;; esac\n"
    "  if [ \"$prev\" = \"-o\" ]; then out=\"$a\"; fi\n"
    "  prev=\"$a\"\n"
    "done\n"
    "if [ -n \"$out\" ]; then : > \"$out\"; fi\n";

class Makefile : public zqtest::ProjectFixture {
 protected:
  void MakeTools(const std::string& folder) {
    MakeDirs(folder);
    // All four tools share one script, which learns its own name from $0.
    for (const char* tool : {"zq-as", "zq-lcc-k1", "zq-lcc-k2", "zq-ld"}) {
      const std::string path = folder + "/" + tool;
      WriteText(path, kToolScript);
      ::chmod(path.c_str(), 0755);
    }
  }
  // Runs make in the project folder; answers its exit status.
  int RunMake(const std::string& projectDir, const std::string& goal = "", const std::string& path = "") {
    // The assignments before "timeout" apply to that command. ZQ_TOOL_LOG tells the scripts where
    // to log, and the optional PATH prefix lets a makefile without a tool folder find the tools.
    // Quote keeps odd characters in the paths intact.
    std::string cmd = "cd " + Quote(projectDir) + " && ZQ_TOOL_LOG=" + Quote(LogPath());
    if (!path.empty()) cmd += " PATH=" + Quote(path) + ":\"$PATH\"";
    cmd += " timeout 60 make -f makefile " + goal + " > " + Quote(dir / "make.out") + " 2>&1";
    const int status = std::system(cmd.c_str());
    // Answers -1 when the shell did not exit normally, for example when it was ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string LogPath() { return dir / "tools.log"; }
  std::string MakeOutput() { return ReadText(dir / "make.out"); }
  // The logged calls: program name first, then its arguments.
  std::vector<Args> Calls() {
    std::vector<Args> calls;
    Args current;
    std::string log = ReadText(LogPath());
    size_t start = 0;
    // The log is parsed line by line. A line of "--" closes a call. The first line after it is the
    // program name, and each later line is an argument with its brackets removed. Example:
    // "zq-ld", "[a.o]", "--" gives {"zq-ld", "a.o"}.
    while (start < log.size()) {
      size_t end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(start, end - start);
      start = end + 1;
      if (line == "--") {
        calls.push_back(current);
        current.clear();
      } else if (current.empty()) {
        current.push_back(line);
      } else {
        current.push_back(line.substr(1, line.size() - 2));
      }
    }
    return calls;
  }
  // Finds the first logged call with this program and last argument. When there is none, it
  // answers an empty Args, so the comparison fails and prints the difference.
  Args CallOf(const std::string& tool, const std::string& lastArg) {
    for (const Args& call : Calls())
      if (call.front() == tool && call.back() == lastArg) return call;
    return Args();
  }
  // A reference into the current project's list for key. Assigning to it changes the project
  // before ProjMake reads it.
  static TValueList& L(const char* key) { return *ProjDefineHeadder(key); }

  // A new current project saved as folder/name.
  void NewProject(const std::string& folder, const std::string& name = "demo.proj") {
    MakeDirs(folder);
    std::string error;
    ProjInitNew(&error);
    // Saving gives the new project a path. The ANeverSavedProjectGetsNoMakefile test shows that
    // ProjMake refuses a project without one.
    ASSERT_TRUE(ProjSave((folder + "/" + name).c_str())) << Project->ErrorText;
  }
};

}  // namespace

// The paths are full of characters that the shell or make treat specially (space, quotes, $, #, &,
// !, %, ~, parentheses, comma). Each path must still reach the tools as exactly one argument.
TEST_F(Makefile, EveryPathReachesTheToolsAsOneWord) {
  RestorGlobalSettingsToDefault();
  const std::string tools = dir / "tool s 'q' \"d\" $x #y &!";
  MakeTools(tools);
  MakeDirs(dir / "lib/ZQc775K600704");
  WriteText(dir / "lib/ZQc775K600704/crt0_dbg.o", "");
  const std::string proj = dir / "pro j 'q' \"d\" $HOME #1 :x ~(y) z] a,b";
  const std::string inc = dir / "inc %1 'q' $v #w";
  const std::string libDir = dir / "lib dir %";
  NewProject(proj);
  MakeDirs(proj + "/sub dir");
  const std::string asmSrc = proj + "/start up.s";
  const std::string cSrc = proj + "/c'd$e#f.c";
  const std::string subSrc = proj + "/sub dir/m.c";
  const std::string prebuilt = proj + "/pre built.o";
  const std::string archive = proj + "/r t.a";
  for (const std::string& f : {asmSrc, cSrc, subSrc, prebuilt, archive}) WriteText(f, "x");

  ConfigFileInformation.BinaryUtilitiesPath = tools;
  ConfigFileInformation.DefaultIncludeDirs = {dir / "def inc"};
  ConfigFileInformation.DefaultLibs = {dir / "def lib.a"};
  // With IsDefault TRUE, the tool folder and default directories come from ConfigFileInformation.
  L("IsDefault#") = {"TRUE"};
  // The headers (.h, .inc) are listed but not compiled, so ObjectFiles below leaves them out. The
  // prebuilt .o file and the .a archive go to the linker unchanged.
  L("Files#") = {asmSrc, proj + "/defs.h", cSrc, prebuilt, proj + "/regs.inc", subSrc, archive};
  L("IncludeDir#") = {inc};
  L("LibDir#") = {libDir + "/"};
  L("Libs#") = {libDir + "/m 1.a"};
  L("AsemblerOptions#") = {"-O2 -x"};
  L("C89Options#") = {"-DV='a b'"};
  L("LinkerOptions#") = {"-m map"};
  ASSERT_TRUE(ProjMake()) << Project->ErrorText;

  // What generation leaves behind.
  EXPECT_EQ(ConfigFileInformation.BinaryUtilitiesPath, tools + "/");
  // Generation appends '/' to the tool folder and stores the full tool paths. For the default
  // processor, the compiler is zq-lcc-k2.
  EXPECT_EQ(L("PathToAssembler#"), TValueList{tools + "/zq-as"});
  EXPECT_EQ(L("PathToC89#"), TValueList{tools + "/zq-lcc-k2"});
  EXPECT_EQ(L("PathToLinker#"), TValueList{tools + "/zq-ld"});
  EXPECT_EQ(L("ProjectPath#"), TValueList{proj + "/"});
  const std::string crt0 = tools + "/../lib/ZQc775K600704/crt0_dbg.o";
  const std::string asmObj = proj + "/start up.o";
  const std::string cObj = proj + "/c'd$e#f.o";
  const std::string subObj = proj + "/m.o";
  // The debug start-up object comes first, then one entry per linkable file in Files order. "sub
  // dir/m.c" is compiled to m.o in the project folder, not in its sub-folder.
  EXPECT_EQ(L("ObjectFiles#"), (TValueList{crt0, asmObj, cObj, prebuilt, subObj, archive}));
  EXPECT_EQ(L("Files#"),
            (TValueList{asmSrc, proj + "/defs.h", cSrc, prebuilt, proj + "/regs.inc", subSrc, archive}));
  EXPECT_EQ(L("IncludeDir#"), TValueList{inc});
  EXPECT_EQ(L("Libs#"), TValueList{libDir + "/m 1.a"});
  EXPECT_EQ(L("LibDir#"), TValueList{libDir});  // normalised where it was written
  EXPECT_EQ(L("C89Options#"), TValueList{"-DV='a b'"});
  EXPECT_EQ(L("LinkerOptions#"), TValueList{"-m map"});

  ASSERT_EQ(RunMake(proj), 0) << MakeOutput() << ReadText(proj + "/makefile");
  const std::vector<Args> calls = Calls();
  // There are four calls: one assembly, two compilations and one link.
  ASSERT_EQ(calls.size(), 4u) << MakeOutput();
  EXPECT_EQ(CallOf("zq-as", "--output=" + asmObj),
            (Args{"zq-as", asmSrc, "--include-path=" + inc, "--include-path=" + dir / "def inc", "-O2", "-x",
                  "-g", "--enable-hardware-debugging", "--arch=ZQc775K600704", "--output=" + asmObj}));
  // The option strings are split as shell words: "-O2 -x" becomes two arguments above, and "-DV='a
  // b'" arrives here as "-DV=a b".
  EXPECT_EQ(CallOf("zq-lcc-k2", cObj),
            (Args{"zq-lcc-k2", "-lccdir=" + tools + "/", "-DV=a b", "-g", "-Wa--enable-hardware-debugging",
                  "-target=zqp-k2", "-Wa--arch=ZQc775K600704", "-c", cSrc, "-I" + inc, "-I" + dir / "def inc",
                  "-o", cObj}));
  // Index 8 is the source after "-c", in the same layout as the call above.
  EXPECT_EQ(CallOf("zq-lcc-k2", subObj).at(8), subSrc);
  const std::string image = proj + "/demo.imagebin";
  // The link runs last. The objects come in the ObjectFiles order, then the library path, the
  // project's libraries and then the default ones as "--library=:" names, then the linker options,
  // and the breakpoint object just before the output.
  EXPECT_EQ(calls.back(),
            (Args{"zq-ld", crt0, asmObj, cObj, prebuilt, subObj, archive, "--library-path=" + libDir,
                  "--library=:" + libDir + "/m 1.a", "--library=:" + dir / "def lib.a", "-m", "map",
                  tools + "/../lib/ZQc775K600704/soft_breakpoints.o", "--output=" + image}));
  EXPECT_TRUE(Exists(image));

  // make knows every object by its name: a second run compiles nothing.
  ASSERT_EQ(RunMake(proj), 0) << MakeOutput();
  size_t compiles = 0;
  // After the second run the log still holds the three compilations from the first run, so a count
  // of 3 means make rebuilt nothing.
  for (const Args& call : Calls()) compiles += call.front() != "zq-ld";
  EXPECT_EQ(compiles, 3u) << MakeOutput();
  // One object by its path, as the single-file build asks for it.
  ::unlink(cObj.c_str());
  const size_t before = Calls().size();
  // Quote keeps the odd characters of the object's path intact, so make builds exactly that one
  // target with one more tool call.
  ASSERT_EQ(RunMake(proj, Quote(cObj)), 0) << MakeOutput();
  ASSERT_EQ(Calls().size(), before + 1);
  EXPECT_EQ(Calls().back().back(), cObj);
  EXPECT_TRUE(Exists(cObj));

  ASSERT_EQ(RunMake(proj, "clean"), 0) << MakeOutput();
  // clean removes only what the makefile builds. Prebuilt inputs, sources and the library's
  // start-up object stay.
  for (const std::string& gone : {image, asmObj, cObj, subObj}) EXPECT_FALSE(Exists(gone)) << gone;
  for (const std::string& kept : {prebuilt, archive, asmSrc, cSrc, dir / "lib/ZQc775K600704/crt0_dbg.o"})
    EXPECT_TRUE(Exists(kept)) << kept;
}

TEST_F(Makefile, RefusesWhatMakeCannotTakeAndKeepsTheOldMakefile) {
  RestorGlobalSettingsToDefault();
  const std::string proj = dir / "p";
  NewProject(proj);
  L("IsDefault#") = {"TRUE"};
  L("Files#") = {proj + "/a.s"};
  ASSERT_TRUE(ProjMake());
  const std::string before = ReadText(proj + "/makefile");

  struct Case {
    std::string file;
    const char* mentioned;
  } cases[] = {
      {proj + "/50%.s", "/50%."},
      {proj + "/a;b.s", "/a;b."},
      {proj + "/a|b.s", "/a|b."},
      {proj + "/a=b.s", "/a=b."},
      {proj + "/a*b.s", "/a*b."},
      {proj + "/a?b.s", "/a?b."},
      {proj + "/a[b].s", "/a[b]."},
      {proj + "/a\tb.s", "/a\tb."},
      {proj + "/a\nb.s", "/a\nb."},
      {proj + "/lib(m)", "lib(m)"},
      {proj + "/sub/a.s", "would both be compiled to"},
      {proj + "/a.c", "would both be compiled to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    L("Files#") = {proj + "/a.s", c.file};
    EXPECT_FALSE(ProjMake());
    // The error starts with "Cannot write makefile." and names the offending part. The old
    // makefile and the Files list stay exactly as they were.
    EXPECT_EQ(Project->ErrorText.rfind("Cannot write makefile.", 0), 0u) << Project->ErrorText;
    EXPECT_NE(Project->ErrorText.find(c.mentioned), std::string::npos) << Project->ErrorText;
    EXPECT_EQ(ReadText(proj + "/makefile"), before);
    EXPECT_EQ(L("Files#"), (TValueList{proj + "/a.s", c.file}));
  }

  // A project folder with "%" names every target with it.
  NewProject(dir / "100%");
  L("IsDefault#") = {"TRUE"};
  EXPECT_FALSE(ProjMake());
  EXPECT_FALSE(Exists(dir / "100%/makefile"));
  // ... while "%" outside targets is fine.
  NewProject(dir / "q");
  L("IsDefault#") = {"TRUE"};
  L("IncludeDir#") = {dir / "inc%"};
  L("Libs#") = {dir / "x%.a"};
  EXPECT_TRUE(ProjMake()) << Project->ErrorText;
}

TEST_F(Makefile, ANeverSavedProjectGetsNoMakefile) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The working folder moves to dir, so a makefile written relative to it would show up at
  // dir/makefile.
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  std::string error;
  ProjInitNew(&error);
  L("Files#") = {dir / "a.s"};
  EXPECT_FALSE(ProjMake());
  EXPECT_EQ(Project->ErrorText.rfind("Cannot write makefile.", 0), 0u);
  EXPECT_FALSE(Exists(dir / "makefile"));
  EXPECT_EQ(L("Files#"), TValueList{dir / "a.s"});
  ASSERT_EQ(::chdir(cwd), 0);
}

TEST_F(Makefile, AFailedWriteKeepsTheOldMakefile) {
  RestorGlobalSettingsToDefault();
  NewProject(dir / "p");
  L("IsDefault#") = {"TRUE"};
  L("Files#") = {dir / "p/a.s"};
  ASSERT_TRUE(ProjMake());
  const std::string before = ReadText(dir / "p/makefile");
  L("Files#").push_back(dir / "p/b.c");
  {
    // While limit is in scope, writing the makefile fails; ProjMake is expected to answer false.
    zqtest::WriteLimit limit(64);
    EXPECT_FALSE(ProjMake());
  }
  // The failure gives exactly this message and leaves ErrorFlag false. The old makefile stays in
  // place, and the project lists keep their values.
  EXPECT_EQ(Project->ErrorText, "Cannot write makefile.");
  EXPECT_FALSE(Project->ErrorFlag);
  EXPECT_EQ(ReadText(dir / "p/makefile"), before);
  EXPECT_EQ(L("Files#"), (TValueList{dir / "p/a.s", dir / "p/b.c"}));
  EXPECT_EQ(L("C89Options#"), TValueList{""});
}

TEST_F(Makefile, AProjectWithoutFilesBuildsOnlyTheImage) {
  RestorGlobalSettingsToDefault();
  ConfigFileInformation.DebugCompile = false;
  const std::string proj = dir / "p";
  NewProject(proj, "demo");
  L("IsDefault#") = {"TRUE"};
  ASSERT_TRUE(ProjMake());
  const std::string d = proj + "/";
  // The expected text is exact. It has no objects, a rule that makes the output folder with "mkdir
  // -p", and no line break after the clean rule. The tool folder is blank, so the linker is named
  // without a path.
  EXPECT_EQ(ReadText(proj + "/makefile"), d + "demo.imagebin : " + d + " \n" + "\tzq-ld --output='" + d +
                                              "demo.imagebin'\n" + d + " :\n\tmkdir -p '" + d + "'\n" +
                                              "\nclean : \n\trm -f '" + d + "demo.imagebin'");
  EXPECT_EQ(L("PathToLinker#"), TValueList{" zq-ld"});
}

TEST_F(Makefile, ABlankToolFolderRunsTheProgramsFromTheSearchPath) {
  RestorGlobalSettingsToDefault();
  const std::string tools = dir / "tools";
  MakeTools(tools);
  const std::string proj = dir / "p";
  NewProject(proj);
  WriteText(proj + "/a.s", "x");
  L("IsDefault#") = {"TRUE"};
  L("Files#") = {proj + "/a.s"};
  ASSERT_TRUE(ProjMake());
  // The default blank folder " " gets no slash, so the programs are run by name from the search
  // path.
  EXPECT_EQ(ConfigFileInformation.BinaryUtilitiesPath, " ");
  EXPECT_EQ(L("PathToAssembler#"), TValueList{" zq-as"});
  const std::string text = ReadText(proj + "/makefile");
  EXPECT_NE(text.find("\n\tzq-as '" + proj + "/a.s' "), std::string::npos) << text;
  // The breakpoint object is then named relative to the folder make runs in.
  EXPECT_NE(text.find("'../lib/ZQc775K600704/soft_breakpoints.o' --output="), std::string::npos) << text;
  // The third argument of RunMake puts tools at the front of PATH.
  ASSERT_EQ(RunMake(proj, "", tools), 0) << MakeOutput();
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[0][0], "zq-as");
  EXPECT_EQ(Calls()[1][0], "zq-ld");
}

// Processor ZQc7752600703 selects zq-lcc-k1, "-target=zqp" and crt0.o, and debug adds only -g. Any
// other type, "other" included, is built for ZQc775K600704 with zq-lcc-k2. For that second
// generation, debug also adds hardware debugging, crt0_dbg.o and soft_breakpoints.o. With
// IsDefault FALSE the choices come from BinStr#, ProcessorType# and CompileType#; otherwise they
// come from ConfigFileInformation.
TEST_F(Makefile, ToolChainChoices) {
  struct Case {
    const char* what;
    bool global;
    const char* type;
    bool debug;
    const char* asmOptions;
    const char* cOptions;
    const char* compiler;
    const char* crt0;
    bool softBreakpoints;
  } cases[] = {
      {"project, first generation, release", false, "ZQc7752600703", false, " --arch=ZQc7752600703 --output=",
       " -target=zqp -Wa--arch=ZQc7752600703 -c ", "zq-lcc-k1", "../lib/ZQc7752600703/crt0.o", false},
      {"project, first generation, debug", false, "ZQc7752600703", true, " -g --arch=ZQc7752600703 --output=",
       " -g -target=zqp -Wa--arch=ZQc7752600703 -c ", "zq-lcc-k1", "../lib/ZQc7752600703/crt0.o", false},
      {"project, second generation, release", false, "other", false, " --arch=ZQc775K600704 --output=",
       " -target=zqp-k2 -Wa--arch=ZQc775K600704 -c ", "zq-lcc-k2", "../lib/ZQc775K600704/crt0.o", false},
      {"project, second generation, debug", false, "ZQc775K600704", true,
       " -g --enable-hardware-debugging --arch=ZQc775K600704 --output=",
       " -g -Wa--enable-hardware-debugging -target=zqp-k2 -Wa--arch=ZQc775K600704 -c ", "zq-lcc-k2",
       "../lib/ZQc775K600704/crt0_dbg.o", true},
      {"global, first generation, debug", true, "ZQc7752600703", true, " -g --arch=ZQc7752600703 --output=",
       " -g -target=zqp -Wa--arch=ZQc7752600703 -c ", "zq-lcc-k1", "../lib/ZQc7752600703/crt0.o", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestorGlobalSettingsToDefault();
    const std::string proj = dir / "p";
    NewProject(proj);
    L("IsDefault#") = {c.global ? "TRUE" : "FALSE"};
    if (c.global) {
      ConfigFileInformation.BinaryUtilitiesPath = "/opt/zq";
      ConfigFileInformation.ProcessorType = c.type;
      ConfigFileInformation.DebugCompile = c.debug;
    } else {
      L("BinStr#") = {"/opt/zq"};
      L("ProcessorType#") = {c.type};
      L("CompileType#") = {c.debug ? "DBG" : "REALISE"};
    }
    L("Files#") = {proj + "/a.s", proj + "/b.c"};
    ASSERT_TRUE(ProjMake()) << Project->ErrorText;
    const std::string text = ReadText(proj + "/makefile");
    EXPECT_NE(text.find("\t/opt/zq/zq-as '" + proj + "/a.s'" + c.asmOptions), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\t/opt/zq/") + c.compiler + " -lccdir='/opt/zq/'" + c.cOptions),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\t/opt/zq/zq-ld '/opt/zq/" + std::string(c.crt0) + "' '" + proj + "/a.o' "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("soft_breakpoints.o") != std::string::npos, c.softBreakpoints) << text;
    // Whichever folder was used gets its trailing slash.
    EXPECT_EQ(c.global ? ConfigFileInformation.BinaryUtilitiesPath : L("BinStr#").front(), "/opt/zq/");
    // Closing the project lets the next case start from a fresh one.
    ProjDeInit();
  }
}

TEST_F(Makefile, ToolFolderGetsItsSlashOnlyWhenItIsAPath) {
  struct Case {
    const char* folder;
    const char* after;
  } cases[] = {{"/opt/tools", "/opt/tools/"}, {"/opt/tools/", "/opt/tools/"}, {"tools", "tools"},
               {"C:\\zq", "C:\\zq/"},         {"C:\\zq\\", "C:\\zq\\"},       {" ", " "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    NewProject(dir / "p");
    L("IsDefault#") = {"FALSE"};
    L("BinStr#") = {c.folder};
    ASSERT_TRUE(ProjMake());
    EXPECT_EQ(L("BinStr#"), TValueList{c.after});
    ProjDeInit();
  }
}

TEST_F(Makefile, CygWinFormForMakeNamesOnly) {
  RestorGlobalSettingsToDefault();
  ConfigFileInformation.UseCygWin = true;
  NewProject(dir / "p");
  L("IsDefault#") = {"TRUE"};
  L("Files#") = {"C:\\work\\a.c"};
  ASSERT_TRUE(ProjMake());
  const std::string text = ReadText(dir / "p/makefile");
  const std::string obj = dir / "p/a.o";
  // Under CygWin, the prerequisite make reads takes the /cygdrive form, while the command gets
  // forward slashes. The Files list itself keeps its original form.
  EXPECT_NE(text.find("\n" + obj + " : /cygdrive/C/work/a.c\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" -c 'C:/work/a.c' "), std::string::npos) << text;
  EXPECT_EQ(L("Files#"), TValueList{"C:\\work\\a.c"});
}

TEST(MakefileNames, SwitchFilePassesJoinsPrefixAndFileName) {
  // The part after the last '/' or '\' is joined to the prefix. An empty name or a trailing
  // separator leaves just the prefix.
  EXPECT_EQ(TProject::SwitchFilePasses("/a/b/main", "/p/"), "/p/main");
  EXPECT_EQ(TProject::SwitchFilePasses("C:\\a\\main", "/p/"), "/p/main");
  EXPECT_EQ(TProject::SwitchFilePasses("main", "/p/"), "/p/main");
  EXPECT_EQ(TProject::SwitchFilePasses("", "/p/"), "/p/");
  EXPECT_EQ(TProject::SwitchFilePasses("/a/", "/p/"), "/p/");
  // Each space is escaped with a backslash for make.
  EXPECT_EQ(TProject::PrepareSpacesForMakefile(std::string("a b c")), "a\\ b\\ c");
  std::string cyg = "C:/work";
  // MakeCygWinHappy converts the path only while UseCygWin is set. The flag is cleared at once so
  // later tests are unaffected.
  ConfigFileInformation.UseCygWin = true;
  TProject::MakeCygWinHappy(cyg);
  ConfigFileInformation.UseCygWin = false;
  EXPECT_EQ(cyg, "/cygdrive/C/work");
}
