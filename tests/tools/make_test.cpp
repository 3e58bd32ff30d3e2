// The whole build loop with the real programs: a demo project file is read,
// its makefile generated, and make runs the stand-in assembler and linker on
// it; the image loads in the stand-in loader. A source error stops make with
// the assembler's "path:line: message" line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fstream>
#include <sstream>
#include <string>

#include "project/Project.h"
#include "project/ProjectAPI.h"
#include "tools/Tools.h"
#include "testing/TempDir.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

std::string Quote(const std::string& path) {
  std::string out = "'";
  for (char c : path) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Runs a shell command; its output (both streams) into *output; answers the exit status.
int Shell(const std::string& command, std::string* output, const std::string& logFile) {
  const int status = std::system((command + " >" + Quote(logFile) + " 2>&1").c_str());
  *output = ReadText(logFile);
  return status;
}

class DemoMake : public ::testing::TestWithParam<const char*> {
 protected:
  // A copy of the demo project whose tool folder is a folder of wrappers
  // around the built tools (run through the emulator when the tests run in
  // one), with the tools' library folder beside it.
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    const std::string tools = dir.file("tools");
    std::string out;
    ASSERT_EQ(Shell("mkdir -p " + Quote(tools + "/bin") + " && ln -s " +
                        Quote(std::string(ZQ_TOOLS_BUILD_DIR) + "/lib") + " " + Quote(tools + "/lib"),
                    &out, dir.file("log")),
              0)
        << out;
    for (const char* tool : {"zq-as", "zq-ld", "zq-ploader", "zq-lcc-k1", "zq-lcc-k2"}) {
      const std::string wrapper = tools + "/bin/" + tool;
      WriteText(wrapper, std::string("#!/bin/sh\nexec ") + ZQ_EMULATOR + " " +
                             Quote(std::string(ZQ_TOOLS_BUILD_DIR) + "/bin/" + tool) + " \"$@\"\n");
      ASSERT_EQ(Shell("chmod +x " + Quote(wrapper), &out, dir.file("log")), 0);
    }
    project = dir.file(std::string("my demo/") + GetParam());
    ASSERT_EQ(Shell("mkdir -p " + Quote(project), &out, dir.file("log")), 0);
    const std::string source = std::string(ZQ_DEMO_DIR) + "/" + GetParam();
    for (const char* f : {"main.s", "routines.s"}) WriteText(project + "/" + f, ReadText(source + "/" + f));
    std::string proj = ReadText(source + "/demo-" + GetParam() + ".proj.in");
    const std::string key = "@ZQ_TOOLS_BIN@";
    proj.replace(proj.find(key), key.size(), tools + "/bin");
    projectFile = project + "/demo-" + GetParam() + ".proj";
    WriteText(projectFile, proj);
  }

  bool GenerateMakefile() {
    TProject p(projectFile.c_str());
    if (p.ErrorFlag) return false;
    return p.GenerateMakeFile();
  }

  int Make(const std::string& target, std::string* output) {
    return Shell("make " + target + " -f " + Quote(project + "/makefile"), output, dir.file("make.log"));
  }

  zqtest::TempDir dir{"demo-make"};
  std::string project, projectFile;
};

TEST_P(DemoMake, MakefileBuildsAnImageThatTheLoaderAccepts) {
  ASSERT_TRUE(GenerateMakefile());
  std::string out;
  ASSERT_EQ(Make("", &out), 0) << out;
  const std::string image = project + "/demo-" + GetParam() + ".imagebin";
  EXPECT_TRUE(std::ifstream(image).good());
  EXPECT_NE(out.find("zq-ld"), std::string::npos) << out;
  ASSERT_EQ(Shell(Quote(dir.file("tools/bin/zq-ploader")) + " --prom " + Quote(image), &out, dir.file("log")),
            0)
      << out;
  EXPECT_NE(out.find("would upload it to the PROM"), std::string::npos) << out;
  ASSERT_EQ(Make("clean", &out), 0) << out;
  EXPECT_FALSE(std::ifstream(image).good());
  EXPECT_FALSE(std::ifstream(project + "/main.o").good());
}

TEST_P(DemoMake, SourceErrorStopsMakeWithThePathAndLine) {
  std::string text = ReadText(project + "/routines.s");
  text += "broken:\n        addl @1, nowhere !\n";
  WriteText(project + "/routines.s", text);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  ASSERT_TRUE(GenerateMakefile());
  std::string out;
  EXPECT_NE(Make("", &out), 0);
  EXPECT_NE(out.find(project + "/routines.s:" + std::to_string(lines) + ": bad operand 'nowhere'"),
            std::string::npos)
      << out;
  EXPECT_FALSE(std::ifstream(project + "/routines.o").good());
  EXPECT_FALSE(std::ifstream(project + "/demo-" + std::string(GetParam()) + ".imagebin").good());
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, DemoMake, ::testing::Values("q1", "q2"));

}  // namespace

namespace {

// The host configuration for the demo: the plug-in's own reader reopens the
// listed projects from it.
TEST(DemoConfig, ListsTheProjectsSoThatTheyReopen) {
  zqtest::TempDir dir{"democonf"};
  const std::string project = dir.file("p.proj");
  WriteText(project, ReadText(std::string(ZQ_DEMO_DIR) + "/q1/demo-q1.proj.in"));
  std::vector<std::string> args = {"zq-democonf", dir.file("config"), project};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  std::ostringstream out, err;
  ASSERT_EQ(zqtools::demoConfigMain(3, argv.data(), out, err), 0) << err.str();
  const std::string file = dir.file("config/plugins/ZQ-DBG/ZQ-DBG.conf");
  EXPECT_NE(ReadText(file).find(project), std::string::npos);
  ConfigFile = strdup(file.c_str());
  EXPECT_TRUE(OpenResentProj());
  ASSERT_NE(GetName(), nullptr);
  EXPECT_EQ(*GetName(), project);
  ProjDeInitAll();
  free(ConfigFile);
  ConfigFile = nullptr;

  args = {"zq-democonf", dir.file("config2"), dir.file("missing.proj")};
  argv.clear();
  for (std::string& a : args) argv.push_back(&a[0]);
  EXPECT_EQ(zqtools::demoConfigMain(3, argv.data(), out, err), 1);
  EXPECT_NE(err.str().find("missing.proj"), std::string::npos);
}

}  // namespace
