// Build and upload actions on a generated makefile with real make and
// stand-in tools that log their arguments: paths with blanks, quotes and
// "$" reach the tools unchanged.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/plugin/support/ShellFixture.h"

namespace {

using zqshell::ProjectSetup;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The process has ended (it may wait for its new parent to reap it).
bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

class BuildTest : public zqshell::ShellTest {
 protected:
  GtkWidget* Button(const char* label) { return zqhost::FindWidgetByLabel(h.Page("ZQ-DBG"), label); }
  std::vector<std::string> ErrorBoxes() {
    std::vector<std::string> texts;
    for (const zqhost::DialogRequest& d : h.Dialogs())
      if (d.kind == zqhost::DialogKind::MessageBox && d.type == GTK_MESSAGE_ERROR) texts.push_back(d.text);
    return texts;
  }
};

TEST_F(BuildTest, MakeRunsCleanAndBuildWithExactPaths) {
  const std::string folder = Path("my proj 'q' \"d\" $HOME");
  const std::string tools = Path("tool box");
  WriteStandInTools(tools);
  WriteFile(folder + "/main.c", "int main(void) { return 0; }\n");
  WriteFile(folder + "/start.s", "  nop\n");
  WriteFile(folder + "/main.o", "stale");
  const std::string proj = MakeProject(
      ProjectSetup{folder + "/demo.proj", {folder + "/main.c", folder + "/start.s"}, true, "TRUE", "", ""});
  WriteConfig({proj}, [&](s_ConfigFileInformation& s) {
    s.BinaryUtilitiesPath = tools;
    s.AutoRewriteMakefile = true;
  });
  ASSERT_TRUE(StartPlugin({folder + "/main.c"}));
  GeanyDocument* doc = h.Current();
  ASSERT_NE(doc, nullptr);
  zqhost::SetDocumentText(doc, "int main(void) { return 1; }\n");  // unsaved change

  ASSERT_TRUE(h.PressKey("ZQ_DBG", 0));  // Make
  const std::vector<std::string> log = h.StatusLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "Makefile is generated"), log.end());
  const std::string makefile = folder + "/makefile";
  const std::string quoted = "'" + Path("my proj '\\''q'\\'' \"d\" $HOME") + "/makefile'";
  ASSERT_TRUE(h.PumpUntil([&] { return Console().rfind("make -f " + quoted + "\n", 0) == 0; }, 30000))
      << Console();
  ASSERT_TRUE(WaitCommandEnd()) << Console();
  EXPECT_NE(Console().find("\nFinished successfully\n\n"), std::string::npos) << Console();
  EXPECT_EQ(ErrorBoxes(), std::vector<std::string>{});

  // The document was saved before the build; clean removed the stale object.
  EXPECT_EQ(ReadFile(folder + "/main.c"), "int main(void) { return 1; }\n");
  EXPECT_EQ(ReadFile(folder + "/main.o"), "");
  // One call per tool; the linker last.
  const std::vector<std::string> calls = Lines(ReadFile(tools + "/calls.log"));
  ASSERT_EQ(calls.size(), 3u) << ReadFile(tools + "/calls.log");
  auto call = [&](const std::string& tool) {
    for (const std::string& c : calls)
      if (c.rfind(tool + " ", 0) == 0) return c;
    return std::string();
  };
  const std::string as = call("zq-as"), cc = call("zq-lcc-k2"), ld = call("zq-ld");
  EXPECT_EQ(as.rfind("zq-as [" + folder + "/start.s] ", 0), 0u) << as;
  EXPECT_NE(as.find(" [--output=" + folder + "/start.o]"), std::string::npos) << as;
  EXPECT_NE(cc.find(" [-c] [" + folder + "/main.c] "), std::string::npos) << cc;
  EXPECT_NE(cc.find(" [-o] [" + folder + "/main.o]"), std::string::npos) << cc;
  EXPECT_EQ(calls[2], ld);
  EXPECT_NE(ld.find(" [" + folder + "/main.o] [" + folder + "/start.o] "), std::string::npos) << ld;
  EXPECT_NE(ld.find(" [--output=" + folder + "/demo.imagebin]"), std::string::npos) << ld;
}

TEST_F(BuildTest, MakefileThatCannotBeWrittenIsReported) {
  WriteFile(Path("p/50%.c"), "int a;\n");
  const std::string proj =
      MakeProject(ProjectSetup{Path("p/demo.proj"), {Path("p/50%.c")}, true, "TRUE", "", ""});
  // The full interface: the simple one hides "Generate makefile".
  WriteConfig({proj}, [](s_ConfigFileInformation& s) { s.HideAdvancedDebugging = false; });
  ASSERT_TRUE(StartPlugin({Path("p/50%.c")}));
  ASSERT_TRUE(h.Click(Button("Generate makefile")));
  // The project's reason follows the message.
  const std::vector<std::string> boxes = ErrorBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Can`t generate make file.\nCannot write makefile. ", 0), 0u) << boxes[0];
  EXPECT_NE(boxes[0].find("50%.o"), std::string::npos) << boxes[0];
  EXPECT_NE(h.Status(), "Makefile is generated");
}

// Make whose recipe leaves a tool running in the background: the tool holds
// the console's pipe after make itself has ended (or was killed). The
// command ends with make: its output is complete, the end text follows at
// once, and the tool is gone. The tool would sleep 30 s; every wait here is
// far shorter, so a runner that waits for the pipe fails instead of hanging.
struct OrphanCase {
  const char* name;
  const char* recipe;  // make syntax; writes the tool's pid into orphan.pid
  int lines;           // the recipe first writes "line 0" ... "line <lines - 1>"
  const char* output;  // what the console shows of the recipe after those
  const char* end;     // the end text
};

class OrphanTest : public BuildTest, public ::testing::WithParamInterface<OrphanCase> {
 protected:
  void TearDown() override {
    // A failing run must not leave the tool behind either.
    if (orphan <= 0) std::istringstream(ReadFile(Path("orphan/orphan.pid"))) >> orphan;
    if (orphan > 0 && !Gone(orphan)) kill(orphan, SIGKILL);
    BuildTest::TearDown();
  }
  static bool Gone(pid_t pid) { return ProcessGone(pid); }
  pid_t orphan = 0;
};

TEST_P(OrphanTest, CommandEndsWithMakeAndTheToolGoes) {
  const OrphanCase& c = GetParam();
  const std::string folder = Path("orphan");
  const std::string proj = MakeProject(ProjectSetup{folder + "/demo.proj", {}, true, "TRUE", "", ""});
  WriteFile(folder + "/makefile",
            std::string("all:\n\t@cd '") + folder + "'; " + c.recipe + "\nclean:\n\t@echo cleaned\n");
  WriteFile(folder + "/main.c", "int main(void) { return 0; }\n");
  WriteConfig({proj}, [](s_ConfigFileInformation& s) { s.AutoRewriteMakefile = false; });
  ASSERT_TRUE(StartPlugin({folder + "/main.c"}));  // Make acts while a document is open

  ASSERT_TRUE(h.PressKey("ZQ_DBG", 0));  // Make: clean, then build
  const std::string line = "make -f '" + folder + "/makefile'\n";
  ASSERT_TRUE(h.PumpUntil([&] { return Console().rfind(line, 0) == 0; }, 10000)) << Console();
  ASSERT_TRUE(WaitCommandEnd(10000)) << Console();
  const std::string console = Console();
  std::istringstream(ReadFile(folder + "/orphan.pid")) >> orphan;
  ASSERT_GT(orphan, 0) << console;
  std::string want = line;
  for (int i = 0; i < c.lines; ++i) want += "line " + std::to_string(i) + "\n";
  want += c.output;
  EXPECT_EQ(console.substr(0, want.size()), want);
  EXPECT_EQ(console.substr(console.size() - std::string(c.end).size()), c.end) << console;
  EXPECT_TRUE(h.PumpUntil([&] { return Gone(orphan); }, 10000)) << "the tool " << orphan << " still runs";
}

// The tool is "sh -c 'exec sleep 30'" started in the background; "$!" is its
// pid. The output that make wrote before it ended is all shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrphanTest,
    ::testing::Values(
        OrphanCase{"MakeEnds",
                   "i=0; while [ $$i -lt 3000 ]; do echo \"line $$i\"; i=$$((i+1)); done; "
                   "sh -c 'exec sleep 30' & echo $$! > orphan.pid; echo built",
                   3000, "built\n", "\nFinished successfully\n\n"},
        OrphanCase{"MakeFails", "sh -c 'exec sleep 30' & echo $$! > orphan.pid; echo failing; exit 2", 0,
                   "failing\n", "\nErrors occurred\n\n"},
        OrphanCase{"MakeKilled",
                   "echo before; sh -c 'exec sleep 30' & echo $$! > orphan.pid; kill -KILL $$PPID", 0,
                   "before\n", "\nErrors occurred\n\n"},
        OrphanCase{"ToolIgnoresTerm",
                   "sh -c 'trap \"\" TERM; exec sleep 30' & echo $$! > orphan.pid; echo built", 0, "built\n",
                   "\nFinished successfully\n\n"}),
    [](const ::testing::TestParamInfo<OrphanCase>& i) { return std::string(i.param.name); });

// A build of 30 s (its build rule sleeps) and a loader of 30 s, with Stop
// pressed right after Make or Upload: at once, while the console is readied
// for the first line; after the clean line, before the build line starts;
// and once the build runs. Stop is not lost: the job's commands either never
// start or end at once, no later line runs, the job leaves the worker within
// a few seconds (Stop stays until then), and then Make, Make clean and
// Upload are sensitive again and Stop is not.
class StopBuildTest : public BuildTest {
 protected:
  void TearDown() override {
    // A failing run must not leave the build or the loader behind.
    for (const std::string& file : {Path("slow/build.pid"), Path("slow/loader.pid")}) {
      pid_t pid = 0;
      std::istringstream(ReadFile(file)) >> pid;
      if (pid > 0 && !ProcessGone(pid)) kill(pid, SIGKILL);
    }
    BuildTest::TearDown();
  }
  bool Sensitive(const char* label) {
    GtkWidget* w = Button(label);
    return w && gtk_widget_is_sensitive(w);
  }
  std::string Buttons() {
    std::string out;
    for (const char* b : {"Make", "Make clean", "Upload", "Stop"})
      out += std::string(b) + (Sensitive(b) ? "+ " : "- ");
    return out;
  }
  // Stop pressed now ends the job: Stop stays while the job still holds the
  // worker, the job leaves it within the bound, and the buttons are then as
  // before the job.
  void StopAndExpectTheJobGone(const std::string& idle) {
    ASSERT_TRUE(Sensitive("Stop")) << Buttons();
    ASSERT_TRUE(h.Click(Button("Stop")));
    // Stop goes insensitive only once the job has left the worker.
    EXPECT_TRUE(Sensitive("Stop") || workerFree->load()) << "the job is still ending: " << Buttons();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(h.PumpUntil([&] { return workerFree->load() && !Sensitive("Stop"); }, 10000))
        << Buttons() << "\n"
        << Console();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    EXPECT_EQ(Buttons(), idle);
  }
  std::atomic<bool>* workerFree = nullptr;
};

TEST_F(StopBuildTest, StopRightAfterMakeOrUploadEndsTheJob) {
  const std::string folder = Path("slow");
  const std::string tools = Path("tools");
  WriteStandInTools(tools);
  const std::string buildPid = folder + "/build.pid", loaderPid = folder + "/loader.pid";
  const std::string cleaned = folder + "/cleaned";
  WriteScript(tools + "/zq-ploader", "echo $$ > '" + loaderPid + "'\necho loading\nexec sleep 30\n");
  const std::string proj = MakeProject(ProjectSetup{folder + "/demo.proj", {}, true, "TRUE", "", ""});
  WriteFile(folder + "/makefile", "all:\n\t@echo $$$$ > '" + buildPid +
                                      "'; echo building; exec sleep 30\n"
                                      "clean:\n\t@echo cleaned; touch '" +
                                      cleaned + "'\n");
  WriteFile(folder + "/main.c", "int main(void) { return 0; }\n");
  WriteConfig({proj}, [&](s_ConfigFileInformation& s) {
    s.AutoRewriteMakefile = false;
    s.HideAdvancedDebugging = false;  // Stop shows
    s.BinaryUtilitiesPath = tools + "/";
  });
  ASSERT_TRUE(StartPlugin({folder + "/main.c"}));  // Make and Upload act while a document is open
  workerFree = static_cast<std::atomic<bool>*>(zqhost::Symbol(h.Plugin(), "Thfree"));
  ASSERT_NE(workerFree, nullptr);
  const std::string idle = Buttons();
  ASSERT_EQ(idle, "Make+ Make clean+ Upload+ Stop- ");
  const std::string cleanLine = "make clean -f '" + folder + "/makefile'";
  const std::string buildLine = "make -f '" + folder + "/makefile'";
  const std::string notStarted = "Stopped before it started";

  // 1. Stop at once after Make: the clean line's command has not started
  // (the console is readied for it first, on the main loop's next tick),
  // and neither it nor the build line runs. The console says so: under the
  // clean line that heads it, or, when the Stop came before the job got to
  // its first line, in a note for each line.
  ASSERT_TRUE(h.Click(Button("Make")));
  StopAndExpectTheJobGone(idle);
  const std::string skippedBuild = notStarted + ": " + buildLine + "\n\n";
  EXPECT_TRUE(h.PumpUntil(
      [&] {
        const std::string c = Console();
        return c == cleanLine + "\n\n" + notStarted + "\n\n" + skippedBuild ||
               c == notStarted + ": " + cleanLine + "\n\n" + skippedBuild;
      },
      5000))
      << Console();
  EXPECT_EQ(ReadFile(buildPid), "");

  // 2. Stop after the clean line, before the build line starts: the build
  // line does not run. Once the console shows the clean line, no tick runs
  // until the Stop: the job cannot get past the clean line's end text, which
  // waits for a tick, however fast the clean command is. The console of 1.
  // may begin with the clean line too; the new job's console is the clean
  // line without 1.'s note, put there on a tick of the main loop.
  ASSERT_TRUE(h.Click(Button("Make")));
  ASSERT_TRUE(h.PumpUntil(
      [&] {
        const std::string c = Console();
        return c.rfind(cleanLine + "\n", 0) == 0 && c.find(notStarted) == std::string::npos;
      },
      10000))
      << Console();
  for (int i = 0; i < 1000 && !g_file_test(cleaned.c_str(), G_FILE_TEST_EXISTS); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(g_file_test(cleaned.c_str(), G_FILE_TEST_EXISTS)) << Console();
  StopAndExpectTheJobGone(idle);
  EXPECT_TRUE(h.PumpUntil([&] { return Console().find(notStarted) != std::string::npos; }, 5000))
      << Console();
  EXPECT_EQ(ReadFile(buildPid), "");

  // 3. Stop while the build runs: it ends at once.
  ASSERT_TRUE(h.Click(Button("Make")));
  pid_t build = 0;
  ASSERT_TRUE(h.PumpUntil(
      [&] {
        std::istringstream(ReadFile(buildPid)) >> build;
        return build > 0 && Console().find("building\n") != std::string::npos;
      },
      10000))
      << Console();
  StopAndExpectTheJobGone(idle);
  EXPECT_TRUE(h.PumpUntil([&] { return ProcessGone(build); }, 5000)) << "the build " << build << " runs on";
  EXPECT_TRUE(h.PumpUntil([&] { return Console().find("\nErrors occurred\n\n") != std::string::npos; }, 5000))
      << Console();

  // 4. Stop at once after Upload: the loader does not start.
  ASSERT_TRUE(h.Click(Button("Upload")));
  StopAndExpectTheJobGone(idle);
  EXPECT_TRUE(h.PumpUntil([&] { return Console().find(notStarted) != std::string::npos; }, 5000))
      << Console();
  EXPECT_EQ(ReadFile(loaderPid), "");

  // 5. The next job begins clean: Upload runs its loader (ended by Stop
  // once it has started).
  ASSERT_TRUE(h.Click(Button("Upload")));
  pid_t loader = 0;
  ASSERT_TRUE(h.PumpUntil(
      [&] {
        std::istringstream(ReadFile(loaderPid)) >> loader;
        return loader > 0;
      },
      10000))
      << Console();
  StopAndExpectTheJobGone(idle);
  EXPECT_TRUE(h.PumpUntil([&] { return ProcessGone(loader); }, 5000))
      << "the loader " << loader << " runs on";
  Screenshot("build-stopped");
  h.Unload();
}

struct UploadCase {
  const char* name;
  const char* isDefault;
  const char* uploadType;
  bool globalProm;
  bool prom;
};

class UploadTest : public BuildTest, public ::testing::WithParamInterface<UploadCase> {};

// The Upload binding runs even while the Upload button is insensitive (no
// document is open here).
TEST_P(UploadTest, LoaderGetsPromChoiceAndImage) {
  const UploadCase& c = GetParam();
  const std::string global = Path("global tools"), own = Path("own tools");
  WriteStandInTools(global);
  WriteStandInTools(own);
  const std::string folder = Path("up 'x' $y");
  const std::string proj =
      MakeProject(ProjectSetup{folder + "/demo.v2.proj", {}, true, c.isDefault, own, c.uploadType});
  WriteConfig({proj}, [&](s_ConfigFileInformation& s) {
    s.BinaryUtilitiesPath = global + "/";
    s.UploadToPROM = c.globalProm;
  });
  ASSERT_TRUE(StartPlugin());
  EXPECT_FALSE(gtk_widget_get_sensitive(Button("Upload")));
  ASSERT_TRUE(h.PressKey("ZQ_DBG", 11));
  ASSERT_TRUE(WaitCommandEnd()) << Console();
  const std::string tools = std::string(c.isDefault) == "TRUE" ? global : own;
  const std::string want =
      std::string("zq-ploader") + (c.prom ? " [--prom]" : "") + " [" + folder + "/demo.v2.imagebin]";
  EXPECT_EQ(Lines(ReadFile(tools + "/calls.log")), std::vector<std::string>{want});
}

INSTANTIATE_TEST_SUITE_P(Cases, UploadTest,
                         ::testing::Values(UploadCase{"OwnToolsProm", "FALSE", "PROM", false, true},
                                           UploadCase{"OwnToolsInnerMem", "FALSE", "InnerMem", true, false},
                                           UploadCase{"GlobalProm", "TRUE", "InnerMem", true, true},
                                           UploadCase{"GlobalInnerMem", "TRUE", "PROM", false, false}),
                         [](const ::testing::TestParamInfo<UploadCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
